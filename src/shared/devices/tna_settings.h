// The T&A key action list and the device T&A body written to BioStar 2.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tna {

// The T&A key codes a device has settings for (0 has no label on the device).
inline constexpr int first_key_code = 0;
inline constexpr int last_key_code = 16;
inline constexpr int body_key_count = 16;  // keys 1..16 carry labels in the body

// The Skello actions a key can stand for: an array of {"id","url","text","icon"} in the order
// <no use>, In/Out, Clock-In, Clock-Out, Break.
nlohmann::ordered_json ActionList();

// {"Device":{"tna":{"mode":"M","fixed_code":F,"required":R,"tna_keys":[{"label":"L1"},...,{"label":"L16"}]}}}
// Exactly 16 key objects: labels beyond the given ones are "", labels after the 16th are left out.
// The mode and the labels are JSON-escaped.
std::string DeviceTnaBody(const std::string& mode, int32_t fixed_code, bool required,
                          const std::vector<std::string>& labels);

}  // namespace tna
