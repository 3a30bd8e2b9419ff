#include "Suites.h"
#include "TestSupport.h"

namespace {

constexpr varnock::testing::TSuite kSuites[] = {
    {"run", MakeRunTest},
    {"hostilekeys", MakeHostileKeysTest},
    {"dialogs", MakeDialogsTest},
    {"answers", MakeAnswersTest},
    {"pages", MakePagesTest},
    {"busy", MakeBusyTest},
    {"progress", MakeProgressTest},
    {"nginx", MakeNginxTest},
    {"outage", MakeOutageTest},
    {"signon", MakeSignOnTest},
    {"sessionends", MakeSessionEndsTest},
    {"certificates", MakeCertificatesTest},
    {"httpauth", MakeHttpAuthTest},
    {"popups", MakePopupsTest},
    {"wrongpage", MakeWrongPageTest},
    {"pagewords", MakePageWordsTest},
};

}  // namespace

int main(int argc, char** argv) {
    return varnock::testing::RunSuites(argc, argv, kSuites);
}
