#include "Suites.h"
#include "TestSupport.h"

namespace {

constexpr varnock::testing::TSuite kSuites[] = {
    {"startup", MakeStartupTest},
    {"modebox", MakeModeBoxTest},
    {"keyboard", MakeKeyboardTest},
    {"lines", MakeLinesTest},
    {"errorreport", MakeErrorReportTest},
    {"xclipboard", MakeXClipboardTest, varnock::testing::TSuite::TDisplay::OwnX},
    {"accessibility", MakeAccessibilityTest},
    {"readertext", MakeReaderTextTest},
    {"marks", MakeMarksTest},
    {"bar", MakeBarTest},
    {"notices", MakeNoticesTest, varnock::testing::TSuite::TDisplay::OwnBus},
};

}  // namespace

int main(int argc, char** argv) {
    return varnock::testing::RunSuites(argc, argv, kSuites);
}
