// A sign-in in a pop-up window that tells its opener: the pop-up, its keys and its end. The real
// window and pane against the development server.
#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <deque>
#include <functional>

#include "Logins.h"
#include "Suites.h"

namespace {

using namespace varnock::testing;

class TPopupsTest : public TLoginsTest {
    Q_OBJECT

    QList<TPopupWindow*> Popups() const {
        return w_->wbOstrane->findChildren<TPopupWindow*>(Qt::FindDirectChildrenOnly);
    }

    // Presses the page's element with the keyboard, which the page takes as the user's act.
    void Activate(const QString& id, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        w_->wbOstrane->setFocus();
        PageValue(w_->wbOstrane, QStringLiteral("document.getElementById('%1').focus()").arg(id));
        QTRY_COMPARE_WITH_TIMEOUT(
            PageValue(w_->wbOstrane, QStringLiteral("document.activeElement.id")).toString(), id,
            kTimeoutMs);
        QTest::keyClick(w_->wbOstrane->focusProxy(), Qt::Key_Return, modifiers);
    }

private slots:
    void init() { Start({}); }
    void cleanup() {
        QCOMPARE(user_->asked.size(), 0);
        TLoginsTest::cleanup();
    }

    void signInInAPopupThenRun() {
        QVERIFY(Go(server_->Url(QStringLiteral("/popup-login")).toString()));
        QVERIFY(PaneText().contains(QStringLiteral("Sign in")));
        Activate(QStringLiteral("sign-in"));
        QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 1, kTimeoutMs);
        QPointer<TPopupWindow> popup = Popups().first();
        QVERIFY(popup->isWindow());
        QVERIFY(popup->isVisible());
        const QString address = server_->Url(QStringLiteral("/login?popup=1")).toString();
        QTRY_COMPARE_WITH_TIMEOUT(popup->windowTitle(), address, kTimeoutMs);
        QVERIFY(popup->width() < w_->form.width() || popup->height() < w_->form.height());

        // The pane's profile, which keeps everything in memory.
        QCOMPARE(popup->Page()->profile(), w_->wbOstrane->page()->profile());
        QVERIFY(popup->Page()->profile()->isOffTheRecord());
        // Silent like the pane.
        QCOMPARE(PageValue(popup->View(), QStringLiteral("alert('x'); confirm('y')")),
                 QVariant(false));
        QCOMPARE(PageValue(popup->View(), QStringLiteral("prompt('z', 'w')")), QVariant());

        QSignalSpy reloaded(w_->wbOstrane->page(), &QWebEnginePage::loadFinished);
        LogInOn(popup->View(), TDevServer::kUser, server_->Password());
        // It tells its opener, closes itself, and the opener reloads signed in.
        QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), kTimeoutMs);
        QVERIFY(reloaded.wait(kTimeoutMs) || !reloaded.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(PaneText().contains(QStringLiteral("Signed in as tester")),
                                 kTimeoutMs);
        RunIsAccepted();
    }

    void everyKindOfNewWindowIsAPopup_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("window.open") << "<button id='go' onclick=\"window.open('/plain', 'w', "
                                        "'width=300,height=200')\">go</button>"
                                     << int(Qt::NoModifier);
        QTest::newRow("target=_blank")
            << "<a id='go' href='/plain' target='_blank'>go</a>" << int(Qt::NoModifier);
        QTest::newRow("background tab")
            << "<a id='go' href='/plain'>go</a>" << int(Qt::ControlModifier);
    }

    void everyKindOfNewWindowIsAPopup() {
        QFETCH(QString, html);
        QFETCH(int, modifiers);
        QVERIFY(Go(server_->Url(QStringLiteral("/plain")).toString()));
        PageValue(w_->wbOstrane, QStringLiteral("document.body.innerHTML = `%1`; 0").arg(html));
        Activate(QStringLiteral("go"), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 1, kTimeoutMs);
        QPointer<TPopupWindow> popup = Popups().first();
        QTRY_COMPARE_WITH_TIMEOUT(popup->windowTitle(),
                                  server_->Url(QStringLiteral("/plain")).toString(), kTimeoutMs);
        // The opener's page is still the pane's.
        QCOMPARE(w_->wbOstrane->url(), server_->Url(QStringLiteral("/plain")));
        // The user closes it.
        popup->close();
        QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), kTimeoutMs);
    }

    // The pop-up's menu is the pane's: nothing in it writes a file or shows the source.
    void aPopupsMenuSavesNothing() {
        QVERIFY(Go(server_->Url(QStringLiteral("/popup-login")).toString()));
        Activate(QStringLiteral("sign-in"));
        QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 1, kTimeoutMs);
        TPopupWindow* popup = Popups().first();
        QTRY_VERIFY_WITH_TIMEOUT(!popup->windowTitle().isEmpty(), kTimeoutMs);
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        popup->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(popup));
        // The login page itself, not the blank page a new window starts with.
        QTRY_VERIFY_WITH_TIMEOUT(
            PageValue(popup->View(), QStringLiteral("document.readyState === 'complete' && "
                                                    "!!document.getElementById('password')"))
                .toBool(),
            kTimeoutMs);
        popup->View()->focusProxy()->setFocus(Qt::OtherFocusReason);
        QMenu* menu = nullptr;
        const auto openMenu = [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(top); m && m->isVisible()) menu = m;
            return menu != nullptr;
        };
        // A new window's page may not take clicks yet: the user clicks again.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTest::mouseClick(popup->windowHandle(), Qt::RightButton, {},
                                  popup->View()->mapTo(popup, QPoint(30, 30)));
                return QTest::qWaitFor(openMenu, 500);
            },
            kTimeoutMs));
        const QList<QAction*> entries = menu->actions();
        QVERIFY(entries.contains(popup->View()->pageAction(QWebEnginePage::Reload)));
        for (const auto action :
             {QWebEnginePage::SavePage, QWebEnginePage::ViewSource, QWebEnginePage::InspectElement})
            QVERIFY(!entries.contains(popup->View()->pageAction(action)));
        menu->close();
    }

    // Varnock's window goes, and the pop-ups with it.
    void closingTheWindowClosesItsPopups() {
        QVERIFY(Go(server_->Url(QStringLiteral("/popup-login")).toString()));
        Activate(QStringLiteral("sign-in"));
        QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 1, kTimeoutMs);
        QPointer<TPopupWindow> popup = Popups().first();
        w_->form.close();
        w_.reset();
        QVERIFY(popup.isNull());
    }
};

}  // namespace

std::unique_ptr<QObject> MakePopupsTest() {
    return std::make_unique<TPopupsTest>();
}

#include "PopupsTest.moc"
