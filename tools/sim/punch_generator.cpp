// The punch generator of bs2-sim: working days of the scenario's employees turned into BioStar 2 events.
#include "tools/sim/punch_generator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace sim {

namespace {

using namespace std::chrono;
using ojson = nlohmann::ordered_json;

constexpr long long kMinute = 60'000;

// "2024-03-01T08:00:00Z" gives "2024-03-01". A value that is not a text, such as null, gives "".
// Days in this form sort as text in date order, which the comparisons of days in this file rely
// on.
std::string datePart(const ojson& value) {
  return value.is_string() ? value.get<std::string>().substr(0, 10) : "";
}

// First day and last day of employment over the contracts ("" end = open-ended).
void employment(const ojson& employee, std::string& first, std::string& last) {
  first.clear();
  last.clear();
  bool open = false;
  if (!employee.contains("contracts") || !employee["contracts"].is_array()) return;
  for (const auto& contract : employee["contracts"]) {
    // A contract without a duration or a start is skipped and has no say in the period.
    if (!contract.is_object() || !contract.contains("duration")) continue;
    const auto& d = contract["duration"];
    const std::string start = datePart(d.value("startsAt", ojson()));
    if (start.empty()) continue;
    if (first.empty() || start < first) first = start;
    std::string end = datePart(d.value("endsAt", ojson()));
    // A contract without an end counts as ending with its trial period; only when both dates are
    // missing is it open-ended.
    if (end.empty()) end = datePart(d.value("trialPeriodEndDate", ojson()));
    if (end.empty()) open = true;
    if (end > last) last = end;
  }
  // One open contract makes the whole employment open, even if another ended on "2023-06-30". Gaps
  // between contracts are not kept: the result is one span from the earliest start to the latest
  // end.
  if (open) last.clear();
}

// The first key with the action wins when a device has several. A null device gives null, so
// callers can pass a worker's missing break device.
const ScenarioKey* keyFor(const ScenarioDevice* device, const std::string& action) {
  if (device == nullptr) return nullptr;
  for (const auto& key : device->keys)
    if (key.action == action) return &key;
  return nullptr;
}

// A dedicated "in" or "out" key goes before a shared "io" key, which serves both directions.
const ScenarioKey* clockKey(const ScenarioDevice* device, bool in) {
  const ScenarioKey* key = keyFor(device, in ? "in" : "out");
  return key != nullptr ? key : keyFor(device, "io");
}

// The extra %c must find nothing: "2024-03-01" gives 3 fields, "2024-03-01x" gives 4 and is
// refused. ok() then refuses days that the calendar lacks, such as 2023-02-30.
sys_days parseDay(const std::string& text) {
  int y = 0;
  unsigned m = 0, d = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3)
    throw ScenarioError("not a date (YYYY-MM-DD): \"" + text + "\"");
  const year_month_day ymd{year{y}, month{m}, day{d}};
  if (!ymd.ok()) throw ScenarioError("not a date (YYYY-MM-DD): \"" + text + "\"");
  return sys_days(ymd);
}

std::string dayText(sys_days day) {
  const year_month_day ymd(day);
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return out;
}

bool workingDay(sys_days day) {
  const weekday wd(day);
  return wd != Saturday && wd != Sunday;
}

// Start of EU summer time in a year: the last Sunday of the month at 01:00 UTC.
long long lastSundayOneUtc(int y, unsigned m) {
  const sys_days last = sys_days(year_month_day_last(year{y}, month_day_last(month{m})));
  // Subtracting weekdays gives 0 to 6 days, so a month that ends on a Sunday keeps its last day.
  // 31 March 2024 was a Sunday and is the result itself; 31 October 2024 was a Thursday, so 4 days
  // go off and 27 October remains.
  const sys_days sunday = last - (weekday(last) - Sunday);
  return duration_cast<milliseconds>((sunday + hours(1)).time_since_epoch()).count();
}

// The pointers lead into the scenario's device list, so the list must stay in place while punches
// are planned.
struct Punch {
  long long local_minute;  // minutes after the day's local midnight (may pass midnight)
  int second;
  const ScenarioDevice* device;
  const ScenarioKey* key;
};

// All draws come from one shared generator, so a seed gives the same punches only while the draws
// keep their number and order. A new draw anywhere in plan changes everything after it.
class DayPlanner {
 public:
  DayPlanner(const Scenario& scenario, std::mt19937& rng) : scenario_(scenario), rng_(rng) {}

  // The punches of one worker on one day, in order (none on a day off).
  std::vector<Punch> plan(const PunchWorker& w) {
    std::vector<Punch> out;
    if (chance(0.08)) return out;  // a day off
    const bool late = chance(0.3);
    // Minutes after midnight: the early shift arrives from 450 (07:30) to 510, the late one from
    // 900 (15:00) to 960.
    const long long arrive = (late ? 15 * 60 : 7 * 60 + 30) + between(0, 60);
    // A late arrival at 960 with the longest day leaves at 960 + 480 + 35 = 1475, which is 00:35
    // on the next day.
    const long long leave = arrive + 8 * 60 + between(-20, 35);
    const long long break_start = arrive + 4 * 60 + between(-30, 30);
    // The break ends at most 310 minutes after arrival and the shift lasts at least 460, so the
    // break falls inside it.
    const long long break_end = break_start + between(15, 40);
    const ScenarioKey* in = clockKey(w.clock_device, true);
    const ScenarioKey* outk = clockKey(w.clock_device, false);
    const ScenarioKey* brk = keyFor(w.break_device, "break");
    // One draw picks at most one slip per day, as the ranges do not overlap: below 0.04 Break on
    // arrival, to 0.06 In twice, to 0.11 no break, to 0.17 break not ended, to 0.20 no clock-out.
    // From 0.20 up the day is regular.
    const double slip = uniform();
    if (brk != nullptr && slip < 0.04) add(out, arrive - 1, w.break_device, brk);  // Break pressed on arrival
    add(out, arrive, w.clock_device, in);
    if (slip >= 0.04 && slip < 0.06) add(out, arrive + 2, w.clock_device, in);  // In pressed twice
    const bool takes_break = brk != nullptr && !(slip >= 0.06 && slip < 0.11);
    if (takes_break) {
      add(out, break_start, w.break_device, brk);
      if (!(slip >= 0.11 && slip < 0.17)) add(out, break_end, w.break_device, brk);  // else: not ended
    }
    if (!(slip >= 0.17 && slip < 0.20)) add(out, leave, w.clock_device, outk);  // else: forgot to clock out
    return out;
  }

  // Picks evenly from the list, so a type listed twice comes up twice as often. The reference
  // leads into the scenario or to the static text and stays valid after the call.
  const std::string& eventType() {
    const auto& types = scenario_.punch_event_types;
    static const std::string card = "4867";
    if (types.empty()) return card;
    return types[static_cast<size_t>(between(0, static_cast<int>(types.size()) - 1))];
  }

  // Both ends are included.
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }
  bool chance(double p) { return uniform() < p; }

 private:
  void add(std::vector<Punch>& out, long long minute, const ScenarioDevice* device, const ScenarioKey* key) {
    // A device without the wanted key makes no punch, and the second is then not drawn either.
    if (device == nullptr || key == nullptr) return;
    out.push_back({minute, between(0, 59), device, key});
  }

  const Scenario& scenario_;
  std::mt19937& rng_;
};

Bs2Event makeEvent(const ScenarioDevice& device, const ScenarioKey& key, const std::string& user_id,
                   long long utc_ms, const std::string& event_type) {
  Bs2Event event;
  event.datetime = msToIso(utc_ms);
  event.device_id = device.device.id;
  event.user_id = user_id;
  event.event_type = event_type;
  event.tna_key = key.code;
  event.tz_hour = device.device.tz_hour;
  event.tz_half = device.device.tz_half;
  event.tz_negative = device.device.tz_negative;
  // The flag is set exactly when the offset at that moment differs from the bare zone offset,
  // which is when deviceOffsetMinutes added the summer hour.
  event.is_dst = deviceOffsetMinutes(device, utc_ms) != zoneOffsetMinutes(device.device) ? 1 : 0;
  return event;
}

// The events of the working days [first, last], in time order.
std::vector<Bs2Event> punchDays(const Scenario& scenario, const std::vector<PunchWorker>& workers,
                                sys_days first, sys_days last, unsigned seed) {
  // The generator starts from the seed again on every call, so the result depends only on the
  // arguments.
  std::mt19937 rng(seed);
  DayPlanner planner(scenario, rng);
  std::vector<Bs2Event> events;
  for (sys_days day = first; day <= last; day += days(1)) {
    if (!workingDay(day)) continue;
    const std::string today = dayText(day);
    // The day's midnight is taken as if local time were UTC; the device's offset comes off below.
    // At 07:30 on a device with offset 120 the event gets 05:30 UTC.
    const long long midnight_utc = duration_cast<milliseconds>(day.time_since_epoch()).count();
    for (const auto& w : workers) {
      // Both the first and the last day of employment count as days worked.
      if (today < w.start_day || (!w.end_day.empty() && today > w.end_day)) continue;
      for (const Punch& p : planner.plan(w)) {
        const long long local_ms = midnight_utc + p.local_minute * kMinute + p.second * 1000LL;
        const int offset = deviceOffsetMinutes(*p.device, local_ms);
        events.push_back(
            makeEvent(*p.device, *p.key, w.user_id, local_ms - offset * kMinute, planner.eventType()));
      }
    }
  }
  // Events are made worker by worker, so times within a day are mixed, and devices in different
  // zones mix them further. The sort is stable: punches at the same moment keep the order in which
  // they were made.
  std::stable_sort(events.begin(), events.end(), [](const Bs2Event& a, const Bs2Event& b) {
    return *isoToMs(a.datetime) < *isoToMs(b.datetime);
  });
  return events;
}

}  // namespace

int zoneOffsetMinutes(const Bs2Device& d) {
  // The sign applies to hours and half hour together: 5 and 1 give 330, and the same with
  // tz_negative gives -330.
  return (d.tz_negative ? -1 : 1) * (d.tz_hour * 60 + d.tz_half * 30);
}

// The EU rule goes before the fixed is_dst flag. A device with tz_hour 1 and eu_dst gets 60 in
// January and 120 in July; with is_dst set instead it gets 120 all year.
int deviceOffsetMinutes(const ScenarioDevice& device, long long utc_ms) {
  const Bs2Device& d = device.device;
  int offset = zoneOffsetMinutes(d);
  if (device.eu_dst) {
    const int y =
        static_cast<int>(year_month_day(floor<days>(sys_time<milliseconds>(milliseconds(utc_ms)))).year());
    // Summer time includes its first moment and excludes its last, so at 01:00 UTC on the October
    // Sunday the plain offset is back.
    if (utc_ms >= lastSundayOneUtc(y, 3) && utc_ms < lastSundayOneUtc(y, 10)) offset += 60;
  } else if (d.is_dst != 0) {
    offset += 60;
  }
  return offset;
}

// The workers point into scenario.devices, so the scenario must outlive them and its device list
// must not change. Each worker gets one clock device and at most one break device here and keeps
// them.
std::vector<PunchWorker> punchWorkers(const Scenario& scenario, std::mt19937& rng) {
  std::vector<PunchWorker> workers;
  for (const auto& account : scenario.accounts) {
    std::vector<const ScenarioDevice*> clocks, breaks;
    for (const auto& device : scenario.devices) {
      // A device that names no account serves all of them.
      const bool used = device.accounts.empty() || std::find(device.accounts.begin(), device.accounts.end(),
                                                             account.name) != device.accounts.end();
      if (!used) continue;
      if (clockKey(&device, true) != nullptr) clocks.push_back(&device);
      if (keyFor(&device, "break") != nullptr) breaks.push_back(&device);
    }
    // Without a device to clock in at, nobody in this account can punch.
    if (clocks.empty()) continue;
    for (const auto& employee : account.employees) {
      PunchWorker w;
      w.user_id = employeeIdentifier(account, employee);
      // employeeText turns a JSON null into the text "null", so that identifier is treated like an
      // empty one.
      if (w.user_id.empty() || w.user_id == "null") continue;
      w.name = employee.name;
      w.account = account.name;
      employment(employee.json, w.start_day, w.end_day);
      if (w.start_day.empty()) continue;
      w.clock_device = clocks[std::uniform_int_distribution<size_t>(0, clocks.size() - 1)(rng)];
      if (!breaks.empty()) {
        // Breaks mostly where the shift is clocked.
        const bool same = keyFor(w.clock_device, "break") != nullptr &&
                          std::uniform_real_distribution<double>(0, 1)(rng) < 0.6;
        w.break_device =
            same ? w.clock_device : breaks[std::uniform_int_distribution<size_t>(0, breaks.size() - 1)(rng)];
      }
      workers.push_back(w);
    }
  }
  return workers;
}

std::vector<Bs2Event> generatePunches(const Scenario& scenario, const PunchOptions& options) {
  if (options.count <= 0) return {};
  std::mt19937 rng(options.seed);
  const auto workers = punchWorkers(scenario, rng);
  if (workers.empty())
    throw ScenarioError(
        "no employee can punch: a Skello employee needs an identifier, a contract start and a "
        "device of the account with an \"in\" or \"io\" key");
  const sys_days today = floor<days>(system_clock::now());
  const sys_days last = options.last_day.empty() ? today - days(1) : parseDay(options.last_day);
  // Enough working days up to `last`: an estimate of four punches per worker and day, doubled until the
  // days hold the punches asked for; the latest punches beyond the count are left out.
  long long span = std::max<long long>(1, options.count / (4LL * static_cast<long long>(workers.size())) + 1);
  for (;;) {
    // Five working days take seven calendar days: a span of 6 reaches back 6 * 7 / 5 + 1 = 9 days.
    const sys_days first = last - days(span * 7 / 5 + 1);
    auto events = punchDays(scenario, workers, first, last, options.seed);
    if (static_cast<long long>(events.size()) >= options.count) {
      events.resize(static_cast<size_t>(options.count));
      return events;
    }
    // Stops the doubling when the contracts hold too few days, as no longer period would ever
    // bring enough punches.
    if (span > 200'000)
      throw ScenarioError("the employees' contracts leave too few working days for " +
                          std::to_string(options.count) + " punches");
    span *= 2;
  }
}

// Keeps a reference to the scenario and pointers to its devices, so the scenario must outlive this
// object. Who may punch is settled here once, by today's date in UTC.
LivePuncher::LivePuncher(const Scenario& scenario, unsigned seed) : scenario_(scenario), rng_(seed) {
  const std::string today = dayText(floor<days>(system_clock::now()));
  for (auto& w : punchWorkers(scenario, rng_)) {
    if (today < w.start_day || (!w.end_day.empty() && today > w.end_day)) continue;
    workers_.push_back(w);
  }
  // Runs parallel to workers_: the same index means the same employee, and everybody starts with
  // clocking in.
  step_.assign(workers_.size(), 0);
}

// Call only when empty() is false, because the draw needs at least one worker. The generator picks
// who punches, while the step remembered for that worker decides what, so different workers'
// rounds interleave.
Bs2Event LivePuncher::next(long long utc_ms, std::string& description) {
  const size_t i = std::uniform_int_distribution<size_t>(0, workers_.size() - 1)(rng_);
  const PunchWorker& w = workers_[i];
  int& step = step_[i];
  // A worker with no break device goes from in straight to out.
  if ((step == 1 || step == 2) && keyFor(w.break_device, "break") == nullptr) step = 3;
  const ScenarioDevice* device = step == 1 || step == 2 ? w.break_device : w.clock_device;
  const ScenarioKey* key = step == 0   ? clockKey(device, true)
                           : step == 3 ? clockKey(device, false)
                                       : keyFor(device, "break");
  static const char* const kWhat[] = {"in", "break", "break end", "out"};
  description = w.user_id + " " + w.name + " at \"" + device->device.name + "\" key " +
                std::to_string(key->code) + " \"" + key->label + "\" (" + kWhat[step] + ")";
  // After out comes 0 again, so the round starts anew.
  step = (step + 1) % 4;
  const std::string type =
      scenario_.punch_event_types.empty() ? std::string("4867") : scenario_.punch_event_types.front();
  return makeEvent(*device, *key, w.user_id, utc_ms, type);
}

}  // namespace sim
