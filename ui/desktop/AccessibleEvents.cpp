#include "AccessibleEvents.h"

#include <QAccessibleInterface>
#include <QList>
#include <QObject>

namespace {

struct THandler {
    QList<TAccessibleClaim*> claims;
    QAccessible::UpdateHandler before = nullptr;
    // The last object reported focused, by any control; 0 for none.
    QAccessible::Id lastFocus = 0;
};

THandler& Handler() {
    static THandler handler;
    return handler;
}

const char* const kQuietValue = "varnockQuietValue";

bool Needless(QAccessibleEvent& event, QAccessibleInterface& object) {
    switch (event.type()) {
        case QAccessible::ValueChanged:
            return event.object() && event.object()->property(kQuietValue).toBool();
        case QAccessible::TextSelectionChanged:
            return !object.state().focused || QAccessible::uniqueId(&object) != Handler().lastFocus;
        default:
            return false;
    }
}

void Handle(QAccessibleEvent* event) {
    QAccessibleInterface* const object =
        QAccessible::isActive() ? event->accessibleInterface() : nullptr;
    if (object) {
        for (TAccessibleClaim* const claim : Handler().claims)
            if (claim->Holds(object)) return claim->Take(*event);
        if (Needless(*event, *object)) return;
        if (event->type() == QAccessible::Focus)
            Handler().lastFocus = QAccessible::uniqueId(object);
    }
    accessible_events::Deliver(*event);
}

}  // namespace

namespace accessible_events {

void Claim(TAccessibleClaim& claim) {
    THandler& handler = Handler();
    if (handler.claims.isEmpty()) handler.before = QAccessible::installUpdateHandler(&Handle);
    handler.claims.append(&claim);
}

void Release(TAccessibleClaim& claim) {
    THandler& handler = Handler();
    handler.claims.removeOne(&claim);
    if (handler.claims.isEmpty()) QAccessible::installUpdateHandler(handler.before);
}

void Deliver(QAccessibleEvent& event) {
    if (Handler().claims.isEmpty()) return QAccessible::updateAccessibility(&event);
    QAccessible::installUpdateHandler(Handler().before);
    QAccessible::updateAccessibility(&event);
    QAccessible::installUpdateHandler(&Handle);
}

void ReportFocus(QAccessibleInterface* object) {
    THandler& handler = Handler();
    if (!object || !object->isValid() || QAccessible::uniqueId(object) == handler.lastFocus) return;
    handler.lastFocus = QAccessible::uniqueId(object);
    QAccessibleEvent focus(object, QAccessible::Focus);
    // Made from a page object, the event would otherwise stand for the object's first child.
    if (focus.object()) focus.setChild(-1);
    Deliver(focus);
}

}  // namespace accessible_events

void KeepValueChangesQuiet(QObject& object) {
    object.setProperty(kQuietValue, true);
}
