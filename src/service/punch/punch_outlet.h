// PunchOutlet: where the punch job's decisions leave the process: the Skello clock calls, the e-mails of
// the notifications, and a word on each event read and each punch passed over. The service sends them; the
// preview records them instead, so that one body of code decides both.
#pragma once

#include <string>

#include "service/punch/punch_user.h"

class TDM_apiSKELLO;
class TDM_apiMorvaneKeepAlive;

// One clock call of a punch.
struct ClockCall {
  TDM_apiSKELLO& skello;
  const PunchUser& user;
  int account = 1;
  std::string employee;  // the employee id towards Skello
  std::string datetime;  // the punch's date-time
  std::string shop;      // the clock-in's shop (location id)
  std::string repair;    // "AUTO-IN" or "AUTO-OUT" when the call repairs a forgotten punch; "" otherwise
};

// A punch (or event) of which nothing goes to Skello.
struct PassedOverPunch {
  std::string user_id;
  std::string user_name;
  std::string datetime;
  std::string device_id;
  std::string tnakey;
  std::string reason;  // "no T&A action", "no Skello account", ...
};

class PunchOutlet {
 public:
  virtual ~PunchOutlet() = default;
  // The clock calls, with the in-out values of TEndpoint's calls of the same names.
  virtual void ClockIn(const ClockCall& call, std::string& id, std::string& breaks) = 0;
  virtual void ClockOut(const ClockCall& call, std::string& id, std::string& breaks, bool& forced) = 0;
  virtual void ClockBreak(const ClockCall& call, std::string& id, std::string& breaks) = 0;
  // A notification's e-mail (`text` is what the HTML body says); false with `error` when it was not taken.
  virtual bool SendEmail(TDM_apiMorvaneKeepAlive& vendor, const PunchUser& user,
                         const std::string& recipients, const std::string& subject, const std::string& body,
                         const std::string& text, std::string& error) = 0;
  // The events of a device read after `since`.
  virtual void EventsRead(const std::string& /*device_id*/, const std::string& /*since*/, size_t /*count*/) {}
  virtual void PassedOver(const PassedOverPunch& /*punch*/) {}
};

// The outlet in use: the one that sends, unless a ScopedPunchOutlet put another in its place.
PunchOutlet& punchOutlet();

// Puts `outlet` in place for its lifetime (one at a time, on the thread that runs the job).
class ScopedPunchOutlet {
 public:
  explicit ScopedPunchOutlet(PunchOutlet& outlet);
  ~ScopedPunchOutlet();
  ScopedPunchOutlet(const ScopedPunchOutlet&) = delete;
  ScopedPunchOutlet& operator=(const ScopedPunchOutlet&) = delete;

 private:
  PunchOutlet* previous_;
};
