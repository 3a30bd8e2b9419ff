/*
 * Checks the text shown while a stop waits for outstanding answers, one count per case.
 */
#include <gtest/gtest.h>

#include "Fakes.h"
#include "RunOutcome.h"

namespace varnock {
namespace {

using fakes::Narrow;

struct TStoppingCase {
    TLineCount outstanding;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TStoppingCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const TStoppingCase& c, std::ostream* os) {
    *os << c.outstanding;
}

class StoppingTextTest : public ::testing::TestWithParam<TStoppingCase> {};

// A stop says how many answers it still waits for, in the run's own number words.
TEST_P(StoppingTextTest, CountsTheAnswersAwaited) {
    EXPECT_EQ(Narrow(StoppingText(GetParam().outstanding)), GetParam().text);
}

// With 0 outstanding the waiting part drops out altogether, 1 takes the singular, and 1000 gets
// its thousands separator.
INSTANTIATE_TEST_SUITE_P(Outstanding, StoppingTextTest,
                         ::testing::Values(TStoppingCase{0, "Stopping"},
                                           TStoppingCase{1, "Stopping: waiting for 1 answer"},
                                           TStoppingCase{2, "Stopping: waiting for 2 answers"},
                                           TStoppingCase{232, "Stopping: waiting for 232 answers"},
                                           TStoppingCase{1000,
                                                         "Stopping: waiting for 1,000 answers"}));

}  // namespace
}  // namespace varnock
