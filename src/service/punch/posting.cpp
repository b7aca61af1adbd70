#include "service/punch/posting.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "platform/iso_time.h"
#include "platform/json_path.h"
#include "platform/text_codec.h"
#include "service/core/app_service.h"
#include "service/core/service_module.h"
#include "service/punch/notifications.h"
#include "service/punch/punch_outlet.h"
#include "service/punch/punch_store.h"
#include "service/punch/user_answer.h"
#include "shared/biostar/bs2_api.h"
#include "shared/devices/device_block.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/settings_index.h"
#include "shared/skello/skello_api.h"

namespace {

// Everything one posting works with.
struct Posting {
  TBS2_TemplateService_Service& service;
  const TAPIRegistry& reg;
  const PunchUser& user;
  const std::string& datetime;  // the punch date-time
  std::string device_id = {};   // the punch's device and key, for the word on a punch passed over
  std::string tnakey = {};
  int account = 1;
  std::string employee = {};  // the employee id towards Skello
  ShiftState state = {};
  bool sent = false;        // Skello took a clock call of this punch
  std::string repair = {};  // the repair the next clock call makes ("AUTO-IN", "AUTO-OUT"), if any

  // The next clock call of this punch.
  ClockCall call(const std::string& shop = "") const {
    return ClockCall{service.DM_apiSKELLO(), user, account, employee, datetime, shop, repair};
  }
  void passedOver(const std::string& why) const {
    punchOutlet().PassedOver(PassedOverPunch{user.id, user.name, datetime, device_id, tnakey, why});
  }
  void forcedAttendance(const std::string& text) const {
    InformOnForceAttendance(service.DM_apiMorvaneKeepAlive(), reg, text, user);
  }
  void clockNotSent(const std::string& text) const {
    InformOnClockNotSent(service.DM_apiMorvaneKeepAlive(), reg, text, user);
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
// A worktime limit in hours; absent or empty: the default the options page shows.
int readHours(const TAPIRegistry& reg, const std::string& name, const std::string& fallback) {
  try {
    const std::string text = reg.ReadString(name);
    return jsonpath::toInt(text.empty() ? fallback : text);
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
  return " of employee_id=\"" + textcodec::visibleControls(p.employee) + "\" returns --> clock_id=\"" +
         p.state.id + "\" and break=\"" + p.state.breaks + "\"";
}

void logResult(const Posting& p, const std::string& action) {
  TAppService::GuardarLog("\"clock_" + action + "\" at " + p.datetime + resultTail(p));
}

void store(const Posting& p) {
  p.service.dmDDBB().SetActiveUserClock(p.employee, p.state);
}

// AUTO-IN: a new clock-in within the worktime limit of the open shift closes that shift first.
void autoIn(Posting& p) {
  if (!p.reg.ReadBool(settings::CB_autodefine_in)) return;
  try {
    const int limit = readHours(p.reg, settings::E_autodefine_in_worktime_hours,
                                settings::E_autodefine_in_worktime_hours_default);
    if (p.state.id.empty() || !p.state.id_closed.empty() ||
        !withinWorktime(p.state.start_time, limit, p.datetime))
      return;
    bool forced = false;
    p.repair = "AUTO-IN";
    punchOutlet().ClockOut(p.call(), p.state.id, p.state.breaks, forced);
    p.repair.clear();
    p.sent = true;
    if (forced) {
      TAppService::GuardarLog("FORCED \"clock_break\"+\"clock_out\" at " + p.datetime + resultTail(p));
      p.forcedAttendance(
          "Forced \"Clock-Break\" to pair Breaks before \"Clock-Out\", and Forced \"Clock-Out\" [" +
          p.datetime + "], to close an \"open shift\" before opening a new one");
    } else {
      TAppService::GuardarLog("FORCED \"clock_out\" at " + p.datetime + resultTail(p));
      p.forcedAttendance("Forced \"Clock-Out\" [" + p.datetime +
                         "], to close an \"open shift\" before opening a new one");
    }
  } catch (const TDM_apiSKELLO::NoAnswer&) {
    p.repair.clear();
    // Without an answer from Skello the repair is not given up: the punch stays queued and is tried again.
    throw;
  } catch (const std::exception& e) {
    p.repair.clear();
    TAppService::GuardarLog(std::string("AUTO_IN ERROR\" = ") + e.what());
  }
}

// Clock-in at t; the new shift has no closed shift before it.
void clockIn(Posting& p, const std::string& location_id) {
  punchOutlet().ClockIn(p.call(location_id), p.state.id, p.state.breaks);
  p.sent = true;
  p.state.start_time = p.datetime;
  p.state.id_closed = "";
  p.state.break_closed = "";
}

// AUTO-OUT: a clock-out within the worktime limit of the shift closed last moves that shift's end.
void autoOut(Posting& p) {
  if (!p.reg.ReadBool(settings::CB_autodefine_out) || p.state.id_closed.empty()) return;
  try {
    const int limit = readHours(p.reg, settings::E_autodefine_out_worktime_hours,
                                settings::E_autodefine_out_worktime_hours_default);
    if (withinWorktime(p.state.start_time, limit, p.datetime)) {
      p.state.id = p.state.id_closed;
      p.state.breaks = p.state.break_closed;
      p.repair = "AUTO-OUT";
      return;
    }
    const std::string span = "worktime from \"" + p.state.start_time + "\" to \"" + p.datetime +
                             "\" exceeded the " + std::to_string(limit) +
                             " hours set as \"Maximum Worktime\"";
    TAppService::GuardarLog("AUTO_OUT: Cannot increase worktime for employee \"" +
                            textcodec::visibleControls(p.employee) + "\" because " + span);
    p.clockNotSent("Unable to Sent \"Clock-Out\": Cannot increase worktime because " + span);
  } catch (const std::exception& e) {
    TAppService::GuardarLog(std::string("AUTO_OUT ERROR\" = ") + e.what());
  }
}

// Clock-out of the open entry at t; the entry becomes the shift closed last.
void clockOut(Posting& p) {
  p.state.id_closed = p.state.id;
  p.state.break_closed = p.state.breaks;
  bool forced = false;
  punchOutlet().ClockOut(p.call(), p.state.id, p.state.breaks, forced);
  p.repair.clear();
  p.sent = true;
  if (forced)
    p.forcedAttendance("Forced \"Clock-Break\" to pair Breaks [" + p.datetime + "] before \"Clock-Out\"");
}

void clockBreak(Posting& p) {
  if (!p.state.id.empty()) {
    punchOutlet().ClockBreak(p.call(), p.state.id, p.state.breaks);
    p.sent = true;
  } else {
    p.passedOver("a break without an open shift");
    p.clockNotSent("Unable to Sent \"Clock-Break\" [" + p.datetime + "] in there is no open shift");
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
    if (!p.state.id.empty()) {
      clockOut(p);
    } else {
      clockIn(p, location_id);
    }
  } else if (action == "break") {
    clockBreak(p);
  } else {
    TAppService::GuardarLog("**** UNKNOWN TNAKEY_URL = \"clock_" + action + "\" with employee_id=\"" +
                            textcodec::visibleControls(p.employee) + "\", clock_id=\"" + p.state.id +
                            "\", break=\"" + p.state.breaks + "\"");
    p.passedOver("the unknown T&A action \"" + action + "\"");
    return;
  }
  logResult(p, action);
  store(p);
}

// The account search of FindUserAccount; `account_num` ends where the search stopped.
std::optional<int> searchAccount(TBS2_TemplateService_Service& service, const TAPIRegistry& reg,
                                 const std::string& user_id, int& account_num) {
  if (readText(reg, settings::skelloApiName(2)).empty()) return account_num;
  bool has_account_value = false;
  try {
    TUser usr;
    TResponse response;
    const jsonpath::Json answer = service.DM_BS2API().getUser(response, usr, user_id);
    if (!response.ok) {
      TAppService::GuardarLog("ERROR: User.Id.\"" + textcodec::visibleControls(user_id) +
                              "\" Not Exists in Biostar");
      return std::nullopt;
    }
    if (const auto user = answer.find("User"); user != answer.end()) CheckUserAnswer(*user);
    // The counter is not reset between fields: the first field that names an account decides, and a
    // later "ACCOUNT" field goes on from where the one before it stopped.
    for (const TIdName& field : usr.CampsAfegits) {
      if (upper(field.Id()).find("ACCOUNT") == std::string::npos) continue;
      has_account_value = has_account_value || !field.Name().empty();
      for (std::string name; !(name = readText(reg, settings::skelloApiName(account_num))).empty();
           ++account_num) {
        if (name == field.Name()) return account_num;
      }
    }
  } catch (const std::exception& e) {
    // BioStar 2 did not say whether the user has an account: the punch is kept for a later run.
    const std::string line =
        "ERR PostFitxatge on Reading User.Id. " + textcodec::visibleControls(user_id) + " - " + e.what();
    TAppService::GuardarLog(line);
    throw KeepQueued(line);
  }
  if (!has_account_value) {
    // The employee job writes the value after creating the user, and repairs it when that failed: the
    // punch waits for it rather than being dropped.
    const std::string line = "ERROR PostFitxatge - User.Id. " + textcodec::visibleControls(user_id) +
                             " has no \"Account\" value in BioStar 2: the punch stays queued until the "
                             "employee job writes it";
    TAppService::GuardarLog(line);
    throw KeepQueued(line, false);
  }
  return std::nullopt;
}

}  // namespace

PunchUser PunchUser::Of(const QueuedPunch& punch) {
  return PunchUser{punch.user_id, punch.user_name, punch.user_email, punch.user_title};
}

std::optional<int> FindUserAccount(TBS2_TemplateService_Service& service, const TAPIRegistry& reg,
                                   const std::string& user_id, int* _account_num) {
  int account_num = 1;
  const std::optional<int> found = searchAccount(service, reg, user_id, account_num);
  if (_account_num != nullptr) *_account_num = account_num;
  return found;
}

bool PostFitxatge(TBS2_TemplateService_Service& service, const TAPIRegistry& reg, const PunchUser& user,
                  const std::string& action, const std::string& datetime, const std::string& location_id,
                  const QueuedPunch* punch) {
  Posting p{service, reg, user, datetime};
  if (punch != nullptr) {
    p.device_id = punch->device_id;
    p.tnakey = punch->tnakey;
  }
  const std::optional<int> account = FindUserAccount(service, reg, user.id, &p.account);
  const bool debug = reg.ReadBool(settings::CB_use_debug_info_in_log_file);
  if (!account) {
    const std::string line =
        "ERR PostFitxatge - User.Id. " + textcodec::visibleControls(user.id) + " without assigned account";
    if (debug) {
      TAppService::GuardarError("##_account_assigned=False## [account_num=" + std::to_string(p.account) +
                                "] " + line);
    }
    TAppService::GuardarLog(line);
    p.passedOver("no Skello account");
    return false;
  }
  p.employee = readText(reg, settings::skelloIdToBiostar(p.account)) == "id" ? user.id : user.title;
  p.state = service.dmDDBB().GetActiveUserClock(p.employee);
  if (debug) {
    TAppService::GuardarLog("DEBUG \"PostFitxatge:\" [account_num=" + std::to_string(p.account) +
                            "] user_id=" + textcodec::visibleControls(user.id) +
                            ", user_id_to_skello=" + textcodec::visibleControls(p.employee) +
                            " --> endpoint=" + readText(reg, settings::endpoint_clocks));
  }
  act(p, action, location_id);
  return p.sent;
}

bool PostQueuedPunch(TBS2_TemplateService_Service& service, const TAPIRegistry& reg,
                     const QueuedPunch& punch) {
  const std::string code = std::to_string(jsonpath::toInt(punch.tnakey));
  std::string action;
  // The settings of this punch are read as the hive holds them when its posting starts.
  const TAPIRegistry::ReadScope settings_of_this_punch;
  try {
    action = TDeviceBlock::GetTnaKey_URL(punch.device_id, code);
    const std::string location_id = TDeviceBlock::GetTnaKey_LocationID(punch.device_id, code);
    if (action.empty()) {
      punchOutlet().PassedOver(PassedOverPunch{punch.user_id, punch.user_name, punch.datetime,
                                               punch.device_id, punch.tnakey,
                                               "no T&A action on key " + code});
      return false;
    }
    return PostFitxatge(service, reg, PunchUser::Of(punch), action, punch.datetime, location_id, &punch);
  } catch (const TDM_apiSKELLO::NoAnswer&) {
    throw;
  } catch (const KeepQueued&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error("ERR.PF [User Id. " + textcodec::visibleControls(punch.user_id) + "] - " +
                             punch.datetime + " - tnakey=" + action + ": " + e.what());
  }
}
