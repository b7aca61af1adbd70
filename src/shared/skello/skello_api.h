// TDM_apiSKELLO: the Skello REST transport, with a cached access token per account and one repeat after a
// token fetch.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/json_path.h"

namespace http {
class Client;
struct Limits;
}  // namespace http

class TDM_apiSKELLO {
 public:
  // Receives one line per event worth logging (the real cause of a no-answer failure); may be empty.
  using LogFn = std::function<void(const std::string&)>;

  // Skello gave no usable answer (none at all, 429, 5xx, a refused fresh token, a 2xx without what the
  // call needs): what was being sent must be kept and sent again later. Its message is the no-answer
  // marker, which the logs show as it is. stopDraining(): Skello as a whole cannot take punches now (no
  // answer, 429, the key refused, an unusable answer); false for a server error on this one request, or
  // this one request sent and never answered. outcomeUnknown(): the request was sent and its answer
  // never came (a time-out or a reset after sending), or Skello's own answer to a creation lacks what it
  // needs: Skello may have done it.
  class NoAnswer : public std::runtime_error {
   public:
    explicit NoAnswer(bool stop_draining = true, bool outcome_unknown = false);
    bool stopDraining() const { return stop_draining_; }
    bool outcomeUnknown() const { return outcome_unknown_; }

   private:
    bool stop_draining_;
    bool outcome_unknown_;
  };

  // The record of the last answer: status code as decimal text (or the no-answer marker), status text, body.
  struct LastAnswer {
    std::string status_code;
    std::string status_text;
    std::string body;
    bool foreign_body = false;  // a body that is not JSON (an HTML page from a proxy or a maintenance page)
    std::string retry_after = {};  // the "Retry-After" header of an error answer (429, 503), "" when none
  };

  explicit TDM_apiSKELLO(LogFn log = {});
  ~TDM_apiSKELLO();
  TDM_apiSKELLO(const TDM_apiSKELLO&) = delete;
  TDM_apiSKELLO& operator=(const TDM_apiSKELLO&) = delete;

  void setLog(LogFn log);
  // The bounds of every request: time-outs and the largest answer accepted (see skello_api.cpp).
  static http::Limits DefaultLimits();
  void setLimits(const http::Limits& limits);

  // GET of an absolute URL for account _account_num; the answer JSON, indented by 2 when json_format.
  std::string Get(int _account_num, const std::string& _url, bool json_format);
  // The same GET, its answer as parsed (an empty object for an empty or non-JSON answer).
  jsonpath::Json GetJson(int _account_num, const std::string& _url);
  // POST / PATCH of the body _json; the answer JSON, compact ("{}" for an empty or non-JSON answer).
  // Fail with NoAnswer when Skello gave no usable answer (none at all, 429 or 5xx), so the caller can keep
  // what it was sending and try again later.
  std::string Post(int _account_num, const std::string& _url, const std::string& _json);
  std::string Patch(int _account_num, const std::string& _url, const std::string& _json);
  // reqMethod: "POST", "PUT" or "PATCH".
  std::string PostPutPatch(int _account_num, const std::string& _url, const std::string& _json,
                           const std::string& reqMethod);

  // A 2xx answer without what the caller needs (the cause says what is missing): one log line, and the
  // NoAnswer to raise, so that what was sent is kept and sent again later. `may_be_done`: the request
  // creates something and the answer was Skello's own (JSON), so Skello may have done it (outcome unknown).
  NoAnswer UnusableAnswer(const std::string& what, const std::string& cause, bool may_be_done = false) const;

  const LastAnswer& lastAnswer() const;
  int currentAccount() const { return current_account_; }

  // "no_ha_passat_per_restrequesthttpprtocolerror", the message of NoAnswer
  static const std::string& NoAnswerMarker();
  // The failure message of an answer 401 or 403.
  static const std::string& TokenExpiredMessage();

 private:
  struct Answer;
  // `body_text_now`: the last-answer record gets the answer's text at once; otherwise only when it is
  // asked for (a page of employees is read as parsed and its text is seldom wanted).
  Answer requestOnce(const std::string& method, const std::string& url, const std::string& body,
                     bool body_text_now);
  void fetchToken();
  void clearLastAnswer();
  std::string scrub(std::string text) const;
  void log(const std::string& line) const;
  std::string configFolder() const;

  std::unique_ptr<http::Client> client_;
  LogFn log_;
  int current_account_ = 1;
  mutable LastAnswer last_;
  mutable std::string unread_body_;  // the answer whose text last_.body still waits for
  mutable bool body_unread_ = false;
};
