// What a screen reader is told about each control, read back through QAccessible.
#include <QAccessible>
#include <QTest>
#include <chrono>

#include "Announcements.h"
#include "Announcer.h"
#include "SpokenProgress.h"
#include "Suites.h"
#include "WindowFixture.h"

namespace {

QAccessible::Role AccessibleRole(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->role() : QAccessible::NoRole;
}

class TAccessibilityTest : public TWindowTest {
    Q_OBJECT

private slots:

    // Without a name of its own a control is read out by the group title it sits under, or
    // not at all.
    void names_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::newRow("pane") << "wbOstrane"
                              << "Server page" << int(QAccessible::NoRole);
        QTest::newRow("list") << "mmoList"
                              << "Pairs, one a line: term ID and attribute ID"
                              << int(QAccessible::EditableText);
        QTest::newRow("mode box") << "cbRelateUnrelate"
                                  << "Mode: Relate" << int(QAccessible::CheckBox);
        QTest::newRow("action button") << "btnRelate"
                                       << "Relate" << int(QAccessible::Button);
        QTest::newRow("bar") << "pbFeedback"
                             << "Progress" << int(QAccessible::ProgressBar);
        QTest::newRow("GO") << "btnNavigate"
                            << "GO" << int(QAccessible::Button);
    }

    void names() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(int, role);

        auto* widget = w_->form.findChild<QWidget*>(control);
        QVERIFY(widget);
        QCOMPARE(AccessibleText(widget, QAccessible::Name), name);
        if (role != QAccessible::NoRole) QCOMPARE(int(AccessibleRole(widget)), role);
    }

    // The hints stay the controls' descriptions; the mode box's names its key. The list's
    // hint and the address box's prompt are placeholders too, and describe an empty box only.
    void hintsAreDescriptions() {
        const QString hint = QStringLiteral("Term ID;Attribute ID, for example 847;2582");
        const QString prompt =
            QStringLiteral("Enter your server URL here, click the GO button, and authenticate...");
        QCOMPARE(AccessibleText(w_->mmoList, QAccessible::Description), hint);
        QCOMPARE(AccessibleText(w_->edtURL, QAccessible::Description), prompt);
        w_->mmoList->setPlainText(QStringLiteral("847;2582"));
        w_->edtURL->setText(QStringLiteral("https://host/"));
        QCOMPARE(AccessibleText(w_->mmoList, QAccessible::Description), QString());
        QCOMPARE(AccessibleText(w_->edtURL, QAccessible::Description), QString());
        w_->mmoList->clear();
        w_->edtURL->clear();
        QCOMPARE(AccessibleText(w_->mmoList, QAccessible::Description), hint);
        QCOMPARE(AccessibleText(w_->edtURL, QAccessible::Description), prompt);
        QCOMPARE(w_->edtURL->placeholderText(), prompt);
        QCOMPARE(AccessibleText(w_->cbRelateUnrelate, QAccessible::Description),
                 QStringLiteral("Relate / Unrelate (Alt+M)"));
    }

    // The action button is read by its caption, which names the mode in force.
    void actionButtonNameFollowsTheMode() {
        w_->Enable();
        if (QTest::currentTestFailed()) return;
        w_->Click(w_->btnRelate, QPoint(20, 11));
        QCOMPARE(w_->btnRelate->text(), QStringLiteral("Unrelate"));
        QCOMPARE(AccessibleText(w_->btnRelate, QAccessible::Name), QStringLiteral("Unrelate"));
        QCOMPARE(AccessibleText(w_->cbRelateUnrelate, QAccessible::Name),
                 QStringLiteral("Mode: Unrelate"));
        w_->Click(w_->btnRelate, QPoint(20, 11));
        QCOMPARE(AccessibleText(w_->btnRelate, QAccessible::Name), QStringLiteral("Relate"));
        QCOMPARE(AccessibleText(w_->cbRelateUnrelate, QAccessible::Name),
                 QStringLiteral("Mode: Relate"));
    }

    // A frame is what a screen reader takes for a window, and reads the title of.
    void windowIsAFrameWithItsTitle() {
        QCOMPARE(int(AccessibleRole(&w_->form)), int(QAccessible::Window));
        QCOMPARE(AccessibleText(&w_->form, QAccessible::Name), QStringLiteral("Varnock"));
    }

    // Alt+M leaves the focus where it was: the new mode is announced. A click on the box gives
    // it the focus, where its name is heard, and announces nothing more; nor does Alt+M while
    // the box cannot switch.
    void altMAnnouncesTheNewMode() {
        TAnnouncements announcements(w_->form.findChild<TAnnouncer*>());
        w_->edtURL->setFocus();
        w_->Key(Qt::Key_M, Qt::AltModifier);
        QCOMPARE(announcements.said, QStringList());
        w_->Enable();
        if (QTest::currentTestFailed()) return;
        announcements.said.clear();  // the page loaded
        w_->mmoList->setFocus();
        w_->Key(Qt::Key_M, Qt::AltModifier);
        w_->Key(Qt::Key_M, Qt::AltModifier);
        QCOMPARE(announcements.said, (QStringList{"Mode: Unrelate", "Mode: Relate"}));
        QCOMPARE(w_->FocusName(), QStringLiteral("mmoList"));
        w_->Click(w_->btnRelate, QPoint(20, 11));
        QCOMPARE(AccessibleText(w_->cbRelateUnrelate, QAccessible::Name),
                 QStringLiteral("Mode: Unrelate"));
        QCOMPARE(announcements.said.size(), 2);
        QVERIFY(!(w_->cbRelateUnrelate->focusPolicy() & Qt::TabFocus));
    }

    // F6 and Shift+F6 go round the address box, the page and the list, from any control of
    // their rows; Tab's order is not theirs.
    void f6MovesBetweenTheRegions_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("back");
        QTest::addColumn<QString>("to");
        QTest::newRow("address box, F6") << "edtURL" << false << "wbOstrane";
        QTest::newRow("page, F6") << "wbOstrane" << false << "mmoList";
        QTest::newRow("list, F6") << "mmoList" << false << "edtURL";
        QTest::newRow("GO, F6") << "btnNavigate" << false << "wbOstrane";
        QTest::newRow("action button, F6") << "btnRelate" << false << "edtURL";
        QTest::newRow("address box, Shift+F6") << "edtURL" << true << "mmoList";
        QTest::newRow("list, Shift+F6") << "mmoList" << true << "wbOstrane";
        QTest::newRow("page, Shift+F6") << "wbOstrane" << true << "edtURL";
        QTest::newRow("action button, Shift+F6") << "btnRelate" << true << "wbOstrane";
    }

    void f6MovesBetweenTheRegions() {
        QFETCH(QString, from);
        QFETCH(bool, back);
        QFETCH(QString, to);
        w_->Enable();
        if (QTest::currentTestFailed()) return;
        auto* const start = w_->form.findChild<QWidget*>(from);
        QVERIFY(start);
        start->setFocus();
        QTRY_COMPARE(w_->FocusName(), from);
        w_->Key(Qt::Key_F6, back ? Qt::ShiftModifier : Qt::NoModifier);
        QTRY_COMPARE(w_->FocusName(), to);
    }

    // The run's progress is spoken at intervals, a waiting or busy text as soon as it comes,
    // and nothing twice.
    void progressIsSpokenAtIntervals() {
        using namespace std::chrono_literals;
        QWidget owner;
        owner.show();
        TFeedbackBar bar(&owner);
        TAnnouncer announcer(owner);
        TAnnouncements announcements(&announcer);
        std::chrono::steady_clock::time_point now{};
        TSpokenProgress progress(bar, announcer, [&now] { return now; });
        progress.SetDone(0, 2000);
        progress.SetDone(100, 2000);
        QCOMPARE(announcements.said, QStringList());
        now += TSpokenProgress::kInterval;
        progress.SetDone(500, 2000);
        now += 1s;
        progress.SetDone(600, 2000);
        QCOMPARE(announcements.said, QStringList{"25 percent"});
        now += TSpokenProgress::kGap;
        progress.SetStatus(varnock::TAwaiting{3});
        now += 1s;
        progress.SetStatus(varnock::TAwaiting{2});
        QCOMPARE(announcements.said.size(), 2);
        QCOMPARE(announcements.said.back(), QStringLiteral("Waiting for 3 answers"));
        now += TSpokenProgress::kInterval;
        progress.SetStatus(varnock::TResending{5, 4s});
        QCOMPARE(announcements.said.back(),
                 QStringLiteral("Server busy: sending 5 lines again in 4 seconds"));
        now += TSpokenProgress::kInterval;
        progress.SetStatus(varnock::TResending{5, 4s});
        QCOMPARE(announcements.said.size(), 3);
        // Busy, then not there at all: said at once, and its countdown not every second.
        now += TSpokenProgress::kGap;
        progress.SetStatus(varnock::TUnreachable{8s});
        QCOMPARE(announcements.said.size(), 4);
        QCOMPARE(announcements.said.back(),
                 QStringLiteral("Server cannot be reached: trying again in 8 seconds"));
        now += 1s;
        progress.SetStatus(varnock::TUnreachable{7s});
        QCOMPARE(announcements.said.size(), 4);
        QCOMPARE(bar.value(), 600);

        // A full bar is no news, nor is the end, which the run says.
        progress.SetStatus({});
        const qsizetype before = announcements.said.size();
        now += TSpokenProgress::kInterval;
        progress.SetDone(2000, 2000);
        QCOMPARE(announcements.said.size(), before);
        now += TSpokenProgress::kInterval;
        progress.SetClock(nullptr);
        progress.SetDone(2000, 2000);
        progress.SetStatus(varnock::TAwaiting{5});
        progress.SetOutstanding(5);
        QCOMPARE(announcements.said.size(), before);
    }

    // What the interval held back is said once it is over, at the run's next wait, though
    // nothing changes then: "Waiting for 230 answers" once said goes on to the one left.
    void heldBackProgressIsSaidWhenItsIntervalIsOver() {
        using namespace std::chrono_literals;
        QWidget owner;
        owner.show();
        TFeedbackBar bar(&owner);
        TAnnouncer announcer(owner);
        TAnnouncements announcements(&announcer);
        std::chrono::steady_clock::time_point now{};
        TSpokenProgress progress(bar, announcer, [&now] { return now; });
        progress.SetDone(0, 1200);
        now += TSpokenProgress::kInterval;
        progress.SetDone(970, 1200);
        progress.SetStatus(varnock::TAwaiting{230});
        now += TSpokenProgress::kGap;
        progress.SetStatus(varnock::TAwaiting{230});
        QCOMPARE(announcements.said.back(), QStringLiteral("Waiting for 230 answers"));
        const qsizetype said = announcements.said.size();
        for (varnock::TLineCount left = 229; left >= 1; --left) {
            now += 4ms;
            progress.SetDone(1200 - left, 1200);
            progress.SetStatus(varnock::TAwaiting{left});
            progress.SetOutstanding(left);
        }
        QCOMPARE(announcements.said.size(), said);
        // The last answer takes its time; the run waits, and tells the bar before each wait.
        for (int wait = 0; wait < 1000; ++wait) {
            now += 10ms;
            progress.SetOutstanding(1);
        }
        QCOMPARE(announcements.said.size(), said + 1);
        QCOMPARE(announcements.said.back(), QStringLiteral("Waiting for 1 answer"));
        // The bar shows the same, and reads as the pairs done.
        QCOMPARE(bar.text(), QStringLiteral("Waiting for 1 answer"));
        QAccessibleValueInterface* const value =
            QAccessible::queryAccessibleInterface(&bar)->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), 1199);
        QCOMPARE(value->maximumValue().toInt(), 1200);
    }

    // The address box is named by its row's title; the row is not named again.
    void theAddressIsNamedOnce() {
        QCOMPARE(AccessibleText(w_->edtURL, QAccessible::Name), w_->gbURL->title());
        QCOMPARE(AccessibleText(w_->gbURL, QAccessible::Name), QString());
        QCOMPARE(int(AccessibleRole(w_->gbURL)), int(QAccessible::Grouping));
        QCOMPARE(AccessibleText(w_->gbBulkRelate, QAccessible::Name), w_->gbBulkRelate->title());
    }

    // Every control has a name, and none is read out as the title of the group it covers.
    void noControlNamedAfterItsGroup() {
        for (QWidget* control : std::initializer_list<QWidget*>{
                 w_->edtURL, w_->btnNavigate, w_->wbOstrane, w_->mmoList, w_->btnRelate,
                 w_->cbRelateUnrelate, w_->pbFeedback}) {
            const QString name = AccessibleText(control, QAccessible::Name);
            QVERIFY2(name != w_->gbBulkRelate->title(), qPrintable(control->objectName()));
            QVERIFY2(!name.isEmpty(), qPrintable(control->objectName()));
        }
    }
};

}  // namespace

std::unique_ptr<QObject> MakeAccessibilityTest() {
    return std::make_unique<TAccessibilityTest>();
}

#include "AccessibilityTest.moc"
