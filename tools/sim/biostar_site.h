// The in-memory site of the fake BioStar 2 server: users, groups, custom fields, cards, devices, events,
// event types, Wiegand formats and doors, with their JSON renderings and the event search.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Json = nlohmann::ordered_json;

struct Bs2Group {
  std::string id;
  std::string name;
  std::string parent_id;  // "" for the top group
};

struct Bs2CustomField {
  std::string id;
  std::string name;
};

struct Bs2Card {
  std::string id;       // the card record's id ("" = the site picks one)
  std::string card_id;  // the card number (CSN)
  std::string display_card_id;
  int type_id = 0;  // 0 with kind 1: a CSN card
  int type_kind = 1;
  std::string type_name = "CSN";
  bool is_blocked = false;
  bool mobile_card = false;
  std::string user_id;  // "" = not assigned
  std::string wiegand_format_id;
};

struct Bs2User {
  std::string user_id;
  std::string name;
  std::string email;
  std::string phone;
  std::string user_title;
  std::string department;
  std::string disabled = "false";
  std::string group_id = "1";
  std::string start_datetime = "2001-01-01T00:00:00.000Z";
  std::string expiry_datetime = "2030-12-31T23:59:00.000Z";
  int fingerprint_count = 0;
  int face_count = 0;
  int visual_face_count = 0;
  std::string pin;  // "" = no PIN
  bool has_password = false;
  std::string photo;                                 // "" = no photo
  std::map<std::string, std::string> custom_fields;  // field id -> value
  std::vector<std::string> cards;                    // card record ids, in order (kept by the site)
};

struct Bs2TnaKey {
  std::string label;
  bool enabled = true;
};

struct Bs2Device {
  std::string id;
  std::string name;
  int status = 1;
  std::string type_id = "10";
  std::string type_name = "BioStation 2";
  std::string group_id = "1";
  std::string group_name = "All Devices";
  std::string ip = "192.168.0.10";
  std::string firmware = "1.8.0";
  std::string tna_mode = "1";
  int tna_fixed_code = 0;
  bool tna_required = false;
  std::vector<Bs2TnaKey> tna_keys;
  // The device's time zone, copied into each of its events.
  int tz_hour = 1;
  int tz_half = 0;
  bool tz_negative = false;
  int is_dst = 0;
  int config_updates = 0;  // PUT requests applied (read back by tests)
};

struct Bs2Event {
  std::string id;               // "" = the site picks the next one
  std::string datetime;         // ISO 8601; kept as UTC "…Z"
  std::string server_datetime;  // "" = datetime
  std::string device_id;
  std::string user_id;        // "" = no user
  std::string user_group_id;  // "" = the user's group
  std::string event_type = "4867";
  std::optional<int> tna_key;  // absent from the answer when empty
  std::string hint;
  // The time zone fields; empty = the device's.
  std::optional<int> tz_hour;
  std::optional<int> tz_half;
  std::optional<bool> tz_negative;
  std::optional<int> is_dst;
  long long at_ms = 0;  // set by the site: datetime in ms since 1970
};

struct Bs2Export {
  std::string uri;
  std::string csv;
  size_t rows = 0;
};

// Short builders for seeding.
Bs2User bs2User(const std::string& user_id, const std::string& name, const std::string& group_id = "1");
Bs2Card bs2Card(const std::string& card_number, const std::string& user_id = "");
Bs2Event bs2Event(const std::string& datetime, const std::string& device_id, const std::string& user_id,
                  std::optional<int> tna_key, const std::string& event_type = "4867");

// ISO 8601 ("2025-01-09T08:00:00Z", ".123", "+01:00", "-0330") to ms since 1970 (UTC); nothing when
// unreadable.
std::optional<long long> isoToMs(std::string_view text);
std::string msToIso(long long ms);  // "2025-01-09T08:00:00.000Z"
// A JSON value as text: a string without quotes, anything else as compact JSON.
std::string textOf(const Json& value);

class BioStarSite {
 public:
  std::map<std::string, Bs2Group> groups;
  std::map<std::string, Bs2CustomField> custom_fields;
  std::map<std::string, Bs2User> users;  // by user id
  std::map<std::string, Bs2Device> devices;
  std::vector<Bs2Event> events;  // sorted by time, then by arrival
  std::vector<Json> event_types;
  std::vector<Json> wiegand_formats;
  std::map<std::string, std::string> doors;  // id -> name
  std::vector<std::string> opened_doors;
  std::vector<Bs2Export> exports;

  BioStarSite();  // the top group "1" "All Users"

  std::string nextCardId() { return std::to_string(next_card_id_++); }
  std::string nextGroupId() { return std::to_string(next_group_id_++); }
  const std::map<std::string, Bs2Card>& cards() const { return cards_; }  // by record id
  // Adds card `card` (or replaces the one with its record id); returns its record id.
  std::string addCard(Bs2Card card);
  // Gives card `id` to user `user_id` ("" = to nobody); does nothing for an unknown card. The only way a
  // card changes hands, so the indexes below stay true.
  void setCardHolder(const std::string& id, const std::string& user_id);
  void addUser(Bs2User user);
  std::string addEvent(Bs2Event event);  // throws std::invalid_argument on an unreadable datetime
  // Many events at once: one sort and merge instead of an insertion each.
  void addEvents(std::vector<Bs2Event> batch);

  std::string groupName(const std::string& id) const;
  // True when group `id` is `ancestor` or lies below it.
  bool inGroup(const std::string& id, const std::string& ancestor) const;
  // The card with this number (of several, the one with the lowest record id); nullptr when none.
  const Bs2Card* cardByNumber(const std::string& card_number) const;
  // Every card held by user `user_id` goes back to nobody; the user's own list is left to the caller.
  void releaseCardsOf(const std::string& user_id);

  Json userJson(const Bs2User& user, bool detail) const;
  Json cardJson(const Bs2Card& card) const;
  Json groupJson(const Bs2Group& group) const;
  Json deviceJson(const Bs2Device& device) const;
  Json eventJson(const Bs2Event& event) const;

  // Users sorted by an order text ("name:false", "user_id:true + name:false", "user_group_id.name:false").
  std::vector<const Bs2User*> sortedUsers(std::vector<const Bs2User*> list,
                                          const std::string& order_by) const;
  // The events matching a "Query" object (conditions, orders, limit); throws std::invalid_argument when
  // the query cannot be read.
  std::vector<const Bs2Event*> searchEvents(const Json& query) const;

 private:
  void prepareEvent(Bs2Event& event);  // time, id, zone and group filled in
  void index(const Bs2Card& card);
  void unindex(const Bs2Card& card);

  std::map<std::string, Bs2Card> cards_;                          // by record id
  std::map<std::string, std::set<std::string>> cards_by_number_;  // card number -> record ids
  std::map<std::string, std::set<std::string>> cards_by_holder_;  // user id -> record ids it holds

  long next_card_id_ = 5001;
  long next_group_id_ = 1002;
  long next_event_id_ = 1;
};

}  // namespace sim
