#pragma once

#include <QUrl>
#include <QWebEnginePage>

class QAuthenticator;
class QWebEngineCertificateError;
class TWebBrowser;

// A page of the browser pane or of one of its pop-ups. It shows and logs nothing of its own:
// a dialog box would hold a bulk run and take keys meant for the window, so alert does
// nothing and confirm and prompt are cancelled. What only the user can decide, an untrusted
// certificate or a server's request for a password, it asks in a box owned by its window,
// except while a run holds the input. A window it opens is a pop-up on the same profile.
class TBrowserPage : public QWebEnginePage {
    Q_OBJECT

public:
    TBrowserPage(QWebEngineProfile* profile, TWebBrowser& pane, QObject* parent);

    // The main frame's last navigation sent a form of the page, or is a redirect after one.
    bool AnswersAForm() const { return answersAForm_; }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString& message) override;
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
        return false;
    }
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    void CertificateError(QWebEngineCertificateError error);
    void Authenticate(const QUrl& url, QAuthenticator* authenticator, const QString& proxyHost);
    QWidget* Owner() const;

    TWebBrowser& pane_;
    // The main frame's navigation under way: only its certificate is the user's to judge.
    QUrl navigating_;
    bool answersAForm_ = false;
};
