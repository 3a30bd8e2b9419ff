#include "TestSupport.h"

#include <QApplication>
#include <QAuthenticator>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DevServerProcess.h"
#include "TextParts.h"
#include "WebBrowser.h"

namespace varnock::testing {

namespace {

QByteArray Wait(QNetworkReply* reply) {
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished()) done.wait(kTimeoutMs);
    reply->deleteLater();
    return reply->readAll();
}

}  // namespace

void PrepareTestBrowserEngine() {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--host-resolver-rules=\"MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost\"");
    PrepareBrowserEngine();
}

QString Grouped(qint64 n) {
    return QString::fromStdU16String(varnock::Number(std::size_t(std::max<qint64>(n, 0))));
}

QString WriteFile(const QString& folder, const QString& name, const QByteArray& content) {
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    return file.fileName();
}

QVariant PageValue(QWebEngineView* view, const QString& expression) {
    std::optional<QVariant> result;
    view->page()->runJavaScript(expression, QWebEngineScript::MainWorld,
                                [&](const QVariant& v) { result = v; });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, kTimeoutMs);
    return result.value_or(QVariant());
}

void LogInOn(QWebEngineView* view, const QString& user, const QString& password) {
    QTRY_VERIFY_WITH_TIMEOUT(
        PageValue(view, QStringLiteral("!!document.getElementById('password')")).toBool(),
        kTimeoutMs);
    view->setFocus();
    for (const auto& [id, text] : {std::pair{QStringLiteral("username"), user},
                                   std::pair{QStringLiteral("password"), password}}) {
        PageValue(view, QStringLiteral("document.getElementById('%1').focus()").arg(id));
        QTRY_COMPARE_WITH_TIMEOUT(
            PageValue(view, QStringLiteral("document.activeElement.id")).toString(), id,
            kTimeoutMs);
        QTest::keyClicks(view->focusProxy(), text);
        QTRY_COMPARE_WITH_TIMEOUT(
            PageValue(view, QStringLiteral("document.getElementById('%1').value").arg(id))
                .toString(),
            text, kTimeoutMs);
    }
    QTest::keyClick(view->focusProxy(), Qt::Key_Return);
}

TDevServer::TDevServer(const QStringList& extraArguments)
    : password_(QString::number(QRandomGenerator::global()->generate64(), 36)) {
    std::vector<std::string> args{"--port", "0", "--user", kUser.toStdString()};
    for (const QString& argument : extraArguments) args.push_back(argument.toStdString());
    std::string error;
    try {
        // The password goes in the environment, where other users' ps cannot see it.
        process_ = std::make_unique<TDevServerProcess>(
            args, std::vector<std::string>{"VARNOCK_DEVSERVER_PASSWORD=" + password_.toStdString()},
            TDevServerProcess::TLog::Inherited);
        if (const auto startup = process_->ReadStartup(error))
            loginUrl_ = QString::fromStdString(startup->loginUrl);
    } catch (const std::exception& e) {
        error = e.what();
    }
    // An empty LoginUrl() tells the test.
    if (loginUrl_.isEmpty()) qWarning("the development server did not start: %s", error.c_str());
}

// The process's destructor kills what does not stop in time.
TDevServer::~TDevServer() {
    if (process_) (void)process_->Stop(SIGTERM, std::chrono::seconds(5));
}

QUrl TDevServer::Url(const QString& path) const {
    return QUrl(loginUrl_).resolved(QUrl(path));
}

TServerObserver::TServerObserver(const TDevServer& server) : server_(server) {
    QObject::connect(
        &network_, &QNetworkAccessManager::sslErrors,
        [](QNetworkReply* reply, const QList<QSslError>&) { reply->ignoreSslErrors(); });
    QObject::connect(&network_, &QNetworkAccessManager::authenticationRequired,
                     [this](QNetworkReply*, QAuthenticator* authenticator) {
                         authenticator->setUser(TDevServer::kUser);
                         authenticator->setPassword(server_.Password());
                     });
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("username"), TDevServer::kUser);
    form.addQueryItem(QStringLiteral("password"), server.Password());
    QNetworkRequest request(server_.Url(QStringLiteral("/login")));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    Wait(network_.post(request, form.query(QUrl::FullyEncoded).toUtf8()));
}

std::optional<TRelations> TServerObserver::Relations() {
    const QByteArray body =
        Wait(network_.get(QNetworkRequest(server_.Url(QStringLiteral("/api/relations")))));
    const auto json = QJsonDocument::fromJson(body).object();
    if (!json.contains(QStringLiteral("relations"))) return std::nullopt;
    TRelations relations;
    for (const auto& item : json[QStringLiteral("relations")].toArray())
        relations.append({item[QStringLiteral("termKey")].toString(),
                          item[QStringLiteral("objectKey")].toString()});
    std::sort(relations.begin(), relations.end());
    return relations;
}

std::optional<TServerObserver::TStats> TServerObserver::Stats() {
    const auto json =
        QJsonDocument::fromJson(
            Wait(network_.get(QNetworkRequest(server_.Url(QStringLiteral("/api/stats"))))))
            .object();
    if (!json.contains(QStringLiteral("relateRequests"))) return std::nullopt;
    return TStats{json[QStringLiteral("relateRequests")].toInteger(),
                  json[QStringLiteral("peakRelating")].toInteger()};
}

int RunSuites(int argc, char** argv, std::span<const TSuite> suites) {
    // For the build, which makes the CTest list from it: no display, no engine.
    if (argc == 2 && std::strcmp(argv[1], "--list-suites") == 0) {
        for (const auto& suite : suites)
            std::printf("%s%s\n", suite.name,
                        suite.display == TSuite::TDisplay::OwnX     ? " own-x"
                        : suite.display == TSuite::TDisplay::OwnBus ? " own-bus"
                                                                    : "");
        return 0;
    }
    PrepareTestBrowserEngine();
    QApplication app(argc, argv);

    std::vector<char*> args(argv, argv + argc);
    const TSuite* only = nullptr;
    if (args.size() > 1) {
        for (const auto& suite : suites)
            if (std::strcmp(args[1], suite.name) == 0) only = &suite;
        if (only) args.erase(args.begin() + 1);
    }

    int failed = 0;
    for (const auto& suite : suites) {
        if (only && only != &suite) continue;
        const auto test = suite.make();
        failed += QTest::qExec(test.get(), int(args.size()), args.data());
    }
    return failed;
}

}  // namespace varnock::testing
