#include "Suites.h"
#include "TestSupport.h"

namespace {

constexpr varnock::testing::TSuite kSuites[] = {
    {"startup", MakeStartupTest},
    {"modebox", MakeModeBoxTest},
    {"keyboard", MakeKeyboardTest},
    {"lines", MakeListLinesTest},
    {"errorreport", MakeErrorReportTest},
    {"xclipboard", MakeXClipboardTest},
    {"accessibility", MakeAccessibilityTest},
    {"marks", MakeListMarksTest},
    {"bar", MakeFeedbackBarTest},
    {"notices", MakeDesktopNoticesTest},
};

}  // namespace

int main(int argc, char** argv) {
    return varnock::testing::RunSuites(argc, argv, kSuites);
}
