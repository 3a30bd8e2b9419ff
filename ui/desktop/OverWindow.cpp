#include "OverWindow.h"

#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// GNOME's own protocol, gtk_shell1, as far as it is used here: a gtk_surface1 for a window's
// surface, and its set_modal request. mutter centres a window over its parent only when it is
// a modal dialog; Qt 6.4's Wayland client says so by no protocol, and mutter 43 has none of
// the later ones. The events are declared so that the client library can read them.
const wl_interface* kNoTypes[] = {nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr};
extern const wl_interface kGtkSurface;
const wl_interface* kGetGtkSurfaceTypes[] = {&kGtkSurface, &wl_surface_interface};

const wl_message kGtkShellRequests[] = {
    {"get_gtk_surface", "no", kGetGtkSurfaceTypes},
};
const wl_message kGtkShellEvents[] = {
    {"capabilities", "u", kNoTypes},
};
const wl_interface kGtkShell = {"gtk_shell1", 1, 1, kGtkShellRequests, 1, kGtkShellEvents};

const wl_message kGtkSurfaceRequests[] = {
    {"set_dbus_properties", "?s?s?s?s?s?s", kNoTypes},
    {"set_modal", "", kNoTypes},
    {"unset_modal", "", kNoTypes},
    {"present", "u", kNoTypes},
};
const wl_message kGtkSurfaceEvents[] = {
    {"configure", "a", kNoTypes},
};
const wl_interface kGtkSurface = {"gtk_surface1", 1, 4, kGtkSurfaceRequests, 1, kGtkSurfaceEvents};
constexpr uint32_t kSetModal = 1;

// The compositor's gtk_shell1 on Qt's own connection, on a queue of this file's, so that
// Qt's dispatching never meets these objects; null where the compositor has none.
struct TGtkShell {
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_proxy* shell = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto& shell = *static_cast<TGtkShell*>(data);
    if (!shell.shell && qstrcmp(interface, kGtkShell.name) == 0)
        shell.shell = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kGtkShell, 1));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

TGtkShell* GtkShell() {
    static TGtkShell* const found = []() -> TGtkShell* {
        QPlatformNativeInterface* const native = QGuiApplication::platformNativeInterface();
        if (!native) return nullptr;
        auto* const display = static_cast<wl_display*>(
            native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")));
        if (!display) return nullptr;
        auto* const shell = new TGtkShell{display, wl_display_create_queue(display), nullptr};
        auto* const wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), shell->queue);
        wl_registry* const registry = wl_display_get_registry(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        wl_registry_add_listener(registry, &kRegistryListener, shell);
        wl_display_roundtrip_queue(display, shell->queue);
        wl_registry_destroy(registry);
        return shell;
    }();
    return found && found->shell ? found : nullptr;
}

// Marks the window's surface modal, once a surface.
void MarkModal(QWindow& window) {
    TGtkShell* const shell = GtkShell();
    if (!shell) return;
    auto* const surface = static_cast<wl_surface*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForWindow(
            QByteArrayLiteral("surface"), &window));
    const char* const marked = "varnockModalSurface";
    if (!surface || window.property(marked).value<void*>() == surface) return;
    window.setProperty(marked, QVariant::fromValue<void*>(surface));
    wl_proxy* const gtkSurface =
        wl_proxy_marshal_constructor(shell->shell, 0, &kGtkSurface, nullptr, surface);
    wl_proxy_marshal(gtkSurface, kSetModal);
    // Only its events would come to this queue: none of them is needed.
    wl_display_dispatch_queue_pending(shell->display, shell->queue);
    wl_display_flush(shell->display);
}

// The first exposure of a shown window: Qt has made its toplevel with the parent and draws
// into it only after this event, and mutter places a window when the first drawing comes. A
// widget's window can be made anew (a browser view in it wants one for OpenGL): each is
// watched.
class TModalMark : public QObject {
public:
    explicit TModalMark(QWidget& widget) : QObject(&widget), widget_(widget) {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &widget_) {
            if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) {
                QWindow* const handle = widget_.windowHandle();
                if (handle && handle != watching_) {
                    watching_ = handle;
                    handle->installEventFilter(this);
                }
            }
        } else if (event->type() == QEvent::Expose) {
            auto* const window = static_cast<QWindow*>(watched);
            if (window->isExposed()) MarkModal(*window);
        }
        return false;
    }

private:
    QWidget& widget_;
    QPointer<QWindow> watching_;
};

const char* const kBeenActive = "varnockBeenActive";

// Marks the window once the user has been in it.
class TUserWatch : public QObject {
public:
    explicit TUserWatch(QWidget& window) : QObject(&window) {
        if (window.isActiveWindow()) window.setProperty(kBeenActive, true);
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate) watched->setProperty(kBeenActive, true);
        return false;
    }
};

// While the user is away, the window takes no input: the click or the key that brings the
// window back is not one meant for it.
class TInputHold : public QObject {
public:
    explicit TInputHold(QWidget& window) : window_(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
                return receiver->isWidgetType() &&
                       static_cast<QWidget*>(receiver)->window() == &window_;
            default:
                return false;
        }
    }

private:
    QWidget& window_;
};

// A box without a title bar moves as the compositor moves a window by its title: a press on
// the box itself, not on one of its controls, starts the move.
class TMovedByDrag : public QObject {
public:
    explicit TMovedByDrag(QWidget& box) : QObject(&box), box_(box) { box.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &box_ || event->type() != QEvent::MouseButtonPress ||
            static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton || !box_.windowHandle())
            return false;
        return box_.windowHandle()->startSystemMove();
    }

private:
    QWidget& box_;
};

}  // namespace

void LookLikeADialog(QWidget& box) {
    // Qt takes a title's hints over the frameless one.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        box.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        new TMovedByDrag(box);
        return;
    }
    box.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                       Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

QWidget* OwnerWindow() {
    if (QWidget* const active = QApplication::activeWindow()) return active;
    for (QWidget* const widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && !widget->parentWidget() && widget->windowType() == Qt::Window)
            return widget;
    return nullptr;
}

void KeepOverWindow(QWidget& window, QWidget* owner) {
    if (!owner) owner = OwnerWindow();
    if (owner && !window.parentWidget()) window.setParent(owner->window(), window.windowFlags());
    window.setWindowModality(Qt::WindowModal);
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
    new TModalMark(window);
}

void WatchForTheUser(QWidget& window) {
    new TUserWatch(window);
}

void WaitForTheUser(QWidget& window) {
    QWidget& top = *window.window();
    // The user in another window of Varnock's own (a pop-up) is not away.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive || top.isActiveWindow() ||
        !top.property(kBeenActive).toBool() || !top.isVisible())
        return;
    QApplication::alert(&top);
    const TInputHold hold(top);
    QEventLoop loop;
    const QMetaObject::Connection back =
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &loop,
                         [&loop](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationActive) loop.quit();
                         });
    struct THidden : QObject {
        QEventLoop& loop;
        explicit THidden(QEventLoop& waiting) : loop(waiting) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Hide)
                loop.quit();
            return false;
        }
    } hidden(loop);
    top.installEventFilter(&hidden);
    loop.exec();
    top.removeEventFilter(&hidden);
    QObject::disconnect(back);
}
