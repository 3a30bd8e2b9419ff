// Varnock under a real Wayland compositor, as on a Debian desktop's default session: the
// start, GO, the login in the pane, a run against the development server and its report box,
// which belongs to the window and is modal to it, so that the compositor opens it over the
// window.
// Runs under: weston mutter
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

#include "ServerWindowTest.h"

namespace {

using namespace varnock::testing;

class TWaylandSmokeTest : public TServerWindowTest {
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(QApplication::platformName(), QStringLiteral("wayland")); }

    void cleanup() {
        w_.reset();
        server_.reset();
    }

    void wholeRun() {
        Start();
        QCOMPARE(w_->edtURL->text(), server_->Url(QStringLiteral("/")).toString());
        QVERIFY(w_->btnRelate->isEnabled());
        LogIn();

        bool overWindow = false;
        w_->answerReport = [&](QMessageBox& box) {
            // Answered once the compositor shows it, as a user does.
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            overWindow = box.windowModality() == Qt::WindowModal && box.windowHandle() &&
                         box.windowHandle()->transientParent() == w_->form.windowHandle();
            box.reject();
        };
        const QList<TReport> reports = Run(QStringLiteral("1;2\n3;4\n847;25x2"));
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().title, QStringLiteral("Bulk Relate"));
        QCOMPARE(reports.first().text,
                 QStringLiteral("1 of 3 pairs was not accepted by the server: 404 Not Found."));
        QCOMPARE(reports.first().informativeText,
                 QStringLiteral("Keep these lines keeps the 1 line refused, to send it with "
                                "Relate. Check on the server that the terms and attributes exist "
                                "and that your login may change them. OK leaves the list as it "
                                "is. Show Details lists the 1 line."));
        QCOMPARE(reports.first().detailedText, QStringLiteral("847;25x2"));
        QCOMPARE(reports.first().owner, &w_->form);
        QVERIFY(overWindow);
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(3));
        TServerObserver observer(*server_);
        QCOMPARE(observer.Relations(), std::optional(TRelations{{"1", "2"}, {"3", "4"}}));
    }
};

}  // namespace

int main(int argc, char** argv) {
    PrepareTestBrowserEngine();
    QApplication app(argc, argv);
    TWaylandSmokeTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "WaylandSmokeTest.moc"
