// Collection of the punch job: device descriptions, the events of the selected devices, the read marks.
#include "service/punch/punch_collect.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/iso_time.h"
#include "platform/json_path.h"
#include "platform/text_codec.h"
#include "service/core/app_service.h"
#include "service/core/service_module.h"
#include "service/punch/device_health.h"
#include "service/punch/notifications.h"
#include "service/punch/punch_outlet.h"
#include "service/punch/punch_store.h"
#include "service/punch/user_answer.h"
#include "shared/biostar/bs2_api.h"
#include "shared/devices/tna_settings.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/settings_index.h"

namespace {

constexpr int32_t kEventsPerRead = 3000;
// A user check failing at the same event in this many runs in a row skips the event.
constexpr int kUserCheckRuns = 3;

using jsonpath::jsonEscape;

std::string readText(const TAPIRegistry& reg, const std::string& name) {
  try {
    return reg.ReadString(name);
  } catch (const std::exception&) {
    return "";
  }
}

std::string keyList(const TAPIRegistry& reg, const TDevice& device) {
  std::string list;
  for (int code = tna::first_key_code; code <= tna::last_key_code; ++code) {
    const std::string c = std::to_string(code);
    const std::string values =
        "\"id\":\"" + jsonEscape(readText(reg, settings::tnaKeyId(device.Id(), c))) + "\"" + ",\"url\":\"" +
        jsonEscape(readText(reg, settings::tnaKeyUrl(device.Id(), c))) + "\"" + ",\"location_id\":\"" +
        jsonEscape(readText(reg, settings::tnaKeyLocationId(device.Id(), c))) + "\"";
    if (code == 0) {
      list += "{" + values + "}";
      continue;
    }
    const size_t i = static_cast<size_t>(code);
    const std::string label = i <= device.tnaKeys.size() ? device.tnaKeys[i - 1].Name() : "";
    list += ",{\"label\":\"" + jsonEscape(label) + "\"," + values + "}";
  }
  return list;
}

// A punch that passed the user check and the group filter, ready to be queued.
struct AcceptedPunch {
  const TMarcatge* event;
  TUserCheck user;
};

// Where the events handled in this read end. A full read may end inside an instant, and the next read
// starts strictly after the mark: the events of its last instant are left for the next read, which gets
// them all. A full read of one instant only is handled whole (the read could not move on otherwise).
size_t handledEnd(const TMarcatges& events) {
  if (events.size() < static_cast<size_t>(kEventsPerRead)) return events.size();
  const std::optional<isotime::TimePoint> last = isotime::parse(events.back().Datetime());
  if (!last) return events.size();
  size_t start = events.size() - 1;
  while (start > 0 && isotime::parse(events[start - 1].Datetime()) == last) --start;
  return start > 0 ? start : events.size();
}

// The events [first, end) that share the instant of events[first] (an unreadable date stands alone).
size_t sameInstantEnd(const TMarcatges& events, size_t first) {
  const std::optional<isotime::TimePoint> instant = isotime::parse(events[first].Datetime());
  size_t end = first + 1;
  if (!instant) return end;
  while (end < events.size() && isotime::parse(events[end].Datetime()) == instant) ++end;
  return end;
}

class DeviceReader {
 public:
  DeviceReader(TBS2_TemplateService_Service& service, TAPIRegistry& reg, const TDevice& device)
      : service_(service), reg_(reg), device_(device) {}

  // Reads the device's events after its read mark, queues the accepted ones and moves the mark.
  void run(const std::string& event_types) {
    std::string since = readText(reg_, settings::deviceUltimLlegit(device_.Id()));
    if (since.empty()) since = settings::default_ultim_llegit;
    TResponse response;
    TMarcatges events;
    service_.DM_BS2API().getEvents(response, events, since, device_.Id(), event_types, kEventsPerRead);
    if (!response.ok) throw std::runtime_error("Error getEvents");
    TAppService::GuardarLog("#fitxades device \"" + device_.Id() + "\": " + std::to_string(events.size()));
    punchOutlet().EventsRead(device_.Id(), since, events.size());
    if (events.empty()) return;

    std::string mark;
    // The punches of this read are queued in one batch, committed before the mark moves past them.
    TdmDDBB::Batch batch(service_.dmDDBB());
    {
      // Every event of this read is checked against the user-group selection as the hive holds it when
      // the read starts (one read transaction of the hive instead of one per event).
      const TAPIRegistry::ReadScope settings_of_this_read;
      handleEvents(events, mark);
    }
    if (!stopped_) service_.dmDDBB().ForgetUserCheckStop(device_.Id());
    health_.AddTo(service_.dmDDBB());
    batch.commit();
    TAppService::GuardarLog("->punch's device to DDBB -> \"" + device_.Id() +
                            "\": OK=" + std::to_string(ok_) + " / ERRORS=" + std::to_string(errors_));
    if (!mark.empty()) reg_.WriteString(settings::deviceUltimLlegit(device_.Id()), mark);
    if (!login_refused_.empty())
      throw std::runtime_error("reading stopped at device \"" + textcodec::visibleControls(device_.Id()) +
                               "\": " + login_refused_);
  }

 private:
  // Events of one instant are handled together, so that a read stopped at one of them reads all of them
  // again: the next read starts strictly after the mark.
  void handleEvents(const TMarcatges& events, std::string& mark) {
    const size_t handled_end = handledEnd(events);
    readUsersAhead(events, handled_end);
    if (handled_end < events.size()) {
      TAppService::GuardarLog(
          "->punch's device \"" + device_.Id() + "\": the " + std::to_string(events.size() - handled_end) +
          " events of " + textcodec::visibleControls(events.back().Datetime()) +
          " that end a full read are read again, with the rest of that instant, next run");
    }
    for (size_t first = 0; first < handled_end;) {
      const size_t end = sameInstantEnd(events, first);
      if (!handleInstant(events, first, end)) break;
      for (size_t i = first; i < end; ++i) {
        mark = events[i].DatetimeBigger(mark);
        health_.Read(device_.Id(), events[i].DatetimeZone());
      }
      first = end;
    }
  }

  // Each event handled checks its user: their reads are sent together, ahead of the checks.
  void readUsersAhead(const TMarcatges& events, size_t handled_end) {
    std::vector<std::string> users;
    users.reserve(handled_end);
    for (size_t i = 0; i < handled_end; ++i) users.push_back(events[i].User.Id());
    service_.DM_BS2API().ReadUsersAhead(users);
  }

  // False when reading must stop before these events (they are read again next run).
  bool handleInstant(const TMarcatges& events, size_t first, size_t end) {
    std::vector<AcceptedPunch> accepted;
    // Told (and counted) only once the instant is handled: a stopped instant is read again next run.
    std::vector<PassedOverPunch> passed_over;
    for (size_t i = first; i < end; ++i) {
      try {
        AcceptedPunch punch{&events[i], {}};
        std::string why;
        if (accept(events[i], punch.user, why))
          accepted.push_back(std::move(punch));
        else
          passed_over.push_back(passedOver(events[i], why));
      } catch (const TDM_BS2API::LoginRefused& e) {
        // Not the event's fault: nothing is counted against it; the reading of every device stops here.
        stopReading(events[i], e.what());
        login_refused_ = e.what();
        return false;
      } catch (const UserCheckUnavailable& e) {
        if (!skipAfterRepeatedFailures(events[i], e.what())) {
          stopReading(events[i], e.what());
          return false;
        }
        passed_over.push_back(passedOver(events[i], "its user could not be read from BioStar 2"));
      } catch (const std::exception& e) {
        TAppService::GuardarLog(std::string("ERR: ") + e.what());
        ++errors_;
        passed_over.push_back(passedOver(events[i], std::string("ERR: ") + e.what()));
      }
    }
    // The punches of one instant are queued all or none, so that reading them again queues none twice.
    TdmDDBB::Savepoint instant(service_.dmDDBB());
    for (const AcceptedPunch& punch : accepted) {
      try {
        if (queue(punch))
          ++ok_;
        else
          passed_over.push_back(passedOver(*punch.event, "in the skip list"));
      } catch (const std::exception& e) {
        stopReading(*punch.event, e.what());
        return false;
      }
    }
    instant.release();
    for (const PassedOverPunch& punch : passed_over) {
      health_.Skipped(device_.Id(), punch.datetime);
      punchOutlet().PassedOver(punch);
    }
    return true;
  }

  PassedOverPunch passedOver(const TMarcatge& event, const std::string& why) const {
    return PassedOverPunch{event.User.Id(),
                           event.User.Name(),
                           event.DatetimeZone(),
                           device_.Id(),
                           std::to_string(event.TnaKey()),
                           why};
  }

  // A user check that has failed at this event in kUserCheckRuns runs in a row gives the event up: one
  // ERROR line, the "Clock Not Sent" notification, and the reading goes on. False while it is retried.
  bool skipAfterRepeatedFailures(const TMarcatge& event, const std::string& message) {
    const int runs = service_.dmDDBB().CountUserCheckStop(device_.Id(), event.User.Id(), event.Datetime());
    if (runs < kUserCheckRuns) return false;
    service_.dmDDBB().ForgetUserCheckStop(device_.Id());
    TAppService::GuardarLog(textcodec::visibleControls(
        "ERROR: the punch of user \"" + event.User.Id() + "\" at device \"" + device_.Id() + "\" at " +
        event.Datetime() + " is SKIPPED: its user check failed in " + std::to_string(runs) +
        " runs in a row (" + message + ")"));
    InformOnClockNotSent(service_.DM_apiMorvaneKeepAlive(), reg_,
                         "Unable to Sent the punch [" + event.Datetime() + "] of device \"" + device_.Id() +
                             "\": its user could not be read from BioStar 2 in " + std::to_string(runs) +
                             " runs in a row",
                         PunchUser{event.User.Id(), event.User.Name(), "", ""});
    ++errors_;
    return true;
  }

  bool accept(const TMarcatge& event, TUserCheck& user, std::string& why) {
    if (!UserExist(service_.DM_BS2API(), event.User.Id(), user)) {
      why = "the user is not in BioStar 2";
      return false;
    }
    if (!UserGroup_Device_Seleccionat(reg_, event.Device.Id(), user.user_group_id)) {
      why = "the user's group \"" + user.user_group_id + "\" is not selected for this device";
      return false;
    }
    return true;
  }

  // Queues the punch unless the skip list holds it; true when queued.
  bool queue(const AcceptedPunch& punch) {
    const TMarcatge& event = *punch.event;
    const std::string key = std::to_string(event.TnaKey());
    TdmDDBB& store = service_.dmDDBB();
    if (store.FitxatgeExistent(event.User.Id(), key, event.Datetime())) return false;
    store.FitxatgeAgrupatDeviceInsert(QueuedPunch{event.User.Id(), event.User.Name(), punch.user.email, key,
                                                  event.DatetimeZone(), punch.user.user_group_id,
                                                  punch.user.user_title, event.Device.Id()});
    return true;
  }

  void stopReading(const TMarcatge& event, const std::string& message) {
    stopped_ = true;
    TAppService::GuardarLog(textcodec::visibleControls(
        "->punch's device \"" + device_.Id() + "\": reading STOPPED at the event of " + event.Datetime() +
        " of user \"" + event.User.Id() + "\" (" + message +
        "); it and the later events are read again "
        "next run"));
  }

  TBS2_TemplateService_Service& service_;
  TAPIRegistry& reg_;
  const TDevice& device_;
  int ok_ = 0;
  int errors_ = 0;
  bool stopped_ = false;
  std::string login_refused_;  // why BioStar 2 refused the new login, when it did
  DeviceHealthTally health_;
};

}  // namespace

bool UserExist(TDM_BS2API& api, const std::string& user_id, TUserCheck& user) {
  jsonpath::Json user_json;
  try {
    user_json = api.userObject(user_id);
  } catch (const TDM_BS2API::UserUnknown&) {
    return false;
  } catch (const TDM_BS2API::LoginRefused&) {
    throw;
  } catch (const std::exception& e) {
    throw UserCheckUnavailable(std::string("Error on UserExist: ") + e.what());
  }
  try {
    // An answer of the wrong shape says nothing about the user: the event is read again, as when no
    // answer came.
    CheckUserAnswer(user_json);
    TUser usr;
    usr.Load(user_json, false);
    user = TUserCheck{usr.Name(), usr.Email(), usr.UserGroup.Id(), usr.UserTitle()};
    return true;
  } catch (const std::exception& e) {
    throw UserCheckUnavailable(std::string("Error on UserExist: ") + e.what());
  }
}

bool UserGroup_Device_Seleccionat(const TAPIRegistry& reg, const std::string& device_id,
                                  const std::string& user_group_id) {
  return reg.ReadBool(settings::userGroupDevice(user_group_id, device_id));
}

std::string DeviceDescription(const TAPIRegistry& reg, const TDevice& device, bool selected) {
  return "{\"name\":\"" + jsonEscape(device.Name()) + "\"" + ",\"id\":\"" + jsonEscape(device.Id()) + "\"" +
         ",\"ta\":" + (selected ? "1" : "0") + ",\"status\":" + std::to_string(device.Status()) +
         ",\"device_type_name\":\"" + jsonEscape(device.DeviceType.Name()) + "\"" +
         ",\"version\":" + device.Version() + ",\"lan\":" + device.Lan() + ",\"tna\":{\"mode\":\"" +
         jsonEscape(device.TnaMode()) + "\",\"required\":\"" + (device.TnaRequired() ? "1" : "0") +
         "\",\"fixed_code\":\"" + std::to_string(device.TnaFixedCode()) + "\",\"tna_keys\":[" +
         keyList(reg, device) + "]}" + "}";
}

void CollectPunches(TBS2_TemplateService_Service& service, TAPIRegistry& reg, const TDevices& devices,
                    TPunchLists& lists) {
  std::string event_types = readText(reg, settings::event_type_punches);
  for (char& c : event_types) {
    if (c == '\'') c = '"';
  }
  lists.event_types = event_types;
  lists.devices.clear();
  int count = 0;
  int selected_count = 0;
  for (const TDevice& device : devices.device) {
    const bool selected = reg.ReadBool(settings::deviceSelected(device.Id()));
    if (selected) {
      if (!lists.devices.empty()) lists.devices += ",";
      lists.devices += "\"" + jsonEscape(device.Id()) + "\"";
    }
    ++count;
    reg.WriteString(settings::infoNumDevicesOf(count), DeviceDescription(reg, device, selected));
    if (!selected) continue;
    ++selected_count;
    DeviceReader(service, reg, device).run(event_types);
  }
  reg.WriteString(settings::info_num_ta_devices, std::to_string(selected_count));
  reg.WriteString(settings::info_num_devices, std::to_string(devices.device.size()));
}
