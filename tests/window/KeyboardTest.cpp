// Keyboard focus, Tab order and what Enter, Space and Escape press.
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include "Announcements.h"
#include "Suites.h"
#include "WindowFixture.h"

namespace {

class TKeyboardTest : public TWindowTest {
    Q_OBJECT

public:
    TKeyboardTest() : TWindowTest(TReports::FailTheCase) {}

private:
    QTemporaryDir dir_;

    // A page of its own title; GO on it, the user's way.
    void Open(const QString& title) {
        const QString path = varnock::testing::WriteFile(
            dir_.path(), title + QStringLiteral(".html"),
            QStringLiteral("<!DOCTYPE html><title>%1</title><p>%1</p>").arg(title).toUtf8());
        QVERIFY(w_->Go(path));
        QTRY_COMPARE_WITH_TIMEOUT(w_->wbOstrane->title(), title, kLoadTimeoutMs);
    }

    // A key in the page, with the focus inside it; true once the page has loaded anew.
    bool KeyInThePage(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QSignalSpy loaded(w_->wbOstrane->page(), &QWebEnginePage::loadFinished);
        w_->Key(key, modifiers);
        return loaded.wait(kLoadTimeoutMs);
    }

    QWidget* Named(const QString& name) const { return w_->form.findChild<QWidget*>(name); }

    void FocusOn(const QString& name) {
        QWidget* target = Named(name);
        QVERIFY(target);
        target->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(w_->FocusName(), name);
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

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

    // No button is the window's default or cancel button; Return in the address box is GO's
    // (below).
    void enterAndEscapePressNothingByThemselves_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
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

    // Return in the address box goes to the address, as GO does: the page loads, the address
    // is cut to the server base, and the focus stays in the box.
    void returnInTheAddressBoxGoes_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
    }

    void returnInTheAddressBoxGoes() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        const QString path = varnock::testing::WriteFile(
            dir_.path(), QStringLiteral("there.html"),
            QByteArrayLiteral("<!DOCTYPE html><title>There</title><p>there</p>"));
        const QString typed = QStringLiteral("  ") + path;
        w_->edtURL->setText(typed);
        FocusOn(QStringLiteral("edtURL"));
        QSignalSpy goClicked(w_->btnNavigate, &QPushButton::clicked);
        w_->Key(Qt::Key(key), modifiers);
        QTRY_COMPARE_WITH_TIMEOUT(w_->wbOstrane->title(), QStringLiteral("There"), kLoadTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(w_->btnRelate->isEnabled(), kLoadTimeoutMs);
        QCOMPARE(w_->wbOstrane->url(), QUrl::fromLocalFile(path));
        // GO's own cut of the typed address: after the first "/" from position 9 on.
        QCOMPARE(w_->edtURL->text(), typed.left(typed.indexOf(u'/', 8) + 1));
        QCOMPARE(goClicked.count(), 0);
        QCOMPARE(w_->FocusName(), QStringLiteral("edtURL"));
    }

    // During a run the keys that only move the focus act at once; typing waits for the end.
    void focusKeysActDuringARun_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("to");
        QTest::newRow("Tab") << int(Qt::Key_Tab) << Qt::KeyboardModifiers() << "wbOstrane";
        QTest::newRow("Shift+Tab")
            << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier) << "mmoList";
        QTest::newRow("F6") << int(Qt::Key_F6) << Qt::KeyboardModifiers() << "edtURL";
        QTest::newRow("Shift+F6") << int(Qt::Key_F6) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                  << "wbOstrane";
    }

    void focusKeysActDuringARun() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, to);
        QVERIFY(w_->Go(StandInPage(1000)));
        QTRY_VERIFY_WITH_TIMEOUT(w_->btnRelate->isEnabled(), kLoadTimeoutMs);
        w_->edtURL->setText(QStringLiteral("https://host/"));
        w_->mmoList->setPlainText(QStringLiteral("1;1"));
        QString focusDuring, listDuring;
        w_->OnceWhen([&] { return w_->btnRelate->text() == QStringLiteral("Stop"); },
                     [&] {
                         w_->Key(Qt::Key(key), modifiers);
                         focusDuring = w_->FocusName();
                         if (to == QLatin1String("mmoList")) {
                             w_->Key(Qt::Key_End, Qt::ControlModifier);
                             w_->Key(Qt::Key_X);
                         }
                         listDuring = w_->mmoList->toPlainText();
                     });
        FocusOn(QStringLiteral("btnRelate"));
        w_->Key(Qt::Key_Return);

        QCOMPARE(focusDuring, to);
        QCOMPARE(listDuring, QStringLiteral("1;1"));
        QCOMPARE(w_->btnRelate->text(), QStringLiteral("Relate"));
        QCOMPARE(w_->ReportTexts(), QStringList());
        // The held keys once the run is over.
        if (to == QLatin1String("mmoList"))
            QTRY_COMPARE(w_->mmoList->toPlainText(), QStringLiteral("1;1x"));
        QCOMPARE(w_->FocusName(), to);
    }

    // During a run a key the gate takes says at once what it did: a stop counts the answers it
    // waits for, Alt+M says when the mode can change, and leaves it. The answers come well
    // after the keys; a stop waits for them, and has nothing left to report.
    void keysDuringARunSayWhatTheyDid_data() {
        QTest::addColumn<int>("pairs");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("said");
        const QString three = QStringLiteral("Stopping: waiting for 3 answers");
        const QString modeKept = QStringLiteral("The mode can change when the run has ended.");
        QTest::newRow("Escape") << 3 << QStringList{"Escape"} << QStringList{three};
        QTest::newRow("Escape, one answer awaited")
            << 1 << QStringList{"Escape"} << QStringList{"Stopping: waiting for 1 answer"};
        QTest::newRow("a click on Stop") << 3 << QStringList{"click"} << QStringList{three};
        QTest::newRow("Space on Stop") << 3 << QStringList{"Space"} << QStringList{three};
        QTest::newRow("Alt+M, then Escape")
            << 3 << QStringList{"Alt+M", "Escape"} << QStringList{modeKept, three};
    }

    void keysDuringARunSayWhatTheyDid() {
        QFETCH(int, pairs);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, said);
        QVERIFY(w_->Go(StandInPage(3000)));
        QTRY_VERIFY_WITH_TIMEOUT(w_->btnRelate->isEnabled(), kLoadTimeoutMs);
        w_->edtURL->setText(QStringLiteral("https://host/"));
        QStringList lines;
        for (int i = 1; i <= pairs; ++i) lines << QStringLiteral("%1;%1").arg(i);
        w_->mmoList->setPlainText(lines.join(u'\n'));
        TAnnouncements announcements(w_->form.findChild<TAnnouncer*>());
        QStringList saidAtTheKeys;
        QElapsedTimer sinceStart;
        // Past the double-click time, when Stop is no longer the start's own gesture.
        w_->OnceWhen(
            [&] {
                return w_->WaitingForAnswers() &&
                       sinceStart.elapsed() > QApplication::doubleClickInterval();
            },
            [&] {
                const qsizetype before = announcements.said.size();
                for (const QString& key : keys) {
                    if (key == QLatin1String("Escape"))
                        w_->Key(Qt::Key_Escape);
                    else if (key == QLatin1String("Space"))
                        w_->Key(Qt::Key_Space);
                    else if (key == QLatin1String("Alt+M"))
                        w_->Key(Qt::Key_M, Qt::AltModifier);
                    else
                        w_->Click(w_->btnRelate, QPoint(100, 11));
                }
                saidAtTheKeys = announcements.said.mid(before);
            });
        FocusOn(QStringLiteral("btnRelate"));
        sinceStart.start();
        w_->Key(Qt::Key_Return);

        QCOMPARE(saidAtTheKeys, said);
        QVERIFY(w_->cbRelateUnrelate->isChecked());
        QCOMPARE(w_->btnRelate->text(), QStringLiteral("Relate"));
    }

    // Alt+M is a click on the mode box, wherever the focus is; the focus stays.
    void altMSwitchesTheModeFromAnywhere_data() {
        QTest::addColumn<QString>("focus");
        QTest::newRow("list") << "mmoList";
        QTest::newRow("address box") << "edtURL";
        QTest::newRow("action button") << "btnRelate";
        QTest::newRow("GO") << "btnNavigate";
        QTest::newRow("pane") << "wbOstrane";
    }

    void altMSwitchesTheModeFromAnywhere() {
        QFETCH(QString, focus);
        w_->Enable();
        if (QTest::currentTestFailed()) return;
        w_->mmoList->setPlainText(QStringLiteral("1;2"));
        w_->edtURL->setText(QStringLiteral("https://host/"));
        if (focus == QLatin1String("wbOstrane"))
            w_->wbOstrane->focusProxy()->setFocus(Qt::OtherFocusReason);
        FocusOn(focus);
        QSignalSpy goClicked(w_->btnNavigate, &QPushButton::clicked);
        QSignalSpy relateClicked(w_->btnRelate, &QPushButton::clicked);

        for (const bool checked : {false, true}) {
            w_->Key(Qt::Key_M, Qt::AltModifier);
            QCOMPARE(w_->cbRelateUnrelate->isChecked(), checked);
            QCOMPARE(w_->btnRelate->text(),
                     checked ? QStringLiteral("Relate") : QStringLiteral("Unrelate"));
            QCOMPARE(w_->FocusName(), focus);
        }
        QCOMPARE(goClicked.count(), 0);
        QCOMPARE(relateClicked.count(), 0);
        QVERIFY(w_->BarUntouched());
        QCOMPARE(w_->mmoList->toPlainText(), QStringLiteral("1;2"));
        QCOMPARE(w_->edtURL->text(), QStringLiteral("https://host/"));
    }

    void altMDoesNothingWhileTheButtonIsDisabled() {
        FocusOn(QStringLiteral("edtURL"));
        QSignalSpy toggled(w_->cbRelateUnrelate, &QCheckBox::toggled);
        w_->Key(Qt::Key_M, Qt::AltModifier);
        QCOMPARE(toggled.count(), 0);
        QVERIFY(w_->cbRelateUnrelate->isChecked());
        QCOMPARE(w_->btnRelate->text(), QStringLiteral("Relate"));
        QCOMPARE(w_->edtURL->text(), QString());
    }

    // A browser's keys for its history, with the focus in the page.
    void historyKeysInThePane() {
        Open(QStringLiteral("first"));
        Open(QStringLiteral("second"));
        if (QTest::currentTestFailed()) return;
        const QString base = w_->edtURL->text();
        w_->wbOstrane->focusProxy()->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(w_->FocusName(), QStringLiteral("wbOstrane"));

        QVERIFY(KeyInThePage(Qt::Key_Left, Qt::AltModifier));
        QTRY_COMPARE_WITH_TIMEOUT(w_->wbOstrane->title(), QStringLiteral("first"), kLoadTimeoutMs);
        QVERIFY(KeyInThePage(Qt::Key_Right, Qt::AltModifier));
        QTRY_COMPARE_WITH_TIMEOUT(w_->wbOstrane->title(), QStringLiteral("second"), kLoadTimeoutMs);
        varnock::testing::PageValue(w_->wbOstrane,
                                    QStringLiteral("document.body.dataset.before = 'reload'"));
        QVERIFY(KeyInThePage(Qt::Key_F5, Qt::NoModifier));
        QTRY_COMPARE_WITH_TIMEOUT(
            varnock::testing::PageValue(w_->wbOstrane,
                                        QStringLiteral("String(document.body.dataset.before)")),
            QVariant(QStringLiteral("undefined")), kLoadTimeoutMs);
        QCOMPARE(w_->wbOstrane->title(), QStringLiteral("second"));
        // The history is the pane's: the address box keeps the base GO left.
        QCOMPARE(w_->edtURL->text(), base);
    }

    // The page's own menu: history yes, nothing that writes a file or shows
    // the page's source.
    void paneMenuHasHistoryAndNoSaveOrSource() {
        Open(QStringLiteral("first"));
        if (QTest::currentTestFailed()) return;
        w_->wbOstrane->focusProxy()->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(w_->FocusName(), QStringLiteral("wbOstrane"));
        QMenu* menu = nullptr;
        const auto openMenu = [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(top); m && m->isVisible()) menu = m;
            return menu != nullptr;
        };
        QTest::mouseClick(w_->wbOstrane->focusProxy(), Qt::RightButton, {}, QPoint(50, 50));
        QVERIFY(QTest::qWaitFor(openMenu, kLoadTimeoutMs));

        const QList<QAction*> entries = menu->actions();
        for (const auto action :
             {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload})
            QVERIFY2(entries.contains(w_->wbOstrane->pageAction(action)),
                     qPrintable(w_->wbOstrane->pageAction(action)->text()));
        for (const auto action :
             {QWebEnginePage::SavePage, QWebEnginePage::ViewSource, QWebEnginePage::InspectElement,
              QWebEnginePage::DownloadLinkToDisk, QWebEnginePage::DownloadImageToDisk,
              QWebEnginePage::DownloadMediaToDisk})
            QVERIFY2(!entries.contains(w_->wbOstrane->pageAction(action)),
                     qPrintable(w_->wbOstrane->pageAction(action)->text()));
        for (const QAction* entry : entries) {
            QVERIFY2(!entry->text().contains(QStringLiteral("Save"), Qt::CaseInsensitive),
                     qPrintable(entry->text()));
            QVERIFY2(!entry->text().contains(QStringLiteral("source"), Qt::CaseInsensitive),
                     qPrintable(entry->text()));
        }
        menu->close();
    }
};

}  // namespace

std::unique_ptr<QObject> MakeKeyboardTest() {
    return std::make_unique<TKeyboardTest>();
}

#include "KeyboardTest.moc"
