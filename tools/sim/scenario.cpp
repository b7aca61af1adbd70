// Reading a bs2-sim scenario from JSON: every member optional, every member of the wrong kind an error that
// names it.
#include "tools/sim/scenario.h"

#include <fstream>
#include <sstream>

#include "shared/foundation/settings_index.h"

namespace sim {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// A JSON value with the path that leads to it, for error messages.
class Node {
 public:
  // Holds a reference, not a copy, so the JSON document must outlive every Node made from it. The
  // path is owned.
  Node(const json& value, std::string path) : value_(value), path_(std::move(path)) {}

  const json& value() const { return value_; }
  const std::string& path() const { return path_; }
  // False also for a value that is not an object, so the readers below return their fallback
  // there. Callers use expectObject first where that must be an error.
  bool has(const char* name) const { return value_.is_object() && value_.contains(name); }
  // Needs a member that exists, so callers check has first. From the root, whose path is empty,
  // "biostar" stays "biostar"; below it the path grows to "biostar.devices".
  Node at(const char* name) const { return Node(value_.at(name), path_.empty() ? name : path_ + "." + name); }
  // Being noreturn lets text end with a call to it and no return value.
  [[noreturn]] void fail(const std::string& problem) const {
    throw ScenarioError((path_.empty() ? std::string("scenario") : path_) + ": " + problem);
  }

  void expectObject() const {
    if (!value_.is_object()) fail("expected an object");
  }
  // The items of an array member ("" = this node); an absent member gives none.
  std::vector<Node> items(const char* name) const {
    std::vector<Node> out;
    if (!has(name)) return out;
    const Node list = at(name);
    if (!list.value_.is_array()) list.fail("expected an array");
    // Each item carries its position, counted from 0, so an error can name "biostar.devices[2]".
    for (size_t i = 0; i < list.value_.size(); ++i)
      out.emplace_back(list.value_[i], list.path_ + "[" + std::to_string(i) + "]");
    return out;
  }
  // A text member: strings as they are, numbers as their decimal text; `fallback` when absent or null.
  std::string text(const char* name, const std::string& fallback = "") const {
    if (!has(name) || value_[name].is_null()) return fallback;
    const Node v = at(name);
    if (v.value_.is_string()) return v.value_.get<std::string>();
    // Identifiers may be written as 1042 or "1042" and read the same. Fractions and Booleans are
    // refused.
    if (v.value_.is_number_integer()) return std::to_string(v.value_.get<long long>());
    v.fail("expected a text");
  }
  // Unlike in text, a null is an error here and not a missing member.
  int integer(const char* name, int fallback) const {
    if (!has(name)) return fallback;
    const Node v = at(name);
    if (!v.value_.is_number_integer()) v.fail("expected a whole number");
    return v.value_.get<int>();
  }
  bool boolean(const char* name, bool fallback) const {
    if (!has(name)) return fallback;
    const Node v = at(name);
    if (!v.value_.is_boolean()) v.fail("expected true or false");
    return v.value_.get<bool>();
  }
  // Order and duplicates are kept. An absent list and an empty one give the same result.
  std::vector<std::string> texts(const char* name) const {
    std::vector<std::string> out;
    for (const Node& item : items(name)) {
      if (item.value_.is_string())
        out.push_back(item.value_.get<std::string>());
      else if (item.value_.is_number_integer())
        out.push_back(std::to_string(item.value_.get<long long>()));
      else
        item.fail("expected a text");
    }
    return out;
  }

 private:
  const json& value_;
  std::string path_;
};

// Sets `value` at a dotted path inside `object`, creating the objects on the way.
void setAtPath(ojson& object, const std::string& path, ojson value) {
  // Walks down one name per round. For "a.b" the first round finds or creates object a, and the
  // second sets b in it. Only the object that the pointer stands on gets new members, so the
  // pointer stays valid although ordered_json may move its members when one is added.
  ojson* at = &object;
  size_t start = 0;
  while (true) {
    const size_t dot = path.find('.', start);
    const std::string name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (dot == std::string::npos) {
      (*at)[name] = std::move(value);
      return;
    }
    ojson& next = (*at)[name];
    // Whatever stood here that is not an object is replaced, since the path has to go on through
    // it.
    if (!next.is_object()) next = ojson::object();
    at = &next;
    start = dot + 1;
  }
}

// An absent member and an empty text both become null. For contract dates the punch generator
// reads null as no date, so a contract without "end" and "trial_end" is open-ended.
ojson textOrNull(const Node& node, const char* name) {
  const std::string value = node.text(name);
  return value.empty() ? ojson(nullptr) : ojson(value);
}

// An employee written in the short form ({"id","first_name","last_name","email","phone","title","csn",
// "contracts":[{"start","end","trial_end"}]}) becomes the object Skello lists; one with "profile" is kept.
ScenarioEmployee readEmployee(const Node& node, const ScenarioAccount& account) {
  node.expectObject();
  ScenarioEmployee employee;
  // Checked before the two forms part, so both need it.
  if (!node.has("id")) node.fail("an employee needs an \"id\"");
  employee.id = node.text("id");
  if (node.has("profile")) {
    // json and ordered_json are different types, so the value goes over as text. This form returns
    // early: "title" and "csn" beside a "profile" stay as they are and are not copied to the
    // account's fields.
    employee.json = ojson::parse(node.value().dump());
    const json* identity = nullptr;
    const auto& profile = node.value()["profile"];
    if (profile.is_object() && profile.contains("identity")) identity = &profile["identity"];
    // Without an identity object the name stays empty; that is no error.
    if (identity != nullptr && identity->is_object()) {
      employee.name = identity->value("firstName", "") + " " + identity->value("lastName", "");
    }
    return employee;
  }
  const std::string first = node.text("first_name"), last = node.text("last_name");
  employee.name = first + " " + last;
  ojson emails = ojson::array(), phones = ojson::array(), contracts = ojson::array();
  // A missing or empty address leaves the list empty, and the same goes for the phone.
  if (!node.text("email").empty()) emails.push_back({{"email", node.text("email")}});
  if (!node.text("phone").empty()) phones.push_back({{"phone", node.text("phone")}});
  for (const Node& c : node.items("contracts")) {
    c.expectObject();
    contracts.push_back({{"duration",
                          {{"startsAt", textOrNull(c, "start")},
                           {"endsAt", textOrNull(c, "end")},
                           {"trialPeriodEndDate", textOrNull(c, "trial_end")}}}});
  }
  // The employee object keeps the kind in which the id was written: 1042 stays a number and "1042"
  // a text. employee.id is the text in both cases.
  const ojson id =
      node.value()["id"].is_number() ? ojson(node.value()["id"].get<long long>()) : ojson(employee.id);
  employee.json = {{"id", id},
                   {"profile",
                    {{"identity", {{"firstName", first}, {"lastName", last}}},
                     {"contact", {{"emails", emails}, {"phones", phones}}}}},
                   {"contracts", contracts}};
  // The title goes where the account's title_field says, which may be a path inside the profile,
  // so this comes after the object is built. An account without that field drops the title; the
  // card number works the same way.
  if (node.has("title") && !account.title_field.empty())
    setAtPath(employee.json, account.title_field, node.text("title"));
  if (node.has("csn") && !account.csn_card_field.empty())
    setAtPath(employee.json, account.csn_card_field, node.text("csn"));
  return employee;
}

ScenarioAccount readAccount(const Node& node, size_t index) {
  node.expectObject();
  ScenarioAccount account;
  account.name = node.text("name");
  // The index counts from 0, so the first account without names of its own gets "org-1" and
  // "key-1".
  account.organisation = node.text("organisation", "org-" + std::to_string(index + 1));
  account.api_key = node.text("api_key", "key-" + std::to_string(index + 1));
  account.id_to_biostar = node.text("id_to_biostar", "id");
  // This field and the next must be read before the employees, because readEmployee uses them to
  // place title and card number.
  account.title_field = node.text("title_field");
  account.csn_card_field = node.text("csn_card_field");
  for (const Node& shop : node.items("shops")) {
    shop.expectObject();
    // The id then goes over as JSON, so a number stays a number.
    if (!shop.has("shopId")) shop.fail("a shop needs a \"shopId\"");
    account.shops.push_back(
        {{"shopId", ojson::parse(shop.value()["shopId"].dump())}, {"name", shop.text("name")}});
  }
  for (const Node& e : node.items("employees")) account.employees.push_back(readEmployee(e, account));
  return account;
}

ScenarioDevice readDevice(const Node& node) {
  node.expectObject();
  ScenarioDevice d;
  Bs2Device& device = d.device;
  device.id = node.text("id");
  if (device.id.empty()) node.fail("a device needs an \"id\"");
  device.name = node.text("name", "Device " + device.id);
  // Here and below, the device's own initial value is the fallback, so the defaults stay with
  // Bs2Device.
  device.type_name = node.text("type", device.type_name);
  device.type_id = node.text("type_id", device.type_id);
  device.ip = node.text("ip", device.ip);
  device.firmware = node.text("firmware", device.firmware);
  device.status = node.integer("status", device.status);
  device.tna_mode = node.text("tna_mode", device.tna_mode);
  device.tna_fixed_code = node.integer("tna_fixed_code", 0);
  device.tna_required = node.boolean("tna_required", false);
  const int tz = node.integer("tz_hour", 0);
  // The sign of the hour is stored apart: -3 becomes 3 with tz_negative. With tz_half 1
  // zoneOffsetMinutes then gives -(180 + 30) = -210.
  device.tz_hour = tz < 0 ? -tz : tz;
  device.tz_negative = tz < 0;
  device.tz_half = node.integer("tz_half", 0);
  // A text selects the EU rule, by which summer time follows the date; a number is a fixed flag
  // that holds all year.
  if (node.has("dst") && node.value()["dst"].is_string()) {
    if (node.text("dst") != "eu") node.at("dst").fail("expected \"eu\", 0 or 1");
    d.eu_dst = true;
  } else {
    device.is_dst = node.integer("dst", 0);
  }
  d.selected = node.boolean("selected", true);
  // A key without a code gets the one after the key before it: a key with code 3 followed by one
  // without gives 3 and 4. The first defaults to 1.
  int code = 0;
  for (const Node& k : node.items("keys")) {
    k.expectObject();
    ScenarioKey key;
    key.code = k.integer("code", code + 1);
    if (key.code < 1 || key.code > 16) k.fail("a key code is 1 to 16");
    code = key.code;
    key.label = k.text("label");
    key.action = k.text("action");
    // The empty action is allowed, for a key that the punch generator does not use. So a refused
    // action is one that was written, and at("action") below finds it.
    if (key.action != "" && key.action != "io" && key.action != "in" && key.action != "out" &&
        key.action != "break")
      k.at("action").fail("expected \"\", \"io\", \"in\", \"out\" or \"break\"");
    key.shop = k.text("shop");
    d.keys.push_back(key);
  }
  // The device's own key list: one entry per code up to the highest, unlabelled ones disabled.
  for (const ScenarioKey& key : d.keys) {
    // Codes start at 1 and the list at 0. Keys 1 and 4 give four entries, with 2 and 3 empty and
    // disabled. A listed key is enabled even when its label is empty, and of two keys with one
    // code the later sets the entry.
    if (device.tna_keys.size() < static_cast<size_t>(key.code)) device.tna_keys.resize(key.code, {"", false});
    device.tna_keys[key.code - 1] = {key.label, true};
  }
  d.user_groups = node.texts("user_groups");
  d.accounts = node.texts("accounts");
  return d;
}

ScenarioUser readUser(const Node& node, const std::vector<Bs2CustomField>& fields) {
  node.expectObject();
  ScenarioUser u;
  Bs2User& user = u.user;
  user.user_id = node.text("user_id");
  if (user.user_id.empty()) node.fail("a user needs a \"user_id\"");
  user.name = node.text("name");
  user.email = node.text("email");
  user.phone = node.text("phone");
  user.user_title = node.text("title");
  user.department = node.text("department");
  user.group_id = node.text("group", "1");
  // The user record holds this flag as text, not as a Boolean.
  user.disabled = node.boolean("disabled", false) ? "true" : "false";
  user.start_datetime = node.text("start", user.start_datetime);
  user.expiry_datetime = node.text("expiry", user.expiry_datetime);
  user.fingerprint_count = node.integer("fingerprints", 0);
  user.face_count = node.integer("faces", 0);
  user.pin = node.text("pin");
  user.has_password = node.boolean("has_password", false);
  u.card_numbers = node.texts("cards");
  // A field may be given by its name or its id. A known name is turned into its id; any other key
  // is taken as the id itself. This needs the field definitions, so they must be read before the
  // users.
  if (node.has("custom_fields")) {
    const Node cf = node.at("custom_fields");
    cf.expectObject();
    for (const auto& [key, value] : cf.value().items()) {
      std::string id = key;
      for (const auto& field : fields)
        if (field.name == key) id = field.id;
      if (!value.is_string()) cf.fail("the value of \"" + key + "\" is not a text");
      user.custom_fields[id] = value.get<std::string>();
    }
  }
  return u;
}

Bs2Card readCard(const Node& node) {
  node.expectObject();
  Bs2Card card;
  card.card_id = node.text("card_id");
  if (card.card_id.empty()) node.fail("a card needs a \"card_id\"");
  card.display_card_id = node.text("display", card.card_id);
  card.type_name = node.text("type", "CSN");
  card.type_id = node.integer("type_id", 0);
  // The kind follows from the type unless it is given: "CSN", also the default type, gives 1 and
  // every other name gives 2.
  card.type_kind = node.integer("type_kind", card.type_name == "CSN" ? 1 : 2);
  card.is_blocked = node.boolean("blocked", false);
  return card;
}

Bs2Event readEvent(const Node& node) {
  node.expectObject();
  Bs2Event event;
  event.datetime = node.text("datetime");
  if (!isoToMs(event.datetime)) node.at("datetime").fail("not an ISO 8601 date-time");
  event.device_id = node.text("device");
  event.user_id = node.text("user");
  event.event_type = node.text("type", "4867");
  // Set only when the member is there, so an event without a key stays distinct from one with key
  // 0.
  if (node.has("key")) event.tna_key = node.integer("key", 0);
  return event;
}

void readBiostar(const Node& node, Scenario& s) {
  node.expectObject();
  s.bs2_login = node.text("login", s.bs2_login);
  s.bs2_password = node.text("password", s.bs2_password);
  s.bs2_version = node.text("version", s.bs2_version);
  for (const Node& g : node.items("user_groups")) {
    g.expectObject();
    // A group without a parent hangs under "1", the group that a user without "group" gets too.
    Bs2Group group{g.text("id"), g.text("name"), g.text("parent", "1")};
    if (group.id.empty()) g.fail("a user group needs an \"id\"");
    s.groups.push_back(group);
  }
  for (const Node& f : node.items("custom_fields")) {
    f.expectObject();
    s.custom_fields.push_back({f.text("id"), f.text("name")});
  }
  for (const Node& c : node.items("cards")) s.cards.push_back(readCard(c));
  for (const Node& d : node.items("devices")) s.devices.push_back(readDevice(d));
  // Users come after the custom fields, whose names readUser looks up in s.custom_fields.
  for (const Node& u : node.items("users")) s.users.push_back(readUser(u, s.custom_fields));
  for (const Node& e : node.items("events")) s.events.push_back(readEvent(e));
}

void readService(const Node& node, Scenario& s) {
  node.expectObject();
  s.client_id = node.text("client_id", s.client_id);
  // A list that is present replaces the default one, even when empty; the punch generator then
  // uses its built-in type.
  if (node.has("punch_event_types")) s.punch_event_types = node.texts("punch_event_types");
  // Kept as JSON text of whatever shape it has, without looking inside.
  if (node.has("help")) s.help = node.value()["help"].dump();
  s.version = node.text("version", s.version);
  if (node.has("jobs")) {
    const Node jobs = node.at("jobs");
    jobs.expectObject();
    for (const auto& [name, value] : jobs.value().items()) {
      const Node job(value, jobs.path() + "." + name);
      // Refused before s.jobs[name] below, which would otherwise create an entry for a misspelt
      // name.
      if (name != settings::job_refresh_punch && name != settings::job_refresh_users)
        job.fail("unknown job (expected " + settings::job_refresh_punch + " or " +
                 settings::job_refresh_users + ")");
      job.expectObject();
      // Finds the entry that parseScenario has filled, and each member falls back to it: a job
      // with only "every" keeps its start and caption.
      ScenarioJob& j = s.jobs[name];
      j.start_minute = job.integer("start", j.start_minute);
      j.every_minutes = job.integer("every", j.every_minutes);
      // 1439 is the last minute of a day, 24 * 60 - 1. The defaults lie inside both ranges, so a
      // value refused here was written in the file and at("every") finds it.
      if (j.every_minutes < 1 || j.every_minutes > 1439)
        job.at("every").fail("minutes between runs: 1 to 1439");
      if (j.start_minute < 0 || j.start_minute > 1439)
        job.at("start").fail("minutes after midnight: 0 to 1439");
      j.caption = job.text("caption", j.caption);
    }
  }
  if (node.has("options")) {
    const Node options = node.at("options");
    options.expectObject();
    for (const auto& [name, value] : options.value().items()) {
      // Only the kind of value is checked here; installConfig is the one that refuses unknown
      // names. Null, fractions, lists and objects are errors.
      if (!value.is_boolean() && !value.is_number_integer() && !value.is_string())
        Node(value, options.path() + "." + name).fail("expected true, false, a whole number or a text");
      s.options.emplace_back(name, value);
    }
  }
}

}  // namespace

std::string employeeText(const ojson& employee, const std::string& path) {
  const ojson* at = &employee;
  size_t start = 0;
  while (true) {
    const size_t dot = path.find('.', start);
    const std::string name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // A missing member gives "", and so does a path that goes on through a list or a plain value.
    if (!at->is_object() || !at->contains(name)) return "";
    at = &(*at)[name];
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // Texts come without quotes, all else as JSON: 1042 gives "1042", null gives "null", and an
  // object gives its whole text.
  if (at->is_string()) return at->get<std::string>();
  return at->dump();
}

size_t Scenario::employeeCount() const {
  size_t n = 0;
  for (const auto& account : accounts) n += account.employees.size();
  return n;
}

Scenario parseScenario(const json& document) {
  const Node root(document, "");
  root.expectObject();
  Scenario s;
  // Set before the service section is read, so both jobs exist even when the scenario names none:
  // start 0 and every 5 minutes, start 2 and every 30. The users job thus begins two minutes after
  // the punch job.
  s.jobs[settings::job_refresh_punch] = {0, 5, "Refresh punch"};
  s.jobs[settings::job_refresh_users] = {2, 30, "Refresh users"};
  s.name = root.text("name", s.name);
  // A section that is absent leaves the defaults of Scenario in place.
  if (root.has("biostar")) readBiostar(root.at("biostar"), s);
  if (root.has("skello")) {
    const Node skello = root.at("skello");
    skello.expectObject();
    s.page_size = skello.integer("page_size", s.page_size);
    if (s.page_size < 1) skello.at("page_size").fail("at least 1");
    const auto accounts = skello.items("accounts");
    for (size_t i = 0; i < accounts.size(); ++i) s.accounts.push_back(readAccount(accounts[i], i));
  }
  if (root.has("vendor")) {
    const Node vendor = root.at("vendor");
    vendor.expectObject();
    // The whole section is kept as JSON next to the login values taken from it, so members not
    // read here are still available.
    s.vendor = vendor.value();
    s.vendor_user = vendor.text("user", s.vendor_user);
    s.vendor_password = vendor.text("password", s.vendor_password);
  }
  if (root.has("service")) readService(root.at("service"), s);
  return s;
}

Scenario loadScenarioFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScenarioError(path + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  // With exceptions off, broken text gives a discarded value, which becomes a ScenarioError that
  // names the file.
  const json document = json::parse(text.str(), nullptr, false);
  if (document.is_discarded()) throw ScenarioError(path + ": not valid JSON");
  try {
    return parseScenario(document);
  } catch (const ScenarioError& e) {
    // Puts the file before the member's path, as in "site.json: biostar.devices[0].id: expected a
    // text".
    throw ScenarioError(path + ": " + e.what());
  }
}

Scenario defaultScenario() {
  // Goes through the same reader as a file, so the built-in scenario follows the same rules.
  return parseScenario(json::parse(defaultScenarioText()));
}

}  // namespace sim
