#include "AccessibleEvents.h"

#include <QAccessibleInterface>
#include <QList>
#include <QObject>
#include <memory>

namespace {

struct THandler {
    QList<TAccessibleClaim*> claims;
    QAccessible::UpdateHandler before = nullptr;
    // TInstalled objects alive: the handler stays without a claim.
    int installs = 0;
    // The last object reported focused, by any control; 0 for none.
    QAccessible::Id lastFocus = 0;
};

THandler& Handler() {
    static THandler handler;
    return handler;
}

const char* const kQuietValue = "varnockQuietValue";

// The most of a change's text a screen reader is told: as much as the list shows of a line.
// Qt's bridge sends the whole text of each insertion over D-Bus (a removal as as many spaces),
// and a paste of 15 MB, its Ctrl+Z and an emptied list sent it in every piece.
constexpr qsizetype kToldOfAChange = 10'000;

// A change of a longer text, told with the first of it; nullptr for a change told as it is.
std::unique_ptr<QAccessibleEvent> ToldInPart(QAccessibleEvent& event,
                                             QAccessibleInterface& object) {
    const auto part = [](const QString& text) { return text.left(kToldOfAChange); };
    switch (event.type()) {
        case QAccessible::TextInserted: {
            const auto& change = static_cast<QAccessibleTextInsertEvent&>(event);
            if (change.textInserted().size() <= kToldOfAChange) return nullptr;
            return std::make_unique<QAccessibleTextInsertEvent>(&object, change.changePosition(),
                                                                part(change.textInserted()));
        }
        case QAccessible::TextRemoved: {
            const auto& change = static_cast<QAccessibleTextRemoveEvent&>(event);
            if (change.textRemoved().size() <= kToldOfAChange) return nullptr;
            return std::make_unique<QAccessibleTextRemoveEvent>(&object, change.changePosition(),
                                                                part(change.textRemoved()));
        }
        case QAccessible::TextUpdated: {
            const auto& change = static_cast<QAccessibleTextUpdateEvent&>(event);
            if (change.textRemoved().size() <= kToldOfAChange &&
                change.textInserted().size() <= kToldOfAChange)
                return nullptr;
            return std::make_unique<QAccessibleTextUpdateEvent>(&object, change.changePosition(),
                                                                part(change.textRemoved()),
                                                                part(change.textInserted()));
        }
        default:
            return nullptr;
    }
}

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

bool Installed() {
    return !Handler().claims.isEmpty() || Handler().installs > 0;
}

void Handle(QAccessibleEvent* event);

// Before a claim or a TInstalled is added, and after one went.
void Hold() {
    if (!Installed()) Handler().before = QAccessible::installUpdateHandler(&Handle);
}

void LetGo() {
    if (!Installed()) QAccessible::installUpdateHandler(Handler().before);
}

void Handle(QAccessibleEvent* event) {
    QAccessibleInterface* const object =
        QAccessible::isActive() ? event->accessibleInterface() : nullptr;
    if (object) {
        for (TAccessibleClaim* const claim : Handler().claims)
            if (claim->Holds(object)) return claim->Take(*event);
        if (Needless(*event, *object)) return;
        if (const std::unique_ptr<QAccessibleEvent> told = ToldInPart(*event, *object))
            return accessible_events::Deliver(*told);
        if (event->type() == QAccessible::Focus)
            Handler().lastFocus = QAccessible::uniqueId(object);
    }
    accessible_events::Deliver(*event);
}

}  // namespace

namespace accessible_events {

void Claim(TAccessibleClaim& claim) {
    Hold();
    Handler().claims.append(&claim);
}

void Release(TAccessibleClaim& claim) {
    Handler().claims.removeOne(&claim);
    LetGo();
}

TInstalled::TInstalled() {
    Hold();
    ++Handler().installs;
}

TInstalled::~TInstalled() {
    --Handler().installs;
    LetGo();
}

void Deliver(QAccessibleEvent& event) {
    if (!Installed()) return QAccessible::updateAccessibility(&event);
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
