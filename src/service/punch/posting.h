// Punch posting to Skello: the key's action and shop, the user's account and employee id, and the clock
// calls that pair an employee's punches into shifts (with the AUTO-IN and AUTO-OUT repairs).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "service/punch/punch_user.h"

class TAPIRegistry;
class TBS2_TemplateService_Service;
struct QueuedPunch;

// The punch cannot be posted now: it must stay queued (its employee's later punches wait behind it).
// remoteFailure(): BioStar 2 could not tell the user's account (no usable answer to the user read), which
// counts like a failed clock call; false when BioStar 2 answered but the user has no "Account" value yet
// (the employee job writes it).
class KeepQueued : public std::runtime_error {
 public:
  explicit KeepQueued(const std::string& message, bool remote_failure = true)
      : std::runtime_error(message), remote_failure_(remote_failure) {}
  bool remoteFailure() const { return remote_failure_; }

 private:
  bool remote_failure_;
};

// Posts one queued punch; true when Skello took at least one clock call of it (false: nothing was sent,
// e.g. a key mapped to no action or a user without an account). Failures raise: TDM_apiSKELLO::NoAnswer
// unchanged (Skello gave no usable answer; the punch must stay queued), KeepQueued unchanged, anything else
// as "ERR.PF [User Id. <user>] - <datetime> - tnakey=<action>: <message>".
// A key that is not a whole number fails with the number's own message.
bool PostQueuedPunch(TBS2_TemplateService_Service& service, const TAPIRegistry& reg,
                     const QueuedPunch& punch);

// The Skello account of a BioStar 2 user: account 1 while a single account is configured, otherwise the
// account whose name is the value of one of the user's "ACCOUNT" custom fields; nullopt when the value
// names no account or BioStar 2 does not know the user (logged). A user read that fails otherwise (also
// an answer of the wrong shape) is logged and raises KeepQueued, and so does a user without any
// "ACCOUNT" value (an ERROR line; KeepQueued::remoteFailure() false). `_account_num`, when given, receives
// the account number the search ended at.
std::optional<int> FindUserAccount(TBS2_TemplateService_Service& service, const TAPIRegistry& reg,
                                   const std::string& user_id, int* _account_num = nullptr);

// Sends the clock call(s) of `action` ("in", "out", "io", "break") for the user's Skello employee and stores
// the employee's new shift state; true when Skello took at least one call. A user without an account sends
// nothing and ends normally. A failed clock call or store operation raises with its message; the stored
// state then stays as it was.
// `punch`, when given, is the queued punch posted (its device and key name a punch passed over).
bool PostFitxatge(TBS2_TemplateService_Service& service, const TAPIRegistry& reg, const PunchUser& user,
                  const std::string& action, const std::string& datetime, const std::string& location_id,
                  const QueuedPunch* punch = nullptr);
