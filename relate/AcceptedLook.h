#pragma once

#include <optional>
#include <string>

#include "RunOutcome.h"

namespace varnock {

// What an accepted answer of this server looks like, learnt from the run's first one. A 2xx
// answer that says nothing against itself may still not be the server's "done": a page of
// HTML where the server answers JSON is what a server sends when the request never reached
// the code that relates.
class TAcceptedLook {
public:
    // Why this 2xx answer is not known to be done; nothing when it looks like an accepted one.
    std::optional<std::u16string> Doubt(const TAnswer& answer) const;
    // Takes the look of the run's first accepted answer.
    void Learn(const TAnswer& answer);
    bool Learnt() const { return first_.has_value(); }

private:
    std::optional<TAnswerBody> first_;
};

}  // namespace varnock
