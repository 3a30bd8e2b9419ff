// The options' one table against the manual page, which explains each in its own words.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "Options.h"

namespace varnock::devserver {
namespace {

// "--maintenance N S R" of each option the page explains: the lines that start with
// "*--maintenance* _N_ _S_ _R_" in its OPTIONS section.
std::set<std::string> ExplainedOptions(const std::string& page) {
    static const std::regex kHeading(R"(^\*(--[a-z-]+)\*((?: _[A-Z]+_)*)(?:, \*-[a-z]\*)?$)");
    std::ifstream in(page);
    EXPECT_TRUE(in) << page;
    std::set<std::string> explained;
    bool inOptions = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) == 0) inOptions = line == "# OPTIONS";
        std::smatch m;
        if (!inOptions || !std::regex_match(line, m, kHeading)) continue;
        std::string values = m[2];
        values = std::regex_replace(values, std::regex("_"), "");
        explained.insert(m[1].str() + values);
    }
    return explained;
}

TEST(Options, TheManualPageExplainsEachOptionOfTheTableAndNoOther) {
    std::set<std::string> table{"--help"};
    for (const TOption& option : OptionTable())
        table.insert(std::string(option.name) +
                     (option.values.empty() ? "" : " " + std::string(option.values)));
    EXPECT_EQ(ExplainedOptions(VARNOCK_DEVSERVER_MANUAL_PAGE), table);
}

}  // namespace
}  // namespace varnock::devserver
