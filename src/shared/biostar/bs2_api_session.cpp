// TDM_BS2API: session, the standard request, the answer's status block, the free-form and T&A requests and
// the text sanitizers.
#include <stdexcept>

#include "platform/text_codec.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace {

// 60 s to connect and 60 s without data, as before; 3 minutes in all, for the slowest real answers (an
// event export over many days on a busy server). 8 MB holds 3000 events of a device (about 1.2 MB at some
// 400 bytes each) with room to spare, and the user lists of the settings program for some 5000 users; a
// hostile answer then costs at most those 8 MB, once.
constexpr http::Limits kLimits{
    .connect_seconds = 60, .idle_seconds = 60, .total_seconds = 180, .max_answer_bytes = 8u << 20};
const char* const kAccept = "application/json, text/plain; q=0.9, text/html;q=0.8,";
const char* const kAcceptCharset = "utf-8, *;q=0.8";
const char* const kJson = "application/json";

std::string replaceEach(std::string text, std::string_view characters, const char* by) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (characters.find(c) == std::string_view::npos) {
      out += c;
    } else {
      out += by;
    }
  }
  return out;
}

}  // namespace

TDM_BS2API::Json TDM_BS2API::objectAnswer(const std::string& body, const Json::parser_callback_t& filter) {
  Json document = jsonpath::parse(body, filter);
  if (!document.is_object())
    throw std::runtime_error("The answer is not a JSON object: " + textcodec::excerpt(body));
  return document;
}

TDM_BS2API::TDM_BS2API() : client_(std::make_unique<http::Client>()) {
  client_->setLimits(kLimits);
  client_->setErrorStatusHook(&TDM_BS2API::RESTRequestHTTPProtocolError);
}

TDM_BS2API::~TDM_BS2API() = default;

http::Limits TDM_BS2API::DefaultLimits() {
  return kLimits;
}

void TDM_BS2API::setLimits(const http::Limits& limits) {
  client_->setLimits(limits);
}

void TDM_BS2API::RESTRequestHTTPProtocolError(const http::Response& answer) {
  if (answer.status == 400 || answer.status == 401) return;
  throw std::runtime_error("HTTPProtocolError:" + std::to_string(answer.status));
}

http::Request TDM_BS2API::newRequest(const std::string& method, const std::string& full_url) const {
  http::Request req;
  req.method = method;
  req.url = full_url;
  req.headers.reserve(4);  // and the session's, and the content type's
  req.headers.emplace_back("Accept", kAccept);
  req.headers.emplace_back("Accept-Charset", kAcceptCharset);
  return req;
}

http::Response TDM_BS2API::send(http::Request req) {
  last_answer_.clear();
  try {
    return client_->send(req);
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  }
}

TDM_BS2API::Json TDM_BS2API::request(const std::string& method, const std::string& relative_path,
                                     const std::string& body, const http::Fields& query,
                                     const Json::parser_callback_t& filter,
                                     std::optional<http::Response> answered) {
  auto build = [&] {
    http::Request req = newRequest(method, url + relative_path);
    req.query = query;
    req.headers.emplace_back("bs-session-id", bs_session_id);
    if (!body.empty()) {
      req.body = body;
      req.content_type = kJson;
    }
    return req;
  };
  http::Response answer = answered ? std::move(*answered) : send(build());
  // The session expired during a run: log in again once and repeat the request. Only a 401 that comes
  // after a fresh login is an answer of its own; without a session (never had one, or logged out) a 401
  // is the answer. A refused login leaves no session whose answers could be read: it fails, and so does
  // every later 401 until a login succeeds.
  if (answer.status == 401 && !login_id.empty() && (!bs_session_id.empty() || relogin_refused_)) {
    TResponse relogin;
    Login(relogin);
    if (!relogin.ok) {
      relogin_refused_ = true;
      throw LoginRefused("the BioStar 2 session expired and the new login was refused (" +
                         (relogin.message.empty() ? "code " + relogin.code : relogin.message) + ")");
    }
    answer = send(build());
  }
  try {
    return objectAnswer(answer.body, filter);
  } catch (const std::exception& e) {
    last_answer_ = textcodec::excerpt(answer.body);  // quoted by the failure messages that need it
    throw std::runtime_error(e.what());
  }
}

void TDM_BS2API::ParseResponse(TResponse& response, const Json& document) {
  response.ok = false;
  response.ta_ok = false;
  if (!document.is_object()) return;
  for (const auto& [name, block] : document.items()) {
    if (name != "Response") continue;
    if (block.is_object()) {
      for (const auto& [member, value] : block.items()) {
        if (member == "code") {
          response.code = jsonpath::text(value);
          response.ok = response.code == "0";
        } else if (member == "message") {
          // The server's text ends up in log lines and messages: kept to one line of a few hundred bytes.
          response.message = textcodec::excerpt(jsonpath::text(value));
        }
      }
    }
    return;  // only the first "Response" member counts
  }
}

// ---- Login and logout

TDM_BS2API::Json TDM_BS2API::Login(TResponse& response, bool isHTTPS, const std::string& t_ip,
                                   const std::string& t_port, const std::string& t_login_id,
                                   const std::string& t_password, const std::string& t_ta_port) {
  const std::string scheme = isHTTPS ? "https" : "http";
  const std::string api = scheme + "://" + t_ip + ":" + t_port + "/api/";
  const std::string ta = scheme + "://" + t_ip + ":" + t_ta_port + "/tna/";
  return Login(response, api, t_login_id, t_password, ta);
}

TDM_BS2API::Json TDM_BS2API::Login(TResponse& response, const std::string& t_url,
                                   const std::string& t_login_id, const std::string& t_password,
                                   const std::string& t_url_ta) {
  url = t_url;
  login_id = t_login_id;
  password = t_password;
  url_ta = t_url_ta;
  Json answer = Login(response);
  if (!response.ok) throw std::runtime_error("Invalid Login");
  return answer;
}

TDM_BS2API::Json TDM_BS2API::Login(TResponse& response) {
  applyTlsSettings();
  http::Request req = newRequest("POST", url + "login");
  // Login name and password are escaped: for ordinary values the bytes are exactly those of the plain form.
  req.body = "{\"User\": {\"login_id\": \"" + jsonpath::jsonEscape(login_id) + "\"," + "\"password\": \"" +
             jsonpath::jsonEscape(password) + "\"" + "}" + "}";
  req.content_type = kJson;
  http::Response answer = send(std::move(req));
  last_answer_ = textcodec::excerpt(answer.body);
  bs_session_id = answer.header("bs-session-id");
  Json document;
  try {
    document = objectAnswer(answer.body);
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  }
  ParseResponse(response, document);
  if (response.ok) relogin_refused_ = false;
  return document;
}

TDM_BS2API::Json TDM_BS2API::Logout(TResponse& response) {
  Json answer = request("POST", "logout");
  bs_session_id.clear();
  ParseResponse(response, answer);
  return answer;
}

// The connection's TLS settings are read from the configuration folder at every login; without an
// application identity (a program that has none) the defaults apply: verify against the system store.
void TDM_BS2API::applyTlsSettings() {
  http::TlsOptions tls;
  if (appIdentityReady()) {
    const std::string& folder = appIdentity().config_folder;
    auto registry = TAPIRegistry::Create(folder, true);
    tls.ca_file = registry->ReadString(settings::bs2_api_ca_file);
    tls.verify = !registry->ReadBool(settings::bs2_api_tls_no_verify);
  }
  tls_ = tls;
  client_->setTls(std::move(tls));
}

// ---- Free-form and T&A requests

std::string TDM_BS2API::Get(const std::string& _url) {
  http::Request req = newRequest("GET", _url);
  req.headers.emplace_back("bs-session-id", bs_session_id);
  return send(std::move(req)).body;
}

std::string TDM_BS2API::Post(const std::string& _url, const std::string& _body) {
  http::Request req = newRequest("POST", _url);
  req.headers.emplace_back("bs-session-id", bs_session_id);
  req.body = _body;
  req.content_type = kJson;
  return send(std::move(req)).body;
}

std::string TDM_BS2API::taCall(const std::string& _suburl, const std::string& _body,
                               const std::string& _method, bool _formated) {
  http::Request req = newRequest(_method, url_ta + _suburl);
  req.headers.emplace_back("bs-ta-session-id", bs_ta_session_id);
  req.body = _body;
  req.content_type = kJson;
  http::Response answer = send(std::move(req));
  try {
    Json document = jsonpath::parse(answer.body);
    return _formated ? jsonpath::dumpIndented(document) : jsonpath::dump(document);
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  }
}

// ---- Sanitizers of user fields

std::string TDM_BS2API::FieldName_AllowedCharacters(const std::string& srcStr) {
  return replaceEach(srcStr, ".'\"|\\/*?:\t", " ");
}

std::string TDM_BS2API::FieldPhone_AllowedCharacters(const std::string& srcStr) {
  std::string out;
  for (char c : srcStr) {
    if ((c >= '0' && c <= '9') || c == '+') out += c;
  }
  return out;
}

std::string TDM_BS2API::FieldEMail_AllowedCharacters(const std::string& srcStr) {
  return replaceEach(srcStr, "+'\"|\\/*?:\t", "");
}
