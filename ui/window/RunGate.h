#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <memory>
#include <utility>
#include <vector>

class QWidget;

// F6 (step 1) and Shift+F6 (step -1) move the focus to the next or the previous of the
// window's regions: the address box, the page and the list.
inline QKeySequence RegionKey(int step) {
    return step > 0 ? QKeySequence(Qt::Key_F6) : QKeySequence(Qt::SHIFT | Qt::Key_F6);
}

// While a run lasts, the user's input waits: Escape and a click on the Stop button stop the
// run, the window's close button stops it and closes the window afterwards, the keys that only
// move the focus (Tab, F6, with or without Shift) act at once, and every other input event is
// held and handed on, in order, once the run and its reports are over. The second click of the
// double click that started the run, and a second Return or Space as quick, are dropped: a
// double click is one run. Clicks on the mode box and its shortcut are dropped too. Paint and
// timer events go on.
// Keys reach the screen reader's bridge first, as between runs: what it consumes never comes
// here, what it gives back comes as a posted copy.
class TRunGate : public QObject {
    Q_OBJECT

public:
    TRunGate(QWidget& window, QWidget& stopButton, QWidget& modeBox, QObject& modeShortcut);
    ~TRunGate() override;

    bool StopRequested() const { return stopRequested_; }
    bool CloseRequested() const { return closeRequested_; }
    // Lets input through again, to the run's reports; what was held still waits.
    void Open();

signals:
    // Escape, or a press of Stop, asked the run to stop; each press once.
    void StopPressed();
    // The mode's shortcut came and was dropped.
    void ModeKept();

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    // What a press on the action button or the mode box, up to its release, amounts to.
    enum class TGesture { None, Stop, Dropped };

    // Still as soon after the start as the second click of a double click.
    bool WithinDoubleClick() const;
    QWidget* Under(QObject* receiver, const QEvent* event) const;
    bool OverStopButton(QObject* receiver, const QEvent* event) const;
    bool FilterButtonGesture(QObject* receiver, QEvent* event);
    bool FilterKey(QObject* receiver, QEvent* event);
    void Hold(QObject* receiver, const QEvent* event);
    void PressStop();

    QWidget& window_;
    QWidget& stopButton_;
    QWidget& modeBox_;
    QObject& modeShortcut_;
    // Sees the window's keys after every application filter, the bridge's among them.
    QPointer<QObject> afterBridge_;
    QElapsedTimer sinceStart_;
    bool open_ = false;
    bool stopRequested_ = false;
    bool closeRequested_ = false;
    bool secondClickTaken_ = false;
    bool secondPressTaken_ = false;
    TGesture gesture_ = TGesture::None;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;
};
