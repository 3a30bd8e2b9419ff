#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "RelateRequest.h"
#include "RunOutcome.h"

namespace varnock {

// The progress bar as the run drives it.
class TProgress {
public:
    virtual ~TProgress() = default;
    virtual void SetMax(TLineCount max) = 0;
    virtual TLineCount Value() const = 0;
    virtual void SetValue(TLineCount value) = 0;
    // How many answers are still to come; 0 gives the bar its normal text back.
    virtual void SetWaiting(TLineCount answers) = 0;
};

// A bar's counts: Value stays within [Min, Max], and a Max below Value brings Value down.
// The filled fraction keeps its last size while Max is not above Min.
class TProgressCounts : public TProgress {
public:
    void SetMax(TLineCount max) override;
    TLineCount Value() const override { return value_; }
    void SetValue(TLineCount value) override;
    void SetWaiting(TLineCount answers) override { waiting_ = answers; }

    TLineCount Min() const { return min_; }
    TLineCount Max() const { return max_; }
    double Fill() const { return fill_; }
    TLineCount Waiting() const { return waiting_; }

private:
    void UpdateFill();

    TLineCount min_ = 0;
    TLineCount max_ = 100;
    TLineCount value_ = 0;
    TLineCount waiting_ = 0;
    double fill_ = 0.0;
};

using TBaseSource = std::function<std::u16string()>;
using TModeSource = std::function<TRelateMode()>;

// One pair line's request statement.
struct TStatement {
    TLineCount line = 0;
    std::u16string script;
};

// The page as the run drives it: runs statements, reports what became of their requests.
class TPageRunner {
public:
    virtual ~TPageRunner() = default;

    struct TBatch {
        // Statements that ran without throwing, from the first.
        std::size_t ran = 0;
        // Why statement `ran` did not run to its end; nothing when all ran.
        std::exception_ptr error;
        // The page did not come back: statements from `ran` on may have been sent.
        bool lost = false;
        // Answers that came since the last call, these statements' included.
        std::vector<TAnswer> answers;
    };
    // Runs the statements in order, each on its own, up to the first that throws.
    virtual TBatch Run(std::span<const TStatement> statements) = 0;

    struct TWait {
        std::vector<TAnswer> answers;
        // No answer can come any more: the page is gone (error set) or went quiet too long.
        bool over = false;
        std::exception_ptr error;
    };
    // Waits a short while and returns the answers that came since the last call.
    virtual TWait Wait() = 0;

    // The user asked the run to stop.
    virtual bool StopRequested() const = 0;
};

// How much the run hands over at once.
struct TRunLimits {
    // Requests sent and not yet answered, at most: a page holding more has the browser
    // fail them.
    std::size_t inFlight = 256;
    // Statements in one evaluation, at most.
    std::size_t batch = 256;
    // Lines looked at between two moves of the bar, at most.
    TLineCount lines = 4096;
    // An evaluation should take about this long, so that the bar moves often enough.
    std::chrono::milliseconds batchTime{40};
};

// Sends one request per pair line, in list order, at most limits.inFlight at a time, and
// counts every line on the bar. Stops at the first statement that throws, at the user's
// request, or when the page goes; then waits for the answers to what it has sent.
// A list of one empty line sends nothing and leaves the bar at 0 of 1.
TRunOutcome RunBulkRelate(const TLineSource& list, const TBaseSource& base, const TModeSource& mode,
                          TProgress& bar, TPageRunner& page, const TRunLimits& limits = {});

}  // namespace varnock
