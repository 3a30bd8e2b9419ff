#pragma once

#include <QAccessible>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "FeedbackBar.h"
#include "ModeBox.h"
#include "TestSupport.h"
#include "WebBrowser.h"
#include "fMainOstrane.h"

// A local page loads well within this, even on a busy machine.
constexpr int kLoadTimeoutMs = varnock::testing::kTimeoutMs;

// A local page with the real jQuery whose requests are all answered inside the page, with 200,
// after the given delay (0: at once, as GO's default page for Enable()).
QString StandInPage(int answerDelayMs = 0);

// What assistive technology reads of an object; empty for one it cannot read.
QString AccessibleText(QObject* object, QAccessible::Text text);

// Every text the bar showed while events were processed (during a run, say), each change of its
// text or value once, with what a screen reader read as its text and its value at that moment, and
// the pairs done then, in whole percent. Looked at every few milliseconds: a text shown for less
// may be missed.
class TBarTexts {
public:
    struct TShown {
        QString text;
        QString read;
        int percent = 0;
        // The accessible value and its maximum, and the bar's own value.
        qint64 value = 0;
        qint64 maximum = 0;
        int barValue = 0;
        // When it was first seen, in milliseconds from the start of the watch.
        qint64 at = 0;
    };
    explicit TBarTexts(TFeedbackBar& bar);
    QList<TShown> shown;
    // The texts in order, for a failure's message.
    QString Joined() const;

private:
    QTimer watch_;
    QElapsedTimer since_;
};

// One main window and its controls, found by name as the handlers know them.
class TWindow {
public:
    TWindow();

    // All nine controls exist with the expected kinds.
    bool Complete() const;

    // Shown, exposed and active, so that focus and pointer events behave as for a user.
    void Show();

    // Enables the action button the user's way: GO on a local page that has a stand-in for
    // the script library, so that a run started by a test succeeds quietly.
    void Enable();

    // GO on the address, the user's way; true once the page it started has loaded.
    bool Go(const QString& address);

    // Pointer events go through the window, which picks the receiver under the pointer and
    // keeps it from press to release, just as for a real mouse.
    void Press(QWidget* widget, QPoint at);
    void Move(QWidget* widget, QPoint at);
    void Release(QWidget* widget, QPoint at);
    void Click(QWidget* widget, QPoint at);
    void DoubleClick(QWidget* widget, QPoint at);

    // Keys go to whatever has the focus.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // The named control that holds the focus (the pane for anything inside it), or a
    // description of whatever else does.
    QString FocusName() const;

    // No run has touched the progress bar since start-up.
    bool BarUntouched() const;

    // Does the action once, as soon as the state is reached, looked at every few milliseconds
    // while events are processed (during a run, say): a step at a state of the run, not after
    // a time, so that a slow machine only takes it later. A second call replaces the first.
    void OnceWhen(std::function<bool()> reached, std::function<void()> action);
    // The run has handed over every line and waits for answers: the bar says so.
    bool WaitingForAnswers() const;

    // Error reports that came up, each answered at once so that no test hangs; boxes with a
    // caption in questions are the test's to answer.
    QList<varnock::testing::TReport> reports;
    QStringList questions;
    // How each report is answered; Escape's button when not set.
    std::function<void(QMessageBox& box)> answerReport;
    QStringList ReportTexts() const;
    // The first report that the action brings up, if any.
    std::optional<varnock::testing::TReport> ReportDuring(const std::function<void()>& action);
    // A click on the action button's caption, clear of the mode box at its left.
    void ClickActionButton();

    TfrmMain form;
    QGroupBox* const gbURL;
    QLineEdit* const edtURL;
    QPushButton* const btnNavigate;
    TWebBrowser* const wbOstrane;
    QGroupBox* const gbBulkRelate;
    QPlainTextEdit* const mmoList;
    QPushButton* const btnRelate;
    TFeedbackBar* const pbFeedback;
    TModeBox* const cbRelateUnrelate;

private:
    QTimer reportWatch_;
    QTimer stateWatch_;
    QPoint InWindow(QWidget* widget, QPoint at) const;
};

// The window tests' fixture: a new window for every case, complete and shown, and gone after
// it. A suite with more to do around it calls OpenWindow and CloseWindow from an init and a
// cleanup of its own.
class TWindowTest : public QObject {
    Q_OBJECT

public:
    // Whether a report that came up during a case fails it.
    enum class TReports { Allowed, FailTheCase };
    explicit TWindowTest(TReports reports = TReports::Allowed) : reports_(reports) {}

protected:
    std::unique_ptr<TWindow> w_;

    void OpenWindow();
    void CloseWindow();

private slots:
    void init() { OpenWindow(); }
    void cleanup() { CloseWindow(); }

private:
    const TReports reports_;
};
