#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "BulkRelate.h"

class TAnnouncer;

// The bar as a run drives it, told to a screen reader as well: a waiting, busy or unreachable text
// when it comes up, and otherwise what the bar shows, in words ("28 percent, about 25 seconds
// left"), every kInterval while it changes; a change held back is told once its interval is over,
// at the run's next wait, so that "Waiting for 230 answers" counts down even when the answers then
// stop coming. Nothing once the run is over: its end says it all. It is the only voice of the bar:
// the bar itself tells a screen reader nothing of its moves (TFeedbackBar).
class TSpokenProgress : public varnock::TProgress {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    // Often enough to follow a long run, seldom enough to leave room for the user's own keys.
    static constexpr std::chrono::seconds kInterval{10};
    // A new kind of text waits at least this long after the last announcement.
    static constexpr std::chrono::seconds kGap{2};

    // The run's start was just announced: the first progress comes kInterval later.
    TSpokenProgress(varnock::TProgressCounts& bar, TAnnouncer& announcer,
                    TClock now = &std::chrono::steady_clock::now);

    void SetMax(varnock::TLineCount max) override;
    varnock::TLineCount Value() const override;
    void SetValue(varnock::TLineCount value) override;
    void SetDone(varnock::TLineCount done, varnock::TLineCount pairs) override;
    void SetStatus(const varnock::TBarStatus& status) override;
    void SetClock(varnock::TRunClock* clock) override;
    void SetOutstanding(varnock::TLineCount requests) override;

private:
    enum class TKind { Counting, Waiting, Busy, Unreachable };
    void Tell();

    varnock::TProgressCounts& bar_;
    TAnnouncer& announcer_;
    TClock now_;
    std::chrono::steady_clock::time_point lastTime_;
    std::u16string lastText_;
    TKind lastKind_ = TKind::Counting;
    bool over_ = false;
};
