#include "PopupWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "BrowserPage.h"
#include "OverWindow.h"
#include "WebBrowser.h"

namespace {

constexpr QSize kPopupSize{520, 600};
constexpr QSize kSmallestPopup{240, 160};

}  // namespace

// A child of the pane: it stays above Varnock's window, opens over it, goes with it, and does
// not keep the program running once the window is closed.
TPopupWindow::TPopupWindow(TWebBrowser& pane)
    : QWidget(&pane, Qt::Window),
      view_(new QWebEngineView(this)),
      page_(new TBrowserPage(pane.page()->profile(), pane, view_)) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->setPage(page_);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowPageMenu(*view_, view_->mapToGlobal(at)); });
    resize(kPopupSize);
    KeepOverWindow(*this, &pane);
    connect(page_, &QWebEnginePage::urlChanged, this,
            [this](const QUrl& url) { setWindowTitle(url.toString()); });
    connect(page_, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    connect(page_, &QWebEnginePage::geometryChangeRequested, this, [this](const QRect& geometry) {
        const QScreen* screen = this->screen();
        const QSize most = screen ? screen->availableSize() : kPopupSize;
        resize(geometry.size().expandedTo(kSmallestPopup).boundedTo(most));
    });
}

TPopupWindow::~TPopupWindow() {
    // The page goes before its view.
    delete page_;
}
