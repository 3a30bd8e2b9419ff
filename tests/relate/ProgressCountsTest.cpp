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
