#pragma once

#include <QAccessible>

class QObject;

// Qt takes one accessibility handler for the whole program; this is it. Every event passes
// here: one whose object a claim holds goes to that claim, the others go on to the bridge but
// for those a screen reader would hear twice or out of turn:
// - a text's selection change while the text does not hold the reported focus (a box that
//   selects its text as it takes the focus, or unselects it as it loses it: the focus says it
//   all);
// - the value changes of an object kept quiet.
// A change of more than 10,000 characters of a text is told with its first 10,000 (Qt's bridge
// would send the whole text over D-Bus), its place and the caret's move as they are.
// The handler is installed while at least one claim is made or a TInstalled lives (the
// window's pane makes a claim; a box without the window needs a TInstalled), and without a
// screen reader events go on as Qt would send them.
class TAccessibleClaim {
public:
    virtual bool Holds(QAccessibleInterface* object) const = 0;
    virtual void Take(QAccessibleEvent& event) = 0;

protected:
    ~TAccessibleClaim() = default;
};

namespace accessible_events {

void Claim(TAccessibleClaim& claim);
void Release(TAccessibleClaim& claim);

// The handler installed for as long as this lives, claims or none.
class TInstalled {
public:
    TInstalled();
    ~TInstalled();
    TInstalled(const TInstalled&) = delete;
    TInstalled& operator=(const TInstalled&) = delete;
};

// Hands an event on to the bridge, as if no handler were installed.
void Deliver(QAccessibleEvent& event);

// Reports the focus on this object, unless it was the last reported by any control.
void ReportFocus(QAccessibleInterface* object);

}  // namespace accessible_events

// The value changes of this object reach no screen reader: the run's bar, whose moves
// TSpokenProgress tells in words and at its own pace, would be read out a second time.
// Asked for its value, the object answers as before.
void KeepValueChangesQuiet(QObject& object);
