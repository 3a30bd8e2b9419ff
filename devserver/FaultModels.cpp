#include "FaultModels.h"

#include <algorithm>

namespace varnock::devserver {

bool TFaultModels::BeginsOutage(std::size_t number, TFaultTime now) {
    if (s_.outageAfter == 0 || number != s_.outageAfter) return false;
    outageEnd_ = now + s_.outageFor;
    return true;
}

std::optional<TTurnedAway> TFaultModels::TurnedAway(std::size_t number, TFaultTime now) {
    if (InMaintenance(number, now))
        return TTurnedAway{503, s_.maintenanceRetryAfter, "down for maintenance"};
    // One limit a server: the second's count, when set, is the one that answers.
    bool limited = OverTheRate(now);
    if (s_.rateWindow != 0) limited = BeyondTheSecond(now);
    if (Busy(number)) return TTurnedAway{503, s_.busyRetryAfter, "busy, try again"};
    if (!limited) return std::nullopt;
    // A window's rest is at most its one second.
    std::optional<std::size_t> retryAfter = s_.retryAfter;
    if (s_.rateWindow != 0 && !retryAfter) retryAfter = 1;
    return TTurnedAway{s_.rateLimitStatus, retryAfter, "too many requests"};
}

bool TFaultModels::InMaintenance(std::size_t number, TFaultTime now) {
    if (s_.maintenanceAfter == 0 || number < s_.maintenanceAfter) return false;
    if (!maintenanceEnd_) maintenanceEnd_ = now + s_.maintenanceFor;
    return now < *maintenanceEnd_;
}

bool TFaultModels::OverTheRate(TFaultTime now) {
    if (s_.rateLimit == 0) return false;
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - limitedAt_).count();
    const long long excess = std::max<long long>(0, excess_ - (long long)s_.rateLimit * ms + 1000);
    if (excess > (long long)s_.burst * 1000) return true;
    excess_ = excess;
    limitedAt_ = now;
    return false;
}

bool TFaultModels::BeyondTheSecond(TFaultTime now) {
    if (s_.rateWindow == 0) return false;
    // Every request counts, refused ones too, as the wiki's counter does.
    if (inWindow_ == 0 || now - windowStart_ >= std::chrono::seconds(1)) {
        windowStart_ = now;
        inWindow_ = 0;
    }
    return ++inWindow_ > s_.rateWindow;
}

bool TFaultModels::Busy(std::size_t number) {
    if (s_.busyEvery == 0) return false;
    if (s_.busyAtRandom) return busyDraws_() % s_.busyEvery == 0;
    return number % s_.busyEvery == 0;
}

}  // namespace varnock::devserver
