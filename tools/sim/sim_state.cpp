// The state of a simulated site: what the service did to BioStar 2 and Skello, the e-mails it had relayed and
// the keep-alives it sent, as JSON and as a readable summary.
#include <algorithm>
#include <map>
#include <sstream>

#include "tools/sim/sim_site.h"

namespace sim {

namespace {

using ojson = nlohmann::ordered_json;

constexpr size_t kShiftsShown = 8;  // per employee in the summary

// Requests for kStatePath are left out, so reading that path does not change the figure reported
// here.
size_t countRequests(const FakeServer& fake) {
  size_t n = 0;
  for (const auto& r : fake.requests()) n += r.path == kStatePath ? 0 : 1;
  return n;
}

// A user's card list holds record ids, not card numbers. This lookup is built once per state and
// handed to every function that has to show a card.
std::map<std::string, std::string> cardNumbers(const BioStarFake& b) {
  std::map<std::string, std::string> numbers;  // record id -> card number
  for (const auto& card : b.cards()) numbers[card.id] = card.card_id;
  return numbers;
}

// Keeps the order of the user's list. An id with no card record still gets an entry, so id 17
// becomes "record 17" and the number of cards shown stays right.
std::vector<std::string> numbersOf(const Bs2User& user, const std::map<std::string, std::string>& numbers) {
  std::vector<std::string> out;
  for (const auto& id : user.cards) {
    auto it = numbers.find(id);
    out.push_back(it == numbers.end() ? "record " + id : it->second);
  }
  return out;
}

std::string joined(const std::vector<std::string>& items, const std::string& separator = ", ") {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

// Falls back to "field 7" for an id 7 that the scenario does not define, so a value written to an
// unknown field still shows up.
std::string fieldName(const Scenario& s, const std::string& id) {
  for (const auto& f : s.custom_fields)
    if (f.id == id) return f.name;
  return "field " + id;
}

// What differs between a user at the start and now, one "what: old -> new" text per field.
std::vector<std::string> changes(const Scenario& s, const Bs2User& before, const Bs2User& after,
                                 const std::map<std::string, std::string>& numbers) {
  std::vector<std::string> out;
  // Adds an entry only when the two texts differ, so an empty result means nothing compared here
  // has changed.
  auto compare = [&out](const char* what, const std::string& a, const std::string& b) {
    if (a != b) out.push_back(std::string(what) + " \"" + a + "\" -> \"" + b + "\"");
  };
  compare("name", before.name, after.name);
  compare("email", before.email, after.email);
  compare("phone", before.phone, after.phone);
  compare("title", before.user_title, after.user_title);
  compare("disabled", before.disabled, after.disabled);
  compare("group", before.group_id, after.group_id);
  compare("start", before.start_datetime, after.start_datetime);
  compare("expiry", before.expiry_datetime, after.expiry_datetime);
  // Both sides are resolved through the same current card map, so a record that is gone by now
  // reads "record <id>" even in the old list. The joined texts are compared, which makes a new
  // order of the same cards count as a change.
  compare("cards", joined(numbersOf(before, numbers)), joined(numbersOf(after, numbers)));
  // Builds the union of field ids: emplace adds those found only in the new user and leaves
  // existing entries alone. With 1="A" before and 2="B" after, both ids are visited and give "A"
  // -> "" and "" -> "B". A missing field equals an empty one, so that difference is not reported.
  std::map<std::string, std::string> fields = before.custom_fields;
  for (const auto& [id, value] : after.custom_fields) fields.emplace(id, "");
  for (const auto& [id, value] : fields) {
    auto a = before.custom_fields.find(id), b = after.custom_fields.find(id);
    compare(fieldName(s, id).c_str(), a == before.custom_fields.end() ? "" : a->second,
            b == after.custom_fields.end() ? "" : b->second);
  }
  return out;
}

// Custom fields are keyed by display name rather than id. The other values keep the form they have
// in the user record; "disabled" is therefore text, and renderBiostar compares it with "true".
ojson userJson(const Scenario& s, const Bs2User& u, const std::map<std::string, std::string>& numbers) {
  ojson fields = ojson::object();
  for (const auto& [id, value] : u.custom_fields) fields[fieldName(s, id)] = value;
  return {{"user_id", u.user_id},
          {"name", u.name},
          {"group", u.group_id},
          {"email", u.email},
          {"phone", u.phone},
          {"title", u.user_title},
          {"disabled", u.disabled},
          {"start", u.start_datetime},
          {"expiry", u.expiry_datetime},
          {"cards", numbersOf(u, numbers)},
          {"custom_fields", fields}};
}

// Matches the users of the start with those of now by user_id: an id found only now is created,
// one found only at the start is deleted, and the rest are compared field by field. A user deleted
// and added again under the same id therefore counts as changed or unchanged, not as created.
ojson biostarState(const Scenario& s, const BioStarFake& b, const std::vector<Bs2User>& initial) {
  const auto numbers = cardNumbers(b);
  std::map<std::string, const Bs2User*> before;
  // Stores pointers into the caller's vector, which must stay unmodified while this map is in use.
  for (const auto& u : initial) before[u.user_id] = &u;
  ojson users = ojson::array(), deleted = ojson::array();
  size_t created = 0, changed = 0;
  const auto now = b.users();
  std::map<std::string, bool> present;
  for (const auto& u : now) {
    present[u.user_id] = true;
    ojson j = userJson(s, u, numbers);
    auto it = before.find(u.user_id);
    if (it == before.end()) {
      j["status"] = "created";
      ++created;
    } else {
      const auto diff = changes(s, *it->second, u, numbers);
      j["status"] = diff.empty() ? "unchanged" : "changed";
      // An unchanged user gets an empty "changes" array, while a created one has no such key at
      // all. Code that reads the key has to test for it first, as renderBiostar does.
      j["changes"] = diff;
      changed += diff.empty() ? 0 : 1;
    }
    users.push_back(std::move(j));
  }
  for (const auto& u : initial)
    if (!present.count(u.user_id)) deleted.push_back({{"user_id", u.user_id}, {"name", u.name}});
  return {{"url", b.apiUrl()},         {"logins", b.loginCount()},     {"requests", countRequests(b)},
          {"events", b.eventCount()},  {"created", created},           {"changed", changed},
          {"users", std::move(users)}, {"deleted", std::move(deleted)}};
}

// An open shift keeps "" in "out" here, and shiftLine relies on that to print "(open)".
ojson shiftJson(const SkelloShift& s) {
  return {{"id", s.id}, {"shop", s.shop_id}, {"in", s.in}, {"out", s.out}, {"breaks", s.breaks}};
}

// Groups the shifts by user id, then lists every scenario employee, including those with no shift.
// Groups that no employee claimed follow at the end with an empty name and account.
ojson skelloState(const Scenario& scenario, const SkelloFake& skello) {
  std::map<std::string, std::vector<SkelloShift>> by_user;
  size_t open = 0;
  // The shifts arrive in id order, so each group below is in id order too. renderSkello depends on
  // this when it drops the front of a long list.
  const auto shifts = skello.shifts();
  for (const auto& shift : shifts) {
    by_user[shift.user_id].push_back(shift);
    open += shift.open() ? 1 : 0;
  }
  ojson employees = ojson::array();
  for (const auto& account : scenario.accounts) {
    for (const auto& employee : account.employees) {
      const std::string id = employeeIdentifier(account, employee);
      ojson list = ojson::array();
      if (auto it = by_user.find(id); it != by_user.end()) {
        for (const auto& shift : it->second) list.push_back(shiftJson(shift));
        // Removing the claimed group leaves in by_user just the shifts that match no employee,
        // which the last loop reports.
        by_user.erase(it);
      }
      employees.push_back({{"id", id}, {"name", employee.name}, {"account", account.name}, {"shifts", list}});
    }
  }
  for (const auto& [id, list] : by_user) {  // shifts of ids no scenario employee has
    ojson shifts_json = ojson::array();
    for (const auto& shift : list) shifts_json.push_back(shiftJson(shift));
    employees.push_back({{"id", id}, {"name", ""}, {"account", ""}, {"shifts", shifts_json}});
  }
  return {{"url", skello.baseUrl()},
          {"requests", countRequests(skello)},
          {"tokens_issued", skello.tokensIssued()},
          {"shifts", shifts.size()},
          {"open", open},
          {"employees", std::move(employees)}};
}

// The text of an HTML e-mail body: tags dropped, <br> and </p> as line breaks.
std::string plainText(const std::string& html) {
  // "<p>Hi<br>there</p>" gives "Hi", a line break and "there": the break from the closing tag is
  // trimmed at the end. Tags are compared literally, and character entities are copied as they
  // stand.
  std::string out;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] != '<') {
      out += html[i];
      continue;
    }
    const size_t end = html.find('>', i);
    // A "<" that is never closed ends the text; what follows it is dropped.
    if (end == std::string::npos) break;
    const std::string tag = html.substr(i + 1, end - i - 1);
    if (tag == "br" || tag == "br/" || tag == "/p") out += '\n';
    // Moves to the ">", and the loop's own increment then steps past it.
    i = end;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

ojson vendorState(const VendorFake& v) {
  ojson emails = ojson::array();
  for (const auto& e : v.emails())
    emails.push_back({{"to", e.to}, {"subject", e.subject}, {"text", plainText(e.body)}});
  // Taken once, so that the count and the last body below come from the same list.
  const auto keep_alives = v.keepAlives();
  size_t polls = 0;
  for (const auto& r : v.requests()) polls += r.path == "/gestionar_peticions" ? 1 : 0;
  return {{"url", v.url()},
          {"requests", countRequests(v)},
          {"keep_alives", keep_alives.size()},
          {"last_keep_alive", keep_alives.empty() ? ojson(nullptr) : keep_alives.back().body},
          {"request_polls", polls},
          {"emails", std::move(emails)}};
}

// "2025-07-07T07:58:12.000+02:00" -> "07:58:12" (the date and offset are shown once per shift).
std::string clockTime(const std::string& iso) {
  // The length test ensures there are eight characters to cut out after the "T". Text of another
  // shape, such as "07:58", is returned unchanged.
  return iso.size() >= 19 && iso[10] == 'T' ? iso.substr(11, 8) : iso;
}

std::string offsetOf(const std::string& iso) {
  // The search starts behind the seconds, at index 19, because the hyphens of the date would match
  // otherwise. "2025-07-07T07:58:12.000+02:00" gives "+02:00"; a time without an offset gives "".
  const size_t at = iso.find_first_of("+-Z", 19);
  return at == std::string::npos || iso.size() < 19 ? "" : iso.substr(at);
}

// Formats one object made by shiftJson. The start supplies the date and the offset for the whole
// line.
std::string shiftLine(const ojson& s) {
  const std::string in = s["in"].get<std::string>(), out = s["out"].get<std::string>();
  std::ostringstream line;
  line << in.substr(0, 10) << "  in " << clockTime(in);
  for (const auto& b : s["breaks"]) {
    // The fake checks that "breaks" is an array but not what is in it. Entries that are not arrays
    // are skipped, values that are not strings are printed as JSON, and an entry with one value is
    // a break still open.
    if (!b.is_array() || b.empty()) continue;
    line << "  break " << clockTime(b[0].is_string() ? b[0].get<std::string>() : b[0].dump());
    line << "-"
         << (b.size() > 1 ? clockTime(b[1].is_string() ? b[1].get<std::string>() : b[1].dump()) : "(open)");
  }
  // The end date is printed only when it differs from the start date: a shift from 2025-07-07
  // 22:00:00 to 06:00:00 the next day ends with "out 2025-07-08 06:00:00".
  line << "  out "
       << (out.empty()
               ? "(open)"
               : (out.substr(0, 10) == in.substr(0, 10) ? "" : out.substr(0, 10) + " ") + clockTime(out));
  line << "  (UTC" << offsetOf(in) << ", shop "
       << (s["shop"].get<std::string>().empty() ? "-" : s["shop"].get<std::string>()) << ", #"
       << s["id"].dump() << ")";
  return line.str();
}

// Reads the object built by biostarState. Indexing a const JSON object requires the key to exist,
// so a key renamed or removed there must be changed here as well. Numbers are streamed directly,
// while strings go through get, since streaming them would add quotes.
void renderBiostar(std::ostream& out, const ojson& b) {
  out << "BioStar 2 " << b["url"].get<std::string>() << ": " << b["users"].size() << " users ("
      << b["created"] << " created, " << b["changed"] << " changed, " << b["deleted"].size()
      << " deleted since the start), " << b["events"] << " events, " << b["logins"] << " logins, "
      << b["requests"] << " requests\n";
  for (const auto& u : b["users"]) {
    const std::string status = u["status"].get<std::string>();
    out << "  "
        << (status == "unchanged" ? "         "
            : status == "created" ? "created  "
                                  : "changed  ")
        << u["user_id"].get<std::string>() << " " << u["name"].get<std::string>() << " (group "
        << u["group"].get<std::string>();
    if (!u["cards"].empty()) out << ", card " << joined(u["cards"].get<std::vector<std::string>>());
    if (!u["email"].get<std::string>().empty()) out << ", " << u["email"].get<std::string>();
    if (u["disabled"] == "true") out << ", disabled";
    out << ")\n";
    if (u.contains("changes"))
      for (const auto& c : u["changes"]) out << "             " << c.get<std::string>() << "\n";
  }
  for (const auto& u : b["deleted"])
    out << "  deleted  " << u["user_id"].get<std::string>() << " " << u["name"].get<std::string>() << "\n";
}

void renderSkello(std::ostream& out, const ojson& s) {
  out << "Skello " << s["url"].get<std::string>() << ": " << s["shifts"] << " shifts (" << s["open"]
      << " open), " << s["tokens_issued"] << " tokens issued, " << s["requests"] << " requests\n";
  for (const auto& e : s["employees"]) {
    const auto& shifts = e["shifts"];
    out << "  " << e["id"].get<std::string>() << " " << e["name"].get<std::string>();
    if (!e["account"].get<std::string>().empty()) out << " [" << e["account"].get<std::string>() << "]";
    out << ": " << shifts.size() << (shifts.size() == 1 ? " shift\n" : " shifts\n");
    // Keeps the tail of the list, which holds the highest ids. With 11 shifts, from is 3: the line
    // "... 3 earlier" is followed by shifts 3 to 10.
    const size_t from = shifts.size() > kShiftsShown ? shifts.size() - kShiftsShown : 0;
    if (from > 0) out << "      ... " << from << " earlier\n";
    for (size_t i = from; i < shifts.size(); ++i) out << "      " << shiftLine(shifts[i]) << "\n";
  }
}

void renderVendor(std::ostream& out, const ojson& v) {
  out << "E-mails sent: " << v["emails"].size() << "\n";
  for (const auto& e : v["emails"]) {
    out << "  to " << e["to"].get<std::string>() << ": " << e["subject"].get<std::string>() << "\n";
    // Splits the body so that each of its lines gets the indent, not just the first.
    std::istringstream lines(e["text"].get<std::string>());
    for (std::string line; std::getline(lines, line);) out << "      " << line << "\n";
  }
  out << "Keep-alives received: " << v["keep_alives"] << " (remote-request polls: " << v["request_polls"]
      << ", vendor requests: " << v["requests"] << ")\n";
}

}  // namespace

// initial_users_ is the baseline for created, changed and deleted, so those figures are relative
// to whatever it holds.
ojson SimSite::state() const {
  return {{"scenario", scenario_.name},
          {"biostar", biostarState(scenario_, *biostar_, initial_users_)},
          {"skello", skelloState(scenario_, *skello_)},
          {"vendor", vendorState(*vendor_)}};
}

std::string SimSite::summary() const {
  // Renders from a single state() result, so all figures in the text belong to the same reading as
  // each other.
  const ojson s = state();
  std::ostringstream out;
  out << "==== bs2-sim state (scenario \"" << s["scenario"].get<std::string>() << "\") ====\n";
  renderBiostar(out, s["biostar"]);
  renderSkello(out, s["skello"]);
  renderVendor(out, s["vendor"]);
  return out.str();
}

}  // namespace sim
