#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ServerSettings.h"

// The development server's command line: one table of its options, from which it parses them
// and prints its --help; the manual page's OPTIONS are checked against the same table.
namespace varnock::devserver {

inline constexpr char kDefaultJquery[] = "/usr/share/javascript/jquery/jquery.min.js";

struct TOptions {
    std::string host = "127.0.0.1";
    int port = 0;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string jquery = kDefaultJquery;
    std::optional<std::pair<std::string, std::string>> tls;  // certificate and key files
    TServerSettings settings;
    bool sessionEndsGiven = false;
};

// One option: its name, the names of its values ("N S R"; none for a switch), what --help
// says of it (its lines as --help breaks them), and how it sets TOptions from its values: an
// error message, or "" when they do.
struct TOption {
    std::string_view name;
    std::string_view values;
    std::string_view help;
    std::string (*set)(const std::vector<std::string>& values, TOptions& options);
};

// Every option but --help, in the order --help lists them.
std::span<const TOption> OptionTable();

void PrintUsage(std::ostream& out);

// The options of argv; what is wrong with them as an error. With --help, nothing and no error.
struct TParsed {
    std::optional<TOptions> options;
    std::string error;
};
TParsed ParseOptions(int argc, char** argv);

}  // namespace varnock::devserver
