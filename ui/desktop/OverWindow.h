#pragma once

class QWidget;

// Makes a box a dialog: a title and a close button, nothing to minimise or maximise. The hints
// are given outright, so that no platform adds its defaults to them (xcb writes them into
// _MOTIF_WM_HINTS). On Wayland the title bar is Qt's own where the compositor draws none
// (mutter, weston), and Qt 6.4's has a minimise and a maximise button whatever the hints say,
// as KWin's has: a minimised box is gone with no way back but the compositor's, its window
// waiting on it. There a box has no title bar, as GNOME's dialogs attached to their window have
// none, and a drag on it moves it. Call it before KeepOverWindow: a change of the hints makes
// the native window anew.
void LookLikeADialog(QWidget& box);

// Makes a box or a pop-up a window of Varnock's own window: a real parent, so that it is
// transient for that window and modal to it, and, on a GNOME (mutter) Wayland desktop, marked
// modal to the compositor, which centres only modal windows over their parent. Call it before
// the window is first shown. Without owner it takes the active window, or else the window of
// the application that is shown.
void KeepOverWindow(QWidget& window, QWidget* owner);

// The window a box belongs to: the active one, or the first top-level window shown when none
// is active (on Wayland a window that has lost the keyboard is not active).
QWidget* OwnerWindow();

// Keeps track of the user's being in the window, for WaitForTheUser: call it once the window
// is made.
void WatchForTheUser(QWidget& window);

// Returns once the user is back from another program: at once when the program is active
// (the window or one of its pop-ups), or when the user never was in the window (a desktop that
// gives it no keyboard). Until then the window's taskbar entry asks
// for the user and the window takes no input. A box opened after it is opened in answer to the
// user's return: Qt asks the desktop to activate every modal box it shows (X11's
// _NET_ACTIVE_WINDOW, Wayland's xdg_activation_v1), which would give it a keyboard that is
// another program's, and a key meant there would answer it.
void WaitForTheUser(QWidget& window);
