#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "FakePage.h"

namespace varnock {
namespace {

using namespace fakes;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ProgressCountsTest, BehavesAsABar) {
    TProgressCounts bar;
    EXPECT_EQ(bar.Min(), 0u);
    EXPECT_EQ(bar.Max(), 100u);
    EXPECT_EQ(bar.Value(), 0u);

    bar.SetValue(250);
    EXPECT_EQ(bar.Value(), 100u);  // held at Max
    bar.SetMax(40);
    EXPECT_EQ(bar.Value(), 40u);  // brought down with Max
    bar.SetValue(10);
    EXPECT_EQ(bar.Fill(), 0.25);
    bar.SetMax(0);
    EXPECT_EQ(bar.Value(), 0u);
    EXPECT_EQ(bar.Fill(), 0.25);  // no range: the fill keeps its size
}

// What the bar shows, the pairs done, stands apart from the run's place in the list, which
// counts every line, an empty last one too; it never passes the pairs.
TEST(ProgressCountsTest, ThePairsDoneStandApartFromThePlace) {
    TProgressCounts bar;
    bar.SetMax(1201);
    bar.SetValue(1201);
    bar.SetDone(600, 1200);
    EXPECT_EQ(bar.Value(), 1201u);
    EXPECT_EQ(bar.Done(), 600u);
    EXPECT_EQ(bar.Pairs(), 1200u);
    EXPECT_EQ(bar.Text(), u"");  // no run's clock: the bar's own percentage
    bar.SetDone(1300, 1200);
    EXPECT_EQ(bar.Done(), 1200u);
    bar.SetDone(0, 0);
    EXPECT_EQ(bar.Done(), 0u);
    EXPECT_EQ(bar.Pairs(), 0u);
}

// A float bar stops counting at 2^24 lines; these counts must stay exact.
TEST(ProgressCountsTest, ExactBeyondFloatPrecision) {
    TProgressCounts bar;
    const TLineCount big = (TLineCount(1) << 24) + 1;
    bar.SetMax(big + 1);
    bar.SetValue(big - 1);
    bar.SetValue(bar.Value() + 1);
    bar.SetValue(bar.Value() + 1);
    EXPECT_EQ(bar.Value(), big + 1);
}

}  // namespace
}  // namespace varnock
