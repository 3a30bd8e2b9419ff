#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>

// How a busy or limiting server turns requests away, one model of each, with the clock passed
// in: the development server asks them for each request it gets, and the simulated server of
// the relate tests for each that reaches it, so that both speak of the same servers.
namespace varnock::faults {

using TFaultTime = std::chrono::steady_clock::time_point;

// As nginx's limit_req: `rate` a second, and `burst` more at once. nginx keeps the excess in
// thousandths of a request and the time in milliseconds; so does this.
class TTokenBucket {
public:
    TTokenBucket(double rate, std::size_t burst) : rate_(rate), burst_(burst) {}

    // A request at `now`: nothing when it is turned away; otherwise how long a delayed limiter
    // (nginx without nodelay) holds it before it is served, which one with nodelay does not.
    std::optional<std::chrono::milliseconds> Admit(TFaultTime now);

private:
    double rate_;
    std::size_t burst_;
    long long excess_ = 0;
    std::optional<TFaultTime> last_;
};

// As a wiki's counter: it starts with a request and lives one second; beyond `perSecond`
// requests in it, each is turned away. Every request counts, those turned away too.
class TSecondCounter {
public:
    explicit TSecondCounter(std::size_t perSecond) : perSecond_(perSecond) {}

    bool TurnsAway(TFaultTime now);

private:
    std::size_t perSecond_;
    TFaultTime start_{};
    std::size_t counted_ = 0;
};

// Busy answers now and then: every `every`-th request, or at random one in `every`, the same
// draws every run.
class TBusyAnswers {
public:
    TBusyAnswers(std::size_t every, bool atRandom) : every_(every), atRandom_(atRandom) {}

    // Request `number`, from 1, is answered busy.
    bool Busy(std::size_t number);

private:
    std::size_t every_;
    bool atRandom_;
    std::minstd_rand draws_{25};
};

// A time the server is away: in maintenance, or not listening.
struct TFaultWindow {
    TFaultTime begin{};
    std::chrono::steady_clock::duration length{};

    TFaultTime End() const { return begin + length; }
    bool Holds(TFaultTime at) const { return at >= begin && at < End(); }
};

}  // namespace varnock::faults
