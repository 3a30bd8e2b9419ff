#pragma once

#include <QWidget>
#include <memory>

class QShortcut;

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

    std::unique_ptr<Ui::TfrmMain> ui;
    QShortcut* switchMode_ = nullptr;
};
