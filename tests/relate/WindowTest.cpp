#include <gtest/gtest.h>

#include "Window.h"

namespace varnock {
namespace {

using TTime = TWindow::TTime;
using std::chrono::milliseconds;

// The first window within 1 and the most, and only that for the run's first second; then one
// more an answer served, half at a slow-down, never below one; after an outage no more than
// the first.
TEST(WindowTest, OpensByOneAndClosesByHalf) {
    const struct {
        std::size_t first, most;
        std::size_t size;
    } cases[] = {{32, 256, 32}, {32, 8, 8}, {0, 256, 1}, {32, 0, 1}};
    for (const auto& c : cases) {
        const TWindow window(c.first, c.most, TTime{});
        EXPECT_EQ(window.Size(), c.size) << c.first << " of " << c.most;
    }
    const TTime start{};
    TWindow window(32, 256, start);
    for (int k = 0; k < 300; ++k) window.Served(start + milliseconds(999));
    EXPECT_EQ(window.Size(), 32u);
    for (int k = 0; k < 300; ++k) window.Served(start + milliseconds(1000));
    EXPECT_EQ(window.Size(), 256u);
    EXPECT_EQ(window.Worth(256), 32u);
    EXPECT_EQ(window.Worth(4), 4u);
    window.Halve();
    EXPECT_EQ(window.Size(), 128u);
    window.Restart();
    EXPECT_EQ(window.Size(), 32u);
    for (int k = 0; k < 10; ++k) window.Halve();
    EXPECT_EQ(window.Size(), 1u);
    EXPECT_EQ(window.Worth(256), 1u);
    window.Restart();
    EXPECT_EQ(window.Size(), 1u);
}

}  // namespace
}  // namespace varnock
