// The punch generator: exactly the punches asked for, on working days, at the devices of each employee's
// account, with keys that stand for actions, in the device's local time and summer time, within contracts.
#include "tools/sim/punch_generator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

namespace {

using namespace std::chrono;

// Checks generated punches against rules worked out again from the scenario rather than against a
// stored list. deviceOf and accountOf lead from an event back to its device and its employee's
// account; the first throws when nothing matches, the second returns null. Both hand out
// references into the scenario, which must outlive them. Times are compared as UTC milliseconds,
// with the device's offset added where a local day or hour matters. The later tests take on the
// offset calculation itself and the one-at-a-time punches of LivePuncher.
const sim::ScenarioDevice& deviceOf(const sim::Scenario& s, const std::string& id) {
  for (const auto& d : s.devices)
    if (d.device.id == id) return d;
  throw std::runtime_error("no device " + id);
}

// Employees are matched by employeeIdentifier, since the account decides which field becomes the
// BioStar user id.
const sim::ScenarioAccount* accountOf(const sim::Scenario& s, const std::string& user_id) {
  for (const auto& a : s.accounts)
    for (const auto& e : a.employees)
      if (sim::employeeIdentifier(a, e) == user_id) return &a;
  return nullptr;
}

TEST(PunchGenerator, GivesExactlyTheCountInTimeOrderOnWorkingDaysAtTheAccountsDevices) {
  const sim::Scenario s = sim::defaultScenario();
  // The three values are the number of punches, the seed and the last working day.
  const auto events = sim::generatePunches(s, {500, 7, "2025-07-11"});  // a Friday
  ASSERT_EQ(events.size(), 500u);
  long long previous = 0;
  std::map<std::string, int> actions;
  for (const auto& e : events) {
    const long long at = *sim::isoToMs(e.datetime);
    // Equal times are allowed, as two employees may punch at the same moment.
    EXPECT_GE(at, previous);
    previous = at;
    const auto& device = deviceOf(s, e.device_id);
    const int offset = sim::deviceOffsetMinutes(device, at);
    EXPECT_EQ(offset, sim::zoneOffsetMinutes(device.device) + 60) << "July is summer time: " << e.datetime;
    EXPECT_EQ(e.is_dst, 1);
    // The working day is the local one (a late shift may end after local midnight).
    const sys_days local_day = floor<days>(sys_time<milliseconds>(milliseconds(at + offset * 60'000LL)));
    const weekday wd(local_day);
    // Minutes since local midnight. 23:30Z is minute 1410; an offset of 120 makes 1530, and the
    // remainder by 1440 is 90, so 01:30 local.
    const int minute = static_cast<int>((at / 60'000 + offset) % (24 * 60));
    // Punches up to 04:00 skip the weekday check, because a Friday shift may end early on
    // Saturday.
    if (minute > 4 * 60) {
      EXPECT_TRUE(wd != Saturday && wd != Sunday) << e.datetime;
    }
    // One day past the requested Friday, again to leave room for a shift that ends after midnight.
    EXPECT_LE(local_day, sys_days(2025y / July / 12));
    ASSERT_TRUE(e.tna_key.has_value());
    const sim::ScenarioKey* key = nullptr;
    for (const auto& k : device.keys)
      if (k.code == *e.tna_key) key = &k;
    ASSERT_NE(key, nullptr) << e.device_id << " key " << *e.tna_key;
    EXPECT_FALSE(key->action.empty());
    ++actions[key->action];
    const auto* account = accountOf(s, e.user_id);
    ASSERT_NE(account, nullptr) << e.user_id;
    // A device with an empty account list accepts employees of any account.
    EXPECT_TRUE(device.accounts.empty() || std::find(device.accounts.begin(), device.accounts.end(),
                                                     account->name) != device.accounts.end());
    EXPECT_NE(std::find(s.punch_event_types.begin(), s.punch_event_types.end(), e.event_type),
              s.punch_event_types.end());
  }
  // Days of work: as many ins as outs give or take the slips, breaks in pairs mostly.
  EXPECT_GT(actions["in"], 80);
  // The tolerance is a fifth of the ins, in whole numbers: with 103 ins, the outs may differ by up
  // to 20.
  EXPECT_NEAR(actions["in"], actions["out"], actions["in"] / 5);
  // Starting and ending a break are the same action, so a shift with one break gives two of them
  // for one in.
  EXPECT_GT(actions["break"], actions["in"]);
}

TEST(PunchGenerator, KeepsToContractsAndIsTheSameForTheSameSeed) {
  const sim::Scenario s = sim::defaultScenario();
  // Employee 105's contract ended on 2024-12-31; 103's began on 2025-01-07.
  const auto december = sim::generatePunches(s, {300, 3, "2024-12-20"});
  // The count matters as well as the date: a batch large enough to reach back into December would
  // rightly include employee 105.
  const auto later = sim::generatePunches(s, {300, 3, "2025-02-28"});
  auto users = [](const std::vector<sim::Bs2Event>& events) {
    std::set<std::string> ids;
    for (const auto& e : events) ids.insert(e.user_id);
    return ids;
  };
  EXPECT_TRUE(users(december).count("105"));
  EXPECT_FALSE(users(december).count("103"));
  EXPECT_FALSE(users(later).count("105"));
  EXPECT_TRUE(users(later).count("103"));
  for (const auto& e : december) EXPECT_EQ(e.is_dst, 0) << "December is winter time";

  const auto again = sim::generatePunches(s, {300, 3, "2024-12-20"});
  ASSERT_EQ(again.size(), december.size());
  for (size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i].datetime, december[i].datetime);
    EXPECT_EQ(again[i].user_id, december[i].user_id);
  }
  const auto other = sim::generatePunches(s, {300, 4, "2024-12-20"});
  bool differs = false;
  // Indexing december with the other batch's positions stays in range because both were asked for
  // 300 punches.
  for (size_t i = 0; i < other.size(); ++i) differs = differs || other[i].datetime != december[i].datetime;
  EXPECT_TRUE(differs) << "another seed gives other punches";
}

TEST(PunchGenerator, ASiteWhereNobodyCanPunchOrABadDayIsAnError) {
  sim::Scenario nobody = sim::defaultScenario();
  for (auto& d : nobody.devices) d.keys.clear();
  EXPECT_THROW(sim::generatePunches(nobody, {10, 1, "2025-07-11"}), sim::ScenarioError);
  EXPECT_THROW(sim::generatePunches(sim::defaultScenario(), {10, 1, "2025-13-01"}), sim::ScenarioError);
  // A count of zero is answered before anything is checked: this site has no keys and the day is
  // empty, and either would be an error for a larger count.
  EXPECT_TRUE(sim::generatePunches(nobody, {0, 1, ""}).empty());
}

TEST(PunchGenerator, EuSummerTimeChangesOnTheLastSundaysAtOneUtc) {
  sim::ScenarioDevice d;
  d.device.tz_hour = 1;
  d.eu_dst = true;
  auto at = [](const char* iso) { return *sim::isoToMs(iso); };
  // The first four cases sit one second before and exactly on each change. The device is at UTC+1,
  // so 60 is winter time and 120 summer time.
  struct Case {
    const char* utc;
    int offset;
  } cases[] = {{"2025-03-30T00:59:59Z", 60}, {"2025-03-30T01:00:00Z", 120}, {"2025-10-26T00:59:59Z", 120},
               {"2025-10-26T01:00:00Z", 60}, {"2025-07-01T12:00:00Z", 120}, {"2025-01-15T12:00:00Z", 60}};
  for (const auto& c : cases) EXPECT_EQ(sim::deviceOffsetMinutes(d, at(c.utc)), c.offset) << c.utc;
  // The sign applies to hours and half hour together: -(3 * 60 + 30) = -210. With eu_dst off, the
  // July date adds nothing.
  d.device.tz_negative = true;
  d.device.tz_hour = 3;
  d.device.tz_half = 1;
  d.eu_dst = false;
  EXPECT_EQ(sim::deviceOffsetMinutes(d, at("2025-07-01T12:00:00Z")), -210);
}

TEST(LivePuncher, GoesRoundInBreakBreakOutForEachEmployee) {
  const sim::Scenario s = sim::defaultScenario();
  sim::LivePuncher live(s, 11);
  ASSERT_FALSE(live.empty());
  std::map<std::string, std::vector<std::string>> seen;
  const long long now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  for (int i = 0; i < 200; ++i) {
    std::string what;
    const auto e = live.next(now + i * 1000, what);
    EXPECT_NE(what.find(e.user_id), std::string::npos);
    for (const auto& k : deviceOf(s, e.device_id).keys)
      if (k.code == *e.tna_key) seen[e.user_id].push_back(k.action);
  }
  for (const auto& [user, actions] : seen) {
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions[0], "in") << user;
    // Takes whole rounds of four and leaves an unfinished last one alone: with six actions, i = 0
    // is checked and i = 4 is not, as 4 + 3 is past the end.
    for (size_t i = 0; i + 3 < actions.size(); i += 4) {
      EXPECT_EQ(actions[i + 1], "break") << user;
      EXPECT_EQ(actions[i + 2], "break") << user;
      EXPECT_EQ(actions[i + 3], "out") << user;
    }
  }
}

}  // namespace
