#pragma once

#include <chrono>
#include <string>
#include <variant>

#include "LineSource.h"
#include "TextParts.h"

namespace varnock {

// What the bar tells instead of its percentage or the time left. One state at a time, in the
// order the run weighs them: the server cannot be reached, lines wait to be sent again, the
// server sets the pace, answers are still to come.

// The server cannot be reached: the next try in about `in`; 0 while a try is under way.
struct TUnreachable {
    std::chrono::seconds in{0};
    bool operator==(const TUnreachable&) const = default;
};

// Lines wait to be sent again, the last of them in about `in`, counted down as it comes.
struct TResending {
    TLineCount lines = 0;
    std::chrono::seconds in{0};
    bool operator==(const TResending&) const = default;
};

// The rate the server lets the run send at, a second.
struct TPacing {
    TLineCount requestsPerSecond = 0;
    bool operator==(const TPacing&) const = default;
};

// How many answers are still to come, with nothing left to send.
struct TAwaiting {
    TLineCount answers = 0;
    bool operator==(const TAwaiting&) const = default;
};

// None: the bar shows its percentage, or the time left.
using TBarStatus = std::variant<std::monostate, TUnreachable, TResending, TPacing, TAwaiting>;

// The one text of a status, for the bar and the screen reader alike; empty for none.
// "Server cannot be reached: trying again in 6 s", "Server busy: sending 12 lines again in 4 s",
// "Server busy: sending 20 requests a second", "Waiting for 1,234 answers"; spoken with the
// units in words ("in 6 seconds").
std::u16string StatusText(const TBarStatus& status, TWords words = TWords::Shown);

// The server holds the run back: the time this lasts is no time of the run's pace.
bool HoldsTheRun(const TBarStatus& status);

// The server is busy or cannot be reached, as against the run merely waiting for answers.
bool IsBusy(const TBarStatus& status);

// The answers still to come that the status tells of; 0 for any other status.
TLineCount AnswersAwaited(const TBarStatus& status);

}  // namespace varnock
