// Keyboard focus, Tab order and what Enter, Space and Escape press.
#include <QSignalSpy>
#include <QTest>

#include "Suites.h"
#include "WindowFixture.h"

namespace {

class TKeyboardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TWindow> w_;

    QWidget* Named(const QString& name) const { return w_->form.findChild<QWidget*>(name); }

    void FocusOn(const QString& name) {
        QWidget* target = Named(name);
        QVERIFY(target);
        target->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(w_->FocusName(), name);
    }

private slots:
    void init() {
        w_ = std::make_unique<TWindow>();
        QVERIFY(w_->Complete());
        w_->Show();
    }

    void cleanup() {
        const QStringList reports = w_->ReportTexts();
        w_.reset();
        QVERIFY2(reports.isEmpty(), qPrintable(reports.join(QLatin1String(" | "))));
    }

    void tabOrder_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("back");
        QTest::addColumn<QStringList>("stops");
        QTest::newRow("forward, action button enabled")
            << true << "edtURL" << false
            << QStringList{"btnNavigate", "mmoList", "btnRelate", "wbOstrane"};
        QTest::newRow("forward, action button disabled")
            << false << "edtURL" << false << QStringList{"btnNavigate", "mmoList", "wbOstrane"};
        QTest::newRow("back, action button enabled")
            << true << "btnRelate" << true << QStringList{"mmoList", "btnNavigate", "edtURL"};
        QTest::newRow("back from the box, which is no stop")
            << true << "cbRelateUnrelate" << true
            << QStringList{"btnRelate", "mmoList", "btnNavigate", "edtURL"};
        QTest::newRow("back, action button disabled")
            << false << "mmoList" << true << QStringList{"btnNavigate", "edtURL"};
    }

    void tabOrder() {
        QFETCH(bool, enabled);
        QFETCH(QString, from);
        QFETCH(bool, back);
        QFETCH(QStringList, stops);
        if (enabled) w_->Enable();
        if (QTest::currentTestFailed()) return;
        if (from == QLatin1String("cbRelateUnrelate"))
            w_->Click(w_->btnRelate, QPoint(20, 11));
        else
            FocusOn(from);
        QCOMPARE(w_->FocusName(), from);

        QStringList visited;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            if (back)
                w_->Key(Qt::Key_Backtab, Qt::ShiftModifier);
            else
                w_->Key(Qt::Key_Tab);
            visited << w_->FocusName();
        }
        QCOMPARE(visited, stops);
    }

    // Tab in the list moves on and types nothing; the list keeps its lines.
    void tabInTheListTypesNothing() {
        w_->Enable();
        if (QTest::currentTestFailed()) return;
        w_->mmoList->setPlainText(QStringLiteral("847;2582"));
        FocusOn(QStringLiteral("mmoList"));
        w_->mmoList->moveCursor(QTextCursor::End);
        w_->Key(Qt::Key_Tab);
        QCOMPARE(w_->FocusName(), QStringLiteral("btnRelate"));
        QCOMPARE(w_->mmoList->toPlainText(), QStringLiteral("847;2582"));
    }

    void clickingTheBoxFocusesIt() {
        w_->Enable();
        if (QTest::currentTestFailed()) return;
        FocusOn(QStringLiteral("edtURL"));
        w_->Click(w_->btnRelate, QPoint(20, 11));
        QCOMPARE(w_->FocusName(), QStringLiteral("cbRelateUnrelate"));
    }

    // The box sits inside the action button, but keys meant for the box never reach it.
    void keysOnTheFocusedBoxPressNothing_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers();
    }

    void keysOnTheFocusedBoxPressNothing() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        w_->Enable();
        if (QTest::currentTestFailed()) return;
        w_->Click(w_->btnRelate, QPoint(20, 11));
        w_->Click(w_->btnRelate, QPoint(20, 11));
        QCOMPARE(w_->FocusName(), QStringLiteral("cbRelateUnrelate"));
        QSignalSpy toggled(w_->cbRelateUnrelate, &QCheckBox::toggled);
        QSignalSpy relateClicked(w_->btnRelate, &QPushButton::clicked);

        w_->Key(Qt::Key(key), modifiers);

        QCOMPARE(relateClicked.count(), 0);
        QVERIFY(!w_->btnRelate->isDown());
        QVERIFY(w_->BarUntouched());
        QCOMPARE(toggled.count(), 0);
        QVERIFY(w_->form.isVisible());
    }

    void focusedButtonIsPressedByEnterAndSpace_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        for (const char* button : {"btnNavigate", "btnRelate"}) {
            QTest::addRow("%s Return", button)
                << button << int(Qt::Key_Return) << Qt::KeyboardModifiers();
            QTest::addRow("%s keypad Enter", button)
                << button << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
            QTest::addRow("%s Space", button)
                << button << int(Qt::Key_Space) << Qt::KeyboardModifiers();
        }
    }

    void focusedButtonIsPressedByEnterAndSpace() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        w_->Enable();
        if (QTest::currentTestFailed()) return;
        auto* pressed = qobject_cast<QPushButton*>(Named(button));
        auto* other = pressed == w_->btnNavigate ? w_->btnRelate : w_->btnNavigate;
        // GO then opens the loaded page again, which cannot fail.
        w_->edtURL->setText(w_->wbOstrane->url().toLocalFile());
        FocusOn(button);
        QSignalSpy pressedClicked(pressed, &QPushButton::clicked);
        QSignalSpy otherClicked(other, &QPushButton::clicked);

        w_->Key(Qt::Key(key), modifiers);

        QCOMPARE(pressedClicked.count(), 1);
        QCOMPARE(otherClicked.count(), 0);
    }

    // No button is the window's default or cancel button.
    void enterAndEscapePressNothingByThemselves_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Return in the address box")
            << "edtURL" << int(Qt::Key_Return) << Qt::KeyboardModifiers();
        QTest::newRow("keypad Enter in the address box")
            << "edtURL" << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
        QTest::newRow("Escape in the address box")
            << "edtURL" << int(Qt::Key_Escape) << Qt::KeyboardModifiers();
        QTest::newRow("Escape in the list")
            << "mmoList" << int(Qt::Key_Escape) << Qt::KeyboardModifiers();
        QTest::newRow("Escape on GO")
            << "btnNavigate" << int(Qt::Key_Escape) << Qt::KeyboardModifiers();
        QTest::newRow("Escape on the action button")
            << "btnRelate" << int(Qt::Key_Escape) << Qt::KeyboardModifiers();
    }

    void enterAndEscapePressNothingByThemselves() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        w_->Enable();
        if (QTest::currentTestFailed()) return;
        w_->edtURL->setText(QStringLiteral("https://host/login"));
        FocusOn(focus);
        QSignalSpy goClicked(w_->btnNavigate, &QPushButton::clicked);
        QSignalSpy relateClicked(w_->btnRelate, &QPushButton::clicked);

        w_->Key(Qt::Key(key), modifiers);

        // A click that a shortcut would animate shows at once as a button held down.
        QVERIFY(!w_->btnNavigate->isDown());
        QVERIFY(!w_->btnRelate->isDown());
        QCOMPARE(goClicked.count(), 0);
        QCOMPARE(relateClicked.count(), 0);
        QCOMPARE(w_->edtURL->text(), QStringLiteral("https://host/login"));
        QVERIFY(w_->BarUntouched());
        QVERIFY(w_->form.isVisible());
        QCOMPARE(w_->FocusName(), focus);
    }
};

}  // namespace

std::unique_ptr<QObject> MakeKeyboardTest() {
    return std::make_unique<TKeyboardTest>();
}

#include "KeyboardTest.moc"
