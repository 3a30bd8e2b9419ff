#include "PaneFocus.h"

#include <QAccessibleInterface>
#include <QApplication>
#include <QList>
#include <QTimer>
#include <QWebEngineView>

namespace {

// Whether the program's focus may be in the pane: it is, or Qt knows of no focus (a window
// that is not active).
bool MayHaveFocus(const QWidget& pane) {
    const QWidget* const focus = QApplication::focusWidget();
    return !focus || focus == &pane || pane.isAncestorOf(focus);
}

}  // namespace

TPaneFocus::TPaneFocus(QWebEngineView& pane) : QObject(&pane), pane_(pane) {
    // The engine builds the new page's tree for a screen reader some time after the load.
    newPage_.setInterval(50);
    connect(&pane, &QWebEngineView::loadStarted, this, [this] {
        documentBefore_ = DocumentId();
        newPage_.stop();
    });
    // An error page, the server's 401 for a wrong password among them, is a page like any
    // other.
    connect(&pane, &QWebEngineView::loadFinished, this, [this] {
        waited_ = 0;
        if (QAccessible::isActive()) newPage_.start();
    });
    connect(&newPage_, &QTimer::timeout, this, &TPaneFocus::ReportNewPage);
    // Should the engine not report it, the page's focus as it stands then.
    entering_.setSingleShot(true);
    entering_.setInterval(500);
    connect(&entering_, &QTimer::timeout, this, [this] {
        if (MayHaveFocus(pane_)) ReportPageFocus();
    });
    // Last: its events may come at once, to timers that must be set up.
    accessible_events::Claim(*this);
}

TPaneFocus::~TPaneFocus() {
    accessible_events::Release(*this);
}

// The pane, the widget the engine draws in, or an object of its page.
bool TPaneFocus::Holds(QAccessibleInterface* object) const {
    for (int depth = 0; object && depth < 256; ++depth, object = object->parent()) {
        const QObject* const owner = object->object();
        if (owner == &pane_) return true;
        if (owner && owner->isWidgetType() &&
            pane_.isAncestorOf(static_cast<const QWidget*>(owner)))
            return true;
    }
    return false;
}

void TPaneFocus::Take(QAccessibleEvent& event) {
    switch (event.type()) {
        case QAccessible::Focus: {
            const QObject* const owner = event.object();
            // The pane took the focus: the engine reports the page's focus soon after, where
            // it moved it; the page's focus as it stood would be heard first.
            if (owner && owner->isWidgetType() && DocumentId() != 0)
                entering_.start();
            else if (MayHaveFocus(pane_))  // the engine's late report, once the focus left
                ReportPageFocus();
            return;
        }
        case QAccessible::TextCaretMoved:
        case QAccessible::TextSelectionChanged:
            if (QAccessibleInterface* const object = event.accessibleInterface();
                object->state().focused)
                accessible_events::ReportFocus(object);
            break;
        default:
            break;
    }
    accessible_events::Deliver(event);
}

void TPaneFocus::ReportPageFocus() {
    entering_.stop();
    if (QAccessibleInterface* const pane = QAccessible::queryAccessibleInterface(&pane_))
        accessible_events::ReportFocus(pane->focusChild());
}

QAccessible::Id TPaneFocus::DocumentId() const {
    QAccessibleInterface* const pane = QAccessible::queryAccessibleInterface(&pane_);
    QAccessibleInterface* const document = pane ? pane->child(0) : nullptr;
    return document ? QAccessible::uniqueId(document) : 0;
}

void TPaneFocus::ReportNewPage() {
    const QWidget* const focus = QApplication::focusWidget();
    const bool focused = focus && (focus == &pane_ || pane_.isAncestorOf(focus));
    const QAccessible::Id document = DocumentId();
    // Given up after 5 s, or once the focus left the pane.
    if (!focused || ++waited_ > 100) return newPage_.stop();
    if (document == 0 || document == documentBefore_) return;
    newPage_.stop();
    ReportPageFocus();
}
