#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "PageLimits.h"
#include "Progress.h"
#include "RelateRequest.h"
#include "RunClock.h"
#include "RunOutcome.h"

namespace varnock {

using TBaseSource = std::function<std::u16string()>;
using TModeSource = std::function<TRelateMode()>;

// One pair line's request statement, and which try of it this is, from 1.
struct TStatement {
    TLineCount line = 0;
    std::u16string script;
    unsigned attempt = 1;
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
        // The page is gone (it crashed, or another one loaded), in a report's words: "the
        // page in the browser pane stopped working". No error then: the run stops and says so.
        std::u16string pageGone;
        // Answers that came since the last call, these statements' included, each naming the
        // line and try of its statement.
        std::vector<TAnswer> answers;
    };
    // Runs the statements in order, each on its own, up to the first that throws.
    virtual TBatch Run(std::span<const TStatement> statements) = 0;

    struct TWait {
        std::vector<TAnswer> answers;
        // No answer can come any more: the page is gone (pageGone or error set).
        bool over = false;
        std::exception_ptr error;
        std::u16string pageGone;
    };
    // Waits a short while, `most` at most, and returns the answers that came since the last
    // call.
    virtual TWait Wait(std::chrono::milliseconds most) = 0;

    // The user asked the run to stop.
    virtual bool StopRequested() const = 0;

    // One request that Cancel took back. Any may have reached the server first: the browser
    // hands a request to a connection the moment one frees, unseen by the page.
    struct TCancelled {
        TLineCount line = 0;
        unsigned attempt = 1;
    };
    struct TCancel {
        // Answers that came before the cancel, as a wait brings them.
        std::vector<TAnswer> answers;
        std::vector<TCancelled> cancelled;
    };
    // Cancels every request still outstanding in the page but the `keep` sent first: none of
    // them reaches the server afterwards, unless it already had. A page that cannot cancel
    // cancels nothing.
    virtual TCancel Cancel(std::size_t keep) {
        (void)keep;
        return {};
    }
};

// How much the run hands over at once, and how it waits.
struct TRunLimits {
    std::size_t inFlight = kMostOutstanding;
    // Statements in one evaluation, at most.
    std::size_t batch = 256;
    // Lines looked at between two moves of the bar, at most.
    TLineCount lines = 4096;
    // An evaluation should take about this long, so that the bar moves often enough.
    std::chrono::milliseconds batchTime{40};
    // Answers due and none come for this long: the server went quiet. Network errors alone,
    // and no other answer, for this long: the server cannot be reached.
    std::chrono::milliseconds answerTimeout = kAnswerTimeout;
    // Tries of one line's statement, the first included, while its refusals are transient;
    // a line the server throttles waits its turn without using one up.
    unsigned tries = 5;
    // Refusals of their own lines in a row, all with one status, that stop the run.
    std::size_t refusalsInARow = 50;
    // A stop cancels the requests behind those on their way at once and waits for these.
    std::size_t onTheWay = kOnTheWay;
    // The real clock and a random engine when not set.
    TRunClock* clock = nullptr;
};

// Sends one request per pair line, in list order, and counts every line on the bar. Lines
// refused for now are sent again after a wait. At most limits.inFlight are outstanding, and
// first sends and resends alike start at the pace a TPacer sets. Stops at the first statement
// that throws, at the user's request, when the page goes, when the login is gone, when the
// server goes quiet, cannot be reached, accepts nothing while it throttles, or refuses line
// after line; then cancels in the page what waits behind the requests on their way, waits for
// those, and at its end cancels whatever is still outstanding.
// A list of one empty line sends nothing and leaves the bar at 0 of 1.
TRunOutcome RunBulkRelate(const TLineSource& list, const TBaseSource& base, const TModeSource& mode,
                          TProgress& bar, TPageRunner& page, const TRunLimits& limits = {});

}  // namespace varnock
