#pragma once

#include <QAccessible>
#include <QObject>
#include <QTimer>

#include "AccessibleEvents.h"

class QWebEngineView;

// Tells a screen reader where the focus is in the browser pane, mending the order in which the
// engine and Qt's bridge report it. It claims the accessibility events of the pane and of its
// page:
// - A focus event for the pane, or for an object of its page, becomes one for the object that
//   holds the page's focus now, once: the pane's own event when it takes the focus, and the
//   engine's late one for the document after it moved the focus into the page (Shift+Tab
//   lands on the page's last control), would name the document instead. The pane's own waits
//   a moment for the engine's, which tells where the engine moved the page's focus.
// - The engine moves the caret into a field before it reports the field's focus; a screen
//   reader takes the caret's move for the focus and stays silent. The focus is reported first.
// - A new page sends no focus at all: once loaded in a pane that has the focus, its focus is
//   reported, so that the screen reader leaves the field the old page took with it.
class TPaneFocus : public QObject, private TAccessibleClaim {
    Q_OBJECT

public:
    explicit TPaneFocus(QWebEngineView& pane);
    ~TPaneFocus() override;

private:
    bool Holds(QAccessibleInterface* object) const override;
    void Take(QAccessibleEvent& event) override;
    QAccessible::Id DocumentId() const;
    void ReportNewPage();
    void ReportPageFocus();

    QWebEngineView& pane_;
    QTimer newPage_;
    QTimer entering_;
    QAccessible::Id documentBefore_ = 0;
    int waited_ = 0;
};
