#include <gtest/gtest.h>

#include "MaintenancePause.h"

namespace varnock {
namespace {

using std::chrono::milliseconds;
using TTime = TMaintenancePause::TTime;

// A pause holds until it ends; a shorter one asked for meanwhile changes nothing, a longer one
// lengthens it; its crowd is what was sent before it began, and the first answer to a request
// sent after it forgets that crowd, once.
TEST(MaintenancePauseTest, HoldsAndKnowsItsCrowd) {
    const TTime start = TTime{} + milliseconds(1000);
    TMaintenancePause pause;
    EXPECT_FALSE(pause.PausedOnce());
    EXPECT_TRUE(pause.SentAfter(start));
    EXPECT_TRUE(pause.Pause(start, milliseconds(1000)));
    EXPECT_TRUE(pause.Holds(start + milliseconds(999)));
    EXPECT_FALSE(pause.Holds(start + milliseconds(1000)));
    EXPECT_FALSE(pause.Pause(start + milliseconds(100), milliseconds(500)));
    EXPECT_TRUE(pause.Pause(start + milliseconds(100), milliseconds(2000)));
    EXPECT_EQ(pause.Until(), start + milliseconds(2100));
    EXPECT_TRUE(pause.OfThisPause(start + milliseconds(200), start - milliseconds(1)));
    EXPECT_FALSE(pause.OfThisPause(start + milliseconds(200), start));
    EXPECT_FALSE(pause.OfThisPause(pause.Until(), start - milliseconds(1)));
    EXPECT_FALSE(pause.CrowdGone(start + milliseconds(50)));
    EXPECT_TRUE(pause.CrowdGone(pause.Until()));
    EXPECT_FALSE(pause.CrowdGone(pause.Until()));
    EXPECT_TRUE(pause.PausedOnce());
}

}  // namespace
}  // namespace varnock
