// The browser pane and the bulk run through it, against the real QWebEngineView.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <algorithm>
#include <csignal>
#include <optional>

#include "ErrorReport.h"
#include "FeedbackBar.h"
#include "ModeBox.h"
#include "PaneRunner.h"
#include "Suites.h"
#include "TestSupport.h"
#include "WebBrowser.h"
#include "WindowFixture.h"
#include "fMainOstrane.h"

namespace {

using namespace varnock::testing;

constexpr int kLoadTimeoutMs = kTimeoutMs;

// The real jQuery, recording each request URL and answering it at once inside the page;
// window.failAt makes call n throw.
constexpr auto kRecorderPage =
    "<!DOCTYPE html><html><head>\n"
    "<script src='file:///usr/share/javascript/jquery/jquery.js'></script><script>\n"
    "window.calls = [];\n"
    "window.failAt = 0;\n"
    "$.ajaxPrefilter(function (options) {\n"
    "    calls.push(options.url);\n"
    "    if (calls.length === failAt) throw new Error('refused call ' + calls.length);\n"
    "});\n"
    "$.ajaxTransport('+*', function () {\n"
    "    return { send: function (headers, done) { done(200, 'OK'); }, abort: function () {} };\n"
    "});\n"
    "</script></head><body>recorder</body></html>";

constexpr auto kPlainPage = R"(<!DOCTYPE html><html><body>no script library</body></html>)";

class TRunTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::unique_ptr<TWindow> w_;

    QString WritePage(const QString& name, const char* html) {
        return WriteFile(dir_.path(), name, html);
    }

    void Open(const QString& path) { QVERIFY(w_->Go(path)); }

    void OpenRecorder() {
        Open(WritePage(QStringLiteral("recorder.html"), kRecorderPage));
        QTRY_VERIFY_WITH_TIMEOUT(w_->btnRelate->isEnabled(), kLoadTimeoutMs);
    }

    QStringList Calls() { return PageValue(w_->wbOstrane, QStringLiteral("calls")).toStringList(); }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void init() {
        w_ = std::make_unique<TWindow>();
        QVERIFY(w_->Complete());
        w_->Show();
    }

    void cleanup() { w_.reset(); }

    void goReducesTheBoxAndNavigatesTrimmed_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("navigated");
        QTest::addColumn<QString>("boxAfter");
        QTest::newRow("login page") << "https://host/login"
                                    << "https://host/login"
                                    << "https://host/";
        QTest::newRow("port and path") << "http://host:8080/a/b"
                                       << "http://host:8080/a/b"
                                       << "http://host:8080/";
        QTest::newRow("no path") << "https://host"
                                 << "https://host"
                                 << "https://host/";
        QTest::newRow("slash at 9") << "http://h/x"
                                    << "http://h/x"
                                    << "http://h/";
        // Without "://" the browser's own reading of the address gives the base.
        QTest::newRow("slash before 9") << "host/login"
                                        << "host/login"
                                        << "http://host/";
        QTest::newRow("address and port") << "127.0.0.1:8080/login"
                                          << "127.0.0.1:8080/login"
                                          << "http://127.0.0.1:8080/";
        QTest::newRow("localhost and port") << " localhost:8080/login"
                                            << "localhost:8080/login"
                                            << "http://localhost:8080/";
        QTest::newRow("empty") << ""
                               << ""
                               << "/";
        QTest::newRow("leading blanks") << "  https://host/x"
                                        << "https://host/x"
                                        << "  https:/";
        QTest::newRow("control characters") << "\t\r\n\x01https://host/x \x1f"
                                            << "https://host/x"
                                            << "\t\r\n\x01https:/";
        QTest::newRow("base again") << "https://host/"
                                    << "https://host/"
                                    << "https://host/";
        QTest::newRow("scheme alone") << "https://"
                                      << "https://"
                                      << "https:///";
    }

    void goReducesTheBoxAndNavigatesTrimmed() {
        QFETCH(QString, typed);
        QFETCH(QString, navigated);
        QFETCH(QString, boxAfter);
        w_->edtURL->setText(typed);
        QCOMPARE(w_->edtURL->text(), typed);
        const auto report =
            w_->ReportDuring([&] { QTest::mouseClick(w_->btnNavigate, Qt::LeftButton); });
        QVERIFY2(!report, report ? qPrintable(report->text) : "");
        QCOMPARE(w_->wbOstrane->Address(), navigated);
        QCOMPARE(w_->edtURL->text(), boxAfter);
    }

    void goOnAShortTextAddsASlashEachTime() {
        w_->edtURL->clear();
        for (const auto* expected : {"/", "//", "///"}) {
            const auto report =
                w_->ReportDuring([&] { QTest::mouseClick(w_->btnNavigate, Qt::LeftButton); });
            QVERIFY2(!report, report ? qPrintable(report->text) : "");
            QCOMPARE(w_->edtURL->text(), QString::fromLatin1(expected));
        }
    }

    void goNavigatesAgainToTheSameAddress() {
        const QString page = WritePage(QStringLiteral("again.html"), kPlainPage);
        Open(page);
        QSignalSpy started(w_->wbOstrane->page(), &QWebEnginePage::loadStarted);
        w_->edtURL->setText(page);
        QTest::mouseClick(w_->btnNavigate, Qt::LeftButton);
        QVERIFY(started.wait(kLoadTimeoutMs));
    }

    void goOnAMissingFileReportsAndKeepsTheText_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("path") << dir_.filePath(QStringLiteral("missing.html"));
        QTest::newRow("file url with blanks")
            << "  " + QUrl::fromLocalFile(dir_.filePath(QStringLiteral("gone.html"))).toString() +
                   "\t";
    }

    void goOnAMissingFileReportsAndKeepsTheText() {
        QFETCH(QString, typed);
        w_->edtURL->setText(typed);
        const auto report =
            w_->ReportDuring([&] { QTest::mouseClick(w_->btnNavigate, Qt::LeftButton); });
        QVERIFY(report);
        QCOMPARE(report->title, QStringLiteral("Error"));
        QCOMPARE(report->icon, QMessageBox::Critical);
        QCOMPARE(report->text, QStringLiteral("The specified file was not found."));
        QCOMPARE(w_->edtURL->text(), typed);
        QVERIFY(!w_->btnRelate->isEnabled());
    }

    void actionButtonComesOnWithTheFirstLoadAndStaysOn() {
        QVERIFY(!w_->btnRelate->isEnabled());

        // A load that fails does not count as a finished navigation.
        QSignalSpy loaded(w_->wbOstrane->page(), &QWebEnginePage::loadFinished);
        w_->edtURL->setText(QStringLiteral("http://127.0.0.1:1/refused"));
        QTest::mouseClick(w_->btnNavigate, Qt::LeftButton);
        QVERIFY(loaded.wait(kLoadTimeoutMs));
        QVERIFY(!loaded.first().first().toBool());
        QVERIFY(!w_->btnRelate->isEnabled());

        OpenRecorder();
        QVERIFY(w_->btnRelate->isEnabled());

        loaded.clear();
        w_->edtURL->setText(QStringLiteral("http://127.0.0.1:1/refused"));
        QTest::mouseClick(w_->btnNavigate, Qt::LeftButton);
        QVERIFY(loaded.wait(kLoadTimeoutMs));
        QVERIFY(w_->btnRelate->isEnabled());
        w_->ReportDuring([&] { QTest::mouseClick(w_->btnNavigate, Qt::LeftButton); });
        QVERIFY(w_->btnRelate->isEnabled());
    }

    void runSendsOneRequestPerPairLine_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("relate");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<int>("lines");
        // Lines with text that are not pairs are counted in the run's report.
        QTest::addColumn<QString>("report");
        const QString b = QStringLiteral("https://host//term/object/");
        QTest::newRow("four lines")
            << "847;2582\nabc\n1;2;3\n5;6" << true
            << QStringList{b + "relateObject.spg?termKey=847&objectKey=2582",
                           b + "relateObject.spg?termKey=5&objectKey=6"}
            << 4 << "2 lines were skipped: not one term ID and one attribute ID.";
        QTest::newRow("ends with a line break")
            << "847;2582\n"
            << true << QStringList{b + "relateObject.spg?termKey=847&objectKey=2582"} << 2 << "";
        QTest::newRow("unrelate") << "1,2\n3\t4" << false
                                  << QStringList{b + "unrelateObject.spg?termKey=1&objectKey=2",
                                                 b + "unrelateObject.spg?termKey=3&objectKey=4"}
                                  << 2 << "";
        QTest::newRow("keys that need encoding")
            << QString::fromUtf8("a&b#c;\"\xC3\xA9\"\n\xF0\x9F\x98\x80;\n;") << true
            << QStringList{b + "relateObject.spg?termKey=a%26b%23c&objectKey=%22%C3%A9%22",
                           b + "relateObject.spg?termKey=%F0%9F%98%80&objectKey=",
                           b + "relateObject.spg?termKey=&objectKey="}
            << 3 << "";
        QTest::newRow("no-break space is no separator") << QString::fromUtf8(
                                                               "847\xC2\xA0"
                                                               "2582")
                                                        << true << QStringList{} << 1
                                                        << "1 line was skipped: not one term ID "
                                                           "and one attribute ID.";
    }

    void runSendsOneRequestPerPairLine() {
        QFETCH(QString, list);
        QFETCH(bool, relate);
        QFETCH(QStringList, urls);
        QFETCH(int, lines);
        QFETCH(QString, report);
        OpenRecorder();
        w_->edtURL->setText(QStringLiteral("https://host/"));
        w_->mmoList->setPlainText(list);
        if (!relate) QTest::mouseClick(w_->cbRelateUnrelate, Qt::LeftButton);
        QCOMPARE(w_->cbRelateUnrelate->isChecked(), relate);

        const auto shown = w_->ReportDuring([&] { w_->ClickActionButton(); });
        QCOMPARE(shown ? shown->text : QString(), report);
        QCOMPARE(Calls(), urls);
        QCOMPARE(w_->pbFeedback->Max(), varnock::TLineCount(lines));
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(lines));
        // The bar shows the pairs done, all of them; with none to do it stays empty.
        QCOMPARE(w_->pbFeedback->maximum(), std::max(1, int(urls.size())));
        QCOMPARE(w_->pbFeedback->value(), int(urls.size()));
    }

    // The list box starts empty: a run then sends nothing, reports nothing, fills no bar.
    void emptyListSendsNothing() {
        OpenRecorder();
        w_->edtURL->setText(QStringLiteral("https://host/"));
        w_->mmoList->clear();
        const auto shown = w_->ReportDuring([&] { w_->ClickActionButton(); });
        QVERIFY2(!shown, qPrintable(shown ? shown->text : QString()));
        QCOMPARE(Calls(), QStringList());
        QCOMPARE(w_->pbFeedback->Max(), varnock::TLineCount(1));
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(0));
        QCOMPARE(w_->pbFeedback->value(), 0);
        QCOMPARE(w_->pbFeedback->maximum(), 1);
    }

    void runReadsBaseAndModeAtTheClick() {
        OpenRecorder();
        w_->mmoList->setPlainText(QStringLiteral("1;2"));
        w_->edtURL->setText(QStringLiteral("http://one/"));
        w_->ClickActionButton();
        w_->edtURL->setText(QStringLiteral("http://two"));
        QTest::mouseClick(w_->cbRelateUnrelate, Qt::LeftButton);
        w_->ClickActionButton();
        QCOMPARE(Calls(),
                 (QStringList{"http://one//term/object/relateObject.spg?termKey=1&objectKey=2",
                              "http://two/term/object/unrelateObject.spg?termKey=1&objectKey=2"}));
    }

    void doubleClickIsTwoRuns() {
        OpenRecorder();
        w_->mmoList->setPlainText(QStringLiteral("1;2\n3;4"));
        // Through the window, so that press, release, press, release make a real double click.
        QTest::mouseDClick(w_->form.windowHandle(), Qt::LeftButton, {},
                           w_->btnRelate->mapTo(&w_->form, QPoint(100, 11)));
        QCOMPARE(Calls().size(), 4);
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(2));
    }

    void pageErrorStopsTheRunAtThatLine() {
        OpenRecorder();
        PageValue(w_->wbOstrane, QStringLiteral("failAt = 3"));
        const QString list = QStringLiteral("1;1\n2;2\n3;3\n4;4\n5;5");
        w_->mmoList->setPlainText(list);
        w_->edtURL->setText(QStringLiteral("https://host/"));

        const auto report = w_->ReportDuring([&] { w_->ClickActionButton(); });
        QVERIFY(report);
        QCOMPARE(report->text, QStringLiteral("Error: refused call 3."));
        QCOMPARE(Calls().size(), 3);
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(2));
        QCOMPARE(w_->pbFeedback->Max(), varnock::TLineCount(5));
        QCOMPARE(w_->pbFeedback->value(), 2);
        // The user's input stays as it was.
        QCOMPARE(w_->mmoList->toPlainText(), list);
        QCOMPARE(w_->edtURL->text(), QStringLiteral("https://host/"));
        QVERIFY(w_->cbRelateUnrelate->isChecked());

        // The next click starts over from line 0.
        PageValue(w_->wbOstrane, QStringLiteral("failAt = 0; calls = []"));
        QVERIFY(!w_->ReportDuring([&] { w_->ClickActionButton(); }));
        QCOMPARE(Calls().size(), 5);
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(5));
    }

    void pageWithoutScriptLibrary() {
        Open(WritePage(QStringLiteral("plain.html"), kPlainPage));
        QTRY_VERIFY_WITH_TIMEOUT(w_->btnRelate->isEnabled(), kLoadTimeoutMs);
        w_->mmoList->setPlainText(QStringLiteral("x\n847;2582\n1;2"));
        const auto report = w_->ReportDuring([&] { w_->ClickActionButton(); });
        QVERIFY(report);
        // Said in the user's words, before the run starts: the bar keeps what it had.
        QCOMPARE(report->text, QStringLiteral("The page shown has no jQuery: open a page of the "
                                              "Ostrane server and press Relate."));
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(0));
        QCOMPARE(w_->mmoList->toPlainText(), QStringLiteral("x\n847;2582\n1;2"));
    }

    // The pane's own contract, without the window around it: nothing runs, nothing is sent,
    // and no request is seen.
    void evaluateWithoutDocumentDoesNothing() {
        TWebBrowser pane;
        pane.EvaluateJavaScript(QStringLiteral("throw new Error('must not run')"));
        varnock::TProgressCounts bar;
        struct TList : varnock::TLineSource {
            varnock::TLineCount LineCount() const override { return 3; }
            std::u16string Line(varnock::TLineCount) const override { return u"1;2"; }
        } list;
        TPaneRunner runner(pane, [] { return false; });
        const auto outcome = varnock::RunBulkRelate(
            list, [] { return std::u16string(u"https://host/"); },
            [] { return varnock::TRelateMode::Relate; }, bar, runner);
        QCOMPARE(bar.Value(), varnock::TLineCount(3));
        QVERIFY(!outcome.failure);
        QCOMPARE(outcome.State(2), varnock::TLineState::NotObserved);
    }

    void evaluateReportsTheBrowsersError_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        QTest::newRow("type error") << "null.x;"
                                    << "TypeError: Cannot read properties of null (reading 'x')";
        QTest::newRow("thrown error") << "throw new RangeError('too far');"
                                      << "RangeError: too far";
        QTest::newRow("thrown string") << "throw 'plain words';"
                                       << "plain words";
        QTest::newRow("thrown empty") << "throw '';"
                                      << "The page could not run the script";
        QTest::newRow("syntax error") << "$.ajax({url: 1"
                                      << "SyntaxError: Unexpected end of input";
        QTest::newRow("breaks out of its wrapper") << "} catch (e) {} {"
                                                   << "SyntaxError: Unexpected token 'catch'";
    }

    void evaluateReportsTheBrowsersError() {
        QFETCH(QString, script);
        QFETCH(QString, message);
        OpenRecorder();
        try {
            w_->wbOstrane->EvaluateJavaScript(script);
            QFAIL("no error");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }

    void evaluateRunsAtThePagesTopLevel() {
        OpenRecorder();
        w_->wbOstrane->EvaluateJavaScript(
            QStringLiteral("var varnockProbe = calls.length + 41; // no newline"));
        QCOMPARE(PageValue(w_->wbOstrane, QStringLiteral("window.varnockProbe")).toInt(), 41);
        QCOMPARE(PageValue(w_->wbOstrane, QStringLiteral("typeof m")).toString(),
                 QStringLiteral("undefined"));
    }

    void evaluateEndsWhenTheRendererDies() {
        OpenRecorder();
        const qint64 pid = w_->wbOstrane->page()->renderProcessPid();
        QVERIFY(pid > 0);
        QTimer::singleShot(300, [pid] { ::kill(pid_t(pid), SIGKILL); });
        try {
            w_->wbOstrane->EvaluateJavaScript(QStringLiteral("for (;;) {}"));
            QFAIL("no error");
        } catch (const std::exception& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("stopped working"), e.what());
        }
        // And later calls fail at once instead of waiting for a dead page.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 w_->wbOstrane->EvaluateJavaScript(QStringLiteral("1;")));
    }

    void evaluateEndsWhenANewNavigationStarts() {
        OpenRecorder();
        const QString other = WritePage(QStringLiteral("other.html"), kPlainPage);
        QTimer::singleShot(300, [&] { w_->wbOstrane->Navigate(other); });
        try {
            w_->wbOstrane->EvaluateJavaScript(
                QStringLiteral("var t = Date.now(); while (Date.now() - t < 3000) {}"));
            QFAIL("no error");
        } catch (const std::exception& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("new page started loading"), e.what());
        }
    }

    void evaluateEndsWhenThePageHangs() {
        OpenRecorder();
        w_->wbOstrane->SetScriptAnswerTimeout(std::chrono::milliseconds(500));
        try {
            w_->wbOstrane->EvaluateJavaScript(
                QStringLiteral("var t = Date.now(); while (Date.now() - t < 5000) {}"));
            QFAIL("no error");
        } catch (const std::exception& e) {
            QCOMPARE(
                QString::fromUtf8(e.what()),
                QStringLiteral("The page in the browser pane did not answer within 0.5 seconds"));
        }
    }
};

}  // namespace

std::unique_ptr<QObject> MakeRunTest() {
    return std::make_unique<TRunTest>();
}

#include "RunTest.moc"
