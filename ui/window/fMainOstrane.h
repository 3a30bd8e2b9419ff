#pragma once

#include <QWidget>
#include <memory>

#include "RelateRequest.h"

class QShortcut;
class TAnnouncer;
class TDesktopNotices;

namespace Ui {
class TfrmMain;
}

// Varnock's one window: the server address row, the browser pane and the bulk relate group.
class TfrmMain : public QWidget {
    Q_OBJECT

public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

private:
    void btnNavigateClick();
    void btnRelateClick();
    void cbRelateUnrelateClick();
    void wbOstraneDidFinishLoad();
    // A page the pane came to show, said aloud where the focus is outside the pane.
    void AnnouncePage(const QString& title, const QString& problem);
    // F6 and Shift+F6: the next or the previous of the address box, the page and the list.
    void MoveToRegion(int step);
    // The mode box checked means relate.
    varnock::TRelateMode Mode() const;

    std::unique_ptr<Ui::TfrmMain> ui;
    QShortcut* switchMode_ = nullptr;
    TAnnouncer* announcer_ = nullptr;
    TDesktopNotices* notices_ = nullptr;
};
