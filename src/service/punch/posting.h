// Punch posting to Skello: the key's action and shop, the user's account and employee id, and the clock
// calls that pair an employee's punches into shifts (with the AUTO-IN and AUTO-OUT repairs).
#pragma once

#include <string>

class TAPIRegistry;
class TBS2_TemplateService_Service;

// Posts one queued punch. A key mapped to no action sends nothing. Failures raise: the no-answer marker of
// the Skello client unchanged (Skello gave no usable answer; the punch must stay queued), anything else as
// "ERR.PF [User Id. <user>] - <datetime> - tnakey=<action>: <message>".
void PostQueuedPunch(TBS2_TemplateService_Service& service, const TAPIRegistry& reg,
                     const std::string& device_id, const std::string& user_id, const std::string& user_name,
                     const std::string& user_email, int tnakey, const std::string& datetime,
                     const std::string& user_title);

// The Skello account of a BioStar 2 user: account 1 while a single account is configured, otherwise the
// account whose name is the value of one of the user's "ACCOUNT" custom fields. Failures are logged and
// leave _found false.
void FindUserAccount(TBS2_TemplateService_Service& service, const TAPIRegistry& reg,
                     const std::string& user_id, int& _account_num, bool& _found);

// Sends the clock call(s) of `action` ("in", "out", "io", "break") for the user's Skello employee and stores
// the employee's new shift state. A user without an account sends nothing and ends normally. A failed clock
// call or store operation raises with its message; the stored state then stays as it was.
void PostFitxatge(TBS2_TemplateService_Service& service, const TAPIRegistry& reg, const std::string& user_id,
                  const std::string& user_name, const std::string& user_email, const std::string& user_title,
                  const std::string& action, const std::string& datetime, const std::string& location_id);
