// Pages that make observing the requests hard: a strict Content-Security-Policy, jQuery's
// global events off, a page that replaced $.ajax, a statement that throws mid-batch. Local
// pages with the real jQuery, whose requests a transport of the page's own answers at once.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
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
#include "fMainOstrane.h"

namespace {

using namespace varnock::testing;

// Records each request URL; answers 404 for term key 2, 200 for every other; the call
// window.failAt throws. With window.busyFirst set, the first call of each URL is answered 503
// with that Retry-After.
constexpr auto kAnsweringScript =
    "window.calls = [];\n"
    "window.failAt = 0;\n"
    "window.busyFirst = null;\n"
    "$.ajaxPrefilter(function (options) {\n"
    "    calls.push(options.url);\n"
    "    if (calls.length === failAt) throw new Error('refused call ' + calls.length);\n"
    "});\n"
    "$.ajaxTransport('+*', function (options) {\n"
    "    return { send: function (headers, done) {\n"
    "        var first = calls.indexOf(options.url) === calls.length - 1;\n"
    "        var answer = function () {\n"
    "            if (busyFirst !== null && first)\n"
    "                done(503, 'Service Unavailable', {}, 'Retry-After: ' + busyFirst);\n"
    "            else if (/termKey=2&/.test(options.url)) done(404, 'Not Found');\n"
    "            else done(200, 'OK');\n"
    "        };\n"
    "        if (window.answerDelay) setTimeout(answer, answerDelay); else answer();\n"
    "    }, abort: function () {} };\n"
    "});\n";

class TPagesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::unique_ptr<TWindow> w_;

    QString Write(const QString& name, const QByteArray& content) {
        return WriteFile(dir_.path(), name, content);
    }

    // A page that loads jQuery and the answering script from files, plus extra script files.
    void Open(const QString& name, const QByteArray& head, const QByteArray& after = {}) {
        QFile::remove(dir_.filePath(QStringLiteral("jquery.js")));
        QVERIFY(QFile::copy(QString::fromLatin1(kJqueryPath), dir_.filePath("jquery.js")));
        Write(QStringLiteral("answer.js"), QByteArray(kAnsweringScript) + after);
        const QString page =
            Write(name, "<!DOCTYPE html><html><head>" + head +
                            "<script src='jquery.js'></script><script src='answer.js'></script>"
                            "</head><body>test page</body></html>");
        QVERIFY(w_->Go(page));
        QTRY_VERIFY_WITH_TIMEOUT(
            PageValue(w_->wbOstrane, QStringLiteral("typeof window.calls")).toString() == "object",
            kTimeoutMs);
        w_->edtURL->setText(QStringLiteral("https://host/"));
    }

    QList<TReport> Run(const QString& list) {
        w_->mmoList->setPlainText(list);
        w_->reports.clear();
        w_->ClickActionButton();
        return w_->reports;
    }

    int Calls() { return PageValue(w_->wbOstrane, QStringLiteral("calls.length")).toInt(); }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void init() {
        w_ = std::make_unique<TWindow>();
        QVERIFY(w_->Complete());
        w_->Show();
    }

    void cleanup() { w_.reset(); }

    void strictContentSecurityPolicy() {
        Open(QStringLiteral("csp.html"),
             "<meta http-equiv='Content-Security-Policy' content=\"script-src 'self'\">");
        // The policy holds: the page cannot compile a text.
        QVERIFY(PageValue(w_->wbOstrane,
                          QStringLiteral("(function () { try { eval('1'); return 'allowed'; } "
                                         "catch (e) { return String(e); } })()"))
                    .toString()
                    .startsWith(QStringLiteral("EvalError")));
        const auto reports = Run(QStringLiteral("1;1\n2;2\n3;3"));
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].text,
                 QStringLiteral("1 of 3 pairs was not accepted by the server: 404 Not Found."));
        QCOMPARE(Calls(), 3);
        // And a script that does not parse still gets the browser's own words.
        try {
            w_->wbOstrane->EvaluateJavaScript(QStringLiteral("$.ajax({url: 1"));
            QFAIL("no error");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("SyntaxError: Unexpected end of input"));
        }
    }

    void globalAjaxEventsSwitchedOff() {
        Open(QStringLiteral("noglobal.html"), {},
             "$.ajaxSetup({ global: false });\n"
             "window.globalEvents = 0;\n"
             "$(document).ajaxComplete(function () { ++globalEvents; });\n");
        const auto reports = Run(QStringLiteral("1;1\n2;2\n3;3\n4;4"));
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].text,
                 QStringLiteral("1 of 4 pairs was not accepted by the server: 404 Not Found."));
        QCOMPARE(reports[0].detailedText, QStringLiteral("2;2"));
        QCOMPARE(Calls(), 4);
        QCOMPARE(PageValue(w_->wbOstrane, QStringLiteral("globalEvents")).toInt(), 0);
    }

    void aPageThatReplacedAjaxIsNotObserved() {
        Open(QStringLiteral("replaced.html"), {},
             "$.ajax = function (options) { calls.push(options.url); };\n");
        const auto reports = Run(QStringLiteral("1;1\n2;2\nx\n3;3"));
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].text,
                 QStringLiteral("3 of 3 pairs could not be observed: whether the server "
                                "accepted them is not known.\n"
                                "1 line was skipped: not one term ID and one attribute ID."));
        QCOMPARE(Calls(), 3);
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(4));
    }

    // Statements go to the page in batches; a throw in the middle of one still stops the run
    // exactly at its line, with its own error, and sends nothing after it.
    void aBatchThatFailsInItsMiddle() {
        Open(QStringLiteral("fails.html"), {}, "failAt = 4;\n");
        const auto reports = Run(QStringLiteral("1;1\n2;2\njunk\n3;3\n4;4\n5;5\n6;6"));
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports[0].title, QStringLiteral("Error"));
        QCOMPARE(reports[0].text, QStringLiteral("Error: refused call 4."));
        QCOMPARE(reports[1].title, QStringLiteral("Bulk Relate"));
        QCOMPARE(reports[1].text,
                 QStringLiteral("3 of 6 pairs were not sent.\n"
                                "1 pair was not accepted by the server: 404 Not Found.\n"
                                "1 line was skipped: not one term ID and one attribute ID."));
        // The failing line and those after it go with the refused ones, so that keeping the
        // report's lines loses none.
        QCOMPARE(reports[1].detailedText, QStringLiteral("2;2\njunk\n4;4\n5;5\n6;6"));
        QCOMPARE(Calls(), 4);
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(4));
        QCOMPARE(w_->pbFeedback->Max(), varnock::TLineCount(7));
    }

    // Once the double-click time of the click that started it is over, a click on the
    // action button is a click on Stop: it runs nothing afterwards.
    void aDoubleClickLateInARunRunsNothingAfterIt() {
        Open(QStringLiteral("slow.html"), {}, "window.answerDelay = 1500;\n");
        QElapsedTimer sinceStart;
        sinceStart.start();
        w_->OnceWhen(
            [&] {
                return w_->WaitingForAnswers() &&
                       sinceStart.elapsed() > QApplication::doubleClickInterval() + 200;
            },
            [&] { w_->DoubleClick(w_->btnRelate, QPoint(100, 11)); });
        const auto reports = Run(QStringLiteral("1;1\n3;3"));
        QVERIFY(reports.isEmpty());
        QCOMPARE(Calls(), 2);
        QTest::qWait(1000);
        QCOMPARE(Calls(), 2);
    }

    // A key held down through a run, repeating, is one press: a key on the focused Stop
    // button presses Stop once and starts nothing, any other key is typed once afterwards.
    void aKeyHeldDuringARunIsOnePress_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("listAfter");
        QTest::newRow("Return on Stop") << "btnRelate" << int(Qt::Key_Return) << "1;1\n3;3";
        QTest::newRow("Space on Stop") << "btnRelate" << int(Qt::Key_Space) << "1;1\n3;3";
        QTest::newRow("x in the list") << "mmoList" << int(Qt::Key_X) << "x1;1\n3;3";
    }

    void aKeyHeldDuringARunIsOnePress() {
        QFETCH(QString, target);
        QFETCH(int, key);
        QFETCH(QString, listAfter);
        Open(QStringLiteral("held.html"), {}, "window.answerDelay = 300;\n");
        auto* receiver = w_->form.findChild<QWidget*>(target);
        QVERIFY(receiver);
        const QString text = key == Qt::Key_X ? QStringLiteral("x") : QString();
        const auto press = [&](bool repeat) {
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text, repeat);
            QApplication::sendEvent(receiver, &down);
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text, repeat);
            QApplication::sendEvent(receiver, &up);
        };
        // Once both lines went and wait for their answers.
        w_->OnceWhen([&] { return w_->WaitingForAnswers(); },
                     [&] {
                         receiver->setFocus();
                         press(false);
                         for (int i = 0; i < 20; ++i) press(true);
                     });
        const auto reports = Run(QStringLiteral("1;1\n3;3"));
        QVERIFY(reports.isEmpty());
        QCOMPARE(Calls(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(w_->mmoList->toPlainText(), listAfter, kTimeoutMs);
        QTest::qWait(1000);
        QCOMPARE(Calls(), 2);
        QCOMPARE(w_->mmoList->toPlainText(), listAfter);
    }

    // The wait gives up after the answer timeout with nothing new; an answer that comes after
    // that counts for no line of the next run.
    void aLateAnswerOfAnEarlierRunCountsForNothing() {
        Open(QStringLiteral("late.html"), {}, "window.answerDelay = 800;\n");
        w_->wbOstrane->SetScriptAnswerTimeout(std::chrono::milliseconds(300));
        auto reports = Run(QStringLiteral("2;2"));
        QCOMPARE(reports.size(), 1);
        // Cancelled in the page at the run's end: its late answer reaches no later run.
        QCOMPARE(reports[0].text, QStringLiteral("1 of 1 pair got no answer within 1 s and was "
                                                 "cancelled: the server may have done it."));
        QCOMPARE(reports[0].informativeText,
                 QStringLiteral("Keep these lines keeps the 1 line not answered, to send it with "
                                "Relate. The server may have done the 1 pair not answered: check "
                                "it there before sending it again. OK leaves the list as it is. "
                                "Show Details lists the 1 line."));

        // The 404 for 2;2 arrives while this run waits for its own 200.
        PageValue(w_->wbOstrane, QStringLiteral("answerDelay = 1200"));
        w_->wbOstrane->SetScriptAnswerTimeout(std::chrono::milliseconds(5000));
        reports = Run(QStringLiteral("1;1"));
        QVERIFY2(reports.isEmpty(), reports.isEmpty() ? "" : qPrintable(reports[0].text));
        QCOMPARE(Calls(), 2);
    }

    // The page reads Retry-After from the answer, and a resend is the same request again.
    void aBusyAnswerIsSentAgainAsItsRetryAfterSays() {
        Open(QStringLiteral("busy.html"), {}, "busyFirst = '0';\n");
        QVERIFY(Run(QStringLiteral("1;1\n3;3")).isEmpty());
        QCOMPARE(
            PageValue(w_->wbOstrane, QStringLiteral("calls.join(' ')")).toString(),
            QStringLiteral("https://host//term/object/relateObject.spg?termKey=1&objectKey=1 "
                           "https://host//term/object/relateObject.spg?termKey=3&objectKey=3 "
                           "https://host//term/object/relateObject.spg?termKey=1&objectKey=1 "
                           "https://host//term/object/relateObject.spg?termKey=3&objectKey=3"));

        PageValue(w_->wbOstrane, QStringLiteral("busyFirst = '61'; calls = []"));
        const auto reports = Run(QStringLiteral("5;5"));
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].text,
                 QStringLiteral("1 of 1 pair was not accepted by the server: 503 Service "
                                "Unavailable (retry after 61 s)."));
        QCOMPARE(Calls(), 1);
    }

    void theRunAddsOneHiddenPropertyToThePage() {
        Open(QStringLiteral("plain.html"), {});
        const QString names = QStringLiteral("Object.getOwnPropertyNames(window).join(' ')");
        const QString keys = QStringLiteral("Object.keys(window).join(' ')");
        const QStringList namesBefore = PageValue(w_->wbOstrane, names).toString().split(' ');
        const QString keysBefore = PageValue(w_->wbOstrane, keys).toString();
        Run(QStringLiteral("1;1\n3;3"));
        Run(QStringLiteral("4;4"));
        QStringList added = PageValue(w_->wbOstrane, names).toString().split(' ');
        for (const QString& name : namesBefore) added.removeAll(name);
        QCOMPARE(added, QStringList{QStringLiteral("__varnock")});
        QCOMPARE(PageValue(w_->wbOstrane, keys).toString(), keysBefore);
        QCOMPARE(Calls(), 3);
    }
};

}  // namespace

std::unique_ptr<QObject> MakePagesTest() {
    return std::make_unique<TPagesTest>();
}

#include "PagesTest.moc"
