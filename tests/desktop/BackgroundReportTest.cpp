// A run that ends while the user types in another window, under a real window manager or
// compositor: openbox on X11 (with-openbox), mutter on Wayland (with-wayland mutter-nested,
// whose keyboard is its Xvfb's). The report does not open while the user is away: a Return
// meant for the other window goes there, and the taskbar entry asks for the user; once the
// user is back in Varnock's window the report opens with the keyboard, and after OK the
// keyboard is where it was before the run. The other window is this program again, started
// with --typing-window: it says on its standard output when it is active and which keys it got.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTest>
#include <QTextStream>
#include <QWindow>
#include <cstdio>
#include <cstring>

#include "ServerWindowTest.h"

namespace {

using namespace varnock::testing;

// The other window: a line box that reports its activation and its keys, one line each, and
// ends when its standard input does.
class TTypingWindow : public QLineEdit {
public:
    TTypingWindow() {
        setWindowTitle(QStringLiteral("Typing"));
        resize(400, 60);
        stdin_ = new QSocketNotifier(0, QSocketNotifier::Read, this);
        connect(stdin_, &QSocketNotifier::activated, this, [this] {
            char buffer[64];
            if (std::fgets(buffer, sizeof buffer, stdin) == nullptr) QApplication::quit();
        });
    }
    static void Say(const QString& line) { QTextStream(stdout) << line << Qt::endl; }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::WindowActivate) Say(QStringLiteral("active"));
        if (event->type() == QEvent::WindowDeactivate) Say(QStringLiteral("inactive"));
        if (event->type() == QEvent::KeyPress)
            Say(QStringLiteral("key %1").arg(static_cast<QKeyEvent*>(event)->key()));
        if (event->type() == QEvent::Show)
            Say(QStringLiteral("window %1").arg(QString::number(winId())));
        return QLineEdit::event(event);
    }

private:
    QSocketNotifier* stdin_;
};

int RunTypingWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    TTypingWindow window;
    window.show();
    window.activateWindow();
    return app.exec();
}

bool OnX11() {
    return QApplication::platformName() == QLatin1String("xcb");
}

// xdotool on the display that takes the keyboard: the X server itself, or the one mutter
// runs in.
QString Xdotool(const QStringList& arguments) {
    QProcess tool;
    if (!OnX11()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"),
                           qEnvironmentVariable("VARNOCK_SCREEN_DISPLAY"));
        tool.setProcessEnvironment(environment);
    }
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(kTimeoutMs) || tool.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromLocal8Bit(tool.readAllStandardError());
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

// A key as a keyboard sends it, to whichever window has the keyboard.
void TypeKey(const QString& key) {
    const QString outcome = Xdotool({QStringLiteral("key"), key});
    QVERIFY2(!outcome.startsWith(QStringLiteral("failed")), qPrintable(outcome));
}

// A property of an X window as xprop prints it.
QString XProperty(WId window, const QString& name) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), name});
    if (!xprop.waitForFinished(kTimeoutMs)) return {};
    return QString::fromLocal8Bit(xprop.readAllStandardOutput()).trimmed();
}

// The other window's process and what it said.
class TOtherWindow {
public:
    TOtherWindow() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine())
                said_ << QString::fromLocal8Bit(process_.readLine()).trimmed();
        });
        process_.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--typing-window")});
    }
    ~TOtherWindow() { Close(); }

    void Close() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(kTimeoutMs)) process_.kill();
        process_.waitForFinished();
    }
    bool Active() const {
        for (qsizetype i = said_.size() - 1; i >= 0; --i) {
            if (said_[i] == QLatin1String("active")) return true;
            if (said_[i] == QLatin1String("inactive")) return false;
        }
        return false;
    }
    bool GotKey(Qt::Key key) const { return said_.contains(QStringLiteral("key %1").arg(key)); }
    WId Window() const {
        for (const QString& line : said_)
            if (line.startsWith(QLatin1String("window "))) return line.mid(7).toULongLong();
        return 0;
    }
    QString Said() const { return said_.join(QStringLiteral(" | ")); }

private:
    QProcess process_;
    QStringList said_;
};

class TBackgroundReportTest : public TServerWindowTest {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(OnX11() || QApplication::platformName() == QLatin1String("wayland"));
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed (scripts/setup installs it)");
        if (!OnX11() && qEnvironmentVariableIsEmpty("VARNOCK_SCREEN_DISPLAY"))
            QSKIP("no keyboard: run it under with-wayland mutter-nested");
    }

    void cleanup() {
        w_.reset();
        server_.reset();
    }

    // Its answers wait long enough for the user to go to another window as the run starts.
    void reportWaitsForTheUser_data() {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("user stays") << false;
        QTest::newRow("user in another window") << true;
    }

    void reportWaitsForTheUser() {
        QFETCH(bool, elsewhere);
        Start({QStringLiteral("--answer-delay"), QStringLiteral("2500")});
        LogIn();
        if (!OnX11()) {
            // The keyboard's focus follows the pointer into mutter's window on its display.
            Xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")});
        }
        QTRY_VERIFY_WITH_TIMEOUT(w_->form.isActiveWindow(), kTimeoutMs);
        w_->mmoList->setPlainText(QStringLiteral("1;2\n847;25x2\n3;4"));
        w_->btnRelate->setFocus();
        const QString focusBefore = w_->FocusName();
        QCOMPARE(focusBefore, QStringLiteral("btnRelate"));

        std::unique_ptr<TOtherWindow> other;
        bool openedAway = false, stayedThere = false;
        QString hints;
        // The user turns to another window as the run starts, and types there as it ends.
        const auto runEnded = [&] {
            // Whatever would open or take the keyboard has done so by then.
            QTest::qWait(1000);
            openedAway = QApplication::activeModalWidget() || !other->Active();
            if (OnX11()) hints = XProperty(w_->form.winId(), QStringLiteral("_NET_WM_STATE"));
            TypeKey(QStringLiteral("Return"));
            QTRY_VERIFY_WITH_TIMEOUT(other->GotKey(Qt::Key_Return), kTimeoutMs);
            QTest::qWait(300);
            stayedThere = !QApplication::activeModalWidget() && w_->reports.isEmpty() &&
                          w_->btnRelate->text() == QLatin1String("Relate");
            // Back to Varnock: the other window goes, or Varnock's is chosen.
            other->Close();
            if (OnX11())
                Xdotool({QStringLiteral("windowactivate"), QString::number(w_->form.winId())});
        };
        if (elsewhere && !OnX11()) {
            // Nothing but the compositor can give a window the keyboard: the other window
            // opens first, and takes it as a new window does, or the desktop gives none.
            other = std::make_unique<TOtherWindow>();
            if (!QTest::qWaitFor([&] { return other->Active(); }, kTimeoutMs))
                QSKIP("this compositor gives a new window no keyboard");
            QTRY_VERIFY_WITH_TIMEOUT(!w_->form.isActiveWindow(), kTimeoutMs);
            w_->OnceWhen(
                [this] { return w_->btnRelate->text() == QLatin1String("Stop"); },
                [&] {
                    w_->OnceWhen(
                        [this] { return w_->btnRelate->text() == QLatin1String("Relate"); },
                        runEnded);
                });
        } else if (elsewhere) {
            w_->OnceWhen(
                [this] { return w_->btnRelate->text() == QLatin1String("Stop"); },
                [&] {
                    other = std::make_unique<TOtherWindow>();
                    QTRY_VERIFY_WITH_TIMEOUT(other->Window() != 0, kTimeoutMs);
                    if (OnX11())
                        Xdotool(
                            {QStringLiteral("windowactivate"), QString::number(other->Window())});
                    QTRY_VERIFY_WITH_TIMEOUT(other->Active(), kTimeoutMs);
                    w_->OnceWhen(
                        [this] { return w_->btnRelate->text() == QLatin1String("Relate"); },
                        runEnded);
                });
        }

        bool pressed = false, pressedOk = false;
        QString type, actions;
        QMargins titleBar;
        w_->answerReport = [&](QMessageBox& box) {
            QObject::connect(&box, &QMessageBox::buttonClicked, &box, [&](QAbstractButton* button) {
                pressed = true;
                pressedOk = box.standardButton(button) == QMessageBox::Ok;
            });
            // A check that fails leaves the box to be closed here, so that the run ends.
            const QPointer<QMessageBox> open(&box);
            const auto closeOnFailure = qScopeGuard([&] {
                if (open && open->isVisible() && !pressed) open->reject();
            });
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            // The user is in Varnock's window: the box has the keyboard.
            QTRY_VERIFY_WITH_TIMEOUT(box.isActiveWindow(), kTimeoutMs);
            // A picture of the screen with the box, to look at: VARNOCK_TEST_PICTURE=file.png.
            if (const QString picture = qEnvironmentVariable("VARNOCK_TEST_PICTURE");
                !picture.isEmpty())
                QProcess::execute(QStringLiteral("import"),
                                  {QStringLiteral("-display"),
                                   OnX11() ? qEnvironmentVariable("DISPLAY")
                                           : qEnvironmentVariable("VARNOCK_SCREEN_DISPLAY"),
                                   QStringLiteral("-window"), QStringLiteral("root"), picture});
            if (OnX11()) {
                // A dialog to the window manager, which offers nothing to maximise.
                type = XProperty(box.winId(), QStringLiteral("_NET_WM_WINDOW_TYPE"));
                actions = XProperty(box.winId(), QStringLiteral("_NET_WM_ALLOWED_ACTIONS"));
            } else {
                // Where Qt draws the title bar, with a minimise and a maximise button whatever
                // the hints say, the box has none.
                titleBar = box.windowHandle()->frameMargins();
            }
            TypeKey(QStringLiteral("Return"));
            QTRY_VERIFY_WITH_TIMEOUT(pressed, kTimeoutMs);
        };
        w_->reports.clear();
        // The run starts with a key, where one can reach Varnock's window.
        if (elsewhere && !OnX11())
            w_->ClickActionButton();
        else
            TypeKey(QStringLiteral("space"));
        QTRY_VERIFY_WITH_TIMEOUT(!w_->reports.isEmpty(), 3 * kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            w_->btnRelate->text() == QLatin1String("Relate") && !QApplication::activeModalWidget(),
            kTimeoutMs);
        QCOMPARE(w_->reports.size(), 1);
        QVERIFY2(w_->reports.first().text.contains(QLatin1String("not accepted")),
                 qPrintable(w_->reports.first().text));
        QVERIFY2(pressedOk, "the report was not closed by its OK");
        QCOMPARE(titleBar, QMargins());
        if (OnX11()) {
            QVERIFY2(type.contains(QLatin1String("_NET_WM_WINDOW_TYPE_DIALOG")), qPrintable(type));
            // openbox lets every window but a menu, a toolbar or a splash be minimised, whatever
            // its hints say.
            QVERIFY2(actions.contains(QLatin1String("_NET_WM_ACTION_CLOSE")) &&
                         !actions.contains(QLatin1String("MAXIMIZE")) &&
                         !actions.contains(QLatin1String("RESIZE")),
                     qPrintable(actions));
        }
        if (elsewhere) {
            QVERIFY2(other, "the run ended before the user could turn away");
            QVERIFY2(!openedAway, "the report took the keyboard from the other window");
            QVERIFY2(stayedThere, "a Return typed into the other window reached Varnock");
            if (OnX11())
                QVERIFY2(hints.contains(QLatin1String("_NET_WM_STATE_DEMANDS_ATTENTION")),
                         qPrintable(hints));
        }
        // Nothing started again, and the keyboard is where it was.
        QTest::qWait(500);
        QCOMPARE(w_->btnRelate->text(), QStringLiteral("Relate"));
        QCOMPARE(w_->reports.size(), 1);
        QCOMPARE(w_->form.focusWidget(), static_cast<QWidget*>(w_->btnRelate));
        TServerObserver observer(*server_);
        const auto stats = observer.Stats();
        QVERIFY(stats);
        QCOMPARE(stats->relateRequests, qint64(3));
        // Newer westons give it back.
        if (qEnvironmentVariable("VARNOCK_COMPOSITOR") == QLatin1String("weston-nested") &&
            qEnvironmentVariableIntValue("VARNOCK_COMPOSITOR_MAJOR") <= 10)
            QEXPECT_FAIL("",
                         "weston 10 gives the keyboard to no window when one closes, and "
                         "offers no protocol by which a client could ask for it",
                         Abort);
        QVERIFY(w_->form.isActiveWindow());
        QCOMPARE(w_->FocusName(), focusBefore);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--typing-window") == 0)
        return RunTypingWindow(argc, argv);
    PrepareTestBrowserEngine();
    QApplication app(argc, argv);
    TBackgroundReportTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "BackgroundReportTest.moc"
