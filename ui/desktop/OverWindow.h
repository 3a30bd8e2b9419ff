#pragma once

class QWidget;

// Makes a box or a pop-up a window of Varnock's own window: a real parent, so that it is
// transient for that window and modal to it, and, on a GNOME (mutter) Wayland desktop, marked
// modal to the compositor, which centres only modal windows over their parent. Call it before
// the window is first shown. Without owner it takes the active window, or else the window of
// the application that is shown.
void KeepOverWindow(QWidget& window, QWidget* owner);

// The window a box belongs to: the active one, or the first top-level window shown when none
// is active (on Wayland a window that has lost the keyboard is not active).
QWidget* OwnerWindow();
