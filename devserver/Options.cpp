/*
 * Turns argv into a TOptions or an error message, and prints the help, both from the one table
 * kOptions. ParseOptions looks up an argument's row by name, gathers as many values as the row's
 * value names call for, and hands them to the row's set function, which writes to the TOptions or
 * returns a message. Such a message reads on from the option's name, which ParseOptions puts
 * before it. Rules that span several options wait in Conflict until the whole of argv is read, so
 * the order of options does not matter to them.
 */
#include "Options.h"

#include <algorithm>
#include <cstddef>

namespace varnock::devserver {

namespace {

constexpr char kProgram[] = "varnock-devserver";
constexpr int kMaxAnswerDelayMs = 60000;
// Nine digits, as many as ParseNumber reads; a limit of ten digits here would need a change there
// too.
constexpr int kMaxCount = 100'000'000;
constexpr int kMaxSeconds = 3600;
constexpr int kMaxRetryAfter = 86400;
// --help: the option's name and values, then its text from this column on.
constexpr std::size_t kHelpColumn = 21;

// A decimal number from 0 to max, digits only.
std::optional<int> ParseNumber(const std::string& text, int max) {
    // Nine digits make at most 999999999, which fits a 32-bit int, so the loop below cannot
    // overflow. Leading zeros count too: "0000000001" is refused for its length.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int number = 0;
    for (char c : text) {
        // Signs and blanks are refused with the rest, so "-1", "+5" and " 5" give nothing.
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number > max) return std::nullopt;
    return number;
}

// Sets `to` from `text`, a number from `min` to `max`; else says what it needs.
template <class T>
std::string SetNumber(const std::string& text, int min, int max, const char* what, T& to) {
    // Text that is no number and a number out of range end in one message. For --port 70000
    // ParseNumber gives nothing, as 70000 is above 65535, and the user reads: --port needs a
    // number from 0 to 65535, not "70000".
    const std::optional<int> n = ParseNumber(text, max);
    if (!n || *n < min) {
        return "needs " + std::string(what) + " from " + std::to_string(min) + " to " +
               std::to_string(max) + ", not \"" + text + "\"";
    }
    // Reached only with a number in range, so a failed call leaves `to` as it was. The callers'
    // minimums are 0 or more, so the cast to an unsigned field cannot wrap.
    to = T(*n);
    return "";
}

// Zero is let through on purpose: the settings set this way read 0 as "off" or "none".
std::string SetCount(const std::string& text, std::size_t& to) {
    return SetNumber(text, 0, kMaxCount, "a number", to);
}

// Catches both --host "" and --host=, which reach it as the same empty value.
std::string SetText(const std::string& text, std::string& to) {
    if (text.empty()) return "must not be empty";
    to = text;
    return "";
}

// --session-ends: redirect, login-page, json-error, forbidden or sso=URL.
bool ParseSessionEnd(const std::string& how, TServerSettings& settings) {
    // rfind with position 0 matches at the start or not at all, so this is a prefix test that does
    // not search the rest.
    if (how.rfind("sso=", 0) == 0) {
        const std::string url = how.substr(4);
        const std::size_t scheme = url.rfind("http://", 0) == 0    ? 7
                                   : url.rfind("https://", 0) == 0 ? 8
                                                                   : 0;
        // Goes out as a Location header.
        if (scheme == 0 || url.size() == scheme) return false;
        // A CR or LF would end the header line early, and a blank has no place in a URL. Taken as
        // unsigned char, bytes from 0x80 on compare as 128 and more and pass; as a signed char
        // they would be negative and be refused.
        for (unsigned char c : url)
            if (c <= 0x20 || c == 0x7F) return false;
        // Both settings change only once the URL has passed its checks, so a refused value leaves
        // them alone.
        settings.sessionEnds = TSessionEnd::SignOn;
        settings.signOnUrl = url;
        return true;
    }
    for (const auto& [name, end] : {std::pair("redirect", TSessionEnd::Redirect),
                                    std::pair("login-page", TSessionEnd::LoginPage),
                                    std::pair("json-error", TSessionEnd::JsonError),
                                    std::pair("forbidden", TSessionEnd::Forbidden)}) {
        // The whole word must match; abbreviations and other cases fall through to false.
        if (how == name) {
            settings.sessionEnds = end;
            return true;
        }
    }
    return false;
}

using TValues = std::vector<std::string>;

constexpr char kJqueryHelp[] =
    "jQuery file to serve as /jquery.min.js\n"
    "(default /usr/share/javascript/jquery/jquery.min.js, from libjs-jquery)";
// The help text spells out the default path by hand, while the default itself is kDefaultJquery;
// the build fails if the two part.
static_assert(std::string_view(kJqueryHelp).find(kDefaultJquery) != std::string_view::npos);

// A row's set function can index v without a check, because ParseOptions passes exactly as many
// values as the row names: v[0] and v[1] for "CERT KEY". A lambda here must capture nothing, or it
// would not convert to TOption's function pointer. An option given twice is set twice, so its last
// value holds.
const TOption kOptions[] = {
    {"--host", "ADDRESS", "address to listen on (default 127.0.0.1)",
     [](const TValues& v, TOptions& o) { return SetText(v[0], o.host); }},
    {"--port", "N", "port to listen on; 0 (the default) picks a free one",
     [](const TValues& v, TOptions& o) { return SetNumber(v[0], 0, 65535, "a number", o.port); }},
    {"--user", "NAME", "login user name (else $VARNOCK_DEVSERVER_USER, else admin)",
     [](const TValues& v, TOptions& o) { return SetText(v[0], o.user.emplace()); }},
    {"--password", "PW",
     "login password (else $VARNOCK_DEVSERVER_PASSWORD, else a\n"
     "random one, printed at start); the variable keeps it out of ps",
     [](const TValues& v, TOptions& o) { return SetText(v[0], o.password.emplace()); }},
    {"--jquery", "PATH", kJqueryHelp,
     [](const TValues& v, TOptions& o) {
         o.jquery = v[0];
         return std::string();
     }},
    {"--answer-delay", "MS",
     "each relate and unrelate answer waits MS milliseconds\n"
     "(0 to 60000, default 0); answers are still served concurrently",
     [](const TValues& v, TOptions& o) {
         int ms = 0;
         std::string error = SetNumber(v[0], 0, kMaxAnswerDelayMs, "milliseconds", ms);
         // After an error ms is still 0 and that is stored, which does no harm: ParseOptions
         // returns the error without the options. --outage and --maintenance rely on the same.
         o.settings.answerDelay = std::chrono::milliseconds(ms);
         return error;
     }},
    {"--any-key", "",
     "every key is known; by default only keys of 1 to 9 ASCII\n"
     "digits are, and a request naming another key gets 404",
     [](const TValues&, TOptions& o) {
         o.settings.anyKeyKnown = true;
         return std::string();
     }},
    {"--tls", "CERT KEY", "serve https with this PEM certificate and private key",
     [](const TValues& v, TOptions& o) {
         // Keeps the two paths as text; nothing is opened here, so a wrong path is no parse error.
         o.tls.emplace(v[0], v[1]);
         return std::string();
     }},
    {"--basic-auth", "",
     "every page asks for HTTP Basic authentication with the\n"
     "login's user name and password",
     [](const TValues&, TOptions& o) {
         o.settings.basicAuth = true;
         return std::string();
     }},
    {"--session-requests", "N",
     "a login lasts N relate or unrelate requests; later ones\n"
     "with its cookie are redirected to /login, or answered as\n"
     "--session-ends says (default 0: for ever)",
     [](const TValues& v, TOptions& o) { return SetCount(v[0], o.settings.sessionRequests); }},
    {"--session-ends", "HOW",
     "with --session-requests: how the later ones are answered;\n"
     "they do nothing. HOW is redirect (the default: 302 to\n"
     "/login), login-page (200 with the login page), json-error\n"
     "(200, {\"success\":false,\"error\":\"session expired\"}),\n"
     "forbidden (403, a page on an expired security token) or\n"
     "sso=URL (302 to URL, an http:// or https:// address)",
     [](const TValues& v, TOptions& o) {
         // Conflict needs to know that the option was given at all, which the value cannot tell
         // it: "redirect" names the default.
         o.sessionEndsGiven = true;
         if (ParseSessionEnd(v[0], o.settings)) return std::string();
         return "needs redirect, login-page, json-error, forbidden or sso=URL with an http:// "
                "or https:// URL, not \"" +
                v[0] + "\"";
     }},
    {"--busy-every", "K",
     "every K-th relate or unrelate request is answered 503 with\n"
     "Retry-After: 1 (--busy-retry-after) and does nothing\n"
     "(default 0: never)",
     [](const TValues& v, TOptions& o) { return SetCount(v[0], o.settings.busyEvery); }},
    {"--busy-at-random", "",
     "with --busy-every K: each request is busy at random instead,\n"
     "one in K, the same draws every start",
     [](const TValues&, TOptions& o) {
         o.settings.busyAtRandom = true;
         return std::string();
     }},
    {"--busy-retry-after", "S",
     "the Retry-After of --busy-every's answers, in seconds\n"
     "(0 to 86400, default 1)",
     [](const TValues& v, TOptions& o) {
         return SetNumber(v[0], 0, kMaxRetryAfter, "seconds", o.settings.busyRetryAfter);
     }},
    {"--rate-limit", "R",
     "as nginx's limit_req with nodelay: relate or unrelate requests\n"
     "beyond R a second and B more at once (--burst) are answered\n"
     "at once, 503 without Retry-After, and do nothing (default 0:\n"
     "no limit)",
     [](const TValues& v, TOptions& o) { return SetCount(v[0], o.settings.rateLimit); }},
    {"--burst", "B",
     "requests the limit lets through at once beyond its rate\n"
     "(default 0)",
     [](const TValues& v, TOptions& o) { return SetCount(v[0], o.settings.burst); }},
    {"--rate-window", "N",
     "as a wiki's ping limiter: relate or unrelate requests are\n"
     "counted for one second from the first; beyond N in it they\n"
     "are answered at once, 503 with Retry-After: 1, and do\n"
     "nothing (default 0: no limit; not with --rate-limit)",
     [](const TValues& v, TOptions& o) { return SetCount(v[0], o.settings.rateWindow); }},
    {"--rate-limit-status", "S", "the limit answers with status S (400 to 599, default 503)",
     [](const TValues& v, TOptions& o) {
         return SetNumber(v[0], 400, 599, "a status", o.settings.rateLimitStatus);
     }},
    {"--retry-after", "S",
     "the limit's answers carry Retry-After: S (default none, 1\n"
     "with --rate-window)",
     [](const TValues& v, TOptions& o) {
         // Giving the option at all counts, even with 0: TFaultModels::TurnedAway puts in 1 second
         // for --rate-window only while this optional is empty.
         return SetNumber(v[0], 0, kMaxRetryAfter, "seconds", o.settings.retryAfter.emplace());
     }},
    {"--outage", "N S",
     "after N relate or unrelate requests stop listening for S\n"
     "seconds, so that connections are refused, as while a server\n"
     "restarts; each connection then carries one request",
     [](const TValues& v, TOptions& o) {
         int seconds = 0;
         // The count starts at 1 because TFaultModels takes 0 for "no outage"; --outage 0 5 is
         // refused rather than silently ignored.
         std::string error = SetNumber(v[0], 1, kMaxCount, "requests", o.settings.outageAfter);
         if (error.empty()) error = SetNumber(v[1], 0, kMaxSeconds, "seconds", seconds);
         o.settings.outageFor = std::chrono::seconds(seconds);
         return error;
     }},
    {"--maintenance", "N S R",
     "from the N-th relate or unrelate request on, for S seconds,\n"
     "answer every one 503 with Retry-After: R, as a site in\n"
     "maintenance does; they do nothing",
     [](const TValues& v, TOptions& o) {
         auto& s = o.settings;
         int seconds = 0;
         std::string error = SetNumber(v[0], 1, kMaxCount, "requests", s.maintenanceAfter);
         // Each value is tried only if the ones before it were good, so the message is about the
         // first wrong one.
         if (error.empty()) error = SetNumber(v[1], 0, kMaxSeconds, "seconds", seconds);
         if (error.empty())
             error = SetNumber(v[2], 0, kMaxRetryAfter, "a Retry-After", s.maintenanceRetryAfter);
         s.maintenanceFor = std::chrono::seconds(seconds);
         return error;
     }},
    {"--silent-after", "N",
     "from the N-th relate or unrelate request on, each is logged\n"
     "as \"held\" when it arrives and never answered, until the\n"
     "server stops; it does nothing (default 0: never)",
     [](const TValues& v, TOptions& o) { return SetCount(v[0], o.settings.silentAfter); }},
    {"--cut-every", "K",
     "every K-th relate or unrelate request does its work, then its\n"
     "connection closes before any answer; logged as \"cut\"\n"
     "(default 0: never)",
     [](const TValues& v, TOptions& o) { return SetCount(v[0], o.settings.cutEvery); }},
};

// Counts the value names by the blanks between them: "" gives 0, "MS" 1, "CERT KEY" 2 and "N S R"
// 3. A value's name must therefore hold no blank itself, and exactly one must part two names.
std::size_t ValueCount(const TOption& option) {
    if (option.values.empty()) return 0;
    std::size_t n = 1;
    for (char c : option.values) n += c == ' ';
    return n;
}

// Names must match in full. The pointer goes into the static table, so it stays valid; null means
// no such option, which includes --help, as that has no row.
const TOption* Find(std::string_view name) {
    for (const TOption& option : kOptions)
        if (option.name == name) return &option;
    return nullptr;
}

// What the options say together that none says alone.
std::string Conflict(const TOptions& options) {
    const TServerSettings& s = options.settings;
    // Tests the value, not whether the option was given, so an explicit --busy-every 0 is refused
    // just as a missing one.
    if (s.busyAtRandom && s.busyEvery == 0)
        return "--busy-at-random needs --busy-every K, one in K busy";
    if (options.sessionEndsGiven && s.sessionRequests == 0)
        return "--session-ends needs --session-requests N, a login that ends";
    // Two limits would answer with one status and Retry-After: one limit a server.
    if (s.rateWindow != 0 && (s.rateLimit != 0 || s.burst != 0))
        return "--rate-window counts each second's requests; it takes no --rate-limit or --burst";
    return "";
}

// Breaks lines at '\n' alone, not by width. The first line goes on from what the caller has
// printed; later ones get the indent. With "ab\ncd", start goes 0, 3, 6 and the loop ends as 6
// exceeds the size, 5; an empty text still prints its newline.
void PrintWrapped(std::ostream& out, std::string_view text, std::size_t indent) {
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (start > 0) out << std::string(indent, ' ');
        out << text.substr(start, end - start) << '\n';
        start = end + 1;
    }
}

}  // namespace

std::span<const TOption> OptionTable() {
    return kOptions;
}

void PrintUsage(std::ostream& out) {
    std::string line = std::string("Usage: ") + kProgram;
    // Later lines of the synopsis start under the first option: "Usage: " and the program's name
    // make 24 columns.
    const std::size_t indent = line.size();
    for (const TOption& option : kOptions) {
        std::string item = "[" + std::string(option.name);
        if (!option.values.empty()) item += " " + std::string(option.values);
        item += "]";
        // The 1 is the blank before the item. An item moves to a new line whole, so "[--tls CERT
        // KEY]" is not split.
        if (line.size() + 1 + item.size() > 80) {
            out << line << '\n';
            line = std::string(indent, ' ');
        }
        line += " " + item;
    }
    out << line << "\n\n";
    for (const TOption& option : kOptions) {
        std::string head = "  " + std::string(option.name);
        if (!option.values.empty()) head += " " + std::string(option.values);
        // At least two blanks part the name from its text. "  --port N" has 10 characters and gets
        // 11 blanks, to column 21; "  --session-requests N" has 22, so its text starts at 24 and
        // only the following lines stand at 21.
        head += head.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - head.size(), ' ') : "  ";
        out << head;
        PrintWrapped(out, option.help, kHelpColumn);
    }
    // Written by hand because --help has no row in the table; its padding has to follow
    // kHelpColumn.
    out << "  --help, -h         show this help and exit\n"
           "\n"
           "Serves until SIGINT or SIGTERM.\n";
}

TParsed ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes effect when reached: a mistake before it is reported instead, and what follows is
        // not looked at. As a value it is plain text, so --user --help sets the user name to
        // "--help".
        if (arg == "--help" || arg == "-h") return {};
        TValues values;
        // --name=value for an option of one value.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            values.push_back(arg.substr(eq + 1));
            arg.resize(eq);
        }
        const TOption* option = Find(arg);
        if (!option) return {std::nullopt, "unknown argument: " + arg};
        const std::size_t count = ValueCount(*option);
        // After "--port=" values holds one empty string, so it counts as given and the set
        // function judges it. "--tls=a" ends here with "--tls takes CERT KEY".
        if (!values.empty() && count != 1) {
            return {std::nullopt, arg + (count == 0 ? " takes no value"
                                                    : " takes " + std::string(option->values))};
        }
        if (values.empty() && count > 0) {
            // argc - 1 - i is the number of arguments left after this one.
            if (argc - 1 - i < int(count))
                return {std::nullopt, arg + " needs " + std::string(option->values)};
            // The next arguments are taken as they stand, even if they begin with "--"; i then
            // skips them.
            values.assign(argv + i + 1, argv + i + 1 + count);
            i += int(count);
        }
        if (const std::string error = option->set(values, options); !error.empty())
            return {std::nullopt, arg + " " + error};
    }
    if (std::string conflict = Conflict(options); !conflict.empty())
        return {std::nullopt, std::move(conflict)};
    return {std::move(options), ""};
}

}  // namespace varnock::devserver
