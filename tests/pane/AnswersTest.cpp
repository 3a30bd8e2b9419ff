// The run reads the server's answers and waits for them: the real window, the real pane, the
// development server over HTTP with the real jQuery.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <csignal>
#include <optional>

#include "FeedbackBar.h"
#include "ServerWindowTest.h"
#include "Suites.h"
#include "TestSupport.h"
#include "WebBrowser.h"
#include "WindowFixture.h"
#include "fMainOstrane.h"

namespace {

using namespace varnock::testing;

class TAnswersTest : public TServerWindowTest {
    Q_OBJECT

public:
    // A page that did not load fails GO at once.
    TAnswersTest() : TServerWindowTest(TLoad::Succeeded) {}

private slots:
    void cleanup() {
        w_.reset();
        server_.reset();
    }

    void unknownKeysAreReportedWithExactlyTheirLines() {
        Start();
        LogIn();
        const QString list = QStringLiteral("847;2582\n84x;2582\n5;6\n12345678901;1\n\n7;8");
        w_->mmoList->setPlainText(list);
        const auto reports = Run();
        QCOMPARE(reports.size(), 1);
        const TReport& report = reports.first();
        QCOMPARE(report.title, QStringLiteral("Bulk Relate"));
        QCOMPARE(report.icon, QMessageBox::Warning);
        QCOMPARE(report.owner, &w_->form);
        // OK, Keep these lines, and Show Details for the detailed text
        QCOMPARE(report.buttonTexts.size(), 3);
        QCOMPARE(report.text,
                 QStringLiteral("2 of 5 pairs were not accepted by the server: 404 Not Found."));
        QCOMPARE(report.informativeText,
                 QStringLiteral("Keep these lines keeps the 2 lines refused, to send them with "
                                "Relate. Check on the server that the terms and attributes exist "
                                "and that your login may change them. OK leaves the list as it "
                                "is. Show Details lists the 2 lines."));
        QCOMPARE(report.detailedText, QStringLiteral("84x;2582\n12345678901;1"));
        QCOMPARE(TServerObserver(*server_).Relations(),
                 std::optional(TRelations{{"5", "6"}, {"7", "8"}, {"847", "2582"}}));
        // A run changes none of the user's input.
        QCOMPARE(w_->mmoList->toPlainText(), list);
        QCOMPARE(w_->edtURL->text(), server_->Url(QStringLiteral("/")).toString());
        QVERIFY(w_->cbRelateUnrelate->isChecked());
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(6));
    }

    void trailingSeparatorsAreSkippedAndABlankLastLineIsNot() {
        Start();
        LogIn();
        w_->mmoList->setPlainText(QStringLiteral("1;2;\n3;4;\n5;6\n7;8;\n"));
        const auto reports = Run();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].text,
                 QStringLiteral("3 lines were skipped: not one term ID and one attribute ID."));
        QCOMPARE(reports[0].informativeText,
                 QStringLiteral("Keep these lines keeps the 3 lines skipped, to mend them. OK "
                                "leaves the list as it is. Show Details lists the 3 lines."));
        QCOMPARE(reports[0].detailedText, QStringLiteral("1;2;\n3;4;\n7;8;"));
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(5));
        QCOMPARE(TServerObserver(*server_).Relations(), std::optional(TRelations{{"5", "6"}}));
    }

    void withoutLoginEveryLineIs401() {
        Start();
        w_->mmoList->setPlainText(Pairs(1, 12));
        const auto reports = Run();
        QCOMPARE(reports.size(), 1);
        // The first 401 stops the run: what the browser still held then was cancelled, on a
        // slow machine some of the twelve.
        static const QRegularExpression text(QStringLiteral(
            "^Stopped at line 1: the server asked for a login again \\(401 Unauthorized\\)\\.\n"
            "(\\d+) of 12 pairs were not accepted by the server\\."
            "(?:\n(\\d+) pairs? w(?:as|ere) cancelled before an answer came: [^\n]+)?$"));
        const auto match = text.match(reports[0].text);
        QVERIFY2(match.hasMatch(), qPrintable(reports[0].text));
        QCOMPARE(match.captured(1).toInt() + match.captured(2).toInt(), 12);
        // Every line goes back, to be sent once the user has logged in.
        const QString& step = reports[0].informativeText;
        QVERIFY2(step.startsWith(QStringLiteral("Keep these lines keeps the 12 lines ")) &&
                     step.contains(QStringLiteral(
                         " with Relate once you have logged in again inside the pane.")) &&
                     step.endsWith(QStringLiteral("Show Details lists the 12 lines.")),
                 qPrintable(step));
        QCOMPARE(reports[0].detailedText, Pairs(1, 12));
        QCOMPARE(TServerObserver(*server_).Relations(), std::optional(TRelations{}));
    }

    // A relate URL that lands on a page which sends a user who is not logged in to the login.
    void aRedirectToTheLoginPageIsReported() {
        Start();
        const QString home = server_->Url(QStringLiteral("/")).toString();
        // The fragment never reaches the server: the request goes to the home page.
        w_->edtURL->setText(home + QStringLiteral("#"));
        w_->mmoList->setPlainText(QStringLiteral("1;2"));
        const auto reports = Run();
        QCOMPARE(reports.size(), 1);
        const QString login = server_->Url(QStringLiteral("/login")).toString();
        QCOMPARE(reports[0].text,
                 QStringLiteral("Stopped at line 1: the server asked for a login again "
                                "(redirected to %1).\n1 of 1 pair was not accepted by the "
                                "server.")
                     .arg(login));
        QCOMPARE(reports[0].informativeText,
                 QStringLiteral("Keep these lines keeps the 1 line refused, to send it with "
                                "Relate once you have logged in again inside the pane. OK leaves "
                                "the list as it is. Show Details lists the 1 line."));
    }

    // The README's next step, GO at once, waits in the queue until every answer is in.
    void goClickedDuringTheRunWaitsForTheAnswers() {
        Start({QStringLiteral("--answer-delay"), QStringLiteral("20")});
        LogIn();
        w_->mmoList->setPlainText(Pairs(1, 300));
        QStringList barTexts;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (barTexts.isEmpty() || barTexts.last() != w_->pbFeedback->text())
                barTexts << w_->pbFeedback->text();
        });
        sampler.start(5);
        w_->OnceWhen([&] { return w_->WaitingForAnswers(); },
                     [&] { w_->Click(w_->btnNavigate, QPoint(40, 11)); });
        QSignalSpy started(w_->wbOstrane->page(), &QWebEnginePage::loadStarted);
        const auto reports = Run();
        sampler.stop();
        QVERIFY2(reports.isEmpty(), reports.isEmpty() ? "" : qPrintable(reports[0].text));
        QCOMPARE(started.size(), 0);
        QCOMPARE(TServerObserver(*server_).Relations(), std::optional(Expected(1, 300)));
        // The bar said how many answers were still to come, then got its own text back.
        QVERIFY2(std::any_of(barTexts.begin(), barTexts.end(),
                             [](const QString& t) { return t.startsWith("Waiting for "); }),
                 qPrintable(barTexts.join(" | ")));
        QCOMPARE(w_->pbFeedback->text(), QStringLiteral("100%"));
        // Then the click happens.
        QTRY_VERIFY_WITH_TIMEOUT(started.size() == 1, kTimeoutMs);
    }

    // Once the run has lasted a few seconds, the bar tells the time left and a screen reader
    // reads the same, until the answers still to come take over.
    void aLongRunTellsTheTimeLeftUntilTheAnswersToCome() {
        // Six connections to answers that take 20 ms each: at most 300 lines a second, so the
        // run lasts 8 s or more, well past the few seconds before the time left is told.
        Start({QStringLiteral("--answer-delay"), QStringLiteral("20")});
        LogIn();
        const int count = 2400;
        w_->mmoList->setPlainText(Pairs(1, count));
        TBarTexts bar(*w_->pbFeedback);
        const auto reports = Run();
        QVERIFY2(reports.isEmpty(), reports.isEmpty() ? "" : qPrintable(reports[0].text));
        const QString seen = bar.Joined();
        static const QRegularExpression timeLeft(
            QStringLiteral("^(\\d+)% \u00B7 about \\d+ (s|min)( \\d+ s)? left$"));
        static const QRegularExpression waiting(QStringLiteral("^Waiting for \\d+ answers?$"));
        qsizetype lastLeft = -1, firstWaiting = -1;
        for (qsizetype i = 0; i < bar.shown.size(); ++i) {
            const TBarTexts::TShown& shown = bar.shown[i];
            QCOMPARE(shown.read, shown.text);
            const auto match = timeLeft.match(shown.text);
            if (match.hasMatch()) {
                // The share of lines done as the bar's fill has it.
                QCOMPARE(match.captured(1).toInt(), shown.percent);
                lastLeft = i;
            } else if (firstWaiting < 0 && shown.text.startsWith(QStringLiteral("Waiting for "))) {
                firstWaiting = i;
            }
        }
        QVERIFY2(lastLeft >= 0, qPrintable(seen));
        // Then only the answers to come, and at the end the bar's own text.
        QVERIFY2(firstWaiting > lastLeft, qPrintable(seen));
        for (qsizetype i = firstWaiting; i < bar.shown.size(); ++i) {
            const QString& text = bar.shown[i].text;
            const bool last = i + 1 == bar.shown.size();
            QVERIFY2(waiting.match(text).hasMatch() || (last && text == QStringLiteral("100%")),
                     qPrintable(seen));
        }
        QCOMPARE(w_->pbFeedback->text(), QStringLiteral("100%"));
        QCOMPARE(TServerObserver(*server_).Relations(), std::optional(Expected(1, count)));
    }

    // Closing stops the run: what the browser still holds behind the six requests on their
    // way is cancelled, those six are answered, and the window closes after the report.
    void closedDuringTheWaitClosesOnlyAfterTheAnswers() {
        Start({QStringLiteral("--answer-delay"), QStringLiteral("100")});
        LogIn();
        // All of them go in the first window; the answers take 5 rounds of 100 ms.
        const QString list = Pairs(1, 30);
        w_->mmoList->setPlainText(list);
        TServerObserver observer(*server_);
        w_->OnceWhen([&] { return w_->WaitingForAnswers(); }, [&] { w_->form.close(); });
        const auto reports = Run();
        QVERIFY(w_->form.isVisible());
        const auto held = observer.Relations();
        QVERIFY(held);
        QVERIFY2(held->size() >= 6, qPrintable(QString::number(held->size())));
        if (held->size() < 30) {
            QCOMPARE(reports.size(), 1);
            const QString problem = StopReportProblem(reports[0], *held, 30, 30, true);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w_->form.isVisible(), kTimeoutMs);
    }

    // To the focused control, or from the window system to the window, where a screen reader's
    // bridge sees it first and the run's hold takes it after.
    void escapeStopsTheRunAndReportsWhatWasNotSent_data() {
        QTest::addColumn<bool>("fromTheSystem");
        QTest::newRow("to the focused control") << false;
        QTest::newRow("from the window system") << true;
    }

    void escapeStopsTheRunAndReportsWhatWasNotSent() {
        QFETCH(bool, fromTheSystem);
        Start({QStringLiteral("--answer-delay"), QStringLiteral("10")});
        LogIn();
        const int count = 3000;
        w_->mmoList->setPlainText(Pairs(1, count));
        // Once some lines went, however slow the machine; the rest takes seconds to answer.
        const auto pressEscape = [&] {
            if (fromTheSystem)
                QTest::keyClick(w_->form.windowHandle(), Qt::Key_Escape);
            else
                w_->Key(Qt::Key_Escape);
        };
        w_->OnceWhen([&] { return w_->pbFeedback->Value() > 0; }, pressEscape);
        const auto reports = Run();
        const auto done = int(w_->pbFeedback->Value());
        QVERIFY2(done > 0 && done < count, qPrintable(QString::number(done)));
        QCOMPARE(reports.size(), 1);
        // What the browser had on its way was answered, in list order; what it held behind
        // them was cancelled, and named from its first line.
        const auto held = TServerObserver(*server_).Relations();
        QVERIFY(held);
        const QString problem = StopReportProblem(reports[0], *held, done, count);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The box counts the lines it hands back; they themselves are in the details.
        const int listed = int(reports[0].detailedText.count(u'\n')) + 1;
        QVERIFY2(reports[0].informativeText.endsWith(
                     QStringLiteral("Show Details lists the %1 lines.").arg(Grouped(listed))),
                 qPrintable(reports[0].informativeText));
    }

    void rendererKilledDuringTheWait() {
        Start({QStringLiteral("--answer-delay"), QStringLiteral("300")});
        LogIn();
        w_->mmoList->setPlainText(Pairs(1, 40));
        const qint64 pid = w_->wbOstrane->page()->renderProcessPid();
        QVERIFY(pid > 0);
        w_->OnceWhen([&] { return w_->WaitingForAnswers(); },
                     [pid] { ::kill(pid_t(pid), SIGKILL); });
        const auto reports = Run();
        // One report, the run's own: where it stopped and why; nobody waited 30 s.
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].title, QStringLiteral("Bulk Relate"));
        QVERIFY2(reports[0].text.startsWith(QStringLiteral("Stopped at line ")) &&
                     reports[0].text.contains(
                         QStringLiteral(": the page in the browser pane stopped working.\n")),
                 qPrintable(reports[0].text));
        QVERIFY2(reports[0].text.contains(
                     QStringLiteral(" pairs were under way: the server may have done them.")),
                 qPrintable(reports[0].text));
        QVERIFY2(!reports[0].text.contains(QStringLiteral("30 s")), qPrintable(reports[0].text));
        QVERIFY2(
            reports[0].informativeText.contains(QStringLiteral(" under way: check them there")),
            qPrintable(reports[0].informativeText));
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(40));
    }

    // The page moving on by itself takes its requests with it: the wait ends at once.
    void aNewNavigationEndsTheWaitAtOnce() {
        Start({QStringLiteral("--answer-delay"), QStringLiteral("1000")});
        LogIn();
        w_->mmoList->setPlainText(Pairs(1, 120));
        QElapsedTimer sinceNavigation;
        w_->OnceWhen([&] { return w_->WaitingForAnswers(); },
                     [&] {
                         sinceNavigation.start();
                         w_->wbOstrane->page()->runJavaScript("location.href = '/'");
                     });
        const auto reports = Run();
        // Otherwise the wait would end only with the answers, 120 * 1 s / 6 connections, or
        // after 30 s without one: half of the shorter is a bound no slow machine reaches.
        QVERIFY(sinceNavigation.isValid());
        QVERIFY2(sinceNavigation.elapsed() < 10000,
                 qPrintable(QString::number(sinceNavigation.elapsed())));
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].text.contains(
                     QStringLiteral(": a new page started loading in the browser pane.\n")),
                 qPrintable(reports[0].text));
        QVERIFY2(
            reports[0].informativeText.contains(QStringLiteral(" under way: check them there")),
            qPrintable(reports[0].informativeText));
    }

    void fiveThousandPairsWithSlowAnswersAllArrive() {
        Start({QStringLiteral("--answer-delay"), QStringLiteral("20")});
        LogIn();
        // The page's own count of requests under way, through a prefilter of its own.
        PageValue(w_->wbOstrane, QStringLiteral("window.open_ = 0; window.most = 0;"
                                                "$.ajaxPrefilter(function (o, _, x) {"
                                                " most = Math.max(most, ++open_);"
                                                " x.always(function () { --open_; }); }); 1"));
        const int count = 5000;
        w_->mmoList->setPlainText(Pairs(1, count));
        const auto reports = Run();
        QVERIFY2(reports.isEmpty(), reports.isEmpty() ? "" : qPrintable(reports[0].text));
        const int most = PageValue(w_->wbOstrane, QStringLiteral("most")).toInt();
        QVERIFY2(most <= 256 && most > 128, qPrintable(QString::number(most)));
        const auto relations = TServerObserver(*server_).Relations();
        QVERIFY(relations);
        QCOMPARE(relations->size(), count);
        QCOMPARE(*relations, Expected(1, count));
    }
};

}  // namespace

std::unique_ptr<QObject> MakeAnswersTest() {
    return std::make_unique<TAnswersTest>();
}

#include "AnswersTest.moc"
