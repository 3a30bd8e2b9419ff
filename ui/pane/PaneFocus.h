#pragma once

#include <QAccessible>
#include <QObject>
#include <QTimer>

class QWebEngineView;

// Tells a screen reader where the focus is in the browser pane, mending the order in which the
// engine and Qt's bridge report it. Every accessibility event of the program passes here; those
// of other controls go on, but for three: a text's selection change while the text does not
// hold the reported focus (a box that selects its text as it takes the focus, or unselects it
// as it loses it: the focus says it all), and the value changes kept quiet above.
// - A focus event for the pane, or for an object of its page, becomes one for the object that
//   holds the page's focus now, once: the pane's own event when it takes the focus, and the
//   engine's late one for the document after it moved the focus into the page (Shift+Tab
//   lands on the page's last control), would name the document instead. The pane's own waits
//   a moment for the engine's, which tells where the engine moved the page's focus.
// - The engine moves the caret into a field before it reports the field's focus; a screen
//   reader takes the caret's move for the focus and stays silent. The focus is reported first.
// - A new page sends no focus at all: once loaded in a pane that has the focus, its focus is
//   reported, so that the screen reader leaves the field the old page took with it.
// The value changes of this object reach no screen reader: the run's bar, whose moves
// TSpokenProgress tells in words and at its own pace, would be read out a second time.
// Asked for its value, the object answers as before.
void KeepValueChangesQuiet(QObject& object);

class TPaneFocus : public QObject {
    Q_OBJECT

public:
    explicit TPaneFocus(QWebEngineView& pane);
    ~TPaneFocus() override;

private:
    static void Handle(QAccessibleEvent* event);
    bool Holds(QAccessibleInterface* object) const;
    void Pass(QAccessibleEvent& event);
    void Focus(QAccessibleInterface* object);
    QAccessible::Id DocumentId() const;
    void ReportNewPage();
    void ReportPageFocus();

    QWebEngineView& pane_;
    QAccessible::UpdateHandler before_;
    QTimer newPage_;
    QTimer entering_;
    QAccessible::Id documentBefore_ = 0;
    int waited_ = 0;
};
