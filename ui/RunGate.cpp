#include "RunGate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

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

}  // namespace

TRunGate::TRunGate(QWidget& window) : window_(window) {
    qApp->installEventFilter(this);
}

TRunGate::~TRunGate() {
    qApp->removeEventFilter(this);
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

bool TRunGate::eventFilter(QObject* receiver, QEvent* event) {
    if (open_) return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::Close && (receiver == &window_ || receiver == window_.windowHandle())) {
        stopRequested_ = closeRequested_ = true;
        event->ignore();
        return true;
    }
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            if (type == QEvent::KeyPress) stopRequested_ = true;
            return true;
        }
        // A key held down through a run is one press, not a run for each repeat.
        if (key->isAutoRepeat()) return true;
    }
    if (IsDrag(type)) {
        event->ignore();
        return true;
    }
    if (!IsUserInput(type)) return false;
    // Seen once on its way in: the window it came to hands it on to the widget afterwards.
    held_.emplace_back(receiver, std::unique_ptr<QEvent>(event->clone()));
    return true;
}
