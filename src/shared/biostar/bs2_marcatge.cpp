/*
 * Turns one BioStar 2 event into a TMarcatge and works out its wall time at the device. Load
 * copies the date texts, lets GetDatetimeZone combine "datetime" with the device's offset, then
 * reads the key and the linked records. A missing required member throws, whereas an unreadable
 * key or offset has a fallback.
 */
#include "shared/biostar/bs2_marcatge.h"

#include <optional>

#include "platform/iso_time.h"
#include "shared/biostar/bs2_values.h"

namespace {

// Id from the object's own id member, Name from its "name" (empty when absent).
void loadIdName(const jsonpath::Json& JV, std::string_view object, std::string_view id_member,
                TIdName& target) {
  // An absent object leaves target unchanged, but one that is present must have its id.
  if (bs2::member(JV, object) == nullptr) return;
  const std::string prefix = std::string(object) + ".";
  target.setId(jsonpath::getText(JV, prefix + std::string(id_member)));
  target.setName(jsonpath::getTextOr(JV, prefix + "name", ""));
}

// The device's UTC offset in minutes, or nothing when a member is missing or unreadable.
std::optional<int> deviceOffsetMinutes(const jsonpath::Json& JV) {
  try {
    int hour = jsonpath::toInt(jsonpath::getText(JV, "timezone.hour"));
    int half = jsonpath::toInt(jsonpath::getText(JV, "timezone.half"));
    int offset = hour * 60 + half * 30;
    if (jsonpath::getText(JV, "timezone.negative") == "1") offset = -offset;
    // Added after the sign, since summer time moves clocks forward in western zones too: hour 3,
    // half 1, negative and is_dst 1 give -210 + 60 = -150.
    offset += jsonpath::toInt(jsonpath::getText(JV, "is_dst")) * 60;
    return offset;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void TMarcatge::Load(const jsonpath::Json& JV) {
  FId = jsonpath::toInt(jsonpath::getText(JV, "id"));
  FServerDatetime = jsonpath::getText(JV, "server_datetime");
  FDatetime = jsonpath::getText(JV, "datetime");
  FDatetimeZone = GetDatetimeZone(JV);
  FTnaKey = 0;
  if (const auto* key = bs2::member(JV, "tna_key")) {
    try {
      FTnaKey = bs2::intOf(*key);
    } catch (const std::exception&) {
      // An unreadable key counts as no key, so the event still loads.
      FTnaKey = 0;
    }
  }
  FHint = jsonpath::getText(JV, "hint");
  loadIdName(JV, "user_id", "user_id", User);
  loadIdName(JV, "user_group_id", "id", UserGroup);
  loadIdName(JV, "device_id", "id", Device);
}

std::string TMarcatge::GetDatetimeZone(const jsonpath::Json& JV) {
  const std::string datetime = jsonpath::getText(JV, "datetime");
  auto instant = isotime::parse(datetime);
  auto offset = deviceOffsetMinutes(JV);
  bool old_device = jsonpath::getTextOr(JV, "device_id.name", "").find("[OLD]") != std::string::npos;
  if (instant && offset && !old_device) return isotime::formatWithOffset(*instant, *offset);
  // An unreadable datetime also ends up here, and parseOrThrow turns it into an error.
  return isotime::formatLocal(isotime::parseOrThrow(datetime));
}

std::string TMarcatge::DatetimeBigger(const std::string& t_datetime) const {
  if (t_datetime.empty()) return FDatetime;
  auto own = isotime::parse(FDatetime);
  auto other = isotime::parse(t_datetime);
  if (!own || !other) return FDatetime;
  // Compares instants, not texts, so differing offsets do no harm; on a tie t_datetime is
  // returned.
  return *own > *other ? FDatetime : t_datetime;
}
