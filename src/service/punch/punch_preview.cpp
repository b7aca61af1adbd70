// The preview of a punch run: the job's collection and draining run as they are, with the hive's writes
// held in memory, the log lines kept, the store copied into memory, the pauses off and a recording outlet
// in place of Skello and the e-mail relay.
#include "service/punch/punch_preview.h"

#include <algorithm>
#include <map>

#include "platform/clock.h"
#include "platform/iso_time.h"
#include "service/core/app_service.h"
#include "service/core/service_log.h"
#include "service/core/service_module.h"
#include "service/punch/punch_collect.h"
#include "service/punch/punch_drain.h"
#include "service/punch/punch_outlet.h"
#include "service/punch/punch_store.h"
#include "service/punch/user_answer.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"
#include "shared/skello/endpoint.h"

namespace punchpreview {
namespace {

// Start of the ids made up for entries the run would open: the first clock-in gets "new-1", the
// second "new-2", whichever user they belong to.
constexpr const char* kNewEntry = "new-";

// A value that cannot be read becomes "", so an unreadable account name or address leaves a gap in
// the preview instead of ending it.
std::string readText(const TAPIRegistry& reg, const std::string& name) {
  try {
    return reg.ReadString(name);
  } catch (const std::exception&) {
    return "";
  }
}

// The outlet of the preview: every call and e-mail is recorded, and answered as Skello and the relay
// would answer (a clock-in opens an entry of its own, a clock-out closes it, the breaks are taken as sent).
class Recorder : public PunchOutlet {
 public:
  explicit Recorder(const TAPIRegistry& reg) : reg_(reg) {}

  void ClockIn(const ClockCall& call, std::string& id, std::string& breaks) override {
    Item item = callItem(Item::Kind::ClockIn, call);
    item.shop = call.shop;
    item.method = "POST";
    item.url = clocksUrl();
    item.body = TEndpoint::ClockInBody(call.datetime, call.shop, call.employee);
    // The made-up id goes back to the caller in place of Skello's. Its clock-in time is kept under
    // the same id, so a later break or clock-out carrying "new-1" can be shown with the shift it
    // belongs to.
    id = kNewEntry + std::to_string(++opened_);
    opened_at_[id] = call.datetime;
    breaks = "[]";
    add(call.user, std::move(item));
  }

  void ClockOut(const ClockCall& call, std::string& id, std::string& breaks, bool& forced) override {
    Item item = callItem(Item::Kind::ClockOut, call);
    // Works on the breaks the caller passed in, so it has to come before they are reset below;
    // `forced` is copied to the item only after this call.
    breaks = TEndpoint::BreaksAtClockOut(breaks, call.datetime, forced);
    item.forced_break = forced;
    entryOf(item, id);
    item.method = "PATCH";
    item.url = clocksUrl() + "?id=" + id;
    item.body = TEndpoint::ClockOutBody(call.datetime, breaks);
    // Cleared only now that the address and the body have been built from them. The caller is left
    // with no open entry and no breaks, so its next punch starts from a closed shift.
    id = "";
    breaks = "[]";
    add(call.user, std::move(item));
  }

  void ClockBreak(const ClockCall& call, std::string& id, std::string& breaks) override {
    Item item = callItem(Item::Kind::Break, call);
    // The new list goes back through `breaks` as well as into the body, so the next call of this
    // shift builds on it. The id is left alone because the entry stays open.
    breaks = TEndpoint::BreaksAtBreak(breaks, call.datetime);
    entryOf(item, id);
    item.method = "PATCH";
    item.url = clocksUrl() + "?id=" + id;
    item.body = TEndpoint::ClockBreakBody(breaks);
    add(call.user, std::move(item));
  }

  bool SendEmail(TDM_apiMorvaneKeepAlive&, const PunchUser& user, const std::string& recipients,
                 const std::string& subject, const std::string&, const std::string& text,
                 std::string&) override {
    Item item;
    item.kind = Item::Kind::Email;
    // An e-mail carries no time of its own: it takes that of the last item recorded, the nearest
    // thing to the punch that led to it.
    item.datetime = current_datetime_;
    item.recipients = recipients;
    item.subject = subject;
    item.text = text;
    add(user, std::move(item));
    // Reported as taken, so the job goes on as after a successful sending and `error` stays
    // untouched.
    return true;
  }

  void EventsRead(const std::string& device_id, const std::string& since, size_t count) override {
    reads_.push_back(DeviceRead{device_id, since, count});
  }

  void PassedOver(const PassedOverPunch& punch) override {
    Item item;
    item.kind = Item::Kind::Skipped;
    item.datetime = punch.datetime;
    item.text = punch.reason;
    item.device = punch.device_id;
    item.tnakey = punch.tnakey;
    // The last two fields stay empty because add() uses only the id and the name.
    add(PunchUser{punch.user_id, punch.user_name, "", ""}, std::move(item));
  }

  // The take functions move the lists out, so each is called once, after the run has ended.
  std::vector<DeviceRead> takeReads() { return std::move(reads_); }
  std::vector<Item> takeSequence() { return std::move(sequence_); }

  // The users by id (numbers in numeric order), their items in time order (those of one instant as they
  // came).
  std::vector<User> takeUsers() {
    std::vector<User> users;
    for (auto& [id, user] : users_) users.push_back(std::move(user));
    std::sort(users.begin(), users.end(), [](const User& a, const User& b) {
      // Length before text gives numeric order without parsing: "9" comes before "10" because it
      // is shorter, while a plain text comparison would put "10" first. Ids of equal length
      // compare digit by digit.
      if (a.id.size() != b.id.size()) return a.id.size() < b.id.size();
      return a.id < b.id;
    });
    for (User& user : users) {
      // Only the list of each user is sorted; sequence_ keeps the order in which the run came to
      // the items.
      std::stable_sort(user.items.begin(), user.items.end(), [](const Item& a, const Item& b) {
        const auto ta = isotime::parse(a.datetime);
        const auto tb = isotime::parse(b.datetime);
        return ta && tb && *ta < *tb;
      });
    }
    return users;
  }

 private:
  Item callItem(Item::Kind kind, const ClockCall& call) {
    current_datetime_ = call.datetime;
    Item item;
    item.kind = kind;
    item.datetime = call.datetime;
    item.account = call.account;
    item.account_name = readText(reg_, settings::skelloApiName(call.account));
    item.employee = call.employee;
    item.repair = call.repair;
    return item;
  }

  // An id that was open before this run is not in opened_at_, so entry_opened stays empty. The
  // renderings rely on that to tell an existing entry from one this run would open.
  void entryOf(Item& item, const std::string& id) const {
    item.entry = id;
    const auto opened = opened_at_.find(id);
    if (opened != opened_at_.end()) item.entry_opened = opened->second;
  }

  std::string clocksUrl() const { return readText(reg_, settings::endpoint_clocks); }

  // Every item passes through here and ends up in two lists: copied into sequence_ first, then
  // moved into its user's list, an order that must not be reversed. The first name that is not
  // empty stays the user's name, since a later punch may come without one.
  void add(const PunchUser& who, Item item) {
    if (item.datetime.empty()) item.datetime = current_datetime_;
    current_datetime_ = item.datetime;
    item.user_id = who.id;
    User& user = users_[who.id];
    user.id = who.id;
    if (user.name.empty()) user.name = who.name;
    sequence_.push_back(item);
    user.items.push_back(std::move(item));
  }

  // Held by reference, so the registry has to outlive the recorder.
  const TAPIRegistry& reg_;
  int opened_ = 0;
  std::map<std::string, std::string> opened_at_;
  std::string current_datetime_;
  std::vector<DeviceRead> reads_;
  std::map<std::string, User> users_;
  std::vector<Item> sequence_;
};

// The deliberate pauses are off while the preview runs: nothing waits for Skello.
class PausesOff {
 public:
  // The former factor is read before it is set to 0, and the destructor puts it back on every way
  // out of the preview, an exception included.
  PausesOff() : factor_(qclock::pauseFactor()) { qclock::setPauseFactor(0); }
  ~PausesOff() { qclock::setPauseFactor(factor_); }
  PausesOff(const PausesOff&) = delete;
  PausesOff& operator=(const PausesOff&) = delete;

 private:
  double factor_;
};

// Both ways to fail, an exception on the way and an answer that is not ok, become a Failure with
// its own wording, so the reader can tell an unreachable server from a refused login.
void login(TDM_BS2API& api, const TAPIRegistry& reg) {
  TResponse response;
  try {
    api.Login(response, reg.ReadString(settings::bs2_api_url), reg.ReadString(settings::bs2_userid),
              TCrypt::Unscramble(reg.ReadString(settings::bs2_password)), "");
  } catch (const std::exception& e) {
    throw Failure(std::string("BioStar 2 cannot be reached: ") + e.what());
  }
  if (!response.ok) throw Failure("BioStar 2 refused the login: " + response.message);
}

// The job's steps on the copy: collection, then draining.
void runJobSteps(TBS2_TemplateService_Service& service, TAPIRegistry& reg, Result& result) {
  TdmDDBB& store = service.dmDDBB();
  const std::string file = TAppService::GetPathServei() + "DDBB.db";
  try {
    // Opens an in-memory database in the service's own store object and fills it from the file, so
    // the job's statements run unchanged but never reach the file. A file that does not exist yet
    // gives an empty queue.
    store.connectCopyOf(file);
  } catch (const std::exception& e) {
    throw Failure("the punch store " + file + " cannot be read: " + e.what());
  }
  // Counted before the collection, which adds the new punches to this same queue.
  result.queued_before = store.QueueIds().size();
  TDevices devices;
  try {
    TResponse response;
    service.DM_BS2API().getDevicesList(response, devices);
  } catch (const std::exception& e) {
    throw Failure(std::string("the BioStar 2 device list cannot be read: ") + e.what());
  }
  // Each user read once, as the real run does.
  const TDM_BS2API::RunUsers users_of_this_run(service.DM_BS2API(), usableUserAnswer);
  // Filled by the collection and not read afterwards: what matters here is the queue in the store
  // and what the recorder was told.
  TPunchLists lists;
  try {
    CollectPunches(service, reg, devices, lists);
  } catch (const std::exception& e) {
    throw Failure(std::string("the events cannot be read: ") + e.what());
  }
  DrainPunchQueue(service, reg, reg.ReadBool(settings::CB_use_debug_info_in_log_file));
}

}  // namespace

Result Run(TBS2_TemplateService_Service& service) {
  Result result;
  result.now = isotime::formatLocal(qclock::now());
  // Created before the registry is opened, so that no write can come ahead of it. It is a pointer
  // so that a failure can be caught here while the object still lives to the end of Run.
  std::unique_ptr<TAPIRegistry::HeldWrites> held;
  try {
    held = std::make_unique<TAPIRegistry::HeldWrites>();
  } catch (const std::exception& e) {
    throw Failure(std::string("the configuration cannot be read: ") + e.what());
  }
  TAppService::KeptLines kept;
  const PausesOff pauses;
  std::unique_ptr<TAPIRegistry> reg;
  try {
    reg = TAPIRegistry::Create(appIdentity().config_folder, false);
  } catch (const std::exception& e) {
    throw Failure(std::string("the configuration cannot be read: ") + e.what());
  }
  // Declared outside the outlet's scope, so it exists for as long as the outlet points to it and
  // its lists can be taken once the real outlet is back.
  Recorder recorder(*reg);
  {
    const ScopedPunchOutlet outlet(recorder);
    login(service.DM_BS2API(), *reg);
    try {
      runJobSteps(service, *reg, result);
    } catch (...) {
      // The store object belongs to the service, so the copy must not stay connected in it,
      // whether the steps succeed or throw. Closing the connection also discards the in-memory
      // copy.
      service.dmDDBB().desconnectar();
      throw;
    }
    service.dmDDBB().desconnectar();
  }
  result.reads = recorder.takeReads();
  result.users = recorder.takeUsers();
  result.sequence = recorder.takeSequence();
  // Taken while `kept` is still alive; the problems are the error lines of this same list and so
  // appear in both.
  result.log = kept.Lines();
  for (const std::string& line : result.log) {
    if (servicelog::isErrorLine(line)) result.problems.push_back(line);
  }
  return result;
}

}  // namespace punchpreview
