#pragma once

#include <chrono>
#include <cstddef>

namespace varnock {

// What the page in the pane allows a run.

// Requests sent and not yet answered, at most: a page holding more has the browser fail them.
inline constexpr std::size_t kMostOutstanding = 256;

// Requests a browser has on their way to one server at once: HTTP/1.1's connections.
inline constexpr std::size_t kOnTheWay = 6;

// A waiting run asks the page for the answers that came this often, at most.
inline constexpr std::chrono::milliseconds kAnswerPoll{10};

// A poll and what asking the page takes.
inline constexpr std::chrono::milliseconds kPollRound = kAnswerPoll + std::chrono::milliseconds(5);

}  // namespace varnock
