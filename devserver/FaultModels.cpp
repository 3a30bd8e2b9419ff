#include "FaultModels.h"

namespace varnock::devserver {

bool TFaultModels::BeginsOutage(std::size_t number, TFaultTime now) {
    if (s_.outageAfter == 0 || number != s_.outageAfter) return false;
    outage_ = faults::TFaultWindow{now, s_.outageFor};
    return true;
}

std::optional<TTurnedAway> TFaultModels::TurnedAway(std::size_t number, TFaultTime now) {
    if (InMaintenance(number, now))
        return TTurnedAway{503, s_.maintenanceRetryAfter, "down for maintenance"};
    // One limit a server: the second's count, when set, is the one that answers.
    bool limited = s_.rateLimit != 0 && !bucket_.Admit(now);
    if (s_.rateWindow != 0) limited = counter_.TurnsAway(now);
    if (busy_.Busy(number)) return TTurnedAway{503, s_.busyRetryAfter, "busy, try again"};
    if (!limited) return std::nullopt;
    // A window's rest is at most its one second.
    std::optional<std::size_t> retryAfter = s_.retryAfter;
    if (s_.rateWindow != 0 && !retryAfter) retryAfter = 1;
    return TTurnedAway{s_.rateLimitStatus, retryAfter, "too many requests"};
}

bool TFaultModels::InMaintenance(std::size_t number, TFaultTime now) {
    if (s_.maintenanceAfter == 0 || number < s_.maintenanceAfter) return false;
    if (!maintenance_) maintenance_ = faults::TFaultWindow{now, s_.maintenanceFor};
    return maintenance_->Holds(now);
}

}  // namespace varnock::devserver
