/*
 * Talks to the vendor service for a licensed application: keep-alives, stored variables, e-mails
 * and the latest-version query. The public calls build their JSON bodies by hand, escaping the
 * caller's texts, and pass them to PostToService, which adds the credentials, sends the request
 * and throws unless the service confirms success. The calls then put their own prefix before that
 * message or replace it. User and password are kept in the object once read, while the service URL
 * is asked for on each request.
 */
#include "shared/vendor/vendor_api.h"

#include <stdexcept>

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/json_path.h"
#include "platform/text_codec.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"

using jsonpath::jsonEscape;

namespace {

std::string configFolder() {
  return appIdentity().config_folder;
}

// Runs fn; a failure leaves as prefix + its message.
template <typename Fn>
auto prefixed(const std::string& prefix, Fn&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const std::exception& e) {
    // The thrown type is not kept: whatever standard exception fn raised, the caller catches a
    // std::runtime_error.
    throw std::runtime_error(prefix + e.what());
  }
}

// The vendor service is called before every job run on the service thread: a hung or dripping connection
// must never stall the service. 60 s to connect, 60 s without data and 60 s in all; its answers are a
// status, a message and Base64 remote requests of a few KB, so 1 MB is ample.
constexpr http::Limits kLimits{
    .connect_seconds = 60, .idle_seconds = 60, .total_seconds = 60, .max_answer_bytes = 1u << 20};

}  // namespace

TDM_apiMorvaneKeepAlive::TDM_apiMorvaneKeepAlive() : client_(std::make_unique<http::Client>()) {
  client_->setLimits(kLimits);
  // Without a ready identity there is no settings folder to read yet, so the object starts without
  // credentials and the first request fetches them. With one, a failed read makes the constructor
  // throw.
  if (appIdentityReady()) BasicAuth();
}

// Defined here because unique_ptr needs the complete http::Client type to destroy it.
TDM_apiMorvaneKeepAlive::~TDM_apiMorvaneKeepAlive() = default;

http::Limits TDM_apiMorvaneKeepAlive::DefaultLimits() {
  return kLimits;
}

void TDM_apiMorvaneKeepAlive::setLimits(const http::Limits& limits) {
  client_->setLimits(limits);
}

void TDM_apiMorvaneKeepAlive::BasicAuth() {
  try {
    const auto folder = TAPIRegistry::Create(configFolder(), true);
    user_ = folder->ReadString(settings::vendor_service_user);
    password_ = TCrypt::Unscramble(folder->ReadString(settings::vendor_service_password));
    // Set last, so a read that throws before this point leaves the flag false and the next request
    // tries again.
    auth_attached_ = true;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("ERROR BasicAuth:") + e.what());
  }
}

// Reads the credentials at most once successfully; a password changed in the settings later is not
// picked up by this object through here.
void TDM_apiMorvaneKeepAlive::ensureAuth() {
  if (!auth_attached_) BasicAuth();
}

std::string TDM_apiMorvaneKeepAlive::serviceUrl() const {
  return TAPIRegistry::GetString(configFolder(), settings::vendor_service_url);
}

// Masks the basic-authentication password wherever it would appear in a text.
std::string TDM_apiMorvaneKeepAlive::scrub(std::string text) const {
  // The length test also keeps the loop finite: an empty password would match at every position
  // and the text would grow without end.
  if (password_.size() < 4) return text;
  // The search resumes three characters on, just past the mask: with password "abcd", "x abcd y"
  // matches at 2, becomes "x *** y" and is searched again from 5.
  for (auto pos = text.find(password_); pos != std::string::npos; pos = text.find(password_, pos + 3)) {
    text.replace(pos, password_.size(), "***");
  }
  return text;
}

// The offset is taken at t, not at the present moment: in a London time zone a January time gets
// the UTC form and a July time the local one.
std::string TDM_apiMorvaneKeepAlive::DateTimeText(isotime::TimePoint t) {
  if (isotime::localOffsetMinutes(t) == 0) return isotime::formatUtc(t);
  return isotime::formatLocal(t);
}

// Returns the parsed answer only when the status is below 400, the body is JSON and its "result"
// reads as true. Anything else, a transport failure included, leaves as a std::runtime_error, so
// callers need no check of their own.
nlohmann::ordered_json TDM_apiMorvaneKeepAlive::PostToService(const std::string& method,
                                                              const std::string& path,
                                                              const std::string& body) {
  try {
    ensureAuth();
    http::Request request;
    request.method = method;
    request.url = serviceUrl() + path;
    request.headers = {{"Accept", "application/json, text/plain; q=0.9, text/html;q=0.8,"},
                       {"Accept-Charset", "utf-8, *;q=0.8"}};
    request.basic_auth = std::make_pair(user_, password_);
    if (!body.empty()) {
      request.body = body;
      request.content_type = "application/json";
    }
    const auto response = client_->send(request);
    // Parsed before the status is looked at, because an error answer's JSON is quoted in the
    // failure message too; a body that does not parse is marked as discarded.
    auto document = jsonpath::tryParse(response.body);
    if (response.status >= 400) {
      // RESTRequestHTTPProtocolError
      const bool json = !response.body.empty() && !document.is_discarded();
      throw std::runtime_error("HTTPProtocolError = " +
                               (json ? textcodec::excerpt(jsonpath::dump(document)) : std::string("{}")));
    }
    if (document.is_discarded())
      throw std::runtime_error("the answer is not JSON: " + textcodec::excerpt(response.body));
    // The service can refuse a request in an answer with a good HTTP status. For example, status
    // "KO" with message "unknown licence" fails as "KO: unknown licence".
    if (!jsonpath::toBool(jsonpath::getText(document, "result"))) {
      throw std::runtime_error(textcodec::excerpt(jsonpath::getTextOr(document, "status", "")) + ": " +
                               textcodec::excerpt(jsonpath::getTextOr(document, "message", "")));
    }
    return document;
  } catch (const std::exception& e) {
    // All failures of the request pass this one point, so the password is masked before a caller
    // adds its prefix or logs the text.
    throw std::runtime_error(scrub(e.what()));
  }
}

std::string TDM_apiMorvaneKeepAlive::KeepAlive(const std::string& _id_license, const std::string& _aplicacio,
                                               isotime::TimePoint _next_dh) {
  const std::string path = "/aplicacio_client/keep_alive";
  // The body is built inside the lambda, so a failure while composing it carries the same prefix
  // as a failed request.
  return prefixed("ERROR POST-> apiMorvaneKeepAlive." + path + ":", [&] {
    const std::string body = "{\"id_license\":\"" + jsonEscape(_id_license) + "\"," + "\"aplicacio\":\"" +
                             jsonEscape(_aplicacio) + "\"," + "\"next_datetime\":\"" +
                             DateTimeText(_next_dh) + "\"" + "}";
    return jsonpath::dump(PostToService("POST", path, body));
  });
}

// Short form of the full keep-alive: the empty contact leaves "email_contact" out and the empty
// info is sent as "". The answer is dropped, but failures still throw.
void TDM_apiMorvaneKeepAlive::KeepAlive(const std::string& _id_license, const std::string& _aplicacio,
                                        const std::string& _versio, isotime::TimePoint _next_dh) {
  KeepAlive(_id_license, _aplicacio, _versio, "", _next_dh, "");
}

std::string TDM_apiMorvaneKeepAlive::KeepAlive(const std::string& _id_license, const std::string& _aplicacio,
                                               const std::string& _versio,
                                               const std::string& _send_email_if_service_not_working,
                                               isotime::TimePoint _next_dh, const std::string& _info) {
  const std::string path = "/aplicacio_client/keep_alive_i_versio_2";
  return prefixed("ERROR POST-> apiMorvaneKeepAlive." + path + ":", [&] {
    // The version gets a fixed suffix, so "2.1" is sent as "2.1 (x64)". The info needs no
    // jsonEscape, since the Base64 alphabet has neither quotes nor backslashes. The object stays
    // open here for the optional member below.
    std::string body = "{\"id_license\":\"" + jsonEscape(_id_license) + "\"," + "\"aplicacio\":\"" +
                       jsonEscape(_aplicacio) + "\"," + "\"versio\":\"" + jsonEscape(_versio) + " (x64)" +
                       "\"," + "\"actual_datetime\":\"" + DateTimeText(qclock::now()) + "\"," +
                       "\"next_datetime\":\"" + DateTimeText(_next_dh) + "\"," + "\"info\":\"" +
                       textcodec::base64Encode(_info) + "\"";
    if (!_send_email_if_service_not_working.empty()) {
      body += ",\"email_contact\":\"" + jsonEscape(_send_email_if_service_not_working) + "\"";
    }
    body += "}";
    return jsonpath::dump(PostToService("POST", path, body));
  });
}

// Sends no version or times, just the info as Base64, which lets it hold line breaks and quotes.
// Returns the service's answer as JSON text.
std::string TDM_apiMorvaneKeepAlive::KeepAliveAplicacio(const std::string& _id_license,
                                                        const std::string& _aplicacio,
                                                        const std::string& _info) {
  const std::string path = "/aplicacio_client/upgrade_info";
  return prefixed("ERROR POST-> apiMorvaneKeepAlive." + path + ":", [&] {
    const std::string body = "{\"id_license\":\"" + jsonEscape(_id_license) + "\"" + ",\"aplicacio\":\"" +
                             jsonEscape(_aplicacio) + "\"" + ",\"info\":\"" + textcodec::base64Encode(_info) +
                             "\"" + "}";
    return jsonpath::dump(PostToService("POST", path, body));
  });
}

std::string TDM_apiMorvaneKeepAlive::VariableRead(const std::string& _id_license,
                                                  const std::string& _aplicacio, const std::string& _name,
                                                  std::string& _value) {
  try {
    const std::string body = "{\"id_license\":\"" + jsonEscape(_id_license) + "\"," + "\"aplicacio\":\"" +
                             jsonEscape(_aplicacio) + "\"," + "\"variable\":\"" + jsonEscape(_name) + "\"" +
                             "}";
    const auto answer = PostToService("POST", "/aplicacio_client/variable_read", body);
    // Reached only after a confirmed answer, so a failed request leaves the caller's _value as it
    // was.
    _value = jsonpath::getText(answer, "valor");
    return jsonpath::dump(answer);
  } catch (const std::exception&) {
    // The message names the variable alone; the underlying cause is not carried on.
    throw std::runtime_error("ERROR on reading Variable \"" + _name + "\"");
  }
}

// Reads the variable as a number, with an optional fallback. With resultat_si_error "5", a failed
// request or a stored "abc" both give _value 5 and an empty return text, which tells the fallback
// from a real answer.
std::string TDM_apiMorvaneKeepAlive::VariableRead(const std::string& _id_license,
                                                  const std::string& _aplicacio, const std::string& _name,
                                                  int32_t& _value, const std::string& resultat_si_error) {
  try {
    std::string text;
    // The std::string argument selects the text overload above, so this is no recursion.
    auto answer = VariableRead(_id_license, _aplicacio, _name, text);
    _value = jsonpath::toInt(text);
    return answer;
  } catch (const std::exception&) {
    if (resultat_si_error.empty()) throw std::runtime_error("ERROR on reading Variable \"" + _name + "\"");
    // The fallback is converted too: one that is not a number makes toInt throw out of this
    // handler, and _value stays unchanged.
    _value = jsonpath::toInt(resultat_si_error);
    return "";
  }
}

std::string TDM_apiMorvaneKeepAlive::VariableWrite(const std::string& _id_license,
                                                   const std::string& _aplicacio, const std::string& _name,
                                                   const std::string& _value) {
  try {
    // The value travels as a JSON string whatever it holds, so 42 is sent as "42"; the integer
    // VariableRead converts it back.
    const std::string body = "{\"id_license\":\"" + jsonEscape(_id_license) + "\"," + "\"aplicacio\":\"" +
                             jsonEscape(_aplicacio) + "\"," + "\"variable\":\"" + jsonEscape(_name) + "\"," +
                             "\"valor\":\"" + jsonEscape(_value) + "\"" + "}";
    return jsonpath::dump(PostToService("POST", "/aplicacio_client/variable_write", body));
  } catch (const std::exception&) {
    throw std::runtime_error("ERROR on writing Variable \"" + _name + "\"");
  }
}

// Addresses the mail by licence and application instead of by recipient. Failure is told by the
// exception: error is just cleared, and a normal return is true.
bool TDM_apiMorvaneKeepAlive::SendEmail(const std::string& _id_license, const std::string& _aplicacio,
                                        const std::string& _subject, const std::string& _body,
                                        std::string& error) {
  error.clear();
  return prefixed("ERROR POST-> apiMorvaneKeepAlive.send_email_to_aplicacio:", [&] {
    const std::string body = "{\"id_license\":\"" + jsonEscape(_id_license) + "\"," + "\"aplicacio\":\"" +
                             jsonEscape(_aplicacio) + "\"," + "\"subject\":\"" + jsonEscape(_subject) +
                             "\"," + "\"body\":\"" + jsonEscape(_body) + "\"" + "}";
    PostToService("POST", "/send_email_to_aplicacio_client", body);
    return true;
  });
}

bool TDM_apiMorvaneKeepAlive::SendEmail(const std::string& _emails, const std::string& _subject,
                                        const std::string& _body, std::string& error) {
  error.clear();
  // Built outside the try block because the failure message below quotes it.
  const std::string body = "{\"to\":\"" + jsonEscape(_emails) + "\"," + "\"subject\":\"" +
                           jsonEscape(_subject) + "\"," + "\"body\":\"" + jsonEscape(_body) + "\"" + "}";
  try {
    PostToService("POST", "/send_email", body);
    return true;
  } catch (const std::exception& e) {
    std::string url;
    // Reading the URL may be the very thing that failed. A second failure is swallowed here so
    // that the first one is still reported, with the bare path in place of the full URL.
    try {
      url = serviceUrl();
    } catch (const std::exception&) {
    }
    // The body may hold a whole log file: the message quotes its beginning and its size.
    throw std::runtime_error(std::string("ERROR POST-> apiMorvaneKeepAlive.send_email:") + e.what() + "\r\n" +
                             url + "/send_email" + "\r\n" + textcodec::excerpt(body, 1000));
  }
}

bool TDM_apiMorvaneKeepAlive::UltimaVersio(const std::string& _aplicacio, std::string& _version,
                                           std::string& _actualitzacio) {
  return prefixed("ERROR POST-> apiMorvaneKeepAlive.ultima_versio:", [&] {
    const auto answer =
        PostToService("POST", "/ultima_versio", "{\"aplicacio\":\"" + jsonEscape(_aplicacio) + "\"" + "}");
    // The installed version comes from the local settings, not from the answer. It is set before
    // the rows are checked, so an answer without rows throws with _version already filled and
    // _actualitzacio untouched.
    _version = TAPIRegistry::GetString(configFolder(), settings::version);
    const auto* rows = jsonpath::find(answer, "rows");
    // The emptiness test must precede front(), which is undefined on an empty array.
    if (rows == nullptr || !rows->is_array() || rows->empty()) {
      throw std::runtime_error("the answer has no \"rows\"");
    }
    _actualitzacio = jsonpath::getText(rows->front(), "actualitzacio");
    // PostToService has already thrown for a "result" that is not true, so a normal return gives
    // true.
    return jsonpath::toBool(jsonpath::getText(answer, "result"));
  });
}
