// What the user sees and does during a run, and the lines the report hands back: the real
// window, the real browser pane, the development server over HTTP with the real jQuery.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWebEnginePage>
#include <optional>

#include "BulkRelate.h"
#include "FeedbackBar.h"
#include "ModeBox.h"
#include "ServerWindowTest.h"
#include "TestSupport.h"
#include "WebBrowser.h"
#include "WindowFixture.h"
#include "fMainOstrane.h"

namespace {

using namespace varnock::testing;

constexpr QPoint kButtonFace(100, 11);

// The list's lines joined by "\n", as the run reads them; toPlainText would turn U+2028
// and no-break spaces into other characters.
QString ListText(const QPlainTextEdit* list) {
    QStringList lines;
    for (QTextBlock block = list->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines.join(u'\n');
}

// Answers a report by the button with this caption.
std::function<void(QMessageBox&)> Press(const QString& caption) {
    return [caption](QMessageBox& box) {
        for (QAbstractButton* button : box.buttons())
            if (QString(button->text()).remove(u'&') == caption) return button->click();
        box.reject();
    };
}

class TRunControlTest : public TServerWindowTest {
    Q_OBJECT

private:
    // Logged in, on the login page that the window's own GO opened.
    void Start(const QStringList& serverArguments = {}) {
        Open(serverArguments);
        if (QTest::currentTestFailed()) return;
        w_->Show();
        QVERIFY(w_->Go(server_->LoginUrl()));
        LogIn();
    }

    // Once the login form is there.
    void LogIn() {
        QTRY_VERIFY_WITH_TIMEOUT(
            PageValue(w_->wbOstrane, QStringLiteral("!!document.getElementById('password')"))
                .toBool(),
            kTimeoutMs);
        TServerWindowTest::LogIn();
    }

    // Every report the click on the action button brings up, in order; the click goes
    // through the window, as a real mouse's does.
    QList<TReport> Run() {
        w_->reports.clear();
        w_->Click(w_->btnRelate, kButtonFace);
        return w_->reports;
    }

    int Requests() {
        const auto stats = TServerObserver(*server_).Stats();
        return stats ? int(stats->relateRequests) : -1;
    }

    // A stopped run's report (see StopReportProblem), and next to nothing of the run reaches
    // the server after it. A request that went out before its cancel arrived before the report,
    // and may still be at work there. Under the sanitizers on Qt 6.11 up to the six the stop
    // waited for have come after it (166 against 160); more would be the queue sent on.
    void CheckStopReport(const TReport& report, int done, int lines, bool closing = false) {
        const int atReport = Requests();
        const auto held = TServerObserver(*server_).Relations();
        QVERIFY(held);
        const QString problem = StopReportProblem(report, *held, done, lines, closing);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const int settled = SettledRequests(atReport);
        QVERIFY2(
            settled >= atReport && settled <= atReport + int(varnock::TRunLimits{}.onTheWay),
            qPrintable(QStringLiteral("%1 at the report, %2 after").arg(atReport).arg(settled)));
    }

    // The server's count once it has settled: a run played back later would raise it.
    int SettledRequests(int expected) {
        (void)QTest::qWaitFor([&] { return Requests() >= expected; }, kTimeoutMs);
        QTest::qWait(1500);
        return Requests();
    }

private slots:
    void cleanup() {
        w_.reset();
        server_.reset();
    }

    void theButtonIsStopDuringARun_data() {
        QTest::addColumn<bool>("relate");
        QTest::addColumn<QString>("caption");
        QTest::newRow("relate") << true << "Relate";
        QTest::newRow("unrelate") << false << "Unrelate";
    }

    void theButtonIsStopDuringARun() {
        QFETCH(bool, relate);
        QFETCH(QString, caption);
        Start({QStringLiteral("--answer-delay"), QStringLiteral("20")});
        if (QTest::currentTestFailed()) return;
        if (!relate) w_->Click(w_->cbRelateUnrelate, QPoint(12, 11));
        QCOMPARE(w_->btnRelate->text(), caption);
        w_->mmoList->setPlainText(Pairs(1, 200));
        QStringList seen;
        // Once the first lines went: the run is under way.
        w_->OnceWhen([&] { return w_->pbFeedback->Value() > 0; },
                     [&] {
                         seen << w_->btnRelate->text()
                              << QString::number(w_->btnRelate->isEnabled())
                              << QString::number(w_->cbRelateUnrelate->isEnabled());
                     });
        const auto reports = Run();
        QVERIFY(reports.isEmpty());
        QCOMPARE(seen, (QStringList{"Stop", "1", "0"}));
        QCOMPARE(w_->btnRelate->text(), caption);
        QVERIFY(w_->cbRelateUnrelate->isEnabled());
        QCOMPARE(w_->cbRelateUnrelate->isChecked(), relate);
    }

    // A click during a run is counted at the server by what it leads to: a click within the
    // double-click time of the click that started the run is part of that one gesture and does
    // nothing; a later one is Stop, which cancels what waits behind the requests on their way,
    // all lines handed over or not; a click on the mode box is nothing. The click comes once the
    // run has handed over the lines given (0: as soon as it started) and, for a late one, once the
    // double-click time is over; the answers' delay keeps the run going well after that.
    void clicksDuringARun_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("answerDelay");
        QTest::addColumn<int>("linesSent");
        QTest::addColumn<int>("notBefore");
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("stops");
        const int late = QApplication::doubleClickInterval() + 200;
        QTest::newRow("a click on Stop") << 3000 << "10" << 1 << late << "button" << true;
        QTest::newRow("a click late in the run, all sent")
            << 40 << "300" << 40 << late << "button" << true;
        QTest::newRow("the second click of a double click")
            << 40 << "100" << 0 << 0 << "button" << false;
        QTest::newRow("a click on the mode box") << 40 << "100" << 0 << 0 << "mode box" << false;
        QTest::newRow("Alt+M") << 40 << "100" << 0 << 0 << "Alt+M" << false;
    }

    void clicksDuringARun() {
        QFETCH(int, lines);
        QFETCH(QString, answerDelay);
        QFETCH(int, linesSent);
        QFETCH(int, notBefore);
        QFETCH(QString, what);
        QFETCH(bool, stops);
        Start({QStringLiteral("--answer-delay"), answerDelay});
        if (QTest::currentTestFailed()) return;
        w_->mmoList->setPlainText(Pairs(1, lines));
        QString captionAtTheClick;
        QElapsedTimer sinceStart;
        sinceStart.start();
        w_->OnceWhen(
            [&] {
                return w_->btnRelate->text() == QStringLiteral("Stop") &&
                       w_->pbFeedback->Value() >= varnock::TLineCount(linesSent) &&
                       sinceStart.elapsed() >= notBefore;
            },
            [&] {
                captionAtTheClick = w_->btnRelate->text();
                if (what == "Alt+M")
                    w_->Key(Qt::Key_M, Qt::AltModifier);
                else if (what == "mode box")
                    w_->Click(w_->cbRelateUnrelate, QPoint(12, 11));
                else
                    w_->Click(w_->btnRelate, kButtonFace);
            });
        const auto reports = Run();
        const int done = int(w_->pbFeedback->Value());
        QCOMPARE(captionAtTheClick, QStringLiteral("Stop"));
        if (stops) {
            QVERIFY2(done > 0 && (done < lines || linesSent == lines),
                     qPrintable(QString::number(done)));
            QCOMPARE(reports.size(), 1);
            CheckStopReport(reports[0], done, lines);
        } else {
            QVERIFY2(reports.isEmpty(), reports.isEmpty() ? "" : qPrintable(reports[0].text));
            QCOMPARE(done, lines);
            QCOMPARE(SettledRequests(done), done);
            QCOMPARE(TServerObserver(*server_).Relations(), std::optional(Expected(1, done)));
        }
        QVERIFY(w_->cbRelateUnrelate->isChecked());
        QCOMPARE(w_->btnRelate->text(), QStringLiteral("Relate"));
    }

    // Closing stops the run and waits for what is on its way; the window shows the report
    // before it goes, says so, and offers no lines to keep in a list that is about to go
    // with it.
    void closedDuringARunShowsTheReportThenEnds() {
        Start({QStringLiteral("--answer-delay"), QStringLiteral("10")});
        if (QTest::currentTestFailed()) return;
        const int lines = 3000;
        w_->mmoList->setPlainText(Pairs(1, lines));
        bool shownInTheWindow = false;
        w_->answerReport = [&](QMessageBox& box) {
            shownInTheWindow = w_->form.isVisible();
            box.reject();
        };
        // Once some lines went, however slow the machine; the rest takes seconds to answer.
        w_->OnceWhen([&] { return w_->pbFeedback->Value() > 0; }, [&] { w_->form.close(); });
        const auto reports = Run();
        const int done = int(w_->pbFeedback->Value());
        QVERIFY2(done > 0 && done < lines, qPrintable(QString::number(done)));
        QCOMPARE(reports.size(), 1);
        QVERIFY(shownInTheWindow);
        QVERIFY(!reports[0].buttonTexts.contains(QStringLiteral("Keep these lines")));
        QTRY_VERIFY_WITH_TIMEOUT(!w_->form.isVisible(), kTimeoutMs);
        // What was on its way was answered before the window went; the rest never went.
        CheckStopReport(reports[0], done, lines, true);
    }

    // The report's OK, Escape and "Keep these lines"; Ctrl+Z brings back the whole list.
    void keepTheseLines_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("Keep these lines") << "Keep these lines" << true;
        QTest::newRow("OK") << "OK" << false;
        QTest::newRow("Escape") << "" << false;
    }

    void keepTheseLines() {
        QFETCH(QString, answer);
        QFETCH(bool, keeps);
        // Only keys of 1 to 9 digits are known: the others are refused with 404.
        Start();
        if (QTest::currentTestFailed()) return;
        const QString list = QString::fromUtf8(
            "847;2582\n"
            "84x;2582\n"
            "\n"
            "junk \xE2\x80\x94 \xF0\x9F\x98\x80\n"
            "\xC3\xA9t\xC3\xA9;\xE2\x82\xAC+%\n"
            "5\t6\n"
            "a&b;c#d\n"
            " 9;10\n"
            "x\xE2\x80\xA8y;\"'\n"
            "7,8\n");
        const QString listed = QString::fromUtf8(
            "84x;2582\n"
            "junk \xE2\x80\x94 \xF0\x9F\x98\x80\n"
            "\xC3\xA9t\xC3\xA9;\xE2\x82\xAC+%\n"
            "a&b;c#d\n"
            " 9;10\n"
            "x\xE2\x80\xA8y;\"'");
        w_->mmoList->setPlainText(list);
        QCOMPARE(ListText(w_->mmoList), list);
        if (answer.isEmpty())
            w_->answerReport = [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); };
        else
            w_->answerReport = Press(answer);
        const auto reports = Run();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].buttonTexts.filter(QStringLiteral("Keep these lines")).size(), 1);
        const QStringList said = reports[0].text.split(u'\n');
        QCOMPARE(said.size(), 2);
        QVERIFY2(
            said[0].startsWith(QStringLiteral("4 of 7 pairs were not accepted by the server: ")),
            qPrintable(said[0]));
        QCOMPARE(said[1],
                 QStringLiteral("2 lines were skipped: not one term ID and one attribute ID."));
        QVERIFY2(reports[0].informativeText.startsWith(QStringLiteral(
                     "Keep these lines keeps the 6 lines not done, to mend the skipped ones and "
                     "send them with Relate.")),
                 qPrintable(reports[0].informativeText));
        QCOMPARE(ListText(w_->mmoList), keeps ? listed : list);
        QVERIFY(!QApplication::activeModalWidget());
        if (!keeps) return;

        w_->mmoList->setFocus();
        w_->Key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(ListText(w_->mmoList), list);
        // The whole list came back in one step, and the step before it is still there.
        QVERIFY(!w_->mmoList->document()->isUndoAvailable());
        w_->Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(ListText(w_->mmoList), listed);

        // The kept lines are what the next run sends: the pair lines among them.
        const int before = Requests();
        w_->answerReport = nullptr;
        const auto again = Run();
        QCOMPARE(again.size(), 1);
        // The box's text view gives U+2028 back as a line break.
        QCOMPARE(again[0].detailedText, QString(listed).replace(QChar::LineSeparator, u'\n'));
        QTRY_COMPARE_WITH_TIMEOUT(Requests() - before, 4, kTimeoutMs);
    }

    // Typing before the keep stays a step of its own.
    void keepingIsOneStepAfterTyping() {
        Start();
        if (QTest::currentTestFailed()) return;
        w_->mmoList->setPlainText(QStringLiteral("1;2\n3;4x"));
        w_->mmoList->setFocus();
        w_->mmoList->moveCursor(QTextCursor::End);
        QTest::keyClick(w_->mmoList, Qt::Key_Return);
        QTest::keyClicks(w_->mmoList, QStringLiteral("5;6y"));
        QTest::keyClick(w_->mmoList, Qt::Key_Return);
        const QString typed = QStringLiteral("1;2\n3;4x\n5;6y\n");
        QCOMPARE(ListText(w_->mmoList), typed);
        w_->answerReport = Press(QStringLiteral("Keep these lines"));
        const auto reports = Run();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(ListText(w_->mmoList), QStringLiteral("3;4x\n5;6y"));
        w_->mmoList->setFocus();
        w_->Key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(ListText(w_->mmoList), typed);
        QVERIFY(w_->mmoList->document()->isUndoAvailable());
    }

    // A login that lasts 200 requests, 500 lines: each run stops at the lost login, the
    // report keeps exactly the lines the server did not take, and after a new login the
    // button sends just those, until the server holds all 500.
    void aLoginLostDuringTheRunIsFinishedAfterLoggingInAgain() {
        const int session = 200;
        Start({QStringLiteral("--session-requests"), QString::number(session)});
        if (QTest::currentTestFailed()) return;
        const int lines = 500;
        w_->mmoList->setPlainText(Pairs(1, lines));
        w_->answerReport = Press(QStringLiteral("Keep these lines"));
        int rounds = 0;
        for (int sent = 0; rounds < 5; ++rounds) {
            const int listed = w_->mmoList->document()->blockCount();
            const auto reports = Run();
            const int requests = Requests();
            // The login is lost at the first refused answer: what was under way then at most.
            QVERIFY2(requests - sent <= session + 256, qPrintable(QString::number(requests)));
            sent = requests;
            const auto held = TServerObserver(*server_).Relations();
            QVERIFY(held);
            if (reports.isEmpty()) break;
            QCOMPARE(reports.size(), 1);
            // Counted of the pairs the list holds, as the start counts them.
            QVERIFY2(
                reports[0].text.startsWith(QStringLiteral("Stopped at line ")) &&
                    reports[0].text.contains(
                        QStringLiteral(": the server asked for a login again")) &&
                    reports[0].text.contains(QStringLiteral(" of %1 pairs ").arg(Grouped(listed))),
                qPrintable(reports[0].text));
            QCOMPARE(held->size(), qsizetype(session * (rounds + 1)));
            // Every line once: on the server or in the list, in list order.
            QCOMPARE(ListText(w_->mmoList), NotHeld(Pairs(1, lines), *held));

            QVERIFY(w_->Go(server_->LoginUrl()));
            LogIn();
        }
        QCOMPARE(rounds, 2);
        QCOMPARE(TServerObserver(*server_).Relations(), std::optional(Expected(1, lines)));
    }
};

}  // namespace

int main(int argc, char** argv) {
    PrepareTestBrowserEngine();
    QApplication app(argc, argv);
    TRunControlTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "RunControlTest.moc"
