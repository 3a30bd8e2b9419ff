#pragma once

#include <QWidget>
#include <memory>

#include "RelateRequest.h"

class QShortcut;
class TAnnouncer;
class TDesktopNotices;
class TRunGate;

namespace varnock {
class TLineSource;
struct TRunLimits;
class TRunOutcome;
}  // namespace varnock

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
    void ConnectControls();
    // Alt+M switches the mode from anywhere in the window.
    void SetUpModeKey();
    // The action button tells what a click will do with the list as it stands.
    void ShowListCountsOnButton();
    void SetUpRegionKeys();

    void btnNavigateClick();
    void btnRelateClick();
    // Every key the gate takes during a run says what it did.
    void SayWhatGateKeysDo(TRunGate& gate, const varnock::TRunLimits& limits);
    varnock::TRunOutcome RunList(TRunGate& gate, const varnock::TLineSource& lines,
                                 const varnock::TRunLimits& limits);
    // The report, the notice and the words said at a run's end.
    void ShowOutcome(const varnock::TRunOutcome& outcome, const varnock::TLineSource& lines,
                     bool closing);
    void cbRelateUnrelateClick();
    void wbOstraneDidFinishLoad();
    // A page the pane came to show, said aloud where the focus is outside the pane.
    void AnnouncePage(const QString& title, const QString& problem, const QString& message);
    // F6 and Shift+F6: the next or the previous of the address box, the page and the list.
    void MoveToRegion(int step);
    // The mode box checked means relate.
    varnock::TRelateMode Mode() const;

    std::unique_ptr<Ui::TfrmMain> ui;
    QShortcut* switchMode_ = nullptr;
    TAnnouncer* announcer_ = nullptr;
    TDesktopNotices* notices_ = nullptr;
};
