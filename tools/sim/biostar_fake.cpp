/*
 * Serves the login, user, group and card requests of an in-memory site; registerRoutes connects
 * these handlers, and those for events, doors and devices, to their paths. Login and the "/tna/"
 * echo are registered directly, while the other routes pass through guarded, which holds
 * data_mutex_, checks the session and turns exceptions into error answers. A client must therefore
 * log in first and send the returned "bs-session-id" header with its later "/api/" requests.
 * Handlers parse the body, read or change site_, and answer through reply; they signal a refusal
 * by throwing Refusal. Changes to a user are prepared on a separate object and stored only after
 * the checks have passed.
 */
#include "tools/sim/biostar_fake.h"

#include <random>

#include "tools/sim/biostar_fake_answers.h"

namespace sim {

using namespace bs2fake;

namespace {

// Builds 32 hex digits, one per draw; 16 divides the generator's range evenly, so each digit is
// equally likely. The generator is seeded once and shared between calls without a lock of its own,
// so callers must hold data_mutex_, as onLogin does.
std::string newSessionId() {
  static std::mt19937_64 generator{std::random_device{}()};
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) id += hex[generator() % 16];
  return id;
}

// The fallback applies only when the parameter is absent. One that is present but empty stays
// empty, so "?limit=" reaches number as "" and is refused, while leaving limit out gives "0".
std::string param(const httplib::Request& req, const char* name, const std::string& fallback = "") {
  return req.has_param(name) ? req.get_param_value(name) : fallback;
}

// Accepts text only if std::stol consumed all of it: for "12x" it stops after 2 of 3 characters,
// so the text is refused. Empty text and values too large for a long make std::stol throw and end
// in the same refusal.
long number(const std::string& text, const char* what) {
  try {
    size_t used = 0;
    long value = std::stol(text, &used);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  // Thrown outside the try block because Refusal is itself a std::exception and the catch above
  // would swallow it.
  throw Refusal(400, "10", std::string("\"") + what + "\" is not a number: " + text);
}

}  // namespace

BioStarFake::BioStarFake() = default;
BioStarFake::BioStarFake(const std::string& cert_file, const std::string& key_file)
    : FakeServer(cert_file, key_file) {}
BioStarFake::~BioStarFake() {
  // Stopping here matters because the route lambdas capture this and use site_ and sessions_,
  // which are destroyed before the base class destructor runs.
  stop();
}

void BioStarFake::registerRoutes(httplib::Server& s) {
  // Turns off the delayed sending of small packets, so short answers are not held back.
  s.set_tcp_nodelay(true);
  // Wraps a member function so that the request goes through guarded. The inner lambda copies this
  // and the handler pointer, since it outlives this call.
  auto route = [this](void (BioStarFake::*handler)(const Req&, Res&)) {
    return [this, handler](const Req& req, Res& res) { guarded(req, res, handler); };
  };
  // Registered without guarded, because a client has no session yet when it logs in; onLogin takes
  // the lock itself.
  s.Post("/api/login", [this](const Req& req, Res& res) { onLogin(req, res); });
  s.Post("/api/logout", route(&BioStarFake::onLogout));
  s.Post("/api/v2/users/search", route(&BioStarFake::onUsersSearch));
  s.Get("/api/users", route(&BioStarFake::onUsersList));
  s.Post("/api/users", route(&BioStarFake::onUserAdd));
  s.Delete("/api/users", route(&BioStarFake::onUserDelete));
  // The group matches one path segment without a slash and reaches the handler as req.matches[1]:
  // "/api/users/42" gives "42".
  s.Get(R"(/api/users/([^/]+))", route(&BioStarFake::onUserGet));
  s.Put(R"(/api/users/([^/]+))", route(&BioStarFake::onUserPut));
  s.Get("/api/setting/custom_fields", route(&BioStarFake::onCustomFields));
  s.Post("/api/v2/user_groups/search", route(&BioStarFake::onGroupsSearch));
  s.Get("/api/user_groups", route(&BioStarFake::onGroupsList));
  s.Post("/api/user_groups", route(&BioStarFake::onGroupAdd));
  s.Get("/api/cards", route(&BioStarFake::onCardsList));
  s.Post("/api/cards", route(&BioStarFake::onCardsAdd));
  s.Get("/api/cards/wiegand_formats", route(&BioStarFake::onWiegandFormats));
  s.Post("/api/events/search", route(&BioStarFake::onEventsSearch));
  s.Post("/api/events/export", route(&BioStarFake::onEventsExport));
  s.Get("/api/event_types", route(&BioStarFake::onEventTypes));
  s.Post("/api/v2/doors/search", route(&BioStarFake::onDoorsSearch));
  s.Post("/api/doors/open", route(&BioStarFake::onDoorOpen));
  s.Get("/api/devices", route(&BioStarFake::onDevicesList));
  s.Get(R"(/api/devices/([^/]+)/config)", route(&BioStarFake::onDeviceConfig));
  s.Put(R"(/api/devices/([^/]+))", route(&BioStarFake::onDevicePut));
  auto tna = [this](const Req& req, Res& res) { onTna(req, res); };
  s.Get(R"(/tna/.*)", tna);
  s.Post(R"(/tna/.*)", tna);
  s.Put(R"(/tna/.*)", tna);
  s.Patch(R"(/tna/.*)", tna);
  s.Delete(R"(/tna/.*)", tna);
}

// The lock covers both the session check and the whole handler, so handlers take no lock of their
// own and may keep pointers into site_ until they return.
void BioStarFake::guarded(const Req& req, Res& res, void (BioStarFake::*handler)(const Req&, Res&)) {
  std::lock_guard lock(data_mutex_);
  if (sessions_.count(req.get_header_value("bs-session-id")) == 0) {
    reply(res, Json::object(), 401, "1", "Login required.");
    return;
  }
  // Refusal must be caught before std::exception, its base, or its own status and code would be
  // lost. Other exceptions, such as a JSON type error from an unexpected member, become status 400
  // with code "10".
  try {
    (this->*handler)(req, res);
  } catch (const Refusal& e) {
    reply(res, Json::object(), e.status, e.code, e.what());
  } catch (const std::exception& e) {
    reply(res, Json::object(), 400, "10", std::string("Invalid request: ") + e.what());
  }
}

// ---- Session

void BioStarFake::onLogin(const Req& req, Res& res) {
  std::lock_guard lock(data_mutex_);
  // Parsing with exceptions off yields a discarded value for bad JSON. That is not an object, so
  // it takes the same 400 answer as a body without "User"; no exception may be relied on here, as
  // guarded is not around this handler.
  Json body = Json::parse(req.body, nullptr, false);
  const Json* user = body.is_object() && body.contains("User") ? &body["User"] : nullptr;
  if (user == nullptr || !user->is_object()) {
    reply(res, Json::object(), 400, "10", "The request body is not a login.");
    return;
  }
  if (textOf(user->value("login_id", Json(""))) != login_id_ ||
      textOf(user->value("password", Json(""))) != password_) {
    reply(res, Json::object(), 401, "2", "Login failed: invalid login id or password.");
    return;
  }
  // Each login adds a session and leaves earlier ones valid, so several clients can be logged in
  // at once. logins_ counts successful logins only.
  const std::string session = newSessionId();
  sessions_.insert(session);
  ++logins_;
  res.set_header("bs-session-id", session);
  Json answer;
  answer["User"] = {{"user_id", "1"}, {"name", "Administrator"}, {"login_id", login_id_}};
  answer["version"] = {{"dbBiostarVersion", version_}, {"biostarVersion", version_}};
  reply(res, answer);
}

void BioStarFake::onLogout(const Req& req, Res& res) {
  // Ends just the session that sent the request; guarded has already checked that it exists.
  sessions_.erase(req.get_header_value("bs-session-id"));
  reply(res, Json::object());
}

// ---- Users

void BioStarFake::onUsersSearch(const Req& req, Res& res) {
  Json body = bodyJson(req);
  const std::string text = textOf(body.value("search_text", Json("")));
  const std::string group = textOf(body.value("user_group_id", Json("1")));
  // A limit of 0 or below means no limit, which is also the default.
  const long limit = number(textOf(body.value("limit", Json("0"))), "limit");
  std::vector<const Bs2User*> found;
  for (const auto& [id, user] : site_.users) {
    // The text matches as a case-sensitive substring of the id, name or email; an empty text
    // matches every user. The group condition must hold as well.
    bool text_ok = text.empty() || user.user_id.find(text) != std::string::npos ||
                   user.name.find(text) != std::string::npos || user.email.find(text) != std::string::npos;
    if (text_ok && site_.inGroup(user.group_id, group)) found.push_back(&user);
  }
  found = site_.sortedUsers(found, textOf(body.value("order_by", Json(""))));
  Json rows = Json::array();
  for (const auto* user : found) {
    if (limit > 0 && static_cast<long>(rows.size()) >= limit) break;
    rows.push_back(site_.userJson(*user, false));
  }
  // The total counts the matches before the limit is applied: with 5 matches and a limit of 2, the
  // answer has 2 rows and the total "5".
  reply(res, {{"UserCollection", collection(rows, found.size())}});
}

void BioStarFake::onUsersList(const Req& req, Res& res) {
  const std::string group = param(req, "group_id", "1");
  const long limit = number(param(req, "limit", "0"), "limit");
  const long offset = number(param(req, "offset", "0"), "offset");
  std::vector<const Bs2User*> found;
  for (const auto& [id, user] : site_.users) {
    if (site_.inGroup(user.group_id, group)) found.push_back(&user);
  }
  found = site_.sortedUsers(found, param(req, "order_by"));
  Json rows = Json::array();
  // The offset applies after sorting, and a negative one counts as 0. With 5 users found, offset 3
  // and limit 10, the rows are those at indexes 3 and 4; an offset past the end gives no rows but
  // the same total.
  for (size_t i = static_cast<size_t>(std::max(0L, offset)); i < found.size(); ++i) {
    if (limit > 0 && static_cast<long>(rows.size()) >= limit) break;
    rows.push_back(site_.userJson(*found[i], false));
  }
  reply(res, {{"UserCollection", collection(rows, found.size())}});
}

void BioStarFake::onUserGet(const Req& req, Res& res) {
  auto it = site_.users.find(req.matches[1]);
  if (it == site_.users.end()) throw Refusal(400, "20", "User not found: " + std::string(req.matches[1]));
  reply(res, {{"User", site_.userJson(it->second, true)}});
}

// The user is built apart from the site. applyUserMembers can still refuse, whereas assignCards
// changes card holders in site_, so it has to come after it, and the user is stored last.
void BioStarFake::onUserAdd(const Req& req, Res& res) {
  Json body = bodyJson(req);
  const Json& members = objectMember(body, "User");
  Bs2User user;
  user.user_id = textOf(members.value("user_id", Json("")));
  if (user.user_id.empty()) throw Refusal(400, "10", "\"user_id\" is missing.");
  if (site_.users.count(user.user_id)) throw Refusal(400, "21", "User id already exists: " + user.user_id);
  applyUserMembers(user, members);
  if (members.contains("cards")) assignCards(user, members["cards"]);
  site_.users[user.user_id] = user;
  reply(res, {{"UserCollection", collection(Json::array({{{"user_id", user.user_id}}}), 1)}});
}

void BioStarFake::onUserPut(const Req& req, Res& res) {
  Json body = bodyJson(req);
  const Json& members = objectMember(body, "User");
  auto it = site_.users.find(req.matches[1]);
  if (it == site_.users.end()) throw Refusal(400, "20", "User not found: " + std::string(req.matches[1]));
  // Works on a copy, so a refusal halfway leaves the stored user as it was. Members absent from
  // the body keep their values, and the id from the path stands, since applyUserMembers ignores
  // "user_id".
  Bs2User changed = it->second;
  applyUserMembers(changed, members);
  if (members.contains("cards")) assignCards(changed, members["cards"]);
  it->second = changed;
  reply(res, Json::object());
}

void BioStarFake::onUserDelete(const Req& req, Res& res) {
  std::string ids = param(req, "id");
  std::vector<std::string> list;
  std::string token;
  // The added comma flushes the last id: "7,8" becomes "7,8," and gives "7" and "8". Empty pieces,
  // as in "7,,8", are dropped. A space also separates because a "+" in a query string is decoded
  // to one.
  for (char c : ids + ",") {
    if (c == ',' || c == '+' || c == ' ') {
      if (!token.empty()) list.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  size_t deleted = 0;
  for (const auto& id : list) {
    // Unknown ids are skipped, and a repeated id is unknown the second time. The request is
    // refused only when no user at all was deleted, which includes a missing "id" parameter.
    if (site_.users.count(id) == 0) continue;
    // The cards are released before the user goes, so that none keeps a holder that no longer
    // exists.
    site_.releaseCardsOf(id);
    site_.users.erase(id);
    ++deleted;
  }
  if (deleted == 0) throw Refusal(400, "20", "User not found: " + ids);
  reply(res, Json::object());
}

// Copies the known members into user and ignores other names; "cards" is left to assignCards. It
// can throw after some members are set, so callers must pass an object that is not yet part of the
// site.
void BioStarFake::applyUserMembers(Bs2User& user, const Json& members) {
  for (const auto& [name, value] : members.items()) {
    const std::string text = textOf(value);
    if (name == "name")
      user.name = text;
    else if (name == "email")
      user.email = text;
    else if (name == "phone")
      user.phone = text;
    else if (name == "user_title")
      user.user_title = text;
    else if (name == "department")
      user.department = text;
    else if (name == "photo")
      user.photo = text;
    else if (name == "pin")
      user.pin = text;
    else if (name == "pin_exists" && text == "false")
      user.pin.clear();
    else if (name == "disabled") {
      if (text != "true" && text != "false")
        throw Refusal(400, "10", "\"disabled\" must be \"true\" or \"false\".");
      user.disabled = text;
    } else if (name == "start_datetime" || name == "expiry_datetime") {
      // The date is parsed and written again, so the stored text has one form whatever form was
      // sent.
      auto ms = isoToMs(text);
      if (!ms) throw Refusal(400, "10", "\"" + name + "\" is not a date: " + text);
      (name == "start_datetime" ? user.start_datetime : user.expiry_datetime) = msToIso(*ms);
    } else if (name == "user_group_id") {
      // Read through objectMember rather than from value, so that a group that is not an object is
      // refused by name.
      const std::string group = textOf(objectMember(members, "user_group_id").value("id", Json("")));
      if (site_.groups.count(group) == 0) throw Refusal(400, "50", "User group not found: " + group);
      user.group_id = group;
    } else if (name == "user_custom_fields") {
      if (!value.is_array()) throw Refusal(400, "10", "\"user_custom_fields\" is not an array.");
      // Fields are merged by id: listed ones are overwritten and the others keep their values.
      for (const auto& field : value) {
        const std::string id = textOf(objectMember(field, "custom_field").value("id", Json("")));
        if (site_.custom_fields.count(id) == 0) throw Refusal(400, "60", "Custom field not found: " + id);
        user.custom_fields[id] = textOf(field.value("item", Json("")));
      }
    } else if (name == "fingerprint_templates") {
      if (!value.is_array()) throw Refusal(400, "10", "\"fingerprint_templates\" is not an array.");
      // Only the number of templates is kept, so a list of 2 replaces any earlier count by 2 and
      // an empty list sets it to 0.
      user.fingerprint_count = static_cast<int>(value.size());
    } else if (name == "credentials") {
      if (!value.is_object()) throw Refusal(400, "10", "\"credentials\" is not an object.");
      if (value.contains("faces")) user.face_count = static_cast<int>(value["faces"].size());
      if (value.contains("visualFaces"))
        user.visual_face_count = static_cast<int>(value["visualFaces"].size());
    }
  }
}

// Replaces the user's cards by the listed ones; a card held by another user or blocked is refused, and
// nothing changes then.
void BioStarFake::assignCards(Bs2User& user, const Json& cards) {
  if (!cards.is_array()) throw Refusal(400, "10", "\"cards\" is not an array.");
  std::vector<std::string> ids;
  // This first pass only checks and collects, which is what keeps a refusal free of changes. An
  // entry may be an object with an "id" or the bare id, and cards the user already holds are
  // accepted.
  for (const auto& entry : cards) {
    const std::string id = entry.is_object() ? textOf(entry.value("id", Json(""))) : textOf(entry);
    auto card = site_.cards().find(id);
    if (card == site_.cards().end()) throw Refusal(400, "31", "Card not found: " + id);
    if (card->second.is_blocked) throw Refusal(400, "30", "Card is blocked: " + card->second.card_id);
    if (!card->second.user_id.empty() && card->second.user_id != user.user_id) {
      throw Refusal(400, "30", "Card is assigned to another user: " + card->second.card_id);
    }
    ids.push_back(id);
  }
  // Release has to come first, or it would undo the new assignments. A user holding cards 1 and 2
  // who is sent [2, 3] loses both, then gets 2 and 3; an empty list just releases everything. The
  // new list is also set on user, which the caller still has to store.
  site_.releaseCardsOf(user.user_id);
  for (const auto& id : ids) site_.setCardHolder(id, user.user_id);
  user.cards = ids;
}

void BioStarFake::onCustomFields(const Req&, Res& res) {
  Json rows = Json::array();
  int order = 1;
  for (const auto& [id, field] : site_.custom_fields) {
    rows.push_back(
        {{"id", field.id}, {"name", field.name}, {"type", "0"}, {"order", std::to_string(order++)}});
  }
  reply(res, {{"CustomFieldCollection", collection(rows, rows.size())}});
}

// ---- User groups

void BioStarFake::onGroupsSearch(const Req& req, Res& res) {
  // Called only for its refusal of a body that is not a JSON object; the search terms are not used
  // and all groups are returned.
  bodyJson(req);
  Json rows = Json::array();
  for (const auto& [id, group] : site_.groups) rows.push_back({{"id", group.id}, {"name", group.name}});
  reply(res, {{"UserGroupCollection", collection(rows, rows.size())}});
}

void BioStarFake::onGroupsList(const Req&, Res& res) {
  Json rows = Json::array();
  for (const auto& [id, group] : site_.groups) rows.push_back(site_.groupJson(group));
  reply(res, {{"UserGroupCollection", collection(rows, rows.size())}});
}

void BioStarFake::onGroupAdd(const Req& req, Res& res) {
  Json body = bodyJson(req);
  const Json& group = objectMember(body, "UserGroup");
  const std::string parent = textOf(objectMember(group, "parent_id").value("id", Json("")));
  const std::string name = textOf(group.value("name", Json("")));
  if (site_.groups.count(parent) == 0) throw Refusal(400, "50", "Parent user group not found: " + parent);
  if (name.empty()) throw Refusal(400, "10", "\"name\" is missing.");
  // A name must be unique only below the same parent, so "Sales" may exist once under each of two
  // groups.
  for (const auto& [id, existing] : site_.groups) {
    if (existing.parent_id == parent && existing.name == name)
      throw Refusal(400, "51", "User group exists: " + name);
  }
  Bs2Group added{site_.nextGroupId(), name, parent};
  site_.groups[added.id] = added;
  reply(res, {{"UserGroup", {{"id", added.id}, {"name", added.name}}}});
}

// ---- Cards

void BioStarFake::onCardsList(const Req& req, Res& res) {
  const long offset = number(param(req, "offset", "0"), "offset");
  const long limit = number(param(req, "limit", "0"), "limit");
  Json rows = Json::array();
  long index = 0;
  for (const auto& [id, card] : site_.cards()) {
    // Skips the first offset cards: with offset 2, indexes 0 and 1 are passed over. The total
    // below still counts all cards.
    if (index++ < offset) continue;
    if (limit > 0 && static_cast<long>(rows.size()) >= limit) break;
    rows.push_back(site_.cardJson(card));
  }
  reply(res, {{"CardCollection", collection(rows, site_.cards().size())}});
}

// A card number already known is refused when it is assigned or blocked; a free one is handed back.
void BioStarFake::onCardsAdd(const Req& req, Res& res) {
  Json body = bodyJson(req);
  const Json& cards = objectMember(body, "CardCollection");
  if (!cards.contains("rows") || !cards["rows"].is_array()) throw Refusal(400, "10", "\"rows\" is missing.");
  Json rows = Json::array();
  for (const auto& row : cards["rows"]) {
    Bs2Card card;
    card.card_id = textOf(row.value("card_id", Json("")));
    if (card.card_id.empty()) throw Refusal(400, "10", "\"card_id\" is missing.");
    if (const Bs2Card* known = site_.cardByNumber(card.card_id)) {
      if (known->is_blocked || !known->user_id.empty()) {
        throw Refusal(400, "30", "Card " + card.card_id + " is already assigned or blocked.");
      }
      // The existing record id goes into the answer and the continue skips addCard, so no second
      // record arises for the number.
      rows.push_back({{"id", known->id}, {"card_id", known->card_id}});
      continue;
    }
    // Without a display number, the card number itself is shown.
    card.display_card_id = textOf(row.value("display_card_id", Json(card.card_id)));
    if (row.contains("card_type") && row["card_type"].is_object()) {
      card.type_id =
          static_cast<int>(number(textOf(row["card_type"].value("id", Json("0"))), "card_type.id"));
      card.type_kind =
          static_cast<int>(number(textOf(row["card_type"].value("type", Json("1"))), "card_type.type"));
    }
    if (row.contains("wiegand_format_id") && row["wiegand_format_id"].is_object()) {
      card.wiegand_format_id = textOf(row["wiegand_format_id"].value("id", Json("")));
    }
    const std::string id = site_.addCard(card);
    rows.push_back({{"id", id}, {"card_id", card.card_id}});
  }
  reply(res, {{"CardCollection", collection(rows, rows.size())}});
}

void BioStarFake::onWiegandFormats(const Req&, Res& res) {
  // Parentheses matter here: with braces, the JSON library can wrap the value in another array.
  Json rows(site_.wiegand_formats);
  reply(res, {{"WiegandFormatCollection", collection(rows, rows.size())}});
}

}  // namespace sim
