// Punch posting to Skello: the key's action and shop, the user's account and employee id, and the clock
// calls that pair an employee's punches into shifts (with the AUTO-IN and AUTO-OUT repairs).
#pragma once

#include <optional>
#include <string>

#include "service/punch/punch_user.h"

class TAPIRegistry;
class TBS2_TemplateService_Service;
struct QueuedPunch;

// Posts one queued punch. A key mapped to no action sends nothing. Failures raise: TDM_apiSKELLO::NoAnswer
// unchanged (Skello gave no usable answer; the punch must stay queued), anything else as
// "ERR.PF [User Id. <user>] - <datetime> - tnakey=<action>: <message>".
// A key that is not a whole number fails with the number's own message.
void PostQueuedPunch(TBS2_TemplateService_Service& service, const TAPIRegistry& reg,
                     const QueuedPunch& punch);

// The Skello account of a BioStar 2 user: account 1 while a single account is configured, otherwise the
// account whose name is the value of one of the user's "ACCOUNT" custom fields; nullopt when there is none
// (failures are logged). `_account_num`, when given, receives the account number the search ended at.
std::optional<int> FindUserAccount(TBS2_TemplateService_Service& service, const TAPIRegistry& reg,
                                   const std::string& user_id, int* _account_num = nullptr);

// Sends the clock call(s) of `action` ("in", "out", "io", "break") for the user's Skello employee and stores
// the employee's new shift state. A user without an account sends nothing and ends normally. A failed clock
// call or store operation raises with its message; the stored state then stays as it was.
void PostFitxatge(TBS2_TemplateService_Service& service, const TAPIRegistry& reg, const PunchUser& user,
                  const std::string& action, const std::string& datetime, const std::string& location_id);
