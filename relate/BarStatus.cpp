#include "BarStatus.h"

#include <algorithm>

namespace varnock {

namespace {

template <class... T>
struct TOverloaded : T... {
    using T::operator()...;
};
template <class... T>
TOverloaded(T...) -> TOverloaded<T...>;

std::u16string InSeconds(std::chrono::seconds in, TWords words) {
    return u" in " + Amount(std::size_t(std::max<long long>(in.count(), 0)), TUnit::Second, words);
}

}  // namespace

std::u16string StatusText(const TBarStatus& status, TWords words) {
    return std::visit(
        TOverloaded{
            [](std::monostate) { return std::u16string(); },
            [words](const TUnreachable& s) {
                std::u16string text = u"Server cannot be reached: trying again";
                if (s.in.count() > 0) text += InSeconds(s.in, words);
                return text;
            },
            [words](const TResending& s) {
                return u"Server busy: sending " + Counted(s.lines, kLines) + u" again" +
                       InSeconds(std::max(s.in, std::chrono::seconds(1)), words);
            },
            [](const TPacing& s) {
                // A rate below one a second still lets one go now and then.
                return u"Server busy: sending " +
                       Counted(std::max<TLineCount>(s.requestsPerSecond, 1), kRequests) +
                       u" a second";
            },
            [](const TAwaiting& s) { return u"Waiting for " + Counted(s.answers, kAnswers); },
        },
        status);
}

bool HoldsTheRun(const TBarStatus& status) {
    return std::holds_alternative<TUnreachable>(status) ||
           std::holds_alternative<TResending>(status);
}

bool IsBusy(const TBarStatus& status) {
    return HoldsTheRun(status) || std::holds_alternative<TPacing>(status);
}

TLineCount AnswersAwaited(const TBarStatus& status) {
    const auto* const awaiting = std::get_if<TAwaiting>(&status);
    return awaiting ? awaiting->answers : 0;
}

}  // namespace varnock
