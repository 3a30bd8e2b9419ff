#include "Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>
#include <QtGlobal>

// Qt 6.8 has announcements of its own (QAccessibleAnnouncementEvent, an AT-SPI
// "Announcement"). Qt 6.4 has none: there a hidden notice with the notification role is shown
// with the text as its name, which Orca speaks whatever has the focus ("notification" and the
// text), as it does a desktop notification.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)

TAnnouncer::TAnnouncer(QWidget& owner) : QObject(&owner), owner_(owner) {}

void TAnnouncer::Announce(const QString& text) {
    QAccessibleAnnouncementEvent event(&owner_, text);
    QAccessible::updateAccessibility(&event);
    emit Announced(text);
}

#else

namespace {

const QLatin1String kNoticeName("varnock-announcement");

class TNotice : public QWidget {
public:
    explicit TNotice(QWidget& owner) : QWidget(&owner) {
        setObjectName(kNoticeName);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, 0, 0);
        hide();
    }
};

QAccessibleInterface* NoticeInterface(const QString& className, QObject* object) {
    // The notice has no class of its own for Qt: a plain widget of that name.
    if (className != QLatin1String("QWidget") || !object || !object->isWidgetType() ||
        object->objectName() != kNoticeName)
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
}

}  // namespace

TAnnouncer::TAnnouncer(QWidget& owner) : QObject(&owner), owner_(owner) {
    static const bool installed = [] {
        QAccessible::installFactory(NoticeInterface);
        return true;
    }();
    Q_UNUSED(installed);
    notice_ = new TNotice(owner_);
}

void TAnnouncer::Announce(const QString& text) {
    // Each showing is one announcement, the same text again included.
    notice_->hide();
    notice_->setAccessibleName(text);
    notice_->show();
    emit Announced(text);
}

#endif
