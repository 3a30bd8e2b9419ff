#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <memory>
#include <utility>
#include <vector>

class QWidget;

// While a run lasts, the user's input waits: Escape stops the run, the window's close button
// stops it and closes the window afterwards, and every other input event is held and handed
// on, in order, once the run and its reports are over. Paint and timer events go on.
class TRunGate : public QObject {
    Q_OBJECT

public:
    explicit TRunGate(QWidget& window);
    ~TRunGate() override;

    bool StopRequested() const { return stopRequested_; }
    bool CloseRequested() const { return closeRequested_; }
    // Lets input through again, to the run's reports; what was held still waits.
    void Open();

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    QWidget& window_;
    bool open_ = false;
    bool stopRequested_ = false;
    bool closeRequested_ = false;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;
};
