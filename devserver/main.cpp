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

#include "Options.h"
#include "OstraneServer.h"

namespace {

using namespace varnock::devserver;

// Used in the usage text and as the prefix of the messages on stderr.
constexpr char kProgram[] = "varnock-devserver";
// On a stop, how long no answer must have been in preparation before the server goes without
// waiting for idle connections: ample for httplib to write out an answer it has logged.
constexpr std::chrono::milliseconds kQuietBeforeExit{500};

// A set and non-empty environment variable.
std::optional<std::string> FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so it cannot produce an empty user name or password,
    // which the options refuse as well.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// The jQuery file's text, or nothing when there is none to serve (said on stderr).
std::optional<std::string> ReadJquery(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    std::string why;
    if (!in) {
        why = std::strerror(errno);
    } else if (text << in.rdbuf(); in.bad()) {
        why = "read error";
    } else if (text.str().empty()) {
        why = "it is empty";
    } else {
        return text.str();
    }
    std::cerr << kProgram << ": cannot read the jQuery file " << path << ": " << why
              << "\nInstall Debian's libjs-jquery or pass --jquery PATH. Not starting.\n";
    return std::nullopt;
}

// The login: options win over the environment; without a password, 96 bits from getrandom
// as 24 hex digits, which the start prints.
struct TLogin {
    TCredentials credentials;
    bool generated = false;
};
TLogin LoginOf(const TOptions& options) {
    const std::string user =
        options.user ? *options.user : FromEnvironment("VARNOCK_DEVSERVER_USER").value_or("admin");
    const std::optional<std::string> password =
        options.password ? options.password : FromEnvironment("VARNOCK_DEVSERVER_PASSWORD");
    if (password) return {{user, *password}, false};
    return {{user, RandomHex(12)}, true};
}

// SIGINT and SIGTERM, blocked here so that every thread, httplib's pool included, inherits
// the mask, and one thread waits for them.
sigset_t BlockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return stopSignals;
}

// The server as a process: one listener, and one more after an outage (the old ones live on
// until the end), and the thread that waits for a stop signal.
class TServerProcess {
public:
    TServerProcess(const TOptions& options, const TLogin& login, const std::string& jquery)
        : options_(options),
          login_(login),
          ostrane_(login.credentials, jquery, options.settings),
          stopSignals_(BlockStopSignals()) {}

    // Binds, prints where it serves, and serves until a stop signal: the exit status.
    int Run() {
        if (!Listen() || !Bind()) return 1;
        PrintStart();
        std::thread waiter([this] { WaitForStop(); });
        const bool served = Serve();
        listeningDone_ = true;
        if (!signalled_) kill(getpid(), SIGTERM);  // wakes the waiter
        waiter.join();
        if (!signalled_) {
            std::cerr << kProgram << ": serving stopped unexpectedly" << (served ? "" : " (error)")
                      << "\n";
            return 1;
        }
        std::cerr << kProgram << ": stopped\n";
        return 0;
    }

private:
    // A new listener with the routes, or false when its certificate does not do.
    bool Listen() {
        if (options_.tls) {
            listeners_.push_back(std::make_unique<httplib::SSLServer>(
                options_.tls->first.c_str(), options_.tls->second.c_str()));
        } else {
            listeners_.push_back(std::make_unique<httplib::Server>());
        }
        if (!listeners_.back()->is_valid()) {
            std::cerr << kProgram << ": cannot use the certificate " << options_.tls->first
                      << " with the key " << options_.tls->second << ". Not starting.\n";
            return false;
        }
        ostrane_.Install(*listeners_.back(), &std::cerr);
        return true;
    }

    // Binds the newest listener to the options' port, or the port first bound, and serves
    // with it from then on.
    bool Bind(const char* when = "") {
        const TBinding binding = varnock::devserver::Bind(*listeners_.back(), options_.host,
                                                          port_ ? port_ : options_.port);
        if (!binding.error.empty()) {
            std::cerr << kProgram << ": " << when << binding.error << "\n";
            return false;
        }
        port_ = binding.port;
        current_ = listeners_.back().get();
        return true;
    }

    void PrintStart() const {
        const std::string& host = options_.host;
        const bool v6 = host.find(':') != std::string::npos;
        std::cout << "Varnock development server at " << (options_.tls ? "https" : "http") << "://"
                  << (v6 ? "[" + host + "]" : host) << ':' << port_ << "/login\n"
                  << "User: " << login_.credentials.user << "\n"
                  << "Password: " << (login_.generated ? login_.credentials.password : "(as given)")
                  << "\n"
                  << std::flush;
    }

    // Serves, and after an outage serves again on the same port: false after an error.
    bool Serve() {
        for (bool outageOver = false;;) {
            const bool served = current_.load()->listen_after_bind();
            const auto outage = ostrane_.OutageEnd();
            if (signalled_ || !outage || outageOver) return served;
            outageOver = true;
            std::cerr << kProgram << ": outage: not listening for "
                      << options_.settings.outageFor.count() << " s" << std::endl;
            std::this_thread::sleep_until(*outage);
            if (!Listen() || !Bind("after the outage: ")) return false;
            std::cerr << kProgram << ": outage over: listening again" << std::endl;
        }
    }

    void WaitForStop() {
        int signalNumber = 0;
        sigwait(&stopSignals_, &signalNumber);
        if (listeningDone_) return;
        signalled_ = true;
        StopListening();
        FinishAnswers();
        std::cerr << kProgram << ": stopped" << std::endl;
        std::_Exit(0);
    }

    // stop() only acts on a running server: wait until listen_after_bind has started, or
    // stop at once during an outage.
    void StopListening() {
        while (!listeningDone_) {
            httplib::Server* server = current_;
            if (server->is_running()) return server->stop();
            const auto outage = ostrane_.OutageEnd();
            if (outage && std::chrono::steady_clock::now() < *outage) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Every answer is on the wire once listening has ended, as httplib then has joined the
    // connections' threads; newer httplib puts an answer there only after it has logged it.
    // An idle keep-alive connection holds that end up (httplib 0.11 waits out its timeout),
    // so once no answer has been in preparation for a while, go all the same: the relations
    // live in memory and end with us anyway.
    void FinishAnswers() const {
        const auto deadline = std::chrono::steady_clock::now() + options_.settings.answerDelay +
                              std::chrono::seconds(10);
        std::optional<std::chrono::steady_clock::time_point> quietSince;
        for (auto now = std::chrono::steady_clock::now(); !listeningDone_ && now < deadline;
             now = std::chrono::steady_clock::now()) {
            if (ostrane_.Answering() > 0) {
                quietSince.reset();
            } else if (!quietSince) {
                quietSince = now;
            } else if (now - *quietSince >= kQuietBeforeExit) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    const TOptions& options_;
    const TLogin& login_;
    TOstraneServer ostrane_;
    const sigset_t stopSignals_;
    std::vector<std::unique_ptr<httplib::Server>> listeners_;
    std::atomic<httplib::Server*> current_ = nullptr;
    int port_ = 0;
    std::atomic<bool> listeningDone_ = false;
    std::atomic<bool> signalled_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const TParsed parsed = ParseOptions(argc, argv);
    if (!parsed.options) {
        if (parsed.error.empty()) {
            PrintUsage(std::cout);
            return 0;
        }
        std::cerr << kProgram << ": " << parsed.error << "\n";
        PrintUsage(std::cerr);
        return 2;
    }
    const std::optional<std::string> jquery = ReadJquery(parsed.options->jquery);
    if (!jquery) return 1;
    const TLogin login = LoginOf(*parsed.options);
    return TServerProcess(*parsed.options, login, *jquery).Run();
}
