// The mode box inside the action button: what switches it, what reaches the button instead.
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "Suites.h"
#include "WindowFixture.h"

namespace {

// Points in the action button's coordinates, where the mode box covers x 8 to 32, y 0 to 21.
constexpr QPoint kBoxCentre{20, 11};
// x 320 is far to the right of the box's last column, 32, so this point belongs to the button
// itself. Both points share the middle row, since the box and the button are 22 rows high.
constexpr QPoint kButtonFace{320, 11};

class TModeBoxTest : public TWindowTest {
    Q_OBJECT

public:
    TModeBoxTest() : TWindowTest(TReports::FailTheCase) {}

private:
    // The list's one line, sent: the bar ends full.
    bool RunFinished() const {
        // Both values count: with a longer list the bar would also pass through 1, but with a
        // maximum other than 1.
        return w_->pbFeedback->maximum() == 1 && w_->pbFeedback->value() == 1;
    }

private slots:
    void init() {
        OpenWindow();
        if (QTest::currentTestFailed()) return;
        w_->mmoList->setPlainText(QStringLiteral("847;2582"));
    }

    void clickSwitchesTheModeAndStartsNothing() {
        w_->Enable();
        // A check that fails inside a helper returns from the helper only. The test has to ask for
        // the failure and leave by itself, here and after the other calls of Enable.
        if (QTest::currentTestFailed()) return;
        QSignalSpy relateClicked(w_->btnRelate, &QPushButton::clicked);

        // The window starts checked, in Relate mode, so the first click unchecks the box and the
        // second brings Relate back.
        w_->Click(w_->btnRelate, kBoxCentre);
        QVERIFY(!w_->cbRelateUnrelate->isChecked());
        QCOMPARE(w_->btnRelate->text(), QStringLiteral("Unrelate"));
        QVERIFY(w_->BarUntouched());
        QVERIFY(w_->btnRelate->isEnabled());

        w_->Click(w_->btnRelate, kBoxCentre);
        QVERIFY(w_->cbRelateUnrelate->isChecked());
        QCOMPARE(w_->btnRelate->text(), QStringLiteral("Relate"));
        QVERIFY(w_->BarUntouched());
        // The box lies on top of the button, so a click that leaked through would be counted here.
        QCOMPARE(relateClicked.count(), 0);
        QCOMPARE(w_->mmoList->toPlainText(), QStringLiteral("847;2582"));
    }

    void doubleClickSwitchesTwice_data() {
        QTest::addColumn<bool>("startChecked");
        QTest::newRow("from Relate") << true;
        QTest::newRow("from Unrelate") << false;
    }

    void doubleClickSwitchesTwice() {
        QFETCH(bool, startChecked);
        w_->Enable();
        if (QTest::currentTestFailed()) return;
        // Only the Unrelate row needs this click, as a new window already starts in Relate mode.
        if (!startChecked) w_->Click(w_->btnRelate, kBoxCentre);
        QCOMPARE(w_->cbRelateUnrelate->isChecked(), startChecked);

        // The spies start after the preparing click, so its toggle is not counted.
        QSignalSpy toggled(w_->cbRelateUnrelate, &QCheckBox::toggled);
        QSignalSpy relateClicked(w_->btnRelate, &QPushButton::clicked);
        w_->DoubleClick(w_->btnRelate, kBoxCentre);
        // The count is what proves the two switches: two toggles end in the starting state, and so
        // would none at all.
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(w_->cbRelateUnrelate->isChecked(), startChecked);
        QCOMPARE(w_->btnRelate->text(),
                 startChecked ? QStringLiteral("Relate") : QStringLiteral("Unrelate"));
        QCOMPARE(relateClicked.count(), 0);
        QVERIFY(w_->BarUntouched());
    }

    void spaceAfterAClickSwitchesEachTime() {
        w_->Enable();
        if (QTest::currentTestFailed()) return;
        QSignalSpy relateClicked(w_->btnRelate, &QPushButton::clicked);

        w_->Click(w_->btnRelate, kBoxCentre);
        QCOMPARE(w_->FocusName(), QStringLiteral("cbRelateUnrelate"));
        // The click above has unchecked the box, so the three presses of Space give checked,
        // unchecked, checked.
        bool checked = false;
        for (int press = 0; press < 3; ++press) {
            w_->Key(Qt::Key_Space);
            checked = !checked;
            QCOMPARE(w_->cbRelateUnrelate->isChecked(), checked);
            QCOMPARE(w_->btnRelate->text(),
                     checked ? QStringLiteral("Relate") : QStringLiteral("Unrelate"));
        }
        QCOMPARE(relateClicked.count(), 0);
        QVERIFY(w_->BarUntouched());
    }

    // Where the pointer goes between press and release; only a release over the box counts.
    void pressReleasedElsewhere_data() {
        // The moves are in the button's coordinates, while releaseAt is in those of the widget
        // named by releaseOn.
        QTest::addColumn<QList<QPoint>>("moves");
        QTest::addColumn<QString>("releaseOn");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<bool>("switches");
        QTest::newRow("released on the button face")
            << QList<QPoint>{} << "btnRelate" << kButtonFace << false;
        QTest::newRow("released left of the box")
            << QList<QPoint>{} << "btnRelate" << QPoint(3, 11) << false;
        QTest::newRow("moved out, released on the list")
            << QList<QPoint>{kButtonFace, {320, -40}} << "mmoList" << QPoint(320, 40) << false;
        // y 30 is below the button's last row, 21. The bar begins 22 rows below the button's top,
        // so the pointer is then at row 8 of the bar.
        QTest::newRow("moved out, released on the bar")
            << QList<QPoint>{{20, 30}} << "pbFeedback" << QPoint(20, 10) << false;
        // The release point differs from the press point (20, 11) but is still within x 8 to 32
        // and y 0 to 21, so it counts.
        QTest::newRow("moved out and back, released on the box")
            << QList<QPoint>{kButtonFace, {24, 5}} << "btnRelate" << QPoint(24, 5) << true;
    }

    void pressReleasedElsewhere() {
        QFETCH(QList<QPoint>, moves);
        QFETCH(QString, releaseOn);
        QFETCH(QPoint, releaseAt);
        QFETCH(bool, switches);
        w_->Enable();
        if (QTest::currentTestFailed()) return;
        QSignalSpy toggled(w_->cbRelateUnrelate, &QCheckBox::toggled);
        QSignalSpy relateClicked(w_->btnRelate, &QPushButton::clicked);

        w_->Press(w_->btnRelate, kBoxCentre);
        for (const QPoint& at : moves) w_->Move(w_->btnRelate, at);
        // The target is looked up by object name, so the strings in the data rows must match the
        // names of the form's widgets.
        w_->Release(w_->form.findChild<QWidget*>(releaseOn), releaseAt);

        QCOMPARE(toggled.count(), switches ? 1 : 0);
        // The box starts checked, so a switch leaves it unchecked: the expected state is the
        // opposite of switches.
        QCOMPARE(w_->cbRelateUnrelate->isChecked(), !switches);
        QCOMPARE(w_->btnRelate->text(),
                 switches ? QStringLiteral("Unrelate") : QStringLiteral("Relate"));
        // A press that ends elsewhere must not leave the box looking pressed.
        QVERIFY(!w_->cbRelateUnrelate->isDown());
        // This holds for the release on the button's face too: the press began on the box, so it
        // is no click of the button.
        QCOMPARE(relateClicked.count(), 0);
        QVERIFY(w_->BarUntouched());
    }

    // The whole 25 by 22 box is the box's, the indicator's surroundings and edges included;
    // the rest of the button's face, also left of the box, is the button's.
    void clickGoesToTheControlUnderThePointer_data() {
        // The points near the box are written as its left edge, 8, plus a column within it.
        // Columns run from 0 to 24, so 8 + 24 is the last one inside.
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("onBox");
        QTest::newRow("box centre") << kBoxCentre << true;
        QTest::newRow("box right part") << QPoint(8 + 22, 11) << true;
        QTest::newRow("box rightmost column") << QPoint(8 + 24, 11) << true;
        QTest::newRow("box leftmost column") << QPoint(8, 11) << true;
        QTest::newRow("box top edge") << QPoint(8 + 12, 0) << true;
        QTest::newRow("box bottom edge") << QPoint(8 + 12, 21) << true;
        QTest::newRow("box bottom right corner") << QPoint(8 + 24, 21) << true;
        QTest::newRow("button left of the box") << QPoint(3, 11) << false;
        // Column 25 is the first one past the box: x 33 belongs to the button.
        QTest::newRow("button just right of the box") << QPoint(8 + 25, 11) << false;
        QTest::newRow("button middle") << kButtonFace << false;
    }

    void clickGoesToTheControlUnderThePointer() {
        QFETCH(QPoint, at);
        QFETCH(bool, onBox);
        w_->Enable();
        if (QTest::currentTestFailed()) return;
        QSignalSpy toggled(w_->cbRelateUnrelate, &QCheckBox::toggled);
        QSignalSpy relateClicked(w_->btnRelate, &QPushButton::clicked);

        w_->Click(w_->btnRelate, at);

        // Exactly one of the two signals is expected in each row, so a click that reached both
        // controls, or neither, fails.
        QCOMPARE(toggled.count(), onBox ? 1 : 0);
        QCOMPARE(relateClicked.count(), onBox ? 0 : 1);
        QCOMPARE(w_->btnRelate->text(),
                 onBox ? QStringLiteral("Unrelate") : QStringLiteral("Relate"));
        if (onBox)
            QVERIFY(w_->BarUntouched());
        else
            QVERIFY(RunFinished());
    }

    // The start's click or key again, as quick as the second click of a double click, is
    // the same gesture: one run, neither a second one nor a stop. Later, it is Stop. The page
    // answers each request 1.5 s after it went, and the first of its 100 lines wait for those
    // answers: the run is still on at the second press, and a stop costs lines.
    void aDoubleClickIsOneRun_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("late");
        QTest::newRow("click, quick") << "click" << false;
        QTest::newRow("Return, quick") << "Return" << false;
        QTest::newRow("Space, quick") << "Space" << false;
        QTest::newRow("keypad Enter, quick") << "Enter" << false;
        QTest::newRow("click, late") << "click" << true;
        QTest::newRow("Return, late") << "Return" << true;
    }

    void aDoubleClickIsOneRun() {
        QFETCH(QString, how);
        QFETCH(bool, late);
        // This test loads its own slow page in place of calling Enable, then waits for the button
        // to become enabled.
        QVERIFY(w_->Go(StandInPage(1500)));
        QTRY_VERIFY_WITH_TIMEOUT(w_->btnRelate->isEnabled(), kLoadTimeoutMs);
        QStringList lines;
        for (int i = 1; i <= 100; ++i) lines << QStringLiteral("%1;%1").arg(i);
        w_->mmoList->setPlainText(lines.join(u'\n'));
        QSignalSpy relateClicked(w_->btnRelate, &QPushButton::clicked);
        // The same gesture serves for the start and for the second press, so a row never mixes
        // mouse and keys.
        const auto press = [&] {
            if (how == "click")
                w_->Click(w_->btnRelate, kButtonFace);
            else
                w_->Key(how == "Return"  ? Qt::Key_Return
                        : how == "Enter" ? Qt::Key_Enter
                                         : Qt::Key_Space,
                        how == "Enter" ? Qt::KeypadModifier : Qt::NoModifier);
        };
        QElapsedTimer sinceStart;
        bool stopAfter = false;
        // Set up before the first press, because that press returns only when the run is over. The
        // second press has to come from within the run.
        w_->OnceWhen(
            [&] {
                if (w_->btnRelate->text() != QStringLiteral("Stop")) return false;
                // The timer starts when the button is first seen as Stop, and its validity marks
                // that this has happened.
                if (!sinceStart.isValid()) sinceStart.start();
                // With an interval of 400 ms a late press comes after more than 500 ms, still well
                // before the first answer at 1500 ms.
                return !late || sinceStart.elapsed() > QApplication::doubleClickInterval() + 100;
            },
            [&] {
                press();
                // Stays false if the second press never came, so the check below also proves that
                // it did.
                stopAfter = w_->btnRelate->text() == QStringLiteral("Stop");
            });
        // The key rows need the focus on the button, or their first press would go elsewhere.
        w_->btnRelate->setFocus();
        press();

        QVERIFY(stopAfter);
        // One is right for the late rows too: the press that stops the run adds no clicked signal.
        QCOMPARE(relateClicked.count(), 1);
        QCOMPARE(w_->btnRelate->text(), QStringLiteral("Relate"));
        const QStringList reports = w_->ReportTexts();
        // Emptied after copying, because cleanup fails on any report still there.
        w_->reports.clear();
        if (late) {
            QCOMPARE(reports.size(), 1);
            QVERIFY2(reports[0].startsWith(QStringLiteral("Stopped at line ")),
                     qPrintable(reports[0]));
            // The bar would reach 100, one for each line, only in a full run. The quick rows
            // demand exactly that.
            QVERIFY(w_->pbFeedback->value() < 100);
        } else {
            QCOMPARE(reports, QStringList());
            QCOMPARE(w_->pbFeedback->value(), 100);
        }
    }

    void disabledUntilTheFirstPageLoads_data() {
        QTest::addColumn<QPoint>("at");
        QTest::newRow("box") << kBoxCentre;
        QTest::newRow("box edge") << QPoint(8 + 12, 0);
        QTest::newRow("button") << kButtonFace;
        QTest::newRow("button left of the box") << QPoint(3, 11);
    }

    void disabledUntilTheFirstPageLoads() {
        QFETCH(QPoint, at);
        QSignalSpy toggled(w_->cbRelateUnrelate, &QCheckBox::toggled);
        QSignalSpy relateClicked(w_->btnRelate, &QPushButton::clicked);
        // Enable is deliberately not called here, and the focus is noted to show that clicks on
        // disabled controls do not move it.
        const QString focusBefore = w_->FocusName();

        w_->Click(w_->btnRelate, at);
        w_->DoubleClick(w_->btnRelate, at);

        QCOMPARE(toggled.count(), 0);
        QCOMPARE(relateClicked.count(), 0);
        QVERIFY(w_->cbRelateUnrelate->isChecked());
        QCOMPARE(w_->btnRelate->text(), QStringLiteral("Relate"));
        QVERIFY(w_->BarUntouched());
        QVERIFY(!w_->btnRelate->isEnabled());
        QCOMPARE(w_->FocusName(), focusBefore);
    }
};

}  // namespace

// The class is hidden in the unnamed namespace, so other files can create it only through this
// function.
std::unique_ptr<QObject> MakeModeBoxTest() {
    return std::make_unique<TModeBoxTest>();
}

#include "ModeBoxTest.moc"
