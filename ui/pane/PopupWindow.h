#pragma once

#include <QWidget>

class QWebEngineView;
class TBrowserPage;
class TWebBrowser;

// A window that a page of the pane opened: a small top-level window of its own, with a view
// on the pane's profile, so that a login made in it is the pane's. Its title is its address;
// it goes when its page closes it or the user does.
class TPopupWindow : public QWidget {
    Q_OBJECT

public:
    explicit TPopupWindow(TWebBrowser& pane);
    ~TPopupWindow() override;

    TBrowserPage* Page() const { return page_; }
    QWebEngineView* View() const { return view_; }

private:
    QWebEngineView* view_;
    TBrowserPage* page_;
};
