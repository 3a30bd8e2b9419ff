#pragma once

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class QWebEngineView;

namespace varnock::testing {

class TDevServerProcess;

constexpr int kTimeoutMs = 20000;

// Debian's libjs-jquery, the library the test pages load.
constexpr auto kJqueryPath = "/usr/share/javascript/jquery/jquery.js";

// Before the QApplication: the browser engine as Varnock prepares it, and no host name but
// loopback ever reaches a resolver.
void PrepareTestBrowserEngine();

// A count or line number as every text of the window writes it: "2,001".
QString Grouped(qint64 n);

// Writes a file into the folder and gives its path; a test cannot go on without it.
QString WriteFile(const QString& folder, const QString& name, const QByteArray& content);

// The value of an expression in the view's page, or an invalid QVariant if it gives none.
QVariant PageValue(QWebEngineView* view, const QString& expression);

// Logs in on the development server's form in the view, as a user does: types the name and
// the password into its fields and presses Enter.
void LogInOn(QWebEngineView* view, const QString& user, const QString& password);

// One error report as it came up.
struct TReport {
    QString title;
    QString text;
    QString informativeText;
    QString detailedText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* owner = nullptr;
    int buttons = 0;
    // The buttons' captions, "Show Details..." included.
    QStringList buttonTexts;
};

// The development server on a free loopback port, with one account; stopped on destruction.
// Its log goes to this process's stderr.
class TDevServer {
public:
    static inline const QString kUser = QStringLiteral("tester");

    // extraArguments: further options, such as {"--answer-delay", "20"}.
    explicit TDevServer(const QStringList& extraArguments = {});
    ~TDevServer();
    TDevServer(const TDevServer&) = delete;
    TDevServer& operator=(const TDevServer&) = delete;

    QString Password() const { return password_; }
    QString LoginUrl() const { return loginUrl_; }
    QUrl Url(const QString& path) const;

private:
    QString password_;
    QString loginUrl_;
    std::unique_ptr<TDevServerProcess> process_;
};

using TRelations = QList<QPair<QString, QString>>;

// A client of the server with a login of its own, to see what the server holds. It takes the
// certificate the test made and answers Basic authentication with the account.
class TServerObserver {
public:
    explicit TServerObserver(const TDevServer& server);
    // Sorted; nothing when the server does not answer with the list.
    std::optional<TRelations> Relations();
    // The relate and unrelate requests the server got, and the most of them under way at
    // once; nothing when it does not answer with them.
    struct TStats {
        qint64 relateRequests = 0;
        qint64 peakRelating = 0;
    };
    std::optional<TStats> Stats();

private:
    const TDevServer& server_;
    QNetworkAccessManager network_;
};

// One Qt Test class per CTest test, made on demand; it lives in the file named after it
// (tests/support/Suites.cmake).
struct TSuite {
    // OwnX: under an X server of its own (tests/support/with-xvfb), not offscreen. OwnBus:
    // offscreen, on a D-Bus session bus of its own (dbus-run-session).
    enum class TDisplay { Offscreen, OwnX, OwnBus };
    const char* name;
    std::unique_ptr<QObject> (*make)();
    TDisplay display = TDisplay::Offscreen;
};

// Usage: program [suite] [Qt Test options and functions]. Runs the named suite, or all.
// program --list-suites prints one line a suite: its name, and " own-x" or " own-bus" for an
// OwnX or OwnBus one.
int RunSuites(int argc, char** argv, std::span<const TSuite> suites);

}  // namespace varnock::testing
