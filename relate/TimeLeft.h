#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "LineSource.h"
#include "TextParts.h"

namespace varnock {

// How long a run still takes, from the pace at which its pairs got done lately: answered, not
// only handed over, for the requests under way run ahead of the answers, and while their room
// grows at the start at twice the answers' pace. Smoothed, so that the time left counts down
// rather than jumps with every batch.
class TTimeLeft {
public:
    using TTime = std::chrono::steady_clock::time_point;

    // Before the run has lasted this long, nothing is told.
    static constexpr std::chrono::seconds kFirstAfter{3};
    // The first moments fill the room for outstanding requests at once and tell nothing
    // of the pace.
    static constexpr std::chrono::seconds kWarmUp{1};
    // The pace is that of this last stretch of the run: long enough to even out the batches,
    // short enough that a run which slows down is not told the old pace for long.
    static constexpr std::chrono::seconds kWindow{10};
    // How fast the told time follows a change of pace.
    static constexpr std::chrono::seconds kSmoothing{5};

    // No run: nothing to tell.
    TTimeLeft() = default;
    explicit TTimeLeft(TTime start) : start_(start), running_(true) {}

    // `done` of `all` lines are done at `now`.
    void Sample(TTime now, TLineCount done, TLineCount all);
    // From `now` the run is held (paused by the server, or the server cannot be reached), or
    // goes on again: the time held is no time of the run's pace.
    void Hold(TTime now, bool held);
    // The time left at the last sample; nothing too early, without progress lately, or at
    // the end.
    std::optional<std::chrono::milliseconds> Left() const;

private:
    struct TSample {
        TTime at;
        TLineCount done;
    };

    TTime start_{};
    bool running_ = false;
    std::deque<TSample> samples_;
    TSample last_{};
    TLineCount all_ = 0;
    // The smoothed moment at which the run is done; none while the pace is unknown.
    std::optional<TTime> end_;
    std::optional<TTime> heldSince_;
};

// The bar's text while the time left is known: "62% · about 4 min left"; spoken "62 percent,
// about 4 minutes left".
std::u16string TimeLeftText(TLineCount done, TLineCount all, std::chrono::milliseconds left,
                            TWords words = TWords::Shown);

}  // namespace varnock
