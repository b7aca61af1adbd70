// What a value must look like beyond its type, for the names of the settings index that say more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace settings {

// Why `text` cannot be the text value `name`, or "" when it can (and for names that ask for nothing). An
// empty text is always allowed (it reads as the value left unset). Otherwise: a device's read mark
// (<dev>_ultim_llegit) is an ISO 8601 date-time with seconds, as the punch job sends it to BioStar 2
// ("2026-12-01T08:00:00+01:00"); a port (bs2-api-port, bs2-api-ta-port) 1 to 65535; an address (bs2-api-url,
// bs2-api-ta-url, vendor-service-url, the Skello endpoint_...) an http(s) URL with a host; a T&A key's action
// (<dev>_tnakey_<code>_url) in, out, io or break; a day or hour count (E_log_files_storage_duration_days,
// E_autodefine_..._worktime_hours) a whole number of 0 or more. The message names the value and the rule.
std::string textProblem(std::string_view name, const std::string& text);
// The same for integers: a job's start time is a minute of the day (0 to 1439), its period at least 1, the
// ended-employee option (CB_delete_user_if_terminated_date) 0, 1 or 2.
std::string integerProblem(std::string_view name, int32_t value);

}  // namespace settings
