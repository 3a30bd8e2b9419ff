#include "RunGate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QWidget>
#include <QWindow>
#include <functional>

namespace {

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::Shortcut:
        case QEvent::NativeGesture:
            return true;
        default:
            return false;
    }
}

// A drop could not be handed on later: the drag is over by then.
bool IsDrag(QEvent::Type type) {
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
}

// The keys that press a push button that has the focus.
bool IsPressKey(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool IsKey(QEvent::Type type) {
    return type == QEvent::KeyPress || type == QEvent::KeyRelease;
}

// Tab, Shift+Tab, F6 and Shift+F6 only move the focus: they act at once, so that a user can
// look round the window during a run, by eye or by ear.
bool MovesTheFocusOnly(const QKeyEvent& key) {
    const Qt::KeyboardModifiers others =
        key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (others != Qt::NoModifier) return false;
    return key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab ||
           QKeySequence(key.key()) == RegionKey(1);
}

bool IsFocusShortcut(const QObject* receiver) {
    const auto* const shortcut = qobject_cast<const QShortcut*>(receiver);
    return shortcut && (shortcut->key() == RegionKey(1) || shortcut->key() == RegionKey(-1));
}

// Qt's AT-SPI bridge is an application event filter, installed before any gate, so called
// after it: it takes each spontaneous key, asks the screen reader, and posts a copy of a key
// the screen reader did not consume back to the same receiver. An object's own filters run
// after all application filters: this one, on the window, sees a key after the bridge.
class TAfterBridge : public QObject {
public:
    TAfterBridge(QObject& window, std::function<bool(QObject*, QEvent*)> filter)
        : QObject(&window), filter_(std::move(filter)) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        return IsKey(event->type()) && filter_(receiver, event);
    }

private:
    std::function<bool(QObject*, QEvent*)> filter_;
};

}  // namespace

TRunGate::TRunGate(QWidget& window, QWidget& stopButton, QWidget& modeBox, QObject& modeShortcut)
    : window_(window), stopButton_(stopButton), modeBox_(modeBox), modeShortcut_(modeShortcut) {
    sinceStart_.start();
    qApp->installEventFilter(this);
    if (QWindow* const handle = window_.windowHandle())
        afterBridge_ = new TAfterBridge(*handle, [this](QObject* receiver, QEvent* event) {
            return FilterKey(receiver, event);
        });
}

TRunGate::~TRunGate() {
    qApp->removeEventFilter(this);
    delete afterBridge_.data();
    if (closeRequested_) {
        // The program ends with the window: what the user did meanwhile has no receiver.
        QMetaObject::invokeMethod(&window_, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    for (auto& [receiver, event] : held_)
        if (receiver) QCoreApplication::postEvent(receiver, event.release());
}

void TRunGate::Open() {
    open_ = true;
}

// The widget of this window that a pointer event is for; nothing for other windows.
QWidget* TRunGate::Under(QObject* receiver, const QEvent* event) const {
    if (auto* widget = qobject_cast<QWidget*>(receiver))
        return widget == &window_ || window_.isAncestorOf(widget) ? widget : nullptr;
    if (receiver != window_.windowHandle()) return nullptr;
    const QPoint at = static_cast<const QMouseEvent*>(event)->position().toPoint();
    QWidget* widget = window_.childAt(at);
    return widget ? widget : &window_;
}

bool TRunGate::OverStopButton(QObject* receiver, const QEvent* event) const {
    QPoint at = static_cast<const QMouseEvent*>(event)->position().toPoint();
    if (auto* widget = qobject_cast<QWidget*>(receiver))
        at = widget->mapTo(&window_, at);
    else if (receiver != window_.windowHandle())
        return false;
    return stopButton_.rect().contains(stopButton_.mapFrom(&window_, at));
}

void TRunGate::Hold(QObject* receiver, const QEvent* event) {
    held_.emplace_back(receiver, std::unique_ptr<QEvent>(event->clone()));
}

void TRunGate::PressStop() {
    stopRequested_ = true;
    emit StopPressed();
}

bool TRunGate::WithinDoubleClick() const {
    return sinceStart_.elapsed() < QApplication::doubleClickInterval();
}

// A click on the action button is a click on Stop, unless it is the second click of the
// double click that started the run: a double click is one run.
bool TRunGate::FilterButtonGesture(QObject* receiver, QEvent* event) {
    const QEvent::Type type = event->type();
    if (gesture_ == TGesture::None) {
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) return false;
        QWidget* const under = Under(receiver, event);
        if (!under) return false;
        if (under == &modeBox_ || modeBox_.isAncestorOf(under)) {
            gesture_ = TGesture::Dropped;
        } else if (under == &stopButton_) {
            const bool second = !secondClickTaken_ && WithinDoubleClick();
            secondClickTaken_ = true;
            gesture_ = second ? TGesture::Dropped : TGesture::Stop;
        } else {
            return false;
        }
    }
    if (type == QEvent::MouseButtonRelease) {
        if (gesture_ == TGesture::Stop && OverStopButton(receiver, event)) PressStop();
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) gesture_ = TGesture::None;
    }
    return true;
}

bool TRunGate::FilterKey(QObject* receiver, QEvent* event) {
    if (open_) return false;
    const QEvent::Type type = event->type();
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
        if (type == QEvent::KeyPress && !key->isAutoRepeat()) PressStop();
        return true;
    }
    if (MovesTheFocusOnly(*key)) return false;
    // Space or Enter on the focused Stop button presses Stop, not a run afterwards; pressed
    // again as quickly as the second click of a double click, it is the start's key twice.
    const bool toButton =
        receiver == &stopButton_ || ((receiver == &window_ || receiver == window_.windowHandle()) &&
                                     QApplication::focusWidget() == &stopButton_);
    if (toButton && IsPressKey(key->key())) {
        if (type == QEvent::KeyPress && !key->isAutoRepeat()) {
            if (!secondPressTaken_ && WithinDoubleClick())
                secondPressTaken_ = true;
            else
                PressStop();
        }
        return true;
    }
    // A key held down through a run is one press, not a run for each repeat.
    if (key->isAutoRepeat()) return true;
    Hold(receiver, event);
    return true;
}

bool TRunGate::eventFilter(QObject* receiver, QEvent* event) {
    if (open_) return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::Close && (receiver == &window_ || receiver == window_.windowHandle())) {
        stopRequested_ = closeRequested_ = true;
        event->ignore();
        return true;
    }
    if (IsKey(type)) {
        // The window's own keys from the system go on to the bridge; the filter on the
        // window takes them after it.
        if (afterBridge_ && receiver == window_.windowHandle() && event->spontaneous())
            return false;
        return FilterKey(receiver, event);
    }
    // The mode stays as the run found it, also after the run.
    if (type == QEvent::Shortcut && receiver == &modeShortcut_) {
        emit ModeKept();
        return true;
    }
    if (type == QEvent::Shortcut && IsFocusShortcut(receiver)) return false;
    if (IsDrag(type)) {
        event->ignore();
        return true;
    }
    if (!IsUserInput(type)) return false;
    if (FilterButtonGesture(receiver, event)) return true;
    // Seen once on its way in: the window it came to hands it on to the widget afterwards.
    Hold(receiver, event);
    return true;
}
