#include "AssistiveTechnology.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

namespace {

// The bus answers at once when it runs; a hung one must not hold the start for long.
constexpr int kBusAnswerMs = 1000;

// A reply within the bound, or an invalid one.
QDBusMessage Ask(const QDBusConnection& bus, const QString& service, const QString& path,
                 const QString& interface, const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, kBusAnswerMs);
}

bool AtSpiReportsAssistiveTechnology() {
    const QString service = QStringLiteral("org.a11y.Bus");
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // Asking a name nobody holds would start the AT-SPI bus only to hear no.
    const QDBusReply<bool> held =
        Ask(bus, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {service});
    if (!held.isValid() || !held.value()) return false;
    const QDBusReply<QVariantMap> status =
        Ask(bus, service, QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
            {QStringLiteral("org.a11y.Status")});
    if (!status.isValid()) return false;
    return status.value().value(QStringLiteral("ScreenReaderEnabled")).toBool() ||
           status.value().value(QStringLiteral("IsEnabled")).toBool();
}

}  // namespace

bool AssistiveTechnologyRunning() {
    return QAccessible::isActive() || AtSpiReportsAssistiveTechnology();
}
