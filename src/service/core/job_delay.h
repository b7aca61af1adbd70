// A job's next run put off: a remote service asked the service to come back no earlier than a given time.
#pragma once

#include <optional>
#include <string>

#include "platform/iso_time.h"

namespace jobdelay {

// The instant a "Retry-After" value names, from `now`: whole seconds ("120") or an HTTP date ("Wed, 21 Oct
// 2026 07:28:00 GMT"); nullopt when it is neither. A wait longer than kLongestWait is cut to it: a wrong
// value must not hold the punches for days.
std::optional<isotime::TimePoint> retryAfter(const std::string& value, isotime::TimePoint now);
constexpr int kLongestWaitHours = 24;

// Stores `not_before` as the job's next run when the stored one is sooner (the scheduler then waits for
// it); returns the next run in effect. Failures raise.
isotime::TimePoint delayNextRun(const std::string& job, isotime::TimePoint not_before);

}  // namespace jobdelay
