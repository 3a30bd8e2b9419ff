#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "PacerMove.h"

namespace varnock {
namespace {

struct TMoveCase {
    const char* name;
    TAnswerFacts facts;
    TMove move;
};

void PrintTo(const TMoveCase& c, std::ostream* os) {
    *os << c.name;
}

class PacerMoveTest : public ::testing::TestWithParam<TMoveCase> {};

TEST_P(PacerMoveTest, Move) {
    EXPECT_EQ(MoveOf(GetParam().facts), GetParam().move);
}

constexpr auto kThrottled = TPace::Throttled;
constexpr auto kTooFast = TPace::TooFast;

// The pacer's decision table: the recent answers and this one give the move.
INSTANTIATE_TEST_SUITE_P(
    Rows, PacerMoveTest,
    ::testing::Values(
        TMoveCase{"served", {.pace = TPace::Served}, TMove::Climb},
        // Whatever the answers before: a served answer tells of no limit.
        TMoveCase{"servedAmongRefusals",
                  {.pace = TPace::Served, .aShareTurnedAway = true, .mostTurnedAway = true},
                  TMove::Climb},
        TMoveCase{"unreached", {.pace = TPace::Unreached}, TMove::Probe},
        // One busy answer among many served is that request's bad luck.
        TMoveCase{"oneThrottled", {.pace = kThrottled}, TMove::Keep},
        TMoveCase{"oneThrottledNamingItsWait",
                  {.pace = kThrottled, .namesItsWait = true, .fewOfAHundred = true},
                  TMove::Keep},
        // A 429 says this client sends too fast, alone.
        TMoveCase{"tooFast", {.pace = kTooFast}, TMove::SlowDown},
        TMoveCase{"tooFastNamingItsWait",
                  {.pace = kTooFast, .namesItsWait = true, .fewOfAHundred = true},
                  TMove::SlowDown},
        // A tenth of the recent answers turned away: a limiter.
        TMoveCase{"aShare", {.pace = kThrottled, .aShareTurnedAway = true}, TMove::SlowDown},
        // ... unless each names its wait and the last hundred hold few: a busy moment.
        TMoveCase{"aShareOfBusyAnswers",
                  {.pace = kThrottled,
                   .namesItsWait = true,
                   .aShareTurnedAway = true,
                   .fewOfAHundred = true},
                  TMove::Keep},
        TMoveCase{"aShareOfBusyAnswersOfAHundredToo",
                  {.pace = kThrottled, .namesItsWait = true, .aShareTurnedAway = true},
                  TMove::SlowDown},
        // Most turned away: a pause only for a wait named.
        TMoveCase{"mostTurnedAwayNoWait",
                  {.pace = kThrottled, .aShareTurnedAway = true, .mostTurnedAway = true},
                  TMove::SlowDown},
        TMoveCase{"mostTurnedAway",
                  {.pace = kThrottled,
                   .namesItsWait = true,
                   .aShareTurnedAway = true,
                   .mostTurnedAway = true},
                  TMove::SlowDownAndPause},
        TMoveCase{"mostTooFast",
                  {.pace = kTooFast, .namesItsWait = true, .mostTurnedAway = true},
                  TMove::SlowDownAndPause},
        // At a rate, busy answers that pause the run are maintenance: its rate stands.
        TMoveCase{"maintenance",
                  {.pace = kThrottled,
                   .namesItsWait = true,
                   .aShareTurnedAway = true,
                   .mostTurnedAway = true,
                   .atRate = true,
                   .mostlyBusy = true},
                  TMove::Pause},
        TMoveCase{"maintenanceBeforeARate",
                  {.pace = kThrottled,
                   .namesItsWait = true,
                   .aShareTurnedAway = true,
                   .mostTurnedAway = true,
                   .mostlyBusy = true},
                  TMove::SlowDownAndPause},
        TMoveCase{"tooFastAtARate",
                  {.pace = kTooFast, .namesItsWait = true, .mostTurnedAway = true, .atRate = true},
                  TMove::SlowDownAndPause},
        // Turned away again right after a pause, nothing served: the server still wants one.
        TMoveCase{
            "stillPaused",
            {.pace = kThrottled, .namesItsWait = true, .fewOfAHundred = true, .stillPaused = true},
            TMove::Pause},
        // A pause in force is not lengthened by its own crowd.
        TMoveCase{"ofThisPause",
                  {.pace = kThrottled,
                   .namesItsWait = true,
                   .mostTurnedAway = true,
                   .ofThisPause = true,
                   .atRate = true,
                   .mostlyBusy = true},
                  TMove::Keep},
        TMoveCase{
            "tooFastOfThisPause",
            {.pace = kTooFast, .namesItsWait = true, .mostTurnedAway = true, .ofThisPause = true},
            TMove::SlowDown}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::erase(name, ' ');
        return name;
    });

}  // namespace
}  // namespace varnock
