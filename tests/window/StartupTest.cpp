// The window as it first appears, its fixed layout and how the layout follows a resize.
#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>

#include "ListBox.h"
#include "Suites.h"
#include "WindowFixture.h"

namespace {

// Checks the start-up values on a window of their own, and sizes and hints on a shared one that
// each of those tests first brings to the size it needs. The order of the tests therefore does not
// matter.
class TStartupTest : public QObject {
    Q_OBJECT

    // Layout tests share one window: the layout keeps no state between sizes.
    std::unique_ptr<TWindow> shared_;

    // The window system may apply a new size later, so this waits until the form reports it. The
    // remaining events are then handled, so that the children have their places before a test
    // reads them.
    void ResizeShared(QSize client) {
        shared_->form.resize(client);
        QTRY_COMPARE(shared_->form.size(), client);
        QCoreApplication::processEvents();
    }

private slots:
    // Runs once for the class. If a check fails here, Qt Test runs none of the tests, so they can
    // use shared_ without asking.
    void initTestCase() {
        shared_ = std::make_unique<TWindow>();
        QVERIFY(shared_->Complete());
        shared_->Show();
    }

    // Destroys the window at the end of the tests, without waiting for the suite object to go.
    void cleanupTestCase() { shared_.reset(); }

    void startUpState() {
        // A new window, because the shared one may already have been resized.
        TWindow w;
        QVERIFY(w.Complete());
        w.Show();
        if (QTest::currentTestFailed()) return;

        QCOMPARE(w.form.windowTitle(), QStringLiteral("Varnock"));
        QCOMPARE(w.form.size(), QSize(640, 480));
        // A minimum of 0 and Qt's own maximum mean that the form limits its size in neither
        // direction.
        QCOMPARE(w.form.minimumSize(), QSize(0, 0));
        QCOMPARE(w.form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

        QCOMPARE(w.gbURL->title(), QStringLiteral("Ostrane URL"));
        QCOMPARE(w.gbBulkRelate->title(), QStringLiteral("Bulk Relate"));
        QVERIFY(w.edtURL->text().isEmpty());
        QCOMPARE(
            w.edtURL->placeholderText(),
            QStringLiteral("Enter your server URL here, click the GO button, and authenticate..."));
        QCOMPARE(w.btnNavigate->text(), QStringLiteral("GO"));
        QVERIFY(w.wbOstrane->url().isEmpty());
        QVERIFY(w.mmoList->toPlainText().isEmpty());
        // A text document without text still has one block, so 1 is the count for an empty list.
        QCOMPARE(w.mmoList->document()->blockCount(), 1);
        QCOMPARE(w.mmoList->placeholderText(),
                 QStringLiteral("Term ID;Attribute ID, for example 847;2582"));
        QCOMPARE(w.btnRelate->text(), QStringLiteral("Relate"));
        QVERIFY(w.cbRelateUnrelate->text().isEmpty());
        QCOMPARE(w.pbFeedback->orientation(), Qt::Horizontal);

        QVERIFY(w.btnNavigate->isEnabled());
        QVERIFY(!w.btnRelate->isEnabled());
        QVERIFY(w.cbRelateUnrelate->isChecked());
        // The box is a child of the action button, and Qt disables children along with their
        // parent. It keeps its check mark meanwhile.
        QVERIFY(!w.cbRelateUnrelate->isEnabled());
        QVERIFY(w.BarUntouched());

        // Hint() belongs to TListBox, not to the type mmoList is declared with, hence the cast. It
        // must give the same text as the placeholder.
        QCOMPARE(qobject_cast<TListBox*>(w.mmoList)->Hint(),
                 QStringLiteral("Term ID;Attribute ID, for example 847;2582"));
        QCOMPARE(w.cbRelateUnrelate->toolTip(), QStringLiteral("Relate / Unrelate (Alt+M)"));
        // The action button tells what a click would do with the empty list.
        QCOMPARE(w.btnRelate->toolTip(), QStringLiteral("No pair to relate."));
        // The object name in the message tells which of these widgets has a tooltip, as the loop
        // itself would not.
        for (const QWidget* quiet : std::initializer_list<const QWidget*>{
                 &w.form, w.gbURL, w.edtURL, w.btnNavigate, w.wbOstrane, w.gbBulkRelate,
                 w.pbFeedback, w.mmoList})
            QVERIFY2(quiet->toolTip().isEmpty(), qPrintable(quiet->objectName()));

        // Enter and Escape must press nothing by themselves.
        QVERIFY(!w.btnNavigate->isDefault());
        QVERIFY(!w.btnRelate->isDefault());

        for (const QWidget* container :
             std::initializer_list<const QWidget*>{w.gbURL, w.gbBulkRelate, w.pbFeedback})
            QVERIFY2(container->focusPolicy() == Qt::NoFocus, qPrintable(container->objectName()));
        // A click gives the box the focus, so that Space can switch it afterwards, but Tab passes
        // it by.
        QCOMPARE(w.cbRelateUnrelate->focusPolicy(), Qt::ClickFocus);
    }

    // Makes 18 rows, one for each of the nine controls at both sizes.
    void geometry_data() {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("expected");

        struct TPlacement {
            const char* control;
            const char* parent;
            QRect small;  // at 640 by 480
            QRect large;  // at 740 by 580
        };
        // Each rectangle is relative to the parent named beside it. The heights add up: 57 + 272 +
        // 151 = 480, and 57 + 272 + 251 = 580. All 100 extra rows go to the list, from 109 to 209,
        // while the button and the bar keep 22 and 20. In width the address box takes the extra
        // 100, and GO moves from x 552 to 652.
        const TPlacement placements[] = {
            {"gbURL", "TfrmMain", {0, 0, 640, 57}, {0, 0, 740, 57}},
            {"edtURL", "gbURL", {8, 22, 537, 22}, {8, 22, 637, 22}},
            {"btnNavigate", "gbURL", {552, 22, 80, 22}, {652, 22, 80, 22}},
            {"wbOstrane", "TfrmMain", {0, 57, 640, 272}, {0, 57, 740, 272}},
            {"gbBulkRelate", "TfrmMain", {0, 329, 640, 151}, {0, 329, 740, 251}},
            {"mmoList", "gbBulkRelate", {0, 0, 640, 109}, {0, 0, 740, 209}},
            {"btnRelate", "gbBulkRelate", {0, 109, 640, 22}, {0, 209, 740, 22}},
            {"cbRelateUnrelate", "btnRelate", {8, 0, 25, 22}, {8, 0, 25, 22}},
            {"pbFeedback", "gbBulkRelate", {0, 131, 640, 20}, {0, 231, 740, 20}},
        };
        // The sizes alternate from row to row, so the shared window keeps growing and shrinking,
        // which would show a layout that depends on the size before.
        for (const auto& p : placements) {
            QTest::addRow("640x480 %s", p.control)
                << QSize(640, 480) << p.control << p.parent << p.small;
            QTest::addRow("740x580 %s", p.control)
                << QSize(740, 580) << p.control << p.parent << p.large;
        }
    }

    void geometry() {
        QFETCH(QSize, client);
        QFETCH(QString, control);
        QFETCH(QString, parent);
        QFETCH(QRect, expected);

        ResizeShared(client);
        const auto* widget = shared_->form.findChild<QWidget*>(control);
        QVERIFY(widget);
        QVERIFY(widget->parentWidget());
        // The parent is checked first, because the expected rectangle means nothing in another
        // parent's coordinates.
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QVERIFY(widget->isVisible());
        QCOMPARE(widget->geometry(), expected);
    }

    // Below the fixed rows' height the window still shrinks: it sets no minimum.
    void shrinksBelowTheFixedRows() {
        // The fixed rows alone need 57 + 272 + 22 + 20 = 371 in height, far more than 150.
        ResizeShared(QSize(200, 150));
        QCOMPARE(shared_->form.size(), QSize(200, 150));
        ResizeShared(QSize(640, 480));
    }

    // A hint shows while the pointer rests on its control, also over the list's inner
    // viewport and over the disabled mode box, and nowhere else.
    void hintUnderThePointer_data() {
        // The point is in the control's own coordinates, and an empty hint means that no tooltip
        // may appear.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("hint");
        QTest::newRow("list") << "mmoList" << QPoint(320, 50)
                              << "Term ID;Attribute ID, for example 847;2582";
        QTest::newRow("mode box") << "cbRelateUnrelate" << QPoint(12, 11)
                                  << "Relate / Unrelate (Alt+M)";
        QTest::newRow("action button face")
            << "btnRelate" << QPoint(320, 11) << "No pair to relate.";
        QTest::newRow("action button left of the box")
            << "btnRelate" << QPoint(3, 11) << "No pair to relate.";
        QTest::newRow("address box") << "edtURL" << QPoint(100, 11) << "";
        QTest::newRow("GO") << "btnNavigate" << QPoint(40, 11) << "";
        QTest::newRow("progress bar") << "pbFeedback" << QPoint(320, 10) << "";
        QTest::newRow("URL group") << "gbURL" << QPoint(320, 5) << "";
    }

    void hintUnderThePointer() {
        QFETCH(QString, control);
        QFETCH(QPoint, at);
        QFETCH(QString, hint);

        ResizeShared(QSize(640, 480));
        auto& form = shared_->form;
        const auto* anchor = form.findChild<QWidget*>(control);
        QVERIFY(anchor);
        const QPoint inForm = anchor->mapTo(&form, at);
        // Gives the innermost child at that point. For the list this is its viewport and not the
        // list itself, just as with a real pointer.
        QWidget* under = form.childAt(inForm);
        QVERIFY(under);

        // What the application sends to the widget under a resting pointer.
        QHelpEvent rest(QEvent::ToolTip, under->mapFrom(&form, inForm), form.mapToGlobal(inForm));
        // Qt offers a tooltip event that a widget ignores to its parents in turn, so a hint set on
        // an outer widget would also show up here.
        QApplication::sendEvent(under, &rest);
        const bool shown = rest.isAccepted();
        // The text is read only if the event was accepted; otherwise a tip still up from an
        // earlier row could pass for this one's.
        const QString text = shown ? QToolTip::text() : QString();
        // Hidden before the comparison, which returns at once when it fails and would leave the
        // tip for the next row.
        QToolTip::hideText();
        QCOMPARE(text, hint);
    }
};

}  // namespace

// The only way for other files to create the class, which is local to this one.
std::unique_ptr<QObject> MakeStartupTest() {
    return std::make_unique<TStartupTest>();
}

#include "StartupTest.moc"
