/*
 * Turns the facts of one answer into one move: pace alone settles served and unreached, the other
 * facts settle refusals.
 */
#include "PacerMove.h"

namespace varnock {

TMove MoveOf(const TAnswerFacts& f) {
    switch (f.pace) {
        case TPace::Unreached:
            return TMove::Probe;
        case TPace::Served:
            return TMove::Climb;
        case TPace::Throttled:
        case TPace::TooFast:
            break;
    }
    const bool busyMoment = f.namesItsWait && f.fewOfAHundred;
    const bool limits = f.pace == TPace::TooFast || (f.aShareTurnedAway && !busyMoment);
    const bool pauses = f.namesItsWait && (f.mostTurnedAway || f.stillPaused);
    // Takes pauses, not pause, so answers from the pause's own crowd leave the rate alone too,
    // even a 429.
    const bool maintenance = pauses && f.atRate && f.mostlyBusy;
    const bool slowDown = limits && !maintenance;
    const bool pause = pauses && !f.ofThisPause;
    if (slowDown && pause) return TMove::SlowDownAndPause;
    if (slowDown) return TMove::SlowDown;
    if (pause) return TMove::Pause;
    return TMove::Keep;
}

}  // namespace varnock
