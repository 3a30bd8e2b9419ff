#include "BrowserPage.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QWebEngineCertificateError>
#include <QWebEngineView>

#include "BrowserQuestions.h"
#include "PopupWindow.h"
#include "WebBrowser.h"

TBrowserPage::TBrowserPage(QWebEngineProfile* profile, TWebBrowser& pane, QObject* parent)
    : QWebEnginePage(profile, parent), pane_(pane) {
    connect(this, &QWebEnginePage::certificateError, this, &TBrowserPage::CertificateError);
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [this](const QUrl& url, QAuthenticator* authenticator) {
                Authenticate(url, authenticator, {});
            });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this, &TBrowserPage::Authenticate);
}

bool TBrowserPage::javaScriptConfirm(const QUrl&, const QString& message) {
    // Qt asks a page's "leave this page?" through here, with this text of its own: the
    // navigation always goes on.
    return message == QCoreApplication::translate(
                          "QWebEnginePage",
                          "Are you sure you want to leave this page? Changes that you made "
                          "may not be saved.");
}

bool TBrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (!isMainFrame) return true;
    navigating_ = url.adjusted(QUrl::RemoveFragment);
    answersAForm_ =
        type == NavigationTypeFormSubmitted || (type == NavigationTypeRedirect && answersAForm_);
    return true;
}

QWebEnginePage* TBrowserPage::createWindow(WebWindowType) {
    auto* popup = new TPopupWindow(pane_);
    popup->show();
    return popup->Page();
}

QWidget* TBrowserPage::Owner() const {
    QWebEngineView* const view = QWebEngineView::forPage(this);
    return view ? view->window() : nullptr;
}

void TBrowserPage::CertificateError(QWebEngineCertificateError error) {
    // A part of a page, or a request of a run, is refused as a careful browser does: the
    // user cannot judge it, and during a run nobody could answer.
    const bool ownPage = error.url().adjusted(QUrl::RemoveFragment) == navigating_;
    if (!error.isOverridable() || !ownPage || pane_.QuestionsHeld()) {
        error.rejectCertificate();
        emit pane_.CertificateRefused(error.url(), CertificateProblem(error.type()));
        return;
    }
    error.defer();
    // Asked from the event loop, not from inside the browser's call.
    QMetaObject::invokeMethod(
        this,
        [this, error]() mutable {
            if (!pane_.QuestionsHeld() && AskToTrustCertificate(Owner(), error))
                error.acceptCertificate();
            else
                error.rejectCertificate();
        },
        Qt::QueuedConnection);
}

void TBrowserPage::Authenticate(const QUrl& url, QAuthenticator* authenticator,
                                const QString& proxyHost) {
    const bool proxy = !proxyHost.isEmpty();
    const QString server = proxy ? proxyHost
                           : url.port() < 0
                               ? url.host()
                               : QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
    // A null authenticator cancels: the server's own answer stays.
    if (pane_.QuestionsHeld() ||
        !AskForCredentials(Owner(), server, authenticator->realm(), proxy, *authenticator))
        *authenticator = QAuthenticator();
}
