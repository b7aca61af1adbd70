/*
 * Simulates an HTTP vendor service in memory and lets the owning program seed, inspect and refuse
 * its traffic. Each POST passes through one wrapper that checks credentials, parses the JSON body,
 * applies queued refusals and then runs the handler for the path, which edits a prepared success
 * answer or replaces it with a refusal. Handlers and the public setters and getters share the same
 * maps and lists, guarded by data_mutex_. The wrapper holds that lock while a handler runs, so
 * handlers work on the members directly and don't call the locking public methods.
 */
#include "vendor_fake.h"

#include <sstream>

namespace sim {

namespace {

using Json = nlohmann::ordered_json;

// The position of a character is its 6-bit value, so the order matters to both encoder and
// decoder.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

Json refusal(const std::string& status, const std::string& message) {
  return Json{{"result", false}, {"status", status}, {"message", message}};
}

// An absent member and an empty string both give "", so callers that must tell them apart check
// contains() first. Other types become their JSON text: 42 gives "42" and null gives "null".
std::string textOf(const Json& body, const char* name) {
  if (!body.contains(name)) return "";
  const auto& v = body[name];
  return v.is_string() ? v.get<std::string>() : v.dump();
}

}  // namespace

std::string VendorFake::base64Encode(const std::string& bytes) {
  std::string out;
  // Rounds up to whole groups of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts stop bytes from 0x80 up being sign-extended and overwriting the higher bits. "Man"
    // packs to 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu".
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out +=
        {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], kAlphabet[n & 63]};
  }
  // One byte left fills two characters, the second padded with zero bits: "M" gives 19, 16 and so
  // "TQ==".
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    // Two bytes left fill three characters: "Ma" gives "TWE=".
    const unsigned n =
        (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

// Strict decoding: line breaks, spaces and missing padding give nullopt, while empty text decodes
// to an empty string.
std::optional<std::string> VendorFake::base64Decode(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    unsigned n = 0;
    int pad = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      unsigned v = 0;
      // Padding counts only in the last two places of the final group. Anywhere else '=' falls
      // through to the alphabet lookup and is rejected. It leaves v at 0, so the shift below still
      // lines up the real bits.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++pad;
      } else if (pad != 0) {
        // A character after padding, as in "TQ=A", is malformed.
        return std::nullopt;
      } else {
        // The length 64 leaves out the terminating zero of the array, so a zero byte in the text
        // is rejected instead of being read as value 64.
        const char* p = std::char_traits<char>::find(kAlphabet, 64, c);
        if (p == nullptr) return std::nullopt;
        v = static_cast<unsigned>(p - kAlphabet);
      }
      n = (n << 6) | v;
    }
    out += static_cast<char>((n >> 16) & 0xFF);
    // Each '=' drops one output byte: "TQ==" builds 0x4D0000 with pad 2, and only 0x4D is kept.
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

VendorFake::VendorFake() = default;
VendorFake::VendorFake(const std::string& cert_file, const std::string& key_file)
    : FakeServer(cert_file, key_file) {}

void VendorFake::registerRoutes(httplib::Server& server) {
  // Answers go out in more than one write: without this, Nagle's algorithm holds each answer back
  // until the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  // The three keep-alive paths share a handler, which records the path so that they can be told
  // apart later.
  route(server, "/aplicacio_client/keep_alive", &VendorFake::onKeepAlive);
  route(server, "/aplicacio_client/keep_alive_i_versio_2", &VendorFake::onKeepAlive);
  route(server, "/aplicacio_client/upgrade_info", &VendorFake::onKeepAlive);
  route(server, "/gestionar_peticions", &VendorFake::onGestionar);
  route(server, "/afegir_peticions", &VendorFake::onAfegir);
  route(server, "/send_email", &VendorFake::onSendEmail);
  route(server, "/send_email_to_aplicacio_client", &VendorFake::onSendEmail);
  route(server, "/ultima_versio", &VendorFake::onLatestVersion);
  route(server, "/aplicacio_client/variable_read", &VendorFake::onVariableRead);
  route(server, "/aplicacio_client/variable_write", &VendorFake::onVariableWrite);
}

// The lambda copies path and handler because it outlives this call. It also keeps this, so the
// object must exist for as long as the server can dispatch requests.
void VendorFake::route(httplib::Server& server, const std::string& path, Handler handler) {
  server.Post(path, [this, path, handler](const httplib::Request& req, httplib::Response& res) {
    Json answer;
    // Credentials come first, so a request with wrong ones neither uses up a refusal count nor
    // reaches a handler.
    if (!authorised(req)) {
      res.status = 401;
      res.set_content(refusal("unauthorized", "Invalid credentials").dump(), "application/json");
      return;
    }
    // With exceptions turned off, a syntax error yields a discarded value, which is tested below.
    const auto body = Json::parse(req.body, nullptr, false);
    {
      // One lock covers the refusal count and the handler's changes, so concurrent requests can't
      // interleave between them. The answer is a local, so it is serialised after release.
      std::lock_guard lock(data_mutex_);
      // refused() has already filled the answer. It runs before the body check, so a malformed
      // body also uses up a refusal.
      if (refused(path, answer)) {
      } else if (body.is_discarded() || !body.is_object()) {
        answer = refusal("bad_request", "The body is not a JSON object");
      } else {
        answer = Json{{"result", true}, {"status", "ok"}, {"message", ""}};
        (this->*handler)(path, body, answer);
      }
    }
    // Refusals travel with HTTP 200 too; the client must look at "result".
    res.status = 200;
    res.set_content(answer.dump(), "application/json");
  });
}

// Takes data_mutex_ itself, so route() calls it before taking the lock. The whole header is
// compared, including the exact spelling of "Basic".
bool VendorFake::authorised(const httplib::Request& req) const {
  std::string expected;
  {
    std::lock_guard lock(data_mutex_);
    expected = "Basic " + base64Encode(user_ + ":" + password_);
  }
  return req.get_header_value("Authorization") == expected;
}

// Needs data_mutex_ held by the caller. The first matching entry in insertion order wins, and
// later matches wait until it is used up.
bool VendorFake::refused(const std::string& path, Json& answer) {
  for (auto it = refusals_.begin(); it != refusals_.end(); ++it) {
    // A plain prefix test: "/send_email" also matches "/send_email_to_aplicacio_client".
    if (path.rfind(it->path_prefix, 0) != 0) continue;
    answer = refusal(it->status, it->message);
    // A count of 2 refuses twice and is erased on the second; a negative count is never
    // decremented. Erasing invalidates the iterator, which is fine only because the loop returns
    // at once.
    if (it->remaining > 0 && --it->remaining == 0) refusals_.erase(it);
    return true;
  }
  return false;
}

void VendorFake::onKeepAlive(const std::string& path, const Json& body, Json& answer) {
  if (!body.contains("id_license") || !body.contains("aplicacio")) {
    answer = refusal("bad_request", "id_license and aplicacio are required");
    return;
  }
  // Stored only after the checks pass, so a refused keep-alive leaves no record.
  VendorKeepAlive ka{path, body, ""};
  if (body.contains("info")) {
    auto info = base64Decode(textOf(body, "info"));
    if (!info) {
      answer = refusal("bad_request", "info is not Base64");
      return;
    }
    ka.info = *info;
  }
  keep_alives_.push_back(std::move(ka));
  answer["message"] = "keep alive stored";
}

void VendorFake::onGestionar(const std::string&, const Json& body, Json& answer) {
  // An unknown client gets an empty queue here and so an empty "peticions".
  auto& queue = requests_[textOf(body, "id_license")];
  Json handed = Json::object();
  // Hand out the pending requests in order; a repeated member name waits for the next call.
  while (!queue.empty() && !handed.contains(queue.front().first)) {
    handed[queue.front().first] = queue.front().second;
    queue.pop_front();
  }
  // With nothing pending the field is an empty string, not an encoded "{}". Requests leave the
  // queue as the answer is built, so they are not handed out again.
  answer["peticions"] = handed.empty() ? std::string() : base64Encode(handed.dump());
}

void VendorFake::onAfegir(const std::string&, const Json& body, Json& answer) {
  // This string is the queue key, so onGestionar finds the requests only when its id_license has
  // the same text.
  const std::string client = body.contains("id_client") ? textOf(body, "id_client") : textOf(body, "nif");
  if (client.empty()) {
    answer = refusal("bad_request", "id_client or nif is required");
    return;
  }
  const auto decoded = base64Decode(textOf(body, "peticions"));
  // Undecodable Base64 becomes null and fails the object test below, so one branch handles both
  // errors. A missing "peticions" decodes to "", which fails to parse.
  const auto requests = decoded ? Json::parse(*decoded, nullptr, false) : Json(nullptr);
  if (requests.is_discarded() || !requests.is_object()) {
    answer = refusal("bad_request", "peticions is not a Base64 JSON object");
    return;
  }
  for (auto it = requests.begin(); it != requests.end(); ++it)
    requests_[client].emplace_back(it.key(), it.value());
}

void VendorFake::onSendEmail(const std::string& path, const Json& body, Json& answer) {
  VendorEmail email{path, textOf(body, "to"), textOf(body, "subject"), textOf(body, "body")};
  if (path == "/send_email_to_aplicacio_client") {
    auto contact = contacts_.find(textOf(body, "id_license"));
    if (contact == contacts_.end()) {
      answer = refusal("no_contact", "The client has no contact address");
      return;
    }
    email.to = contact->second;
  }
  // Checked after the contact is filled in, so an empty stored contact is refused as well.
  if (email.to.empty()) {
    answer = refusal("bad_request", "No recipients");
    return;
  }
  emails_.push_back(std::move(email));
  answer["message"] = "e-mail sent";
}

void VendorFake::onLatestVersion(const std::string&, const Json& body, Json& answer) {
  // An unknown aplicacio is still a success, with an empty array.
  Json rows = Json::array();
  auto it = latest_.find(textOf(body, "aplicacio"));
  if (it != latest_.end()) {
    rows.push_back(
        Json{{"aplicacio", it->first}, {"versio", it->second.first}, {"actualitzacio", it->second.second}});
  }
  answer["rows"] = std::move(rows);
}

void VendorFake::onVariableRead(const std::string&, const Json& body, Json& answer) {
  const auto& vars = variables_[textOf(body, "id_license")];
  auto it = vars.find(textOf(body, "variable"));
  if (it == vars.end()) {
    answer = refusal("not_found", "Unknown variable");
    return;
  }
  answer["valor"] = it->second;
}

void VendorFake::onVariableWrite(const std::string&, const Json& body, Json& answer) {
  if (!body.contains("variable") || !body.contains("valor")) {
    answer = refusal("bad_request", "variable and valor are required");
    return;
  }
  variables_[textOf(body, "id_license")][textOf(body, "variable")] = textOf(body, "valor");
}

// Both change under one lock, so authorised() can't combine an old user with a new password.
void VendorFake::setCredentials(const std::string& user, const std::string& password) {
  std::lock_guard lock(data_mutex_);
  user_ = user;
  password_ = password;
}

// Returns a copy, which later requests don't change.
std::vector<VendorKeepAlive> VendorFake::keepAlives() const {
  std::lock_guard lock(data_mutex_);
  return keep_alives_;
}

std::vector<VendorEmail> VendorFake::emails() const {
  std::lock_guard lock(data_mutex_);
  return emails_;
}

void VendorFake::queueRequest(const std::string& client, const std::string& member_name, Json value) {
  std::lock_guard lock(data_mutex_);
  requests_[client].emplace_back(member_name, std::move(value));
}

// Only looks: the requests stay queued for onGestionar.
std::vector<VendorRequest> VendorFake::pendingRequests(const std::string& client) const {
  std::lock_guard lock(data_mutex_);
  auto it = requests_.find(client);
  if (it == requests_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

void VendorFake::setLatestVersion(const std::string& aplicacio, const std::string& version,
                                  const std::string& text) {
  std::lock_guard lock(data_mutex_);
  latest_[aplicacio] = {version, text};
}

void VendorFake::setVariable(const std::string& id_license, const std::string& name,
                             const std::string& value) {
  std::lock_guard lock(data_mutex_);
  variables_[id_license][name] = value;
}

// nullopt means never set, which differs from a variable holding "".
std::optional<std::string> VendorFake::variable(const std::string& id_license,
                                                const std::string& name) const {
  std::lock_guard lock(data_mutex_);
  auto client = variables_.find(id_license);
  if (client == variables_.end()) return std::nullopt;
  auto it = client->second.find(name);
  if (it == client->second.end()) return std::nullopt;
  return it->second;
}

void VendorFake::setContact(const std::string& id_license, const std::string& emails) {
  std::lock_guard lock(data_mutex_);
  contacts_[id_license] = emails;
}

void VendorFake::refuse(const std::string& path_prefix, const std::string& status, const std::string& message,
                        int count) {
  std::lock_guard lock(data_mutex_);
  refusals_.push_back({path_prefix, status, message, count});
}

// Holds no lock across the load, since each setter takes it. Scenario values are added to the
// current state: loading twice overwrites variables but queues the requests twice.
void VendorFake::loadScenario(const nlohmann::json& scenario) {
  if (!scenario.is_object()) return;
  if (scenario.contains("user") || scenario.contains("password")) {
    // A missing half keeps its current value.
    setCredentials(scenario.value("user", user_), scenario.value("password", password_));
  }
  if (scenario.contains("latest")) {
    for (const auto& [app, v] : scenario["latest"].items()) {
      setLatestVersion(app, v.value("version", ""), v.value("text", ""));
    }
  }
  if (scenario.contains("variables")) {
    for (const auto& [license, vars] : scenario["variables"].items()) {
      for (const auto& [name, value] : vars.items()) {
        setVariable(license, name, value.is_string() ? value.get<std::string>() : value.dump());
      }
    }
  }
  if (scenario.contains("contacts")) {
    for (const auto& [license, emails] : scenario["contacts"].items())
      setContact(license, emails.get<std::string>());
  }
  if (scenario.contains("requests")) {
    for (const auto& [client, reqs] : scenario["requests"].items()) {
      // The text round trip converts to the ordered JSON type of the queue. The scenario type
      // sorts its keys, so requests are queued by member name, not in the order written.
      for (const auto& [member, value] : reqs.items())
        queueRequest(client, member, Json::parse(value.dump()));
    }
  }
}

std::string VendorFake::summary() const {
  std::lock_guard lock(data_mutex_);
  std::ostringstream out;
  out << "vendor " << baseUrl() << ": " << keep_alives_.size() << " keep-alive(s), " << emails_.size()
      << " e-mail(s)\n";
  if (!keep_alives_.empty()) {
    const auto& last = keep_alives_.back();
    out << "  last keep-alive " << last.path << " " << last.body.dump() << "\n";
    if (!last.info.empty()) out << "    info: " << last.info << "\n";
  }
  constexpr size_t kShown = 20;
  // Shows the latest 20: with 25 e-mails it starts at index 5. The comparison keeps the unsigned
  // subtraction from wrapping when there are fewer.
  const size_t from = emails_.size() > kShown ? emails_.size() - kShown : 0;
  for (size_t i = from; i < emails_.size(); ++i) {
    out << "  e-mail to " << emails_[i].to << ": " << emails_[i].subject << " (" << emails_[i].body.size()
        << " bytes)\n";
  }
  for (const auto& [client, queue] : requests_) {
    for (const auto& [member, value] : queue)
      out << "  pending for " << client << ": " << member << " = " << value.dump() << "\n";
  }
  for (const auto& [app, v] : latest_) out << "  latest " << app << ": " << v.first << "\n";
  for (const auto& [license, vars] : variables_) {
    for (const auto& [name, value] : vars)
      out << "  variable " << license << "." << name << " = " << value << "\n";
  }
  return out.str();
}

}  // namespace sim
