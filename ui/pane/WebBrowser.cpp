#include "WebBrowser.h"

#include <unistd.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QShortcut>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <memory>
#include <stdexcept>

#include "BrowserPage.h"
#include "PaneFocus.h"
#include "PopupWindow.h"
#include "RelateRequest.h"

namespace {

[[noreturn]] void Fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

QString TrimmedAddress(const QString& address) {
    qsizetype begin = 0;
    qsizetype end = address.size();
    while (begin < end && address[begin].unicode() <= 0x20) ++begin;
    while (end > begin && address[end - 1].unicode() <= 0x20) --end;
    return address.sliced(begin, end - begin);
}

QString ScriptStringLiteral(const QString& text) {
    std::u16string literal = u"\"";
    varnock::AppendScriptStringContent(literal, text.toStdU16String());
    literal += u'"';
    return QString::fromStdU16String(literal);
}

// Runs the script as it stands at the page's top level, so that its declarations are the
// page's own, and turns what it throws into a value. Completion value: [true] or [false, text].
QString TrappingWrapper(const QString& script) {
    return QStringLiteral(
               "try {\n%1\n;[true]} catch (e) {"
               " [false, (function () { try { return String(e); } catch (_) { return ''; } })()] }")
        .arg(script);
}

// The browser's menu entries that would write a file or show the page's source in a view of
// its own.
constexpr QWebEnginePage::WebAction kLeftOutOfTheMenu[] = {
    QWebEnginePage::SavePage,
    QWebEnginePage::ViewSource,
    QWebEnginePage::InspectElement,
    QWebEnginePage::DownloadLinkToDisk,
    QWebEnginePage::DownloadImageToDisk,
    QWebEnginePage::DownloadMediaToDisk,
};

// A failed load in words: the server's status for a page it sent, else the browser's reason.
QString LoadProblemText(const QWebEngineLoadingInfo& info) {
    // The engine's words for a status are its error page's advice, not the status.
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        return QStringLiteral("the server answered %1").arg(info.errorCode());
    QString reason = info.errorString();
    reason.remove(QStringLiteral("net::"));
    return reason.isEmpty() ? QStringLiteral("the page could not be loaded")
                            : QStringLiteral("the page could not be loaded (%1)").arg(reason);
}

// A script whose value is what a page says went wrong, in its own words, on one line: the
// text of its first alert shown (role alert), else of its first live region or status, else
// of its first element whose id or class names an error; none that holds a form's control
// (the form around a message is no message). At most 300 characters; empty when none.
QString PageMessageScript() {
    return QStringLiteral(
        "(function () {"
        " var kinds = ['[role=alert], [role=alertdialog]',"
        "  '[aria-live=assertive], [aria-live=polite], [role=status]',"
        "  '[id*=error i], [class*=error i]'];"
        " for (var k = 0; k < kinds.length; ++k) {"
        "  var found = document.querySelectorAll(kinds[k]);"
        "  for (var i = 0; i < found.length; ++i) {"
        "   var e = found[i];"
        "   if (!e.getClientRects().length || getComputedStyle(e).visibility !== 'visible' ||"
        "       e.querySelector('input, select, textarea, button')) continue;"
        "   var text = (e.innerText || '').replace(/\\s+/g, ' ').trim();"
        "   if (text) return text.length > 300 ? text.slice(0, 299) + '\u2026' : text;"
        "  }"
        " }"
        " return '';"
        "})()");
}

}  // namespace

QString ScriptFailureText(const QString& browserMessage) {
    return browserMessage.isEmpty() ? QStringLiteral("The page could not run the script")
                                    : browserMessage;
}

void PrepareBrowserEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void ExposePagesToAssistiveTechnology() {
    // Read when the engine starts, with the first profile. QtWebEngine 6.4 leaves its
    // accessibility off on Linux whatever Qt's own bridge does.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.isEmpty()) flags += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + "--force-renderer-accessibility");
}

TWebBrowser::TWebBrowser(QWidget* parent)
    : QWebEngineView(parent), profile_(new QWebEngineProfile(this)) {
    // A profile without a storage name is off the record: cookies live in memory only.
    auto* page = new TBrowserPage(profile_, *this, this);
    setPage(page);
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok) emit DidFinishLoad();
    });
    connect(page, &QWebEnginePage::loadingChanged, this,
            [this, page](const QWebEngineLoadingInfo& info) {
                const bool loaded = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
                if (!loaded && info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
                const QString title = page->title();
                const QString problem = loaded ? QString() : LoadProblemText(info);
                // A page that answers the user's form may say what was wrong with it (a wrong
                // password): those words are the user's to hear. The browser's own error
                // page says nothing of the server's.
                const bool serversPage =
                    loaded || info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
                if (!serversPage || !page->AnswersAForm())
                    return emit PageShown(title, problem, QString());
                page->runJavaScript(
                    PageMessageScript(), QWebEngineScript::ApplicationWorld,
                    [pane = QPointer<TWebBrowser>(this), title, problem](const QVariant& words) {
                        if (pane) emit pane->PageShown(title, problem, words.toString());
                    });
            });
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        hasDocument_ = true;
        rendererAlive_ = true;
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this] { rendererAlive_ = false; });
    paneFocus_ = new TPaneFocus(*this);

    // A browser's keys for its history, wherever the focus is in the page.
    for (const auto& [key, action] :
         {std::pair{QKeySequence(Qt::ALT | Qt::Key_Left), QWebEnginePage::Back},
          std::pair{QKeySequence(Qt::ALT | Qt::Key_Right), QWebEnginePage::Forward},
          std::pair{QKeySequence(Qt::Key_F5), QWebEnginePage::Reload}}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this,
                [this, action = action] { triggerPageAction(action); });
    }
}

TWebBrowser::~TWebBrowser() {
    // Nothing of a pane half taken down is asked where its focus is.
    delete paneFocus_;
    // Pages must go before the profile they were made with: the pop-ups' and the pane's own.
    qDeleteAll(findChildren<TPopupWindow*>(Qt::FindDirectChildrenOnly));
    delete page();
}

void ShowPageMenu(QWebEngineView& view, const QPoint& globalPosition) {
    QMenu* menu = view.createStandardContextMenu();
    for (const QWebEnginePage::WebAction action : kLeftOutOfTheMenu)
        menu->removeAction(view.pageAction(action));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void TWebBrowser::contextMenuEvent(QContextMenuEvent* event) {
    ShowPageMenu(*this, event->globalPos());
}

QUrl TWebBrowser::UrlOfAddress(const QString& address) {
    const QString trimmed = TrimmedAddress(address);
    // A typed path stays the path it names; fromUserInput would clean "//" down to nothing.
    if (trimmed.startsWith(u'/')) return QUrl::fromLocalFile(trimmed);
    if (trimmed.isEmpty()) return QUrl(QStringLiteral("about:blank"));
    return QUrl::fromUserInput(trimmed);
}

void TWebBrowser::Navigate(const QString& address) {
    const QString trimmed = TrimmedAddress(address);
    const QUrl url = UrlOfAddress(trimmed);
    QString localPath;
    if (trimmed.startsWith(u'/'))
        localPath = trimmed;
    else if (url.isLocalFile())
        localPath = url.toLocalFile();
    if (!url.isValid())
        Fail(QStringLiteral("The address \"%1\" cannot be opened: %2")
                 .arg(trimmed, url.errorString()));
    if (!localPath.isNull() && !QFileInfo::exists(localPath))
        Fail(QStringLiteral("The specified file was not found"));
    address_ = trimmed;
    loadedUrl_ = url;
    hasDocument_ = true;
    rendererAlive_ = true;
    load(url);
}

void TWebBrowser::RequireRenderer() const {
    if (!rendererAlive_)
        Fail(QStringLiteral(
            "The page in the browser pane has stopped working; press GO to load it again"));
}

void TWebBrowser::EvaluateJavaScript(const QString& script) {
    if (!hasDocument_) return;
    RequireRenderer();
    const QVariantList outcome = RunAndWait(TrappingWrapper(script), QWebEngineScript::MainWorld,
                                            QEventLoop::ExcludeUserInputEvents)
                                     .toList();
    if (outcome.value(0).toBool()) return;
    Fail(ScriptFailureText(outcome.size() == 2 ? outcome[1].toString() : SyntaxErrorOf(script)));
}

QVariant TWebBrowser::RunForValue(const QString& script) {
    RequireRenderer();
    return RunAndWait(script, QWebEngineScript::MainWorld, QEventLoop::AllEvents);
}

// The wrapper cannot even start when the script does not parse; the browser's own words for
// that come from parsing it again without running it. In a world of Varnock's own, where the
// page's Content-Security-Policy does not forbid compiling a text.
QString TWebBrowser::SyntaxErrorOf(const QString& script) {
    const QString probe = QStringLiteral(
                              "(function (s) { try { new Function(s); return ''; } "
                              "catch (e) { return String(e); } })(%1)")
                              .arg(ScriptStringLiteral(script));
    return RunAndWait(probe, QWebEngineScript::ApplicationWorld, QEventLoop::ExcludeUserInputEvents)
        .toString();
}

// Waits for the page's answer in a loop that goes on painting, with input as flags say. Throws,
// once back outside Qt's callbacks, when no answer can come.
QVariant TWebBrowser::RunAndWait(const QString& wrapped, quint32 world,
                                 QEventLoop::ProcessEventsFlags flags) {
    struct TAnswer {
        bool answered = false;
        QVariant value;
    };
    auto answer = std::make_shared<TAnswer>();
    QString failure;

    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    const auto stop = [&](const QString& why) {
        if (failure.isEmpty()) failure = why;
        loop.quit();
    };
    connect(page(), &QWebEnginePage::renderProcessTerminated, &loop, [&] {
        stop(QStringLiteral(
            "The page in the browser pane stopped working while running the script"));
    });
    connect(page(), &QWebEnginePage::loadStarted, &loop, [&] {
        stop(QStringLiteral(
            "A new page started loading in the browser pane before the script had run"));
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, [&] {
        stop(QStringLiteral("The page in the browser pane did not answer within %1 seconds")
                 .arg(answerTimeout_.count() / 1000.0));
    });

    page()->runJavaScript(wrapped, world, [answer, waiting](const QVariant& value) {
        answer->answered = true;
        answer->value = value;
        if (waiting) waiting->quit();
    });
    if (!answer->answered) {
        timeout.start(answerTimeout_);
        loop.exec(flags);
    }

    if (answer->answered) return answer->value;
    Fail(failure.isEmpty() ? QStringLiteral("The script run in the browser pane was interrupted")
                           : failure);
}

// The engine draws the page in an off-screen Qt Quick window, which would stand as a second,
// empty frame named "Offscreen" beside the window in a screen reader's list. Qt leaves pop-up
// windows out of that list, and this one is never shown, so it is made one. The page itself
// reaches the screen reader through the pane.
void TWebBrowser::childEvent(QChildEvent* event) {
    QWebEngineView::childEvent(event);
    if (event->type() != QEvent::ChildPolished) return;
    if (auto* const quick = qobject_cast<QQuickWidget*>(event->child()))
        if (QQuickWindow* const offscreen = quick->quickWindow())
            offscreen->setFlags((offscreen->flags() & ~Qt::WindowType_Mask) | Qt::Popup);
}
