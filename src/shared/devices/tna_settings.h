// The T&A key action list and the device T&A body written to BioStar 2.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tna {

// The suffixes of a key's three values, in copy order.
inline const std::vector<std::string> key_value_suffixes = {"_url", "_id", "_location_id"};
inline constexpr int first_key_code = 0;
inline constexpr int last_key_code = 16;
inline constexpr int body_key_count = 16;  // keys 1..16 carry labels in the body

// The Skello actions a key can stand for: an array of {"id","url","text","icon"} in the order
// <no use>, In/Out, Clock-In, Clock-Out, Break.
nlohmann::ordered_json ActionList();

// {"Device":{"tna":{"mode":"M","fixed_code":F,"required":R,"tna_keys":[{"label":"L1"},...,{"label":"L16"}]}}}
// Exactly 16 key objects: labels beyond the given ones are "". Texts are JSON-escaped; fixed_code must be
// a whole number (std::invalid_argument otherwise).
std::string DeviceTnaBody(const std::string& mode, const std::string& fixed_code, bool required,
                          const std::vector<std::string>& labels);

}  // namespace tna
