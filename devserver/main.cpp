// varnock-devserver: a stand-in for an Ostrane server, for trying Varnock and for its tests.
//
// Prints, first and flushed:
//   Varnock development server at http://HOST:PORT/login   (https with --tls)
//   User: NAME
//   Password: PW            (or "Password: (as given)")
// then serves until SIGINT or SIGTERM, and exits 0.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OstraneServer.h"

namespace {

constexpr char kDefaultJquery[] = "/usr/share/javascript/jquery/jquery.min.js";
constexpr char kProgram[] = "varnock-devserver";
// On a stop, how long no answer must have been in preparation before the server goes without
// waiting for idle connections: ample for httplib to write out an answer it has logged.
constexpr std::chrono::milliseconds kQuietBeforeExit{500};

struct TOptions {
    std::string host = "127.0.0.1";
    int port = 0;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string jquery = kDefaultJquery;
    std::optional<std::pair<std::string, std::string>> tls;  // certificate and key files
    varnock::devserver::TServerSettings settings;
    bool sessionEndsGiven = false;
};

constexpr int kMaxAnswerDelayMs = 60000;

void PrintUsage(std::ostream& out) {
    out << "Usage: " << kProgram
        << " [--host ADDRESS] [--port N] [--user NAME] [--password PW] [--jquery PATH]\n"
           "       [--answer-delay MS] [--any-key] [--tls CERT KEY] [--basic-auth]\n"
           "       [--session-requests N] [--session-ends HOW] [--busy-every K]\n"
           "       [--busy-at-random] [--silent-after N] [--cut-every K]\n"
           "       [--rate-limit R] [--burst B]\n"
           "       [--rate-window N] [--busy-retry-after S] [--rate-limit-status S]\n"
           "       [--retry-after S] [--outage N S] [--maintenance N S R]\n"
           "\n"
           "  --host ADDRESS     address to listen on (default 127.0.0.1)\n"
           "  --port N           port to listen on; 0 (the default) picks a free one\n"
           "  --user NAME        login user name (else $VARNOCK_DEVSERVER_USER, else admin)\n"
           "  --password PW      login password (else $VARNOCK_DEVSERVER_PASSWORD, else a\n"
           "                     random one, printed at start); the variable keeps it out of ps\n"
           "  --jquery PATH      jQuery file to serve as /jquery.min.js\n"
           "                     (default "
        << kDefaultJquery
        << ", from libjs-jquery)\n"
           "  --answer-delay MS  each relate and unrelate answer waits MS milliseconds\n"
           "                     (0 to "
        << kMaxAnswerDelayMs
        << ", default 0); answers are still served concurrently\n"
           "  --any-key          every key is known; by default only keys of 1 to 9 ASCII\n"
           "                     digits are, and a request naming another key gets 404\n"
           "  --tls CERT KEY     serve https with this PEM certificate and private key\n"
           "  --basic-auth       every page asks for HTTP Basic authentication with the\n"
           "                     login's user name and password\n"
           "  --session-requests N  a login lasts N relate or unrelate requests; later ones\n"
           "                     with its cookie are redirected to /login, or answered as\n"
           "                     --session-ends says (default 0: for ever)\n"
           "  --session-ends HOW  with --session-requests: how the later ones are answered;\n"
           "                     they do nothing. HOW is redirect (the default: 302 to\n"
           "                     /login), login-page (200 with the login page), json-error\n"
           "                     (200, {\"success\":false,\"error\":\"session expired\"}),\n"
           "                     forbidden (403, a page on an expired security token) or\n"
           "                     sso=URL (302 to URL, an http:// or https:// address)\n"
           "  --busy-every K     every K-th relate or unrelate request is answered 503 with\n"
           "                     Retry-After: 1 (--busy-retry-after) and does nothing\n"
           "                     (default 0: never)\n"
           "  --busy-at-random   with --busy-every K: each request is busy at random instead,\n"
           "                     one in K, the same draws every start\n"
           "  --busy-retry-after S  the Retry-After of --busy-every's answers, in seconds\n"
           "                     (0 to 86400, default 1)\n"
           "  --rate-limit R     as nginx's limit_req with nodelay: relate or unrelate requests\n"
           "                     beyond R a second and B more at once (--burst) are answered\n"
           "                     at once, 503 without Retry-After, and do nothing (default 0:\n"
           "                     no limit)\n"
           "  --burst B          requests the limit lets through at once beyond its rate\n"
           "                     (default 0)\n"
           "  --rate-window N    as a wiki's ping limiter: relate or unrelate requests are\n"
           "                     counted for one second from the first; beyond N in it they\n"
           "                     are answered at once, 503 with Retry-After: 1, and do\n"
           "                     nothing (default 0: no limit; not with --rate-limit)\n"
           "  --rate-limit-status S  the limit answers with status S (400 to 599, default 503)\n"
           "  --retry-after S    the limit's answers carry Retry-After: S (default none, 1\n"
           "                     with --rate-window)\n"
           "  --outage N S       after N relate or unrelate requests stop listening for S\n"
           "                     seconds, so that connections are refused, as while a server\n"
           "                     restarts; each connection then carries one request\n"
           "  --maintenance N S R  from the N-th relate or unrelate request on, for S seconds,\n"
           "                     answer every one 503 with Retry-After: R, as a site in\n"
           "                     maintenance does; they do nothing\n"
           "  --silent-after N   from the N-th relate or unrelate request on, each is logged\n"
           "                     as \"held\" when it arrives and never answered, until the\n"
           "                     server stops; it does nothing (default 0: never)\n"
           "  --cut-every K      every K-th relate or unrelate request does its work, then its\n"
           "                     connection closes before any answer; logged as \"cut\"\n"
           "                     (default 0: never)\n"
           "  --help, -h         show this help and exit\n"
           "\n"
           "Serves until SIGINT or SIGTERM.\n";
}

[[noreturn]] void UsageError(const std::string& message) {
    std::cerr << kProgram << ": " << message << "\n";
    PrintUsage(std::cerr);
    std::exit(2);
}

// A decimal number from 0 to max, digits only.
std::optional<int> ParseNumber(const std::string& text, int max) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number > max) return std::nullopt;
    return number;
}

constexpr int kMaxBusyNumber = 100'000'000;

bool IsBusyOption(const std::string& arg) {
    return arg == "--session-requests" || arg == "--busy-every" || arg == "--rate-limit" ||
           arg == "--burst" || arg == "--rate-window" || arg == "--silent-after" ||
           arg == "--cut-every";
}

// --session-ends: redirect, login-page, json-error, forbidden or sso=URL.
bool ParseSessionEnd(const std::string& how, varnock::devserver::TServerSettings& settings) {
    using varnock::devserver::TSessionEnd;
    if (how.rfind("sso=", 0) == 0) {
        const std::string url = how.substr(4);
        const std::size_t scheme = url.rfind("http://", 0) == 0    ? 7
                                   : url.rfind("https://", 0) == 0 ? 8
                                                                   : 0;
        // Goes out as a Location header.
        if (scheme == 0 || url.size() == scheme) return false;
        for (unsigned char c : url)
            if (c <= 0x20 || c == 0x7F) return false;
        settings.sessionEnds = TSessionEnd::SignOn;
        settings.signOnUrl = url;
        return true;
    }
    for (const auto& [name, end] : {std::pair("redirect", TSessionEnd::Redirect),
                                    std::pair("login-page", TSessionEnd::LoginPage),
                                    std::pair("json-error", TSessionEnd::JsonError),
                                    std::pair("forbidden", TSessionEnd::Forbidden)}) {
        if (how == name) {
            settings.sessionEnds = end;
            return true;
        }
    }
    return false;
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(std::cout);
            std::exit(0);
        }
        if (arg == "--any-key" || arg == "--basic-auth" || arg == "--busy-at-random") {
            (arg == "--any-key"      ? options.settings.anyKeyKnown
             : arg == "--basic-auth" ? options.settings.basicAuth
                                     : options.settings.busyAtRandom) = true;
            continue;
        }
        if (arg == "--outage") {
            if (i + 2 >= argc) UsageError("--outage needs a number of requests and seconds");
            const auto after = ParseNumber(argv[i + 1], kMaxBusyNumber);
            const auto seconds = ParseNumber(argv[i + 2], 3600);
            if (!after || *after == 0 || !seconds) {
                UsageError(std::string("--outage needs requests from 1 to ") +
                           std::to_string(kMaxBusyNumber) + " and seconds from 0 to 3600, not \"" +
                           argv[i + 1] + " " + argv[i + 2] + "\"");
            }
            options.settings.outageAfter = std::size_t(*after);
            options.settings.outageFor = std::chrono::seconds(*seconds);
            i += 2;
            continue;
        }
        if (arg == "--maintenance") {
            if (i + 3 >= argc)
                UsageError("--maintenance needs a number of requests, seconds and a Retry-After");
            const auto after = ParseNumber(argv[i + 1], kMaxBusyNumber);
            const auto seconds = ParseNumber(argv[i + 2], 3600);
            const auto retryAfter = ParseNumber(argv[i + 3], 86400);
            if (!after || *after == 0 || !seconds || !retryAfter) {
                UsageError(std::string("--maintenance needs requests from 1 to ") +
                           std::to_string(kMaxBusyNumber) +
                           ", seconds from 0 to 3600 and a Retry-After from 0 to 86400, not \"" +
                           argv[i + 1] + " " + argv[i + 2] + " " + argv[i + 3] + "\"");
            }
            options.settings.maintenanceAfter = std::size_t(*after);
            options.settings.maintenanceFor = std::chrono::seconds(*seconds);
            options.settings.maintenanceRetryAfter = std::size_t(*retryAfter);
            i += 3;
            continue;
        }
        if (arg == "--tls") {
            if (i + 2 >= argc) UsageError("--tls needs a certificate file and a key file");
            options.tls.emplace(argv[i + 1], argv[i + 2]);
            i += 2;
            continue;
        }
        std::string value;
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        } else if (arg == "--host" || arg == "--port" || arg == "--user" || arg == "--password" ||
                   arg == "--jquery" || arg == "--answer-delay" || IsBusyOption(arg) ||
                   arg == "--rate-limit-status" || arg == "--retry-after" ||
                   arg == "--busy-retry-after" || arg == "--session-ends") {
            if (i + 1 >= argc) UsageError(arg + " needs a value");
            value = argv[++i];
        } else {
            UsageError("unknown argument: " + arg);
        }
        if (arg == "--host") {
            if (value.empty()) UsageError("--host must not be empty");
            options.host = value;
        } else if (arg == "--port") {
            const auto port = ParseNumber(value, 65535);
            if (!port) UsageError("--port needs a number from 0 to 65535, not \"" + value + "\"");
            options.port = *port;
        } else if (arg == "--user") {
            if (value.empty()) UsageError("--user must not be empty");
            options.user = value;
        } else if (arg == "--password") {
            if (value.empty()) UsageError("--password must not be empty");
            options.password = value;
        } else if (arg == "--jquery") {
            options.jquery = value;
        } else if (arg == "--answer-delay") {
            const auto delay = ParseNumber(value, kMaxAnswerDelayMs);
            if (!delay) {
                UsageError("--answer-delay needs milliseconds from 0 to " +
                           std::to_string(kMaxAnswerDelayMs) + ", not \"" + value + "\"");
            }
            options.settings.answerDelay = std::chrono::milliseconds(*delay);
        } else if (arg == "--rate-limit-status") {
            const auto status = ParseNumber(value, 599);
            if (!status || *status < 400)
                UsageError("--rate-limit-status needs a status from 400 to 599, not \"" + value +
                           "\"");
            options.settings.rateLimitStatus = *status;
        } else if (arg == "--retry-after" || arg == "--busy-retry-after") {
            const auto seconds = ParseNumber(value, 86400);
            if (!seconds) UsageError(arg + " needs seconds from 0 to 86400, not \"" + value + "\"");
            if (arg == "--retry-after")
                options.settings.retryAfter = std::size_t(*seconds);
            else
                options.settings.busyRetryAfter = std::size_t(*seconds);
        } else if (arg == "--session-ends") {
            if (!ParseSessionEnd(value, options.settings)) {
                UsageError(
                    "--session-ends needs redirect, login-page, json-error, forbidden or "
                    "sso=URL with an http:// or https:// URL, not \"" +
                    value + "\"");
            }
            options.sessionEndsGiven = true;
        } else if (IsBusyOption(arg)) {
            const auto n = ParseNumber(value, kMaxBusyNumber);
            if (!n) {
                UsageError(arg + " needs a number from 0 to " + std::to_string(kMaxBusyNumber) +
                           ", not \"" + value + "\"");
            }
            auto& settings = options.settings;
            (arg == "--session-requests" ? settings.sessionRequests
             : arg == "--busy-every"     ? settings.busyEvery
             : arg == "--burst"          ? settings.burst
             : arg == "--rate-window"    ? settings.rateWindow
             : arg == "--silent-after"   ? settings.silentAfter
             : arg == "--cut-every"      ? settings.cutEvery
                                         : settings.rateLimit) = std::size_t(*n);
        } else {
            UsageError("unknown option: " + arg);
        }
    }
    if (options.settings.busyAtRandom && options.settings.busyEvery == 0)
        UsageError("--busy-at-random needs --busy-every K, one in K busy");
    if (options.sessionEndsGiven && options.settings.sessionRequests == 0)
        UsageError("--session-ends needs --session-requests N, a login that ends");
    // Two limits would answer with one status and Retry-After: one limit a server.
    if (options.settings.rateWindow != 0 &&
        (options.settings.rateLimit != 0 || options.settings.burst != 0))
        UsageError(
            "--rate-window counts each second's requests; it takes no --rate-limit or --burst");
    return options;
}

// A set and non-empty environment variable.
std::optional<std::string> FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> ReadFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = "read error";
        return std::nullopt;
    }
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace varnock::devserver;

    const TOptions options = ParseOptions(argc, argv);

    std::string error;
    const std::optional<std::string> jquery = ReadFile(options.jquery, error);
    if (!jquery || jquery->empty()) {
        std::cerr << kProgram << ": cannot read the jQuery file " << options.jquery << ": "
                  << (jquery ? "it is empty" : error)
                  << "\nInstall Debian's libjs-jquery or pass --jquery PATH. Not starting.\n";
        return 1;
    }

    // Options win over the environment.
    const std::string user =
        options.user ? *options.user : FromEnvironment("VARNOCK_DEVSERVER_USER").value_or("admin");
    const std::optional<std::string> givenPassword =
        options.password ? options.password : FromEnvironment("VARNOCK_DEVSERVER_PASSWORD");
    const bool generated = !givenPassword;
    // 96 bits from getrandom, as 24 hex digits.
    const std::string password = generated ? RandomHex(12) : *givenPassword;

    // Every thread, httplib's pool included, inherits this mask; one thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const auto makeListener = [&options]() -> std::unique_ptr<httplib::Server> {
        if (options.tls)
            return std::make_unique<httplib::SSLServer>(options.tls->first.c_str(),
                                                        options.tls->second.c_str());
        return std::make_unique<httplib::Server>();
    };
    // One listener, and one more after an outage; the old ones live on until the end.
    std::vector<std::unique_ptr<httplib::Server>> listeners;
    listeners.push_back(makeListener());
    if (!listeners.back()->is_valid()) {
        std::cerr << kProgram << ": cannot use the certificate " << options.tls->first
                  << " with the key " << options.tls->second << ". Not starting.\n";
        return 1;
    }
    std::atomic<httplib::Server*> current = listeners.back().get();
    TOstraneServer ostrane(TCredentials{user, password}, *jquery, options.settings);
    ostrane.Install(*current, &std::cerr);

    const TBinding binding = Bind(*current, options.host, options.port);
    if (!binding.error.empty()) {
        std::cerr << kProgram << ": " << binding.error << "\n";
        return 1;
    }
    const int port = binding.port;

    const std::string host =
        options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    std::cout << "Varnock development server at " << (options.tls ? "https" : "http") << "://"
              << host << ':' << port << "/login\n"
              << "User: " << user << "\n"
              << "Password: " << (generated ? password : std::string("(as given)")) << "\n"
              << std::flush;

    std::atomic<bool> listeningDone = false;
    std::atomic<bool> signalled = false;
    std::thread waiter([&] {
        int signalNumber = 0;
        sigwait(&stopSignals, &signalNumber);
        if (listeningDone) return;
        signalled = true;
        // stop() only acts on a running server: wait until listen_after_bind has started, or
        // stop at once during an outage.
        for (;;) {
            if (listeningDone) return;
            httplib::Server* server = current;
            if (server->is_running()) {
                server->stop();
                break;
            }
            const auto outage = ostrane.OutageEnd();
            if (outage && std::chrono::steady_clock::now() < *outage) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Every answer is on the wire once listening has ended, as httplib then has joined the
        // connections' threads; newer httplib puts an answer there only after it has logged it.
        // An idle keep-alive connection holds that end up (httplib 0.11 waits out its timeout),
        // so once no answer has been in preparation for a while, go all the same: the relations
        // live in memory and end with us anyway.
        const auto deadline = std::chrono::steady_clock::now() + options.settings.answerDelay +
                              std::chrono::seconds(10);
        std::optional<std::chrono::steady_clock::time_point> quietSince;
        for (auto now = std::chrono::steady_clock::now(); !listeningDone && now < deadline;
             now = std::chrono::steady_clock::now()) {
            if (ostrane.Answering() > 0) {
                quietSince.reset();
            } else if (!quietSince) {
                quietSince = now;
            } else if (now - *quietSince >= kQuietBeforeExit) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::cerr << kProgram << ": stopped" << std::endl;
        std::_Exit(0);
    });

    bool served = false;
    for (bool outageOver = false;;) {
        served = current.load()->listen_after_bind();
        const auto outage = ostrane.OutageEnd();
        if (signalled || !outage || outageOver) break;
        outageOver = true;
        std::cerr << kProgram << ": outage: not listening for "
                  << options.settings.outageFor.count() << " s" << std::endl;
        std::this_thread::sleep_until(*outage);
        listeners.push_back(makeListener());
        ostrane.Install(*listeners.back(), &std::cerr);
        const TBinding again = Bind(*listeners.back(), options.host, port);
        if (!again.error.empty()) {
            std::cerr << kProgram << ": after the outage: " << again.error << "\n";
            served = false;
            break;
        }
        current = listeners.back().get();
        std::cerr << kProgram << ": outage over: listening again" << std::endl;
    }
    listeningDone = true;
    if (!signalled) kill(getpid(), SIGTERM);  // wakes the waiter
    waiter.join();
    if (!signalled) {
        std::cerr << kProgram << ": serving stopped unexpectedly" << (served ? "" : " (error)")
                  << "\n";
        return 1;
    }
    std::cerr << kProgram << ": stopped\n";
    return 0;
}
