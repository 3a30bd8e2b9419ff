/*
 * Starts a pause or extends the one in force; an extension keeps began_, so the crowd stays the
 * same.
 */
#include "MaintenancePause.h"

namespace varnock {

bool TMaintenancePause::Pause(TTime now, std::chrono::milliseconds length) {
    const TTime until = now + length;
    if (until <= until_) return false;
    if (now >= until_) began_ = now;
    until_ = until;
    stale_ = pausedOnce_ = true;
    return true;
}

}  // namespace varnock
