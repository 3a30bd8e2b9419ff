#pragma once

#include <QEventLoop>
#include <QString>
#include <QUrl>
#include <QWebEngineView>
#include <chrono>

#include "RunClock.h"

class QWebEngineProfile;
class TPaneFocus;

// The browser's words for why a script failed, or Varnock's when it gave none.
QString ScriptFailureText(const QString& browserMessage);

// Call before the QApplication exists. Chromium's sandbox stays on unless running as root,
// where Chromium refuses to start with it.
void PrepareBrowserEngine();

// Call before the first pane exists: the engine then builds every page's accessibility tree,
// so that a screen reader can read and fill in the page. It costs the renderer CPU on every
// change of the page, so only for a user who needs it.
void ExposePagesToAssistiveTechnology();

// The browser's menu for the page in view, the pane's or a pop-up's, without the entries that
// would write a file or show the page's source.
void ShowPageMenu(QWebEngineView& view, const QPoint& globalPosition);

// The browser pane. Over QWebEngineView it adds what the window relies on: Navigate trims
// and reports a failure to start as an exception, DidFinishLoad comes once per finished
// navigation, and EvaluateJavaScript blocks until the page has run the script, throwing the
// browser's error when it could not.
class TWebBrowser : public QWebEngineView {
    Q_OBJECT

public:
    // A page that has not answered a script by then is taken as hung.
    static constexpr std::chrono::milliseconds kScriptAnswerTimeout = varnock::kAnswerTimeout;

    explicit TWebBrowser(QWidget* parent = nullptr);
    ~TWebBrowser() override;

    // The address the pane opens for a typed text, as Navigate reads it: trimmed, a path as a
    // local file, nothing as about:blank, else as a browser's address bar reads it (http for
    // "localhost:8080/login"). May be invalid.
    static QUrl UrlOfAddress(const QString& address);
    void Navigate(const QString& address);
    // The address as last given to Navigate, trimmed.
    QString Address() const { return address_; }
    // The address the browser was given for it, as the browser reads a typed text.
    QUrl LoadedUrl() const { return loadedUrl_; }

    void EvaluateJavaScript(const QString& script);
    // For tests that must not wait the full bound.
    void SetScriptAnswerTimeout(std::chrono::milliseconds timeout) { answerTimeout_ = timeout; }
    std::chrono::milliseconds ScriptAnswerTimeout() const { return answerTimeout_; }

    // The completion value of a script run in the page's main world; an invalid QVariant
    // when it does not parse. Throws as EvaluateJavaScript does when the page cannot answer.
    // Every event is processed while it waits: the caller holds back the user's input.
    QVariant RunForValue(const QString& script);
    // The browser's words for why the script does not parse; empty when it does.
    QString SyntaxErrorOf(const QString& script);
    bool HasDocument() const { return hasDocument_; }

    // While a run holds the user's input, the pane and its pop-ups ask nothing: a certificate
    // they cannot trust is refused, a request for a password cancelled.
    void HoldQuestions(bool held) { questionsHeld_ = held; }
    bool QuestionsHeld() const { return questionsHeld_; }

signals:
    void DidFinishLoad();
    // Each page the pane came to show, an error page of the server or of the browser
    // included: its title, for an error page what went wrong ("the server answered 404"),
    // and for a page of the server that answers a form of the page, what it says went wrong
    // in its own words (PageMessageScript), or nothing.
    void PageShown(const QString& title, const QString& problem, const QString& message);
    // A request of the pane or a pop-up failed on a certificate the user was not asked about.
    void CertificateRefused(const QUrl& url, const QString& description);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    // Throws when the page's renderer has gone: no script can run until the next GO.
    void RequireRenderer() const;
    QVariant RunAndWait(const QString& wrapped, quint32 world,
                        QEventLoop::ProcessEventsFlags flags);

    QWebEngineProfile* profile_;
    TPaneFocus* paneFocus_ = nullptr;
    QString address_;
    QUrl loadedUrl_;
    bool hasDocument_ = false;
    bool rendererAlive_ = true;
    bool questionsHeld_ = false;
    std::chrono::milliseconds answerTimeout_ = kScriptAnswerTimeout;
};
