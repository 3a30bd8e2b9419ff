#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <chrono>

class QProgressBar;
class QWidget;

// What the desktop shows of a run outside Varnock's window: its progress on the taskbar
// entry (com.canonical.Unity.LauncherEntry, read by KDE Plasma's task manager and by GNOME's
// and Ubuntu's docks) while it lasts, and, for a long run that ends while the window is not
// active, one notification with the report's first words (org.freedesktop.Notifications),
// which brings the window back when clicked. Every call on the bus is asynchronous, and the
// bus is first used when a run starts: a slow or missing bus, or no notification server,
// holds nothing up. It watches the user's being in the window, so that a report that ends
// such a run waits for the user's return (WaitForTheUser). A child of the window.
class TDesktopNotices : public QObject {
    Q_OBJECT

public:
    TDesktopNotices(QWidget& window, QProgressBar& bar);
    ~TDesktopNotices() override;

    void RunStarted();
    // endText: the first words of what the window shows at the run's end.
    void RunEnded(const QString& endText);

    // Runs that last longer than this are worth a notification.
    static constexpr std::chrono::milliseconds kLongRun{10'000};
    void SetLongRun(std::chrono::milliseconds longRun) { longRun_ = longRun; }

private slots:
    void ActionInvoked(uint id, const QString& action);
    void ActivationToken(uint id, const QString& token);

private:
    void ShowProgress(bool visible, double progress);
    void Notify(const QString& text);

    QWidget& window_;
    QProgressBar& bar_;
    std::chrono::milliseconds longRun_ = kLongRun;
    QElapsedTimer run_;
    bool running_ = false;
    // The progress last told, in thousandths, so that a long run sends a signal a step.
    int shownSteps_ = -1;
    bool listening_ = false;
    // The notifications of this program, each answered by its id.
    QList<uint> notifications_;
    QString activationToken_;
};
