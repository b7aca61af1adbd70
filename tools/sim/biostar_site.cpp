/*
 * Holds an in-memory site of users, cards, groups, devices and events, and turns its records into
 * JSON where most numbers and flags are sent as text. An incoming event first gets its time parsed
 * and its gaps filled from the stored device and user, then joins a list sorted by time, which
 * lets a search cut out a time range by binary search before it filters. Cards are also indexed by
 * number and by holder, and a card has to leave both indexes before either value changes. Nothing
 * here locks, so threads sharing a site must take turns.
 */
#include "tools/sim/biostar_site.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <set>
#include <stdexcept>

namespace sim {

namespace {

// Needs exactly len digits at pos; signs and blanks fail. On failure out may hold a partial value,
// so callers must not use it. The callers here ask for at most four digits, which fits an int.
bool readInt(std::string_view text, size_t pos, size_t len, int& out) {
  if (pos + len > text.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + len; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

std::string flag(bool v) {
  return v ? "true" : "false";
}

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The kind becomes a key in each row: count 2 with "template0" gives indexes "0" and "1", both
// with template0 set to "sample". A count of zero gives an empty array, not null.
Json placeholders(int count, const char* kind) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back({{"index", std::to_string(i)}, {kind, "sample"}});
  return list;
}

// Values are compared as text, so 4867 and "4867" in a query mean the same. An empty array gives
// an empty set, which later matches no event.
std::set<std::string> valueSet(const Json& condition) {
  std::set<std::string> values;
  const auto it = condition.find("values");
  if (it == condition.end() || !it->is_array()) throw std::invalid_argument("condition without \"values\"");
  for (const auto& v : *it) values.insert(textOf(v));
  return values;
}

// A short list or an unreadable date throws, so a malformed condition cannot pass as an open time
// range.
long long timeValue(const Json& values, size_t index) {
  if (!values.is_array() || values.size() <= index) throw std::invalid_argument("datetime condition: values");
  auto ms = isoToMs(textOf(values[index]));
  if (!ms) throw std::invalid_argument("datetime condition: unreadable date " + textOf(values[index]));
  return *ms;
}

// Starts without limits: the time range spans all of long long, and an unset optional means that
// column is not filtered.
struct EventFilter {
  long long from = std::numeric_limits<long long>::min();
  long long to = std::numeric_limits<long long>::max();
  std::optional<std::set<std::string>> devices, types, users;

  // Narrows the filter by one condition. What it does not support is rejected with an exception,
  // so that a query does not quietly return too many events.
  void add(const Json& condition) {
    const std::string column = textOf(condition.value("column", Json("")));
    // A missing operator reads as -1, which none of the branches below accepts.
    const int op = std::stoi(textOf(condition.value("operator", Json("-1"))));
    const Json values = condition.value("values", Json::array());
    if (column == "datetime") {
      if (op == 5) {
        // Both ends of the range are inclusive, so "later than" moves the start by one
        // millisecond: a value of 1000 gives from = 1001.
        from = std::max(from, timeValue(values, 0) + 1);
      } else if (op == 3) {
        from = std::max(from, timeValue(values, 0));
        to = std::min(to, timeValue(values, 1));
      } else if (op == 0) {
        // Equality pulls both ends to the same millisecond. Combined with another condition that
        // excludes it, from ends up above to and the search finds nothing.
        from = std::max(from, timeValue(values, 0));
        to = std::min(to, timeValue(values, 0));
      } else {
        throw std::invalid_argument("datetime condition: unsupported operator " + std::to_string(op));
      }
      return;
    }
    // Operators 0 and 2 are treated alike: the column must equal one of the listed values.
    if (op != 0 && op != 2) throw std::invalid_argument(column + " condition: unsupported operator");
    if (column == "device_id") {
      devices = valueSet(condition);
    } else if (column == "event_type_id") {
      types = valueSet(condition);
    } else if (column == "user_id") {
      users = valueSet(condition);
    } else {
      throw std::invalid_argument("unsupported condition column \"" + column + "\"");
    }
  }

  // Time is not checked here; searchEvents has already applied from and to when it picks the
  // range.
  bool matches(const Bs2Event& e) const {
    return (!devices || devices->count(e.device_id)) && (!types || types->count(e.event_type)) &&
           (!users || users->count(e.user_id));
  }
};

}  // namespace

// Reads a date, then 'T' or a space, a time to the second, an optional fraction and an optional
// zone: Z, +hh:mm or +hhmm, with either sign. Without a zone the time counts as UTC. The length
// test comes first because the fixed positions are read without further checks.
std::optional<long long> isoToMs(std::string_view t) {
  int y, mo, d, h, mi, s;
  if (t.size() < 19 || !readInt(t, 0, 4, y) || t[4] != '-' || !readInt(t, 5, 2, mo) || t[7] != '-' ||
      !readInt(t, 8, 2, d) || (t[10] != 'T' && t[10] != ' ') || !readInt(t, 11, 2, h) || t[13] != ':' ||
      !readInt(t, 14, 2, mi) || t[16] != ':' || !readInt(t, 17, 2, s)) {
    return std::nullopt;
  }
  size_t pos = 19;
  long long ms = 0;
  if (pos < t.size() && t[pos] == '.') {
    ++pos;
    // Digits weigh 100, 10 and 1, and then the scale is 0, so further digits are accepted but add
    // nothing: ".5" gives 500 and ".1239" gives 123.
    int scale = 100, digits = 0;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
      ms += (t[pos] - '0') * scale;
      scale /= 10;
      ++pos;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
  }
  int offset_minutes = 0;
  if (pos < t.size()) {
    if (t[pos] == 'Z' && pos + 1 == t.size()) {
      // UTC
    } else if (t[pos] == '+' || t[pos] == '-') {
      int oh, om;
      // The length is tested before t[pos + 3] is read, which keeps that access inside the text.
      // With a colon the minutes start one character later.
      const bool colon = pos + 6 == t.size() && t[pos + 3] == ':';
      if (!readInt(t, pos + 1, 2, oh) || !readInt(t, pos + (colon ? 4 : 3), 2, om) ||
          pos + (colon ? 6 : 5) != t.size()) {
        return std::nullopt;
      }
      // The offset is subtracted at the end: "+02:00" gives 120 minutes, so 08:00 local becomes
      // 06:00 UTC.
      offset_minutes = (oh * 60 + om) * (t[pos] == '-' ? -1 : 1);
    } else {
      return std::nullopt;
    }
  }
  using namespace std::chrono;
  const year_month_day day{year(y), month(static_cast<unsigned>(mo)),
                           std::chrono::day(static_cast<unsigned>(d))};
  // Rejects dates such as 30 February. Negative values cannot occur, since readInt takes digits
  // alone. Second 60 is allowed for leap seconds and rolls over into the next minute.
  if (!day.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  const long long days_ms = duration_cast<milliseconds>(sys_days(day).time_since_epoch()).count();
  // The 60LL moves the sum into long long before it is scaled to milliseconds.
  // 1970-01-02T00:00:01.5Z gives 86400000 + 1000 + 500 = 86401500.
  return days_ms + ((h * 60LL + mi) * 60 + s) * 1000 + ms - offset_minutes * 60000LL;
}

std::string msToIso(long long ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> t{milliseconds(ms)};
  // floor rounds towards the past, so times before 1970 still get the right day and a positive
  // time of day: -1 becomes 1969-12-31T23:59:59.999Z.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> hms{t - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long long>(hms.hours().count()), static_cast<long long>(hms.minutes().count()),
                static_cast<long long>(hms.seconds().count()),
                static_cast<long long>(hms.subseconds().count()));
  return buf;
}

Bs2User bs2User(const std::string& user_id, const std::string& name, const std::string& group_id) {
  Bs2User user;
  user.user_id = user_id;
  user.name = name;
  user.group_id = group_id;
  return user;
}

// The number goes into card_id, while the id that keys the card table is left for addCard to
// settle.
Bs2Card bs2Card(const std::string& card_number, const std::string& user_id) {
  Bs2Card card;
  card.card_id = card_number;
  card.user_id = user_id;
  return card;
}

Bs2Event bs2Event(const std::string& datetime, const std::string& device_id, const std::string& user_id,
                  std::optional<int> tna_key, const std::string& event_type) {
  Bs2Event event;
  event.datetime = datetime;
  event.device_id = device_id;
  event.user_id = user_id;
  event.tna_key = tna_key;
  event.event_type = event_type;
  return event;
}

// Strings come back without quotes and other values as their JSON text, so 5 and "5" both give 5.
// This lets queries write numbers and flags either way.
std::string textOf(const Json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// The root group has an empty parent id, which is what ends the walks up the tree in inGroup and
// groupJson.
BioStarSite::BioStarSite() {
  groups["1"] = {"1", "All Users", ""};
}

// Stores the card, replacing one with the same id, and updates both indexes and the holder's card
// list. A holder who does not exist yet is no error; the card keeps the user id.
std::string BioStarSite::addCard(Bs2Card card) {
  if (card.id.empty()) card.id = nextCardId();
  if (card.display_card_id.empty()) card.display_card_id = card.card_id;
  // Copied now because card is moved from before the return.
  const std::string id = card.id;
  if (!card.user_id.empty()) {
    auto user = users.find(card.user_id);
    // The search keeps the id from being listed twice when a card is added again or the user
    // already names it.
    if (user != users.end() &&
        std::find(user->second.cards.begin(), user->second.cards.end(), id) == user->second.cards.end()) {
      user->second.cards.push_back(id);
    }
  }
  // The stored card still has its old number and holder here; once overwritten, its index entries
  // could no longer be found.
  if (auto old = cards_.find(id); old != cards_.end()) unindex(old->second);
  index(card);
  cards_[id] = std::move(card);
  return id;
}

// Changes the card's side of the link and its index entry; the users' card lists are not touched.
// An unknown id is ignored, and an empty user_id frees the card.
void BioStarSite::setCardHolder(const std::string& id, const std::string& user_id) {
  auto card = cards_.find(id);
  if (card == cards_.end()) return;
  unindex(card->second);
  card->second.user_id = user_id;
  index(card->second);
}

// The cards are linked first, while user still has its contents; the move then replaces an
// existing user with the same id.
void BioStarSite::addUser(Bs2User user) {
  for (const auto& card_id : user.cards) setCardHolder(card_id, user.user_id);
  users[user.user_id] = std::move(user);
}

// The indexes hold sets because several cards can share a number or a holder. A card without a
// holder goes into the number index alone.
void BioStarSite::index(const Bs2Card& card) {
  cards_by_number_[card.card_id].insert(card.id);
  if (!card.user_id.empty()) cards_by_holder_[card.user_id].insert(card.id);
}

void BioStarSite::unindex(const Bs2Card& card) {
  auto drop = [&card](std::map<std::string, std::set<std::string>>& index, const std::string& key) {
    auto entry = index.find(key);
    if (entry == index.end()) return;
    entry->second.erase(card.id);
    // Emptied entries must go: cardByNumber dereferences the first id of an entry without checking
    // that there is one.
    if (entry->second.empty()) index.erase(entry);
  };
  drop(cards_by_number_, card.card_id);
  if (!card.user_id.empty()) drop(cards_by_holder_, card.user_id);
}

// Completes the event in place from the devices and users stored so far, so those have to be added
// first. An unreadable datetime throws before the event or the id counter changes.
void BioStarSite::prepareEvent(Bs2Event& event) {
  auto ms = isoToMs(event.datetime);
  if (!ms) throw std::invalid_argument("event datetime \"" + event.datetime + "\" cannot be read");
  event.at_ms = *ms;
  // Rewrites the time in one form: "2025-07-01T08:00:00+02:00" is stored as
  // "2025-07-01T06:00:00.000Z".
  event.datetime = msToIso(*ms);
  if (event.server_datetime.empty()) event.server_datetime = event.datetime;
  if (event.id.empty()) event.id = std::to_string(next_event_id_);
  // Keeps the counter above ids given by the caller: with the counter at 5, id "40" moves it to 41
  // and id "3" to 6. An id that is not a number reads as 0, so the counter just advances by one.
  next_event_id_ = std::max(next_event_id_, std::atol(event.id.c_str())) + 1;
  auto device = devices.find(event.device_id);
  if (device != devices.end()) {
    // Just the unset fields are filled, so an event can carry its own zone. The values are copies,
    // and later changes to the device leave stored events alone.
    if (!event.tz_hour) event.tz_hour = device->second.tz_hour;
    if (!event.tz_half) event.tz_half = device->second.tz_half;
    if (!event.tz_negative) event.tz_negative = device->second.tz_negative;
    if (!event.is_dst) event.is_dst = device->second.is_dst;
  }
  // The group is fixed when the event is added, so moving the user to another group later does not
  // alter it.
  if (event.user_group_id.empty() && !event.user_id.empty()) {
    auto user = users.find(event.user_id);
    if (user != users.end()) event.user_group_id = user->second.group_id;
  }
}

std::string BioStarSite::addEvent(Bs2Event event) {
  prepareEvent(event);
  const std::string id = event.id;
  // upper_bound places the event after those with the same time, so ties stay in the order they
  // were added and the list stays sorted for searchEvents.
  auto at = std::upper_bound(events.begin(), events.end(), event.at_ms,
                             [](long long t, const Bs2Event& e) { return t < e.at_ms; });
  events.insert(at, std::move(event));
  return id;
}

void BioStarSite::addEvents(std::vector<Bs2Event> batch) {
  // All events are prepared before the list is touched, so one bad date leaves the stored events
  // as they were.
  for (auto& event : batch) prepareEvent(event);
  auto by_time = [](const Bs2Event& a, const Bs2Event& b) { return a.at_ms < b.at_ms; };
  std::stable_sort(batch.begin(), batch.end(), by_time);
  // An offset is kept, not an iterator, because growing the vector below may move its storage.
  const auto old_size = static_cast<std::ptrdiff_t>(events.size());
  events.reserve(events.size() + batch.size());
  std::move(batch.begin(), batch.end(), std::back_inserter(events));
  // Both halves are sorted, as the merge requires. It is stable, so on equal times stored events
  // stay ahead of new ones, as with repeated addEvent calls.
  std::inplace_merge(events.begin(), events.begin() + old_size, events.end(), by_time);
}

std::string BioStarSite::groupName(const std::string& id) const {
  auto it = groups.find(id);
  return it == groups.end() ? "" : it->second.name;
}

// Climbs from the group through its parents; a group counts as being in itself. The limit of 64
// steps ends the walk if parents form a loop.
bool BioStarSite::inGroup(const std::string& id, const std::string& ancestor) const {
  std::string current = id;
  for (int depth = 0; depth < 64 && !current.empty(); ++depth) {
    if (current == ancestor) return true;
    auto it = groups.find(current);
    if (it == groups.end()) return false;
    current = it->second.parent_id;
  }
  return false;
}

// When cards share a number, the smallest id in text order wins. at() relies on the index naming
// stored cards only. The pointer leads into the site, so copy the card if it must outlive later
// changes.
const Bs2Card* BioStarSite::cardByNumber(const std::string& card_number) const {
  auto entry = cards_by_number_.find(card_number);
  if (entry == cards_by_number_.end()) return nullptr;
  return &cards_.at(*entry->second.begin());
}

void BioStarSite::releaseCardsOf(const std::string& user_id) {
  auto entry = cards_by_holder_.find(user_id);
  if (entry == cards_by_holder_.end()) return;
  // A copy is needed because setCardHolder removes ids from this very entry and finally erases it.
  // The user's own card list is not changed.
  const std::set<std::string> held = entry->second;
  for (const auto& id : held) setCardHolder(id, "");
}

// Without detail this is the short row. With it come the cards, template placeholders, and the pin
// and photo when present.
Json BioStarSite::userJson(const Bs2User& u, bool detail) const {
  Json j;
  j["user_id"] = u.user_id;
  j["name"] = u.name;
  j["gender"] = "0";
  // Empty contact fields are left out, not sent as empty text.
  if (!u.email.empty()) j["email"] = u.email;
  if (!u.phone.empty()) j["phone"] = u.phone;
  if (!u.user_title.empty()) j["user_title"] = u.user_title;
  if (!u.department.empty()) j["department"] = u.department;
  j["photo_exists"] = flag(!u.photo.empty());
  j["pin_exists"] = flag(!u.pin.empty());
  j["password_exists"] = flag(u.has_password);
  j["updated_count"] = "1";
  j["last_modified"] = "1";
  j["start_datetime"] = u.start_datetime;
  j["expiry_datetime"] = u.expiry_datetime;
  j["security_level"] = "0";
  j["user_group_id"] = {{"id", u.group_id}, {"name", groupName(u.group_id)}};
  j["disabled"] = u.disabled;
  auto expiry = isoToMs(u.expiry_datetime);
  // Compared with the real clock, so the same user can change from false to true over time. An
  // expiry that cannot be read counts as not expired.
  j["expired"] = flag(expiry && *expiry < nowMs());
  j["fingerprint_template_count"] = std::to_string(u.fingerprint_count);
  j["face_count"] = std::to_string(u.face_count);
  j["visual_face_count"] = std::to_string(u.visual_face_count);
  j["card_count"] = std::to_string(u.cards.size());
  Json fields = Json::array();
  for (const auto& [field_id, value] : u.custom_fields) {
    auto field = custom_fields.find(field_id);
    fields.push_back(
        {{"item", value},
         {"custom_field",
          {{"id", field_id}, {"name", field == custom_fields.end() ? "" : field->second.name}}}});
  }
  j["user_custom_fields"] = fields;
  if (!detail) return j;
  Json card_rows = Json::array();
  for (const auto& id : u.cards) {
    auto card = cards_.find(id);
    // Ids without a stored card are skipped, so card_count can be higher than the number of rows
    // here.
    if (card != cards_.end()) card_rows.push_back(cardJson(card->second));
  }
  j["cards"] = card_rows;
  j["fingerprint_templates"] = placeholders(u.fingerprint_count, "template0");
  j["credentials"] = {{"faces", placeholders(u.face_count, "raw_image")},
                      {"visualFaces", placeholders(u.visual_face_count, "template_ex")}};
  if (!u.pin.empty()) j["pin"] = u.pin;
  if (!u.photo.empty()) j["photo"] = u.photo;
  return j;
}

Json BioStarSite::cardJson(const Bs2Card& c) const {
  Json j;
  j["id"] = c.id;
  j["card_id"] = c.card_id;
  j["display_card_id"] = c.display_card_id;
  j["status"] = "1";
  j["is_blocked"] = flag(c.is_blocked);
  j["is_assigned"] = flag(!c.user_id.empty());
  j["mobile_card"] = flag(c.mobile_card);
  j["issue_count"] = "0";
  j["wiegand_format_id"] = {{"id", c.wiegand_format_id.empty() ? "0" : c.wiegand_format_id}};
  // Assignment is judged by the holder on the card, not by the users' lists. A holder who is not
  // stored still appears, with an empty name.
  if (!c.user_id.empty()) {
    auto user = users.find(c.user_id);
    j["user_id"] = {{"user_id", c.user_id}, {"name", user == users.end() ? "" : user->second.name}};
  }
  j["card_type"] = {
      {"id", std::to_string(c.type_id)}, {"name", c.type_name}, {"type", std::to_string(c.type_kind)}};
  return j;
}

Json BioStarSite::groupJson(const Bs2Group& g) const {
  Json j;
  j["id"] = g.id;
  j["name"] = g.name;
  int depth = 0;
  // Counts the steps up to the root: a group under 1002, itself under 1, passes 1002 and 1 and
  // gets depth 2. A missing parent counts as one step and ends the walk, and 64 caps a loop.
  for (std::string p = g.parent_id; !p.empty() && depth < 64; ++depth) {
    auto it = groups.find(p);
    p = it == groups.end() ? "" : it->second.parent_id;
  }
  j["depth"] = std::to_string(depth);
  if (!g.parent_id.empty()) j["parent_id"] = {{"id", g.parent_id}, {"name", groupName(g.parent_id)}};
  return j;
}

Json BioStarSite::deviceJson(const Bs2Device& d) const {
  Json keys = Json::array();
  // Disabled keys are sent too, so the others keep their positions in the list.
  for (const auto& key : d.tna_keys) keys.push_back({{"enabled", flag(key.enabled)}, {"label", key.label}});
  Json j;
  j["id"] = d.id;
  j["name"] = d.name;
  j["device_type_id"] = {{"id", d.type_id}, {"name", d.type_name}};
  j["status"] = std::to_string(d.status);
  j["device_group_id"] = {{"id", d.group_id}, {"name", d.group_name}};
  j["version"] = {{"firmware", d.firmware}};
  j["lan"] = {{"ip", d.ip}, {"port", "51211"}};
  j["tna"] = {{"mode", d.tna_mode},
              {"required", flag(d.tna_required)},
              {"fixed_code", std::to_string(d.tna_fixed_code)},
              {"tna_keys", keys}};
  return j;
}

Json BioStarSite::eventJson(const Bs2Event& e) const {
  Json j;
  j["id"] = e.id;
  j["server_datetime"] = e.server_datetime;
  j["datetime"] = e.datetime;
  j["index"] = e.id;
  if (!e.user_id.empty()) {
    // Names are looked up when the row is built, so a rename also shows on old events.
    auto user = users.find(e.user_id);
    j["user_id"] = {{"user_id", e.user_id},
                    {"name", user == users.end() ? "" : user->second.name},
                    {"photo_exists", "false"}};
  }
  if (!e.user_group_id.empty())
    j["user_group_id"] = {{"id", e.user_group_id}, {"name", groupName(e.user_group_id)}};
  auto device = devices.find(e.device_id);
  j["device_id"] = {{"id", e.device_id}, {"name", device == devices.end() ? "" : device->second.name}};
  j["event_type_id"] = {{"code", e.event_type}};
  j["is_dst"] = std::to_string(e.is_dst.value_or(0));
  j["timezone"] = {{"half", std::to_string(e.tz_half.value_or(0))},
                   {"hour", std::to_string(e.tz_hour.value_or(0))},
                   {"negative", e.tz_negative.value_or(false) ? "1" : "0"}};
  // Left out when unset, so an event without a key differs from one with key 0.
  if (e.tna_key) j["tna_key"] = std::to_string(*e.tna_key);
  j["hint"] = e.hint;
  return j;
}

// Sorts by several keys, split at '+', blanks or commas; ":true" after a column means descending.
// "name:true+user_id" sorts names backwards and equal names by ascending id. With no keys the
// incoming order stays.
std::vector<const Bs2User*> BioStarSite::sortedUsers(std::vector<const Bs2User*> list,
                                                     const std::string& order_by) const {
  struct Key {
    std::string column;
    bool descending;
  };
  std::vector<Key> keys;
  std::string token;
  auto flush = [&] {
    // Skips the empty tokens that repeated or trailing separators leave.
    if (token.empty()) return;
    auto colon = token.find(':');
    keys.push_back({token.substr(0, colon), colon != std::string::npos && token.substr(colon + 1) == "true"});
    token.clear();
  };
  for (char c : order_by) {
    if (c == '+' || c == ' ' || c == ',') {
      flush();
    } else {
      token += c;
    }
  }
  flush();
  auto compare = [&](const Bs2User* a, const Bs2User* b, const Key& key) {
    // For numeric ids the shorter one comes first, so "9" precedes "101", which plain text order
    // would reverse. At equal length, text order and numeric order agree.
    if (key.column == "user_id" && allDigits(a->user_id) && allDigits(b->user_id) &&
        a->user_id.size() != b->user_id.size()) {
      return a->user_id.size() < b->user_id.size() ? -1 : 1;
    }
    // A column not named here falls back to the user id.
    std::string x = key.column == "name"                 ? a->name
                    : key.column == "user_group_id.name" ? groupName(a->group_id)
                                                         : a->user_id;
    std::string y = key.column == "name"                 ? b->name
                    : key.column == "user_group_id.name" ? groupName(b->group_id)
                                                         : b->user_id;
    return x.compare(y);
  };
  std::stable_sort(list.begin(), list.end(), [&](const Bs2User* a, const Bs2User* b) {
    for (const auto& key : keys) {
      int c = compare(a, b, key);
      if (c != 0) return key.descending ? c > 0 : c < 0;
    }
    return false;
  });
  return list;
}

// Returns the events that meet all conditions as pointers into the stored list, so use them before
// more events are added. A limit that is missing or 0 means no limit.
std::vector<const Bs2Event*> BioStarSite::searchEvents(const Json& query) const {
  if (!query.is_object()) throw std::invalid_argument("\"Query\" is not an object");
  const long long limit = std::stoll(textOf(query.value("limit", Json("0"))));
  EventFilter filter;
  const Json conditions = query.value("conditions", Json::array());
  if (!conditions.is_array()) throw std::invalid_argument("\"conditions\" is not an array");
  for (const auto& condition : conditions) filter.add(condition);
  bool descending = false;
  for (const auto& order : query.value("orders", Json::array())) {
    if (textOf(order.value("column", Json(""))) == "datetime")
      descending = textOf(order.value("descending", Json(false))) == "true";
  }
  // first is the earliest event not before from, and last is one past the latest event not after
  // to, so both end times are included.
  auto first = std::lower_bound(events.begin(), events.end(), filter.from,
                                [](const Bs2Event& e, long long t) { return e.at_ms < t; });
  auto last = std::upper_bound(events.begin(), events.end(), filter.to,
                               [](long long t, const Bs2Event& e) { return t < e.at_ms; });
  std::vector<const Bs2Event*> found;
  auto take = [&](const Bs2Event& e) {
    if (filter.matches(e)) found.push_back(&e);
    // Returns true once enough are found, which stops the scan. Since matching comes first, the
    // limit counts hits and not events looked at.
    return limit > 0 && static_cast<long long>(found.size()) >= limit;
  };
  // Contradictory times can put first behind last, and the loops below, which test for equality,
  // would then run off the list.
  if (first >= last) return found;
  if (descending) {
    // Walks back from the end, so a limit keeps the newest matches. The step comes before the read
    // because last points past the range.
    for (auto it = last; it != first;) {
      if (take(*--it)) break;
    }
  } else {
    for (auto it = first; it != last; ++it) {
      if (take(*it)) break;
    }
  }
  return found;
}

}  // namespace sim
