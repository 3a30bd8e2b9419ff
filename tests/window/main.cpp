#include <QApplication>
#include <QTest>
#include <cstring>
#include <vector>

#include "Suites.h"
#include "TestSupport.h"

namespace {

struct TSuite {
    const char* name;
    std::unique_ptr<QObject> (*make)();
};

constexpr TSuite kSuites[] = {
    {"startup", MakeStartupTest},         {"modebox", MakeModeBoxTest},
    {"keyboard", MakeKeyboardTest},       {"lines", MakeListLinesTest},
    {"errorreport", MakeErrorReportTest},
};

}  // namespace

// Usage: varnock_window_tests [suite] [Qt Test options and functions]
int main(int argc, char** argv) {
    varnock::testing::PrepareTestBrowserEngine();
    QApplication app(argc, argv);

    std::vector<char*> args(argv, argv + argc);
    const TSuite* only = nullptr;
    if (args.size() > 1) {
        for (const auto& suite : kSuites)
            if (std::strcmp(args[1], suite.name) == 0) only = &suite;
        if (only) args.erase(args.begin() + 1);
    }

    int failed = 0;
    for (const auto& suite : kSuites) {
        if (only && only != &suite) continue;
        const auto test = suite.make();
        failed += QTest::qExec(test.get(), int(args.size()), args.data());
    }
    return failed;
}
