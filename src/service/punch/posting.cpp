#include "service/punch/posting.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "platform/iso_time.h"
#include "platform/json_path.h"
#include "service/core/app_service.h"
#include "service/core/service_module.h"
#include "service/punch/notifications.h"
#include "service/punch/punch_store.h"
#include "shared/biostar/bs2_api.h"
#include "shared/devices/device_block.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/settings_index.h"
#include "shared/skello/endpoint.h"
#include "shared/skello/skello_api.h"

namespace {

// Everything one posting works with.
struct Posting {
  TBS2_TemplateService_Service& service;
  const TAPIRegistry& reg;
  const std::string& user_id;
  const std::string& user_name;
  const std::string& user_email;
  const std::string& t;  // the punch date-time
  int account = 1;
  std::string employee;  // the employee id towards Skello
  ShiftState S;

  TDM_apiSKELLO& skello() const { return service.DM_apiSKELLO(); }
  void forcedAttendance(const std::string& text) const {
    InformOnForceAttendance(service.DM_apiMorvaneKeepAlive(), reg, text, user_id, user_name, user_email);
  }
  void clockNotSent(const std::string& text) const {
    InformOnClockNotSent(service.DM_apiMorvaneKeepAlive(), reg, text, user_id, user_name, user_email);
  }
};

std::string readText(const TAPIRegistry& reg, const std::string& name) {
  try {
    return reg.ReadString(name);
  } catch (const std::exception&) {
    return "";
  }
}

// A worktime limit in hours, stored as digits; 0 when absent or unreadable.
int readHours(const TAPIRegistry& reg, const std::string& name) {
  try {
    return jsonpath::toInt(reg.ReadString(name));
  } catch (const std::exception&) {
    return 0;
  }
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// True when the shift started at `start` plus `hours` ends later than the punch at `t`.
bool withinWorktime(const std::string& start, int hours, const std::string& t) {
  return isotime::parseOrThrow(start) + std::chrono::hours(hours) > isotime::parseOrThrow(t);
}

std::string resultTail(const Posting& p) {
  return " of employee_id=\"" + p.employee + "\" returns --> clock_id=\"" + p.S.id + "\" and break=\"" +
         p.S.breaks + "\"";
}

void logResult(const Posting& p, const std::string& action) {
  TAppService::GuardarLog("\"clock_" + action + "\" at " + p.t + resultTail(p));
}

void store(const Posting& p) {
  p.service.dmDDBB().SetActiveUserClock(p.employee, p.S);
}

// AUTO-IN: a new clock-in within the worktime limit of the open shift closes that shift first.
void autoIn(Posting& p) {
  if (!p.reg.ReadBool(settings::CB_autodefine_in)) return;
  try {
    const int limit = readHours(p.reg, settings::E_autodefine_in_worktime_hours);
    if (p.S.id.empty() || !p.S.id_closed.empty() || !withinWorktime(p.S.start_time, limit, p.t)) return;
    bool forced = false;
    TEndpoint::ClockOut(p.skello(), p.account, p.t, p.S.id, p.S.breaks, forced);
    if (forced) {
      TAppService::GuardarLog("FORCED \"clock_break\"+\"clock_out\" at " + p.t + resultTail(p));
      p.forcedAttendance(
          "Forced \"Clock-Break\" to pair Breaks before \"Clock-Out\", and Forced \"Clock-Out\" [" + p.t +
          "], to close an \"open shift\" before opening a new one");
    } else {
      TAppService::GuardarLog("FORCED \"clock_out\" at " + p.t + resultTail(p));
      p.forcedAttendance("Forced \"Clock-Out\" [" + p.t +
                         "], to close an \"open shift\" before opening a new one");
    }
  } catch (const TDM_apiSKELLO::NoAnswer&) {
    // Without an answer from Skello the repair is not given up: the punch stays queued and is tried again.
    throw;
  } catch (const std::exception& e) {
    TAppService::GuardarLog(std::string("AUTO_IN ERROR\" = ") + e.what());
  }
}

// Clock-in at t; the new shift has no closed shift before it.
void clockIn(Posting& p, const std::string& location_id) {
  TEndpoint::ClockIn(p.skello(), p.account, p.t, location_id, p.employee, p.S.id, p.S.breaks);
  p.S.start_time = p.t;
  p.S.id_closed = "";
  p.S.break_closed = "";
}

// AUTO-OUT: a clock-out within the worktime limit of the shift closed last moves that shift's end.
void autoOut(Posting& p) {
  if (!p.reg.ReadBool(settings::CB_autodefine_out) || p.S.id_closed.empty()) return;
  try {
    const int limit = readHours(p.reg, settings::E_autodefine_out_worktime_hours);
    if (withinWorktime(p.S.start_time, limit, p.t)) {
      p.S.id = p.S.id_closed;
      p.S.breaks = p.S.break_closed;
      return;
    }
    const std::string span = "worktime from \"" + p.S.start_time + "\" to \"" + p.t + "\" exceeded the " +
                             std::to_string(limit) + " hours set as \"Maximum Worktime\"";
    TAppService::GuardarLog("AUTO_OUT: Cannot increase worktime for employee \"" + p.employee +
                            "\" because " + span);
    p.clockNotSent("Unable to Sent \"Clock-Out\": Cannot increase worktime because " + span);
  } catch (const std::exception& e) {
    TAppService::GuardarLog(std::string("AUTO_OUT ERROR\" = ") + e.what());
  }
}

// Clock-out of the open entry at t; the entry becomes the shift closed last.
void clockOut(Posting& p) {
  p.S.id_closed = p.S.id;
  p.S.break_closed = p.S.breaks;
  bool forced = false;
  TEndpoint::ClockOut(p.skello(), p.account, p.t, p.S.id, p.S.breaks, forced);
  if (forced) p.forcedAttendance("Forced \"Clock-Break\" to pair Breaks [" + p.t + "] before \"Clock-Out\"");
}

void clockBreak(Posting& p) {
  if (!p.S.id.empty()) {
    TEndpoint::ClockBreak(p.skello(), p.account, p.t, p.S.id, p.S.breaks);
  } else {
    p.clockNotSent("Unable to Sent \"Clock-Break\" [" + p.t + "] in there is no open shift");
  }
}

void act(Posting& p, const std::string& action, const std::string& location_id) {
  if (action == "in") {
    autoIn(p);
    clockIn(p, location_id);
  } else if (action == "out") {
    autoOut(p);
    clockOut(p);
  } else if (action == "io") {
    if (!p.S.id.empty()) {
      clockOut(p);
    } else {
      clockIn(p, location_id);
    }
  } else if (action == "break") {
    clockBreak(p);
  } else {
    TAppService::GuardarLog("**** UNKNOWN TNAKEY_URL = \"clock_" + action + "\" with employee_id=\"" +
                            p.employee + "\", clock_id=\"" + p.S.id + "\", break=\"" + p.S.breaks + "\"");
    return;
  }
  logResult(p, action);
  store(p);
}

}  // namespace

void FindUserAccount(TBS2_TemplateService_Service& service, const TAPIRegistry& reg,
                     const std::string& user_id, int& _account_num, bool& _found) {
  _account_num = 1;
  _found = true;
  if (readText(reg, settings::skelloApiName(2)).empty()) return;
  _found = false;
  try {
    TUser usr;
    TResponse response;
    service.DM_BS2API().getUser(response, usr, user_id);
    if (!response.ok) {
      TAppService::GuardarLog("ERROR: User.Id.\"" + user_id + "\" Not Exists in Biostar");
      return;
    }
    for (const TIdName& field : usr.CampsAfegits) {
      if (upper(field.Id()).find("ACCOUNT") == std::string::npos) continue;
      while (true) {
        const std::string name = readText(reg, settings::skelloApiName(_account_num));
        if (name.empty()) break;
        if (name == field.Name()) {
          _found = true;
          break;
        }
        ++_account_num;
      }
      // The first field that names an account decides; a later "ACCOUNT" field must not move the
      // counter past the account found.
      if (_found) return;
    }
  } catch (const std::exception& e) {
    TAppService::GuardarLog("ERR PostFitxatge on Reading User.Id. " + user_id + " - " + e.what());
  }
}

void PostFitxatge(TBS2_TemplateService_Service& service, const TAPIRegistry& reg, const std::string& user_id,
                  const std::string& user_name, const std::string& user_email, const std::string& user_title,
                  const std::string& action, const std::string& datetime, const std::string& location_id) {
  Posting p{service, reg, user_id, user_name, user_email, datetime, 1, "", ShiftState{}};
  bool found = false;
  FindUserAccount(service, reg, user_id, p.account, found);
  const bool debug = reg.ReadBool(settings::CB_use_debug_info_in_log_file);
  if (!found) {
    const std::string line = "ERR PostFitxatge - User.Id. " + user_id + " without assigned account";
    if (debug) {
      TAppService::GuardarError("##_account_assigned=False## [account_num=" + std::to_string(p.account) +
                                "] " + line);
    }
    TAppService::GuardarLog(line);
    return;
  }
  p.employee = readText(reg, settings::skelloIdToBiostar(p.account)) == "id" ? user_id : user_title;
  p.S = service.dmDDBB().GetActiveUserClock(p.employee);
  if (debug) {
    TAppService::GuardarLog("DEBUG \"PostFitxatge:\" [account_num=" + std::to_string(p.account) +
                            "] user_id=" + user_id + ", user_id_to_skello=" + p.employee +
                            " --> endpoint=" + readText(reg, settings::endpoint_clocks));
  }
  act(p, action, location_id);
}

void PostQueuedPunch(TBS2_TemplateService_Service& service, const TAPIRegistry& reg,
                     const std::string& device_id, const std::string& user_id, const std::string& user_name,
                     const std::string& user_email, int tnakey, const std::string& datetime,
                     const std::string& user_title) {
  std::string action;
  try {
    const std::string code = std::to_string(tnakey);
    action = TDeviceBlock::GetTnaKey_URL(device_id, code);
    const std::string location_id = TDeviceBlock::GetTnaKey_LocationID(device_id, code);
    if (!action.empty()) {
      PostFitxatge(service, reg, user_id, user_name, user_email, user_title, action, datetime, location_id);
    }
  } catch (const TDM_apiSKELLO::NoAnswer&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error("ERR.PF [User Id. " + user_id + "] - " + datetime + " - tnakey=" + action +
                             ": " + e.what());
  }
}
