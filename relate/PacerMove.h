#pragma once

#include <cstdint>

#include "Pace.h"

namespace varnock {

// What one answer does to the pace of the whole run.
enum class TMove : std::uint8_t {
    Keep,              // the line waits its turn; the run goes on as it was
    Climb,             // served: the window opens, the rate climbs back
    SlowDown,          // the server limits the rate: a slower one
    Pause,             // the server wants every request held for its Retry-After
    SlowDownAndPause,  // both: a run far too fast for a limiter
    Probe,             // no answer: probe until the server answers again
};

// What the recent answers and this one say, each a rule of its own.
struct TAnswerFacts {
    TPace pace = TPace::Served;
    // The answer names the wait it asks for.
    bool namesItsWait = false;
    // Of the answers to requests sent since the last slow-down, a tenth or more (of the
    // window's full size) were turned away, ten answers at least: a limit, or a busy moment.
    bool aShareTurnedAway = false;
    // Fewer than a tenth of the last hundred turned away: throttled answers that name their
    // wait are a busy moment, not a limit.
    bool fewOfAHundred = false;
    // Three in four of the recent answers turned away, ten at least: the server wants a pause.
    bool mostTurnedAway = false;
    // Right after a pause, turned away twice and nothing served: it still wants one.
    bool stillPaused = false;
    // An answer to a request sent before the pause in force began: of its crowd.
    bool ofThisPause = false;
    // The run is at a rate, and most recent refusals were busy answers, not 429s: a server
    // that pauses it so is in maintenance, and its rate stands for after.
    bool atRate = false;
    bool mostlyBusy = false;
};

// The pacer's law for one answer. A 429 always slows the run down: the client sends too fast.
// A real share turned away does, unless each names its wait and the last hundred hold few:
// a busy moment. A pause needs a wait named and most turned away, or the server still
// wanting it; a pause in force is not lengthened by its own crowd; maintenance pauses without
// slowing down.
TMove MoveOf(const TAnswerFacts& facts);

}  // namespace varnock
