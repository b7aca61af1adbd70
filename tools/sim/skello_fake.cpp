/*
 * Keeps API keys, tokens, organisations and shifts in memory and serves them over HTTP, so that a
 * client's token, employee and clock requests can be played against it. A test or scenario seeds
 * the data, and registerRoutes ties each path to its handler. A client first trades a key for a
 * token, unless one was seeded, and sends it with the other requests. A clock-in creates a shift,
 * and later patches name it by id. Handlers and accessors share the containers under data_mutex_,
 * and the shift accessors return copies.
 */
#include "skello_fake.h"

#include <random>
#include <sstream>

namespace sim {

namespace {

using Json = nlohmann::ordered_json;

void answer(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void message(httplib::Response& res, int status, const std::string& text) {
  answer(res, status, Json{{"message", text}});
}

// The generator is seeded once per thread and then reused. onToken puts a counter in front of this
// suffix, so tokens of one instance differ even if two suffixes were equal.
std::string randomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::ostringstream out;
  out << std::hex << rng();
  return out.str();
}

// The stored "" of an open shift goes out as JSON null, so a client sees an explicit "no end yet".
Json shiftJson(const SkelloShift& s) {
  return Json{{"id", s.id},
              {"userId", s.user_id},
              {"shopId", s.shop_id},
              {"in", s.in},
              {"out", s.out.empty() ? Json(nullptr) : Json(s.out)},
              {"breaks", s.breaks}};
}

// Lets ids arrive as a string or a number: "12" and 12 both become the text 12, so they name the
// same employee in the maps. Strings are taken without their JSON quotes.
std::string textOf(const Json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

SkelloFake::SkelloFake() = default;
SkelloFake::SkelloFake(const std::string& cert_file, const std::string& key_file)
    : FakeServer(cert_file, key_file) {}

void SkelloFake::registerRoutes(httplib::Server& server) {
  // Answers go out in more than one write: without this, Nagle's algorithm holds each answer back
  // until the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  server.Post("/v1/jwt_token",
              [this](const httplib::Request& req, httplib::Response& res) { onToken(req, res); });
  server.Get("/v1/employees",
             [this](const httplib::Request& req, httplib::Response& res) { onEmployees(req, res); });
  // The group captures one path segment, which onOrganisationConfig reads as matches[1].
  server.Get(R"(/v1/organisations/([^/]+)/config)",
             [this](const httplib::Request& req, httplib::Response& res) { onOrganisationConfig(req, res); });
  server.Post("/v1/clocks-in-out",
              [this](const httplib::Request& req, httplib::Response& res) { onClockIn(req, res); });
  server.Patch("/v1/clocks-in-out",
               [this](const httplib::Request& req, httplib::Response& res) { onClockPatch(req, res); });
}

void SkelloFake::addApiKey(const std::string& key) {
  std::lock_guard lock(data_mutex_);
  api_keys_.insert(key);
}

// Leaves tokens_issued_ alone, so the count keeps growing over expiries and the next token gets a
// new number. Tokens added with addToken are dropped too.
void SkelloFake::expireTokens() {
  std::lock_guard lock(data_mutex_);
  tokens_.clear();
}

// A second call for the same employee replaces the status and delay. Status 0 removes the failure
// but not the count kept in failed_clock_ins_, so a test can still read it afterwards.
void SkelloFake::failClockInsOf(const std::string& user_id, int status, std::chrono::milliseconds delay) {
  std::lock_guard lock(data_mutex_);
  if (status == 0)
    failing_clock_ins_.erase(user_id);
  else
    failing_clock_ins_[user_id] = ClockInFailure{status, delay};
}

int SkelloFake::failedClockInsOf(const std::string& user_id) const {
  std::lock_guard lock(data_mutex_);
  const auto failed = failed_clock_ins_.find(user_id);
  return failed == failed_clock_ins_.end() ? 0 : failed->second;
}

// Not counted in tokens_issued_, which covers just the tokens handed out by onToken.
void SkelloFake::addToken(const std::string& token) {
  std::lock_guard lock(data_mutex_);
  tokens_.insert(token);
}

int SkelloFake::tokensIssued() const {
  std::lock_guard lock(data_mutex_);
  return tokens_issued_;
}

bool SkelloFake::tokenValid(const std::string& token) const {
  std::lock_guard lock(data_mutex_);
  return tokens_.count(token) != 0;
}

void SkelloFake::setPageSize(int employees_per_page) {
  std::lock_guard lock(data_mutex_);
  // The size is at least 1 because onEmployees divides by it.
  page_size_ = employees_per_page > 0 ? employees_per_page : 1;
}

void SkelloFake::addOrganisation(const std::string& organisation_id) {
  std::lock_guard lock(data_mutex_);
  // Indexing creates an empty organisation if the id is new and leaves an existing one untouched.
  // addEmployee, setEmployees and addShop rely on the same effect, so they need no earlier call to
  // this method.
  organisations_[organisation_id];
}

void SkelloFake::addEmployee(const std::string& organisation_id, Json employee) {
  std::lock_guard lock(data_mutex_);
  organisations_[organisation_id].employees.push_back(std::move(employee));
}

void SkelloFake::setEmployees(const std::string& organisation_id, std::vector<Json> employees) {
  std::lock_guard lock(data_mutex_);
  organisations_[organisation_id].employees = std::move(employees);
}

// The id is taken as JSON and so keeps its type: a number is served as a number, a string as a
// string.
void SkelloFake::addShop(const std::string& organisation_id, Json shop_id, const std::string& shop_name) {
  std::lock_guard lock(data_mutex_);
  organisations_[organisation_id].network.push_back(
      Json{{"shopId", std::move(shop_id)}, {"name", shop_name}});
}

// An empty email or phone gives an empty list rather than an entry with an empty value, so a
// client meets the case of an employee without contact data.
Json SkelloFake::makeEmployee(const std::string& id, const std::string& first_name,
                              const std::string& last_name, const std::string& email,
                              const std::string& phone, Json contracts) {
  Json emails = Json::array();
  if (!email.empty()) emails.push_back(Json{{"email", email}});
  Json phones = Json::array();
  if (!phone.empty()) phones.push_back(Json{{"phone", phone}});
  return Json{{"id", id},
              {"profile",
               {{"identity", {{"firstName", first_name}, {"lastName", last_name}}},
                {"contact", {{"emails", emails}, {"phones", phones}}}}},
              {"contracts", std::move(contracts)}};
}

// Returns copies, which the caller can use after the lock is released while requests go on
// changing the originals. The map is sorted by id, and ids are handed out in rising order, so this
// is also the order of creation.
std::vector<SkelloShift> SkelloFake::shifts() const {
  std::lock_guard lock(data_mutex_);
  std::vector<SkelloShift> all;
  all.reserve(shifts_.size());
  for (const auto& [id, s] : shifts_) all.push_back(s);
  return all;
}

std::optional<SkelloShift> SkelloFake::shift(long id) const {
  std::lock_guard lock(data_mutex_);
  auto it = shifts_.find(id);
  if (it == shifts_.end()) return std::nullopt;
  return it->second;
}

std::vector<SkelloShift> SkelloFake::shiftsOf(const std::string& user_id) const {
  std::lock_guard lock(data_mutex_);
  std::vector<SkelloShift> found;
  for (const auto& [id, s] : shifts_) {
    if (s.user_id == user_id) found.push_back(s);
  }
  return found;
}

size_t SkelloFake::shiftCount() const {
  std::lock_guard lock(data_mutex_);
  return shifts_.size();
}

// next_shift_id_ is not reset, so an id from before the clearing is not given to a new shift, and
// a late patch for it gets 404.
void SkelloFake::clearShifts() {
  std::lock_guard lock(data_mutex_);
  shifts_.clear();
}

// Reads tokens_ without locking: the caller must already hold data_mutex_. On failure it has
// filled in the 401 answer itself, so a handler just returns.
bool SkelloFake::authorised(const httplib::Request& req, httplib::Response& res) const {
  const std::string header = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  // rfind with position 0 is a "starts with" test; the rest of the header must equal a known token
  // exactly.
  if (header.rfind(prefix, 0) == 0 && tokens_.count(header.substr(prefix.size())) != 0) return true;
  message(res, 401, "Unauthorized: missing or expired token");
  return false;
}

void SkelloFake::setOnTokenIssued(std::function<void()> hook) {
  std::lock_guard lock(data_mutex_);
  on_token_issued_ = std::move(hook);
}

void SkelloFake::onToken(const httplib::Request& req, httplib::Response& res) {
  // The hook is copied under the lock and called after its release, so it can use methods that
  // lock data_mutex_ themselves. The answer is already filled in but the handler has not returned
  // yet: a hook that calls expireTokens makes the new token stale before the client uses it. A
  // rejected key returns early and runs no hook.
  std::function<void()> hook;
  {
    std::lock_guard lock(data_mutex_);
    if (api_keys_.count(req.get_header_value("X-API-Key")) == 0) return message(res, 401, "Invalid API key");
    const std::string token = "tok-" + std::to_string(++tokens_issued_) + "-" + randomSuffix();
    tokens_.insert(token);
    answer(res, 200, Json{{"access_token", token}, {"token_type", "Bearer"}});
    hook = on_token_issued_;
  }
  if (hook) hook();
}

void SkelloFake::onEmployees(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(data_mutex_);
  if (!authorised(req, res)) return;
  auto org = organisations_.find(req.get_param_value("organisationId"));
  if (org == organisations_.end()) return message(res, 404, "Organisation not found");
  long page = 1;
  try {
    // A missing parameter reads as an empty string, which stol rejects with an exception, so it is
    // answered 400 like any other text that is not a number.
    page = std::stol(req.get_param_value("currentPage"));
  } catch (const std::exception&) {
    return message(res, 400, "currentPage is not a number");
  }
  const auto& all = org->second.employees;
  // Rounds up: 101 employees at 50 per page give (101 + 49) / 50 = 3 pages. No employees would
  // give 0, which is raised to 1 so that there is still a first, empty page.
  const long total_pages = std::max<long>(1, (static_cast<long>(all.size()) + page_size_ - 1) / page_size_);
  Json data = Json::array();
  // Pages count from 1, so page 3 at 50 per page starts at index 100. A page below 1 or past the
  // end is answered 200 with empty data, not with an error.
  if (page >= 1) {
    const size_t first = static_cast<size_t>(page - 1) * page_size_;
    for (size_t i = first; i < all.size() && i < first + page_size_; ++i) data.push_back(all[i]);
  }
  answer(res, 200,
         Json{{"data", std::move(data)},
              {"meta",
               {{"pagination",
                 {{"currentPage", page},
                  {"perPage", page_size_},
                  {"totalPages", total_pages},
                  {"totalCount", all.size()}}}}}});
}

void SkelloFake::onOrganisationConfig(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(data_mutex_);
  if (!authorised(req, res)) return;
  auto org = organisations_.find(req.matches[1]);
  if (org == organisations_.end()) return message(res, 404, "Organisation not found");
  answer(res, 200, Json{{"data", {{"id", org->first}, {"network", org->second.network}}}});
}

void SkelloFake::onClockIn(const httplib::Request& req, httplib::Response& res) {
  // A unique_lock rather than a lock_guard, because the failure branch has to release it before
  // waiting.
  std::unique_lock lock(data_mutex_);
  if (!authorised(req, res)) return;
  // With exceptions turned off, bad JSON gives a discarded value, which is tested next and
  // answered 400.
  const auto body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return message(res, 400, "Body is not a JSON object");
  if (!body.contains("in") || !body.contains("userId"))
    return message(res, 400, "\"in\" and \"userId\" required");
  if (const auto failing = failing_clock_ins_.find(textOf(body["userId"]));
      failing != failing_clock_ins_.end()) {
    // Copied because the map entry may be changed or erased by failClockInsOf once the lock is
    // released.
    const ClockInFailure failure = failing->second;
    // Counted before the wait, so a test can see that the request has arrived while its answer is
    // still held back. No shift is stored on this path.
    ++failed_clock_ins_[failing->first];
    lock.unlock();  // the other requests are answered meanwhile
    if (failure.delay.count() > 0) pauseUnlessStopping(failure.delay);
    return message(res, failure.status, "Internal error on this employee's record");
  }
  SkelloShift s;
  s.id = next_shift_id_++;
  s.user_id = textOf(body["userId"]);
  s.shop_id = body.contains("shopId") ? textOf(body["shopId"]) : "";
  s.in = textOf(body["in"]);
  // Refers to the element inside the map, since s has been moved from. The lock is still held
  // while the answer is built from it.
  const auto& stored = shifts_.emplace(s.id, std::move(s)).first->second;
  answer(res, 201, Json{{"data", shiftJson(stored)}});
}

void SkelloFake::onClockPatch(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(data_mutex_);
  if (!authorised(req, res)) return;
  long id = 0;
  try {
    // An id that is not a number is treated like an unknown one and gets 404. The id is settled
    // before the body is looked at, so an unknown id with a bad body also gets 404.
    id = std::stol(req.get_param_value("id"));
  } catch (const std::exception&) {
    return message(res, 404, "Clock not found");
  }
  auto it = shifts_.find(id);
  if (it == shifts_.end()) return message(res, 404, "Clock not found");
  const auto body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return message(res, 400, "Body is not a JSON object");
  // Checked before anything is assigned, so a rejected patch leaves the shift and its patch count
  // as they were.
  if (body.contains("breaks") && !body["breaks"].is_array())
    return message(res, 400, "\"breaks\" is not an array");
  auto& s = it->second;
  // The list is replaced, not extended, so a client has to send all breaks each time. A member
  // left out of the body keeps its stored value.
  if (body.contains("breaks")) s.breaks = body["breaks"];
  if (body.contains("out")) s.out = textOf(body["out"]);
  ++s.patches;
  answer(res, 200, Json{{"data", shiftJson(s)}});
}

// Takes no lock itself, since each method it calls locks on its own; requests served meanwhile can
// see a partly loaded scenario. Loading adds to what is there, so loading the same one twice
// doubles its employees and shops. Values of the wrong type make get throw.
void SkelloFake::loadScenario(const nlohmann::json& scenario) {
  if (!scenario.is_object()) return;
  if (scenario.contains("api_keys")) {
    for (const auto& key : scenario["api_keys"]) addApiKey(key.get<std::string>());
  }
  if (scenario.contains("tokens")) {
    for (const auto& token : scenario["tokens"]) addToken(token.get<std::string>());
  }
  if (scenario.contains("page_size")) setPageSize(scenario["page_size"].get<int>());
  if (scenario.contains("organisations")) {
    for (const auto& [org_id, org] : scenario["organisations"].items()) {
      // Done even if the object lists neither shops nor employees, so that the organisation exists
      // and its requests are not answered 404.
      addOrganisation(org_id);
      if (org.contains("shops")) {
        for (const auto& shop : org["shops"]) {
          // The scenario is a plain json while the fake stores ordered_json, a different type.
          // Writing it out and parsing it again converts between them; a shop without "shopId"
          // gets null.
          addShop(org_id, Json::parse(shop.value("shopId", nlohmann::json()).dump()), shop.value("name", ""));
        }
      }
      if (org.contains("employees")) {
        for (const auto& employee : org["employees"]) addEmployee(org_id, Json::parse(employee.dump()));
      }
    }
  }
}

std::string SkelloFake::summary() const {
  std::lock_guard lock(data_mutex_);
  std::ostringstream out;
  out << "skello " << baseUrl() << ": " << api_keys_.size() << " API key(s), " << tokens_issued_
      << " token(s) issued, " << tokens_.size() << " valid\n";
  for (const auto& [id, org] : organisations_) {
    out << "  organisation " << id << ": " << org.employees.size() << " employee(s), " << org.network.size()
        << " shop(s)\n";
  }
  size_t open = 0;
  for (const auto& [id, s] : shifts_) open += s.open() ? 1 : 0;
  out << "  shifts: " << shifts_.size() << " (" << open << " open)\n";
  constexpr size_t kShown = 50;
  size_t shown = 0;
  // Walks backwards from the highest id, so the newest shifts come first and the oldest are cut:
  // with 60 shifts, 50 are listed and the last line reports 10 older ones.
  for (auto it = shifts_.rbegin(); it != shifts_.rend() && shown < kShown; ++it, ++shown) {
    const auto& s = it->second;
    out << "    #" << s.id << " user=" << s.user_id << " shop=" << s.shop_id << " in=" << s.in
        << " out=" << (s.open() ? "-" : s.out) << " breaks=" << s.breaks.dump() << "\n";
  }
  if (shifts_.size() > kShown) out << "    ... " << shifts_.size() - kShown << " older shift(s)\n";
  return out.str();
}

}  // namespace sim
