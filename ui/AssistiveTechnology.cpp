#include "AssistiveTechnology.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

namespace {

// The bus answers at once when it runs; a hung one must not hold the start for long.
constexpr int kBusAnswerMs = 1000;

bool AtSpiReportsAssistiveTechnology() {
    const QString service = QStringLiteral("org.a11y.Bus");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Asking a name nobody holds would start the AT-SPI bus only to hear no.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(service)) return false;
    QDBusMessage getAll = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("GetAll"));
    getAll << QStringLiteral("org.a11y.Status");
    const QDBusReply<QVariantMap> status = bus.call(getAll, QDBus::Block, kBusAnswerMs);
    if (!status.isValid()) return false;
    return status.value().value(QStringLiteral("ScreenReaderEnabled")).toBool() ||
           status.value().value(QStringLiteral("IsEnabled")).toBool();
}

}  // namespace

bool AssistiveTechnologyRunning() {
    return QAccessible::isActive() || AtSpiReportsAssistiveTechnology();
}
