// What a value must look like beyond its type, for the names of the settings index that say more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace settings {

// Why `text` cannot be the text value `name`, or "" when it can (and for names that ask for nothing):
// a device's read mark (<dev>_ultim_llegit) is empty or an ISO 8601 date-time with seconds, as the punch
// job sends it to BioStar 2 ("2026-12-01T08:00:00+01:00").
std::string textProblem(std::string_view name, const std::string& text);
// The same for integers: a job's start time is a minute of the day (0 to 1439), its period at least 1.
std::string integerProblem(std::string_view name, int32_t value);

}  // namespace settings
