// The page's own dialogs never show: alert does nothing, confirm and prompt answer as if
// cancelled, and a page's "leave this page?" question always lets the navigation go on.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include "FeedbackBar.h"
#include "Suites.h"
#include "TestSupport.h"
#include "WebBrowser.h"
#include "WindowFixture.h"

namespace {

using namespace varnock::testing;

// A stand-in for jQuery whose $.ajax asks every kind of dialog for each request and records
// the answers, as a server page's global ajaxError handler might when not logged in.
constexpr auto kAskingPage = R"(<!DOCTYPE html><html><head><script>
window.calls = [];
window.answers = [];
function ask(what) {
    alert(what);
    answers.push([confirm(what), prompt(what, 'default')]);
}
window.$ = { ajax: function (options) { calls.push(options.url); ask(options.url); } };
ask('on load');
</script></head><body>asking</body></html>)";

// A page whose ajaxError handler alerts, with the real jQuery and a server that refuses.
constexpr auto kJQueryAlertPage = R"(<!DOCTYPE html><html><head>
<script src="jquery.js"></script><script>
window.alerts = 0;
window.calls = [];
$(document).ajaxSend(function (e, xhr, options) { calls.push(options.url); });
$(document).ajaxError(function () { alert('Please log in'); ++alerts; });
</script></head><body>jquery</body></html>)";

constexpr auto kStayingPage = R"(<!DOCTYPE html><html><head><script>
window.onbeforeunload = function (e) { e.preventDefault(); e.returnValue = 'stay'; return 'stay'; };
</script></head><body>staying</body></html>)";

constexpr auto kPlainPage = R"(<!DOCTYPE html><html><body>plain</body></html>)";

class TDialogsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<TWindow> w_;
    QTimer dialogWatch_;
    QStringList dialogs_;

    QString WritePage(const QString& name, const char* html) {
        return WriteFile(dir_.path(), name, html);
    }

    void Open(const QString& path) {
        QVERIFY(w_->Go(path));
        QTRY_VERIFY_WITH_TIMEOUT(w_->btnRelate->isEnabled(), kTimeoutMs);
    }

    QVariant Value(const char* expression) {
        return PageValue(w_->wbOstrane, QString::fromLatin1(expression));
    }

    static QString Lines(int count) {
        QStringList lines;
        for (int i = 1; i <= count; ++i) lines << QStringLiteral("%1;%2").arg(i).arg(1000 + i);
        return lines.join(u'\n');
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Any modal window at all, the fixture's error report aside, is a dialog that showed;
        // it is closed at once so that old behaviour fails instead of hanging.
        connect(&dialogWatch_, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Varnock's own reports are the fixture's to answer.
            if (qobject_cast<QMessageBox*>(dialog) &&
                (dialog->windowTitle() == QStringLiteral("Error") ||
                 dialog->windowTitle() == QStringLiteral("Bulk Relate")))
                return;
            if (dialog) {
                dialogs_ << QStringLiteral("%1: %2").arg(
                    QString::fromLatin1(dialog->metaObject()->className()), dialog->windowTitle());
                dialog->reject();
            }
        });
        dialogWatch_.start(20);
    }

    void init() {
        dialogs_.clear();
        w_ = std::make_unique<TWindow>();
        QVERIFY(w_->Complete());
        w_->Show();
    }

    void cleanup() {
        w_.reset();
        QVERIFY2(dialogs_.isEmpty(), qPrintable(dialogs_.join(QLatin1String(" | "))));
    }

    void outsideARunNothingShows() {
        Open(WritePage(QStringLiteral("asking.html"), kAskingPage));
        QCOMPARE(Value("JSON.stringify(answers)").toString(), QStringLiteral("[[false,null]]"));
        Value("ask('later')");
        QCOMPARE(Value("JSON.stringify(answers)").toString(),
                 QStringLiteral("[[false,null],[false,null]]"));
    }

    void duringARunNothingShows() {
        Open(WritePage(QStringLiteral("asking.html"), kAskingPage));
        w_->edtURL->setText(QStringLiteral("https://host/"));
        w_->mmoList->setPlainText(Lines(50));
        const auto report = w_->ReportDuring([&] { w_->ClickActionButton(); });
        // A stand-in $.ajax makes no request that Varnock can see.
        QVERIFY(report);
        QCOMPARE(report->text, QStringLiteral("50 of 50 pairs could not be observed: whether the "
                                              "server accepted them is not known."));
        QCOMPARE(Value("calls.length").toInt(), 50);
        QCOMPARE(Value("answers.every(a => a[0] === false && a[1] === null)").toBool(), true);
        QCOMPARE(Value("answers.length").toInt(), 51);
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(50));
    }

    // The real jQuery against a port that refuses: every request fails and alerts, without a
    // box; each is sent again, until the network errors alone have lasted the answer timeout.
    void alertingAjaxErrorHandlerDoesNotHoldTheRun() {
        QVERIFY(QFile::copy(QStringLiteral("/usr/share/javascript/jquery/jquery.js"),
                            dir_.filePath(QStringLiteral("jquery.js"))));
        Open(WritePage(QStringLiteral("jquery.html"), kJQueryAlertPage));
        w_->wbOstrane->SetScriptAnswerTimeout(std::chrono::milliseconds(3000));
        w_->edtURL->setText(QStringLiteral("http://127.0.0.1:1/"));
        w_->mmoList->setPlainText(Lines(50));
        const auto report = w_->ReportDuring([&] { w_->ClickActionButton(); });
        // Every request failed, and the run has waited for each failure.
        QVERIFY(report);
        QVERIFY2(report->text.startsWith(
                     QStringLiteral("Stopped at line 1: the server cannot be reached.\n")),
                 qPrintable(report->text));
        // Each line is handed back: not sent, waiting to be sent again, or refused.
        QCOMPARE(report->detailedText, Lines(50));
        // At most the first window of requests, then one probe at a time, 1, 2, 4, 8 s apart.
        // How much of the window went before the first error stopped new lines depends on the
        // machine's speed.
        const int calls = Value("calls.length").toInt();
        QVERIFY2(calls >= 1 && calls <= 45, qPrintable(QString::number(calls)));
        QCOMPARE(Value("alerts").toInt(), calls);
        QVERIFY(w_->pbFeedback->Value() < varnock::TLineCount(50));
    }

    // Return on the focused action button is one run, however many alerts come meanwhile.
    void returnOnTheActionButtonIsOneRun() {
        Open(WritePage(QStringLiteral("asking.html"), kAskingPage));
        w_->edtURL->setText(QStringLiteral("https://host/"));
        w_->mmoList->setPlainText(Lines(50));
        w_->btnRelate->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(w_->FocusName(), QStringLiteral("btnRelate"));
        const auto report = w_->ReportDuring([&] { w_->Key(Qt::Key_Return); });
        QVERIFY(report);  // the stand-in's requests cannot be seen
        QTest::qWait(200);
        QCOMPARE(Value("calls.length").toInt(), 50);
        // The report had the focus for a while; the window's own focus stays on the button.
        QCOMPARE(w_->form.focusWidget(), w_->btnRelate);
    }

    void leavingAPageThatAsksToStay_data() {
        QTest::addColumn<bool>("byGo");
        QTest::newRow("GO") << true;
        QTest::newRow("the page's own navigation") << false;
    }

    void leavingAPageThatAsksToStay() {
        QFETCH(bool, byGo);
        Open(WritePage(QStringLiteral("staying.html"), kStayingPage));
        // The browser asks only on a page the user has interacted with.
        QWidget* content = w_->wbOstrane->focusProxy();
        QVERIFY(content);
        QTest::mouseClick(content, Qt::LeftButton, {}, {20, 20});
        QTRY_VERIFY_WITH_TIMEOUT(Value("navigator.userActivation.hasBeenActive").toBool(),
                                 kTimeoutMs);

        const QString next = WritePage(QStringLiteral("next.html"), kPlainPage);
        QSignalSpy loaded(w_->wbOstrane->page(), &QWebEnginePage::loadFinished);
        if (byGo) {
            w_->edtURL->setText(next);
            QTest::mouseClick(w_->btnNavigate, Qt::LeftButton);
        } else {
            PageValue(w_->wbOstrane, QStringLiteral("location.href = '%1'; 0")
                                         .arg(QUrl::fromLocalFile(next).toString()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(w_->wbOstrane->page()->url(), QUrl::fromLocalFile(next),
                                  kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kTimeoutMs);
        QVERIFY(loaded.last().first().toBool());
    }
};

}  // namespace

std::unique_ptr<QObject> MakeDialogsTest() {
    return std::make_unique<TDialogsTest>();
}

#include "DialogsTest.moc"
