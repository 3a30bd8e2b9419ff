#include "DesktopNotices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QProgressBar>
#include <QVariantMap>
#include <QWidget>

#include "OverWindow.h"

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kLauncherEntry = QStringLiteral("com.canonical.Unity.LauncherEntry");
constexpr int kProgressSteps = 1000;

QString DesktopId() {
    return QGuiApplication::desktopFileName();
}

QString AppUri() {
    return QStringLiteral("application://%1.desktop").arg(DesktopId());
}

}  // namespace

TDesktopNotices::TDesktopNotices(QWidget& window, QProgressBar& bar)
    : QObject(&window), window_(window), bar_(bar) {
    WatchForTheUser(window);
    connect(&bar_, &QProgressBar::valueChanged, this, [this] {
        if (!running_ || bar_.maximum() <= bar_.minimum()) return;
        ShowProgress(
            true, double(bar_.value() - bar_.minimum()) / double(bar_.maximum() - bar_.minimum()));
    });
}

TDesktopNotices::~TDesktopNotices() {
    // A run that a failure cut short leaves no bar on the taskbar.
    if (running_) ShowProgress(false, 0);
}

void TDesktopNotices::RunStarted() {
    running_ = true;
    shownSteps_ = -1;
    run_.start();
    ShowProgress(true, 0);
}

void TDesktopNotices::RunEnded(const QString& endText) {
    if (!running_) return;
    running_ = false;
    ShowProgress(false, 1);
    if (run_.elapsed() > longRun_.count() && !window_.isActiveWindow() && !endText.isEmpty())
        Notify(endText);
}

void TDesktopNotices::ShowProgress(bool visible, double progress) {
    const int steps = int(progress * kProgressSteps);
    if (visible && steps == shownSteps_) return;
    shownSteps_ = visible ? steps : -1;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Any path under launcherentry serves; one a program keeps its signals together.
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/%1").arg(qHash(AppUri())),
        kLauncherEntry, QStringLiteral("Update"));
    update << AppUri()
           << QVariantMap{{QStringLiteral("progress"), progress},
                          {QStringLiteral("progress-visible"), visible}};
    bus.send(update);
}

void TDesktopNotices::Notify(const QString& text) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    if (!listening_) {
        // By any sender: naming the server would have Qt ask the bus for its owner and wait.
        listening_ =
            bus.connect(QString(), kNotificationsPath, kNotifications,
                        QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
        bus.connect(QString(), kNotificationsPath, kNotifications,
                    QStringLiteral("ActivationToken"), this, SLOT(ActivationToken(uint, QString)));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath,
                                                       kNotifications, QStringLiteral("Notify"));
    call << QGuiApplication::applicationDisplayName() << uint(0) << DesktopId() << text << QString()
         << QStringList{QStringLiteral("default"), QStringLiteral("Show Varnock")}
         << QVariantMap{{QStringLiteral("desktop-entry"), DesktopId()}} << int(-1);
    auto* const watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        // No server, or one that failed: nothing to show, and nothing to say so.
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isValid()) notifications_ << reply.value();
    });
}

void TDesktopNotices::ActivationToken(uint id, const QString& token) {
    if (notifications_.contains(id)) activationToken_ = token;
}

void TDesktopNotices::ActionInvoked(uint id, const QString& action) {
    if (!notifications_.contains(id) || action != QLatin1String("default")) return;
    // On Wayland only a token from the notification lets the window take the focus; Qt reads
    // it from the environment when the window asks.
    if (!activationToken_.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", activationToken_.toUtf8());
    activationToken_.clear();
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    window_.show();
    window_.raise();
    window_.activateWindow();
}
