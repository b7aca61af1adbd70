#include "shared/skello/skello_api.h"

#include <stdexcept>

#include "platform/http_client.h"
#include "platform/json_path.h"
#include "platform/text_codec.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"

namespace {

const std::string kMarker = "no_ha_passat_per_restrequesthttpprtocolerror";
const std::string kTokenExpired = "TOKEN_EXPIRED";
const std::string kJwtPrefix = "ERROR SKELLO -> POST: \"jwt_token\": ";
// 60 s to connect and 60 s without data, as before; 2 minutes in all, well beyond a real Skello answer. A
// page of employees is a few hundred KB at most and a clock answer a few hundred bytes: 4 MB is ample and
// keeps a hostile answer small.
constexpr http::Limits kLimits{
    .connect_seconds = 60, .idle_seconds = 60, .total_seconds = 120, .max_answer_bytes = 4u << 20};

// An HTTP error answer, after the last-answer record was filled.
class HttpFailure : public std::runtime_error {
 public:
  HttpFailure(long status, const std::string& message) : std::runtime_error(message), status(status) {}
  long status;
};

// No HTTP answer came back (refused, time-out, name not resolved); `sent` when the request had gone out.
class NoResponse : public std::runtime_error {
 public:
  NoResponse(const std::string& message, bool sent) : std::runtime_error(message), sent(sent) {}
  bool sent;
};

// The token fetch failed; `no_usable_answer` when Skello gave no answer, 429 or 5xx, refused the key
// (401, 403) or answered without a token.
class TokenFetchFailure : public std::runtime_error {
 public:
  TokenFetchFailure(const std::string& message, bool no_usable_answer)
      : std::runtime_error(message), no_usable_answer(no_usable_answer) {}
  bool no_usable_answer;
};

// The access token was refused: fetch a new one and try once more.
bool isTokenExpired(long status) {
  return status == 401 || status == 403;
}

// Skello overloaded or in maintenance: the request may well succeed later.
bool isTransient(long status) {
  return status == 429 || (status >= 500 && status <= 599);
}

// The body parsed once; an empty object when it is empty or not JSON (`foreign` then tells the latter).
jsonpath::Json bodyJson(const std::string& body, bool* foreign = nullptr) {
  if (foreign != nullptr) *foreign = false;
  if (body.empty()) return jsonpath::Json::object();
  auto parsed = jsonpath::tryParse(body);
  if (!parsed.is_discarded()) return parsed;
  if (foreign != nullptr) *foreign = true;
  return jsonpath::Json::object();
}

// The last-answer record of an error answer; the status text is outside text, kept short. The body is
// its compact JSON text ("{}" when it is empty or not JSON).
TDM_apiSKELLO::LastAnswer answerRecord(const http::Response& response) {
  return {std::to_string(response.status), textcodec::excerpt(response.status_text, 100),
          jsonpath::dump(bodyJson(response.body)), false,
          textcodec::excerpt(response.header("Retry-After"), 100)};
}

bool containsNoCase(const std::string& text, const std::string& part) {
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  return lower(text).find(lower(part)) != std::string::npos;
}

// A token answer shown in a failure message: members that may carry a token or key are masked.
jsonpath::Json maskSecretMembers(jsonpath::Json value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (containsNoCase(it.key(), "token") || containsNoCase(it.key(), "key")) {
        it.value() = "***";
      } else {
        it.value() = maskSecretMembers(it.value());
      }
    }
  } else if (value.is_array()) {
    for (auto& element : value) element = maskSecretMembers(element);
  }
  return value;
}

}  // namespace

struct TDM_apiSKELLO::Answer {
  jsonpath::Json json;
};

TDM_apiSKELLO::TDM_apiSKELLO(LogFn log) : client_(std::make_unique<http::Client>()), log_(std::move(log)) {
  client_->setLimits(kLimits);
}

TDM_apiSKELLO::~TDM_apiSKELLO() = default;

http::Limits TDM_apiSKELLO::DefaultLimits() {
  return kLimits;
}

void TDM_apiSKELLO::setLimits(const http::Limits& limits) {
  client_->setLimits(limits);
}

void TDM_apiSKELLO::setLog(LogFn log) {
  log_ = std::move(log);
}

TDM_apiSKELLO::NoAnswer::NoAnswer(bool stop_draining, bool outcome_unknown)
    : std::runtime_error(kMarker), stop_draining_(stop_draining), outcome_unknown_(outcome_unknown) {}

TDM_apiSKELLO::NoAnswer TDM_apiSKELLO::UnusableAnswer(const std::string& what, const std::string& cause,
                                                      bool may_be_done) const {
  const std::string answered = "Skello answered " + last_.status_code + " " + last_.status_text +
                               " without " + cause + ": " + lastAnswer().body.substr(0, 200);
  if (may_be_done) {
    log(what + " OUTCOME UNKNOWN: " + answered + "; Skello may have done it");
    return NoAnswer(true, true);
  }
  log(what + " not taken as done, will be tried again: " + answered);
  return NoAnswer();
}

const std::string& TDM_apiSKELLO::NoAnswerMarker() {
  return kMarker;
}
const std::string& TDM_apiSKELLO::TokenExpiredMessage() {
  return kTokenExpired;
}

std::string TDM_apiSKELLO::configFolder() const {
  return appIdentity().config_folder;
}

void TDM_apiSKELLO::log(const std::string& line) const {
  if (log_) log_(scrub(line));
}

// Masks the current account's API key and token wherever they would appear in a text.
std::string TDM_apiSKELLO::scrub(std::string text) const {
  std::vector<std::string> secrets;
  try {
    const auto folder = configFolder();
    secrets.push_back(
        TCrypt::Unscramble(TAPIRegistry::GetString(folder, settings::skelloApiKey(current_account_))));
    secrets.push_back(TCrypt::Unscramble(
        TAPIRegistry::GetString(folder, settings::skelloApiAccessToken(current_account_))));
  } catch (const std::exception&) {
    return text;
  }
  for (const auto& secret : secrets) {
    if (secret.size() < 4) continue;
    for (auto pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 3)) {
      text.replace(pos, secret.size(), "***");
    }
  }
  return text;
}

const TDM_apiSKELLO::LastAnswer& TDM_apiSKELLO::lastAnswer() const {
  if (body_unread_) {
    last_.body = jsonpath::dump(bodyJson(unread_body_));
    unread_body_.clear();
    body_unread_ = false;
  }
  return last_;
}

void TDM_apiSKELLO::clearLastAnswer() {
  last_ = {kMarker, "", ""};
  unread_body_.clear();
  body_unread_ = false;
}

TDM_apiSKELLO::Answer TDM_apiSKELLO::requestOnce(const std::string& method, const std::string& url,
                                                 const std::string& body, bool body_text_now) {
  clearLastAnswer();
  const auto token = TCrypt::Unscramble(
      TAPIRegistry::GetString(configFolder(), settings::skelloApiAccessToken(current_account_)));
  http::Request request;
  request.method = method;
  request.url = url;
  request.headers = {{"Accept", "application/json, text/plain; q=0.9, text/html;q=0.8,"},
                     {"Accept-Charset", "utf-8, *;q=0.8"},
                     {"cache-control", "no-cache"},
                     {"Authorization", "Bearer " + token}};
  if (!body.empty()) {
    request.body = body;
    request.content_type = "application/json";
  }
  http::Response response;
  try {
    response = client_->send(request);
  } catch (const http::TransportError& e) {
    throw NoResponse(e.what(), e.requestSent());
  }
  if (response.status >= 400) {
    last_ = answerRecord(response);
    if (isTokenExpired(response.status)) throw HttpFailure(response.status, kTokenExpired);
    throw HttpFailure(response.status, "HTTPProtocolError = " + textcodec::excerpt(last_.body));
  }
  bool foreign = false;
  Answer answer{bodyJson(response.body, &foreign)};
  last_ = {std::to_string(response.status), response.status_text, "", foreign};
  if (body_text_now) {
    last_.body = jsonpath::dump(answer.json);
  } else {
    unread_body_ = std::move(response.body);
    body_unread_ = true;
  }
  return answer;
}

void TDM_apiSKELLO::fetchToken() {
  bool no_usable_answer = false;
  try {
    const auto folder = configFolder();
    clearLastAnswer();
    http::Request request;
    request.method = "POST";
    request.url = TAPIRegistry::GetString(folder, settings::endpoint_jwt_token);
    request.headers = {{"Accept", "application/json, text/plain; q=0.9, text/html;q=0.8,"},
                       {"Accept-Charset", "utf-8, *;q=0.8"},
                       {"cache-control", "no-cache"},
                       {"X-API-Key", TCrypt::Unscramble(TAPIRegistry::GetString(
                                         folder, settings::skelloApiKey(current_account_)))}};
    request.body = "{}";
    request.content_type = "application/json";
    http::Response response;
    try {
      response = client_->send(request);
    } catch (const http::TransportError& e) {
      no_usable_answer = true;
      throw;
    }
    if (response.status >= 400) {
      last_ = answerRecord(response);
      // A refused key (wrong or revoked) is put right by an administrator: nothing sent is given up.
      no_usable_answer = isTransient(response.status) || isTokenExpired(response.status);
      if (isTokenExpired(response.status))
        throw std::runtime_error(kTokenExpired + " (HTTP " + last_.status_code +
                                 ": the API key was refused)");
      throw std::runtime_error("HTTPProtocolError = " + textcodec::excerpt(last_.body));
    }
    auto answer = bodyJson(response.body);
    last_ = {std::to_string(response.status), response.status_text, jsonpath::dump(answer)};
    if (!answer.is_object() || !answer.contains("access_token") || !answer["access_token"].is_string() ||
        answer["access_token"].get<std::string>().empty()) {
      no_usable_answer = true;
      throw std::runtime_error("ERROR SKELLO -> POST \"jwt_token\": JSON Return = \"" +
                               textcodec::excerpt(jsonpath::dump(maskSecretMembers(answer))) + "\"");
    }
    TAPIRegistry::SetString(folder, settings::skelloApiAccessToken(current_account_),
                            TCrypt::Scramble(jsonpath::text(answer["access_token"])));
  } catch (const std::exception& e) {
    throw TokenFetchFailure(scrub(kJwtPrefix + e.what()), no_usable_answer);
  }
}

std::string TDM_apiSKELLO::Get(int _account_num, const std::string& _url, bool json_format) {
  const jsonpath::Json answer = GetJson(_account_num, _url);
  return json_format ? jsonpath::dumpIndented(answer) : jsonpath::dump(answer);
}

jsonpath::Json TDM_apiSKELLO::GetJson(int _account_num, const std::string& _url) {
  current_account_ = _account_num;
  TAPIRegistry::Create(configFolder(), true);
  auto failure = [&](const std::exception& e) {
    return std::runtime_error(scrub("ERROR SKELLOL -> \r\n  -->Status Code / Text: " + last_.status_code +
                                    " / " + last_.status_text + "\r\n" +
                                    textcodec::excerpt(lastAnswer().body) + "\r\n" +
                                    "  -->Message: " + e.what() + "\r\n" + "  --> GET: " + _url));
  };
  try {
    return requestOnce("GET", _url, "", false).json;
  } catch (const HttpFailure& e) {
    if (!isTokenExpired(e.status)) throw failure(e);
  } catch (const std::exception& e) {
    throw failure(e);
  }
  try {
    fetchToken();
    return requestOnce("GET", _url, "", false).json;
  } catch (const std::exception& e) {
    throw std::runtime_error(scrub(e.what()));
  }
}

std::string TDM_apiSKELLO::Post(int _account_num, const std::string& _url, const std::string& _json) {
  return PostPutPatch(_account_num, _url, _json, "POST");
}

std::string TDM_apiSKELLO::Patch(int _account_num, const std::string& _url, const std::string& _json) {
  return PostPutPatch(_account_num, _url, _json, "PATCH");
}

std::string TDM_apiSKELLO::PostPutPatch(int _account_num, const std::string& _url, const std::string& _json,
                                        const std::string& reqMethod) {
  current_account_ = _account_num;
  TAPIRegistry::Create(configFolder(), true);
  const std::string what = "SKELLO " + reqMethod + " " + _url;
  // Skello gave no usable answer: the real cause on a line of its own, then the marker, so the caller keeps
  // what it was sending for a later run.
  auto noAnswer = [&](const std::string& cause, bool stop_draining = true) {
    log(what + " not done, will be tried again: " + cause);
    return NoAnswer(stop_draining);
  };
  // Sent, and no answer came: Skello may have done it, so nobody is told it was not. Skello may hang on
  // this one request only (as it may fail on one): other requests may well go through.
  auto noResponse = [&](const NoResponse& e, const std::string& when) {
    if (!e.sent) return noAnswer("no answer" + when + ": " + e.what());
    log(what + " OUTCOME UNKNOWN: the request was sent and no answer came" + when + " (" + e.what() +
        "); Skello may have done it");
    return NoAnswer(false, true);
  };
  auto statusCause = [&](const std::exception& e) {
    return "HTTP " + last_.status_code + " " + last_.status_text + ": " + e.what();
  };
  // A server error on this request: kept, but other requests may well go through; 429 asks to wait.
  auto transient = [&](const HttpFailure& e) { return noAnswer(statusCause(e), e.status == 429); };

  auto composed = [&](const std::string& message) {
    std::string text = "\r\n  ERROR SKELLO -> \r\n  -->Message: " + message + "\r\n";
    if (reqMethod == "PATCH") {
      text += "  --> PATCH:" + _url + "\r\n" + "  --> Body: " + _json;
    } else {
      text += "  --> " + reqMethod + ": " + _url + "\r\n" + "  --> Body: " + _json;
    }
    return std::runtime_error(scrub(text));
  };
  try {
    requestOnce(reqMethod, _url, _json, true);
    return last_.body;  // the answer's compact JSON text
  } catch (const NoResponse& e) {
    throw noResponse(e, "");
  } catch (const HttpFailure& e) {
    if (isTransient(e.status)) throw transient(e);
    if (!isTokenExpired(e.status)) throw composed(e.what());
  } catch (const std::exception& e) {
    if (last_.status_code == kMarker) throw noAnswer(e.what());
    throw composed(e.what());
  }
  try {
    fetchToken();
  } catch (const TokenFetchFailure& e) {
    if (e.no_usable_answer) throw noAnswer(e.what());
    throw std::runtime_error(e.what());
  }
  try {
    requestOnce(reqMethod, _url, _json, true);
    return last_.body;  // the answer's compact JSON text
  } catch (const NoResponse& e) {
    throw noResponse(e, " after the token fetch");
  } catch (const HttpFailure& e) {
    if (isTransient(e.status)) throw transient(e);
    // Refused with a token fetched a moment ago: the key or its rights are wrong, not this punch.
    if (isTokenExpired(e.status))
      throw noAnswer(statusCause(e) + " with a freshly fetched token (check the API key and its rights)");
    throw std::runtime_error(scrub(e.what()));
  } catch (const std::exception& e) {
    if (last_.status_code == kMarker) throw noAnswer(e.what());
    throw std::runtime_error(scrub(e.what()));
  }
}
