// The wanted user built from a Skello employee: identifier, name, contract dates, contact, title, CSN card
// and the disabled flag by mode.
#include "service/employees/employee_wanted_user.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/iso_time.h"
#include "platform/json_path.h"
#include "service/employees/employee_user_sync.h"

namespace {

using employeesync::Account;
using employeesync::RunSettings;
using employeesync::TerminatedMode;
using jsonpath::Json;

// Checks how a Skello employee becomes a wanted user, from two sides. The table-driven tests feed
// lists of contracts straight to contractDates and compare the start and end it picks as text. The
// WantedUserTest tests send one complete employee record through buildWantedUser, after changing a
// single part of a fresh copy, and read the resulting user back. Those tests run with the zone set
// to Madrid and a fixed current time, because the disabled flag depends on the local date. The
// last tests cover the mode numbers and the trimming of text on their own.
Json contract(const char* starts, const char* ends, const char* trial) {
  // A null pointer becomes a JSON null, so the key stays in the contract. The difference matters:
  // contractDates accepts a null date but throws when the key is absent.
  auto value = [](const char* t) { return t == nullptr ? Json(nullptr) : Json(t); };
  return Json{{"duration",
               {{"startsAt", value(starts)}, {"endsAt", value(ends)}, {"trialPeriodEndDate", value(trial)}}}};
}

// One row of the table. The order of the contracts is part of the case, since an open-ended
// contract gives another result before a later end than after it.
struct DatesCase {
  const char* what;
  std::vector<Json> contracts;
  // Both are empty when no contract has a start.
  std::string start;
  std::string end;
};

class ContractDatesTest : public ::testing::TestWithParam<DatesCase> {};

TEST_P(ContractDatesTest, StartAndEndOfEmployment) {
  const DatesCase& c = GetParam();
  // Starting from an explicit array makes the row without contracts pass [] and not a JSON null.
  Json contracts = Json::array();
  for (const Json& k : c.contracts) contracts.push_back(k);
  const employeesync::ContractDates d = employeesync::contractDates(contracts);
  EXPECT_EQ(d.start, c.start) << c.what;
  EXPECT_EQ(d.end, c.end) << c.what;
}

const char* k2023 = "2023-05-01T00:00:00.000Z";
// The end expected for a contract that has neither an end nor a trial end.
const char* kOpen = "2040-12-31T23:59:59.000Z";

// The rows describe one pass in list order. The earliest start wins, and an end or trial end
// replaces the current one only if it is later. A contract with neither sets the end to kOpen
// whatever was there: 2045 followed by an open-ended contract gives 2040-12-31, while an
// open-ended one followed by 2041-03-01 gives 2041-03-01. A contract without a start takes no
// part, so its 2030 end does not beat 2024-01-01.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContractDatesTest,
    ::testing::Values(
        DatesCase{"none", {}, "", ""},
        DatesCase{"open-ended", {contract(k2023, nullptr, nullptr)}, k2023, kOpen},
        DatesCase{"later end wins",
                  {contract("2023-01-01T00:00:00.000Z", "2024-06-30T00:00:00.000Z", nullptr),
                   contract("2024-07-01T00:00:00.000Z", "2025-06-30T00:00:00.000Z", nullptr)},
                  "2023-01-01T00:00:00.000Z",
                  "2025-06-30T00:00:00.000Z"},
        DatesCase{"earlier end after a later one stays",
                  {contract("2024-07-01T00:00:00.000Z", "2025-06-30T00:00:00.000Z", nullptr),
                   contract("2023-01-01T00:00:00.000Z", "2024-06-30T00:00:00.000Z", nullptr)},
                  "2023-01-01T00:00:00.000Z",
                  "2025-06-30T00:00:00.000Z"},
        DatesCase{"trial end when the end is null",
                  {contract(k2023, nullptr, "2023-08-01T00:00:00.000Z")},
                  k2023,
                  "2023-08-01T00:00:00.000Z"},
        DatesCase{"a later trial end after a smaller end",
                  {contract(k2023, "2025-06-30T00:00:00.000Z", nullptr),
                   contract(k2023, "2024-01-01T00:00:00.000Z", "2026-01-01T00:00:00.000Z")},
                  k2023,
                  "2026-01-01T00:00:00.000Z"},
        DatesCase{"a smaller trial end changes nothing",
                  {contract(k2023, "2025-06-30T00:00:00.000Z", nullptr),
                   contract(k2023, nullptr, "2024-01-01T00:00:00.000Z")},
                  k2023,
                  "2025-06-30T00:00:00.000Z"},
        DatesCase{"no start: ignored even with an end",
                  {contract(nullptr, "2030-01-01T00:00:00.000Z", nullptr),
                   contract(k2023, "2024-01-01T00:00:00.000Z", nullptr)},
                  k2023,
                  "2024-01-01T00:00:00.000Z"},
        DatesCase{
            "all without start",
            {contract(nullptr, "2030-01-01T00:00:00.000Z", nullptr), contract(nullptr, nullptr, nullptr)},
            "",
            ""},
        DatesCase{"open-ended overrides a later end found before it",
                  {contract(k2023, "2045-01-01T00:00:00.000Z", nullptr), contract(k2023, nullptr, nullptr)},
                  k2023,
                  kOpen},
        DatesCase{"a later end after the open-ended one still raises it",
                  {contract(k2023, nullptr, nullptr), contract(k2023, "2041-03-01T00:00:00.000Z", nullptr)},
                  k2023,
                  "2041-03-01T00:00:00.000Z"}));

// The first contract lacks startsAt and trialPeriodEndDate. The second lacks only
// trialPeriodEndDate, which is needed there because endsAt is null.
TEST(ContractDates, MissingDurationMemberFails) {
  Json contracts = Json::array({Json{{"duration", {{"endsAt", nullptr}}}}});
  EXPECT_THROW(employeesync::contractDates(contracts), std::exception);
  contracts = Json::array({Json{{"duration", {{"startsAt", k2023}, {"endsAt", nullptr}}}}});
  EXPECT_THROW(employeesync::contractDates(contracts), std::exception);
}

// Fixes the local zone for the "today" of the disabled flag.
class WantedUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    if (tz != nullptr) old_tz_ = tz;
    // Kept apart from the text, since an unset TZ and an empty TZ do not mean the same to the C
    // library.
    had_tz_ = tz != nullptr;
    setenv("TZ", "Europe/Madrid", 1);
    // Makes the C library read the new TZ; without it local time conversions could go on using the
    // old zone.
    tzset();
  }
  // Puts the process back as SetUp found it, so tests that run later in the same program do not
  // inherit Madrid.
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  // Returns a new record on each call, so a test can erase or overwrite members without touching
  // another test. The contract ends at 22:00 UTC on 30 June, which is midnight of 1 July in
  // Madrid, and so lies just before the day that now() falls on.
  static Json employee() {
    return Json{{"id", "E-17"},
                {"badge", {{"csn", "00AB12"}}},
                {"job", "Cook"},
                {"profile",
                 {{"identity", {{"firstName", "  Ana\t"}, {"lastName", "O'Neil "}}},
                  {"contact",
                   {{"emails", Json::array({Json{{"email", "ana@example.com"}}, Json{{"email", "x@y.z"}}})},
                    {"phones", Json::array({Json{{"phone", "+34 (600) 11-22"}}})}}}}},
                {"contracts",
                 Json::array({contract("2023-05-01T00:00:00.000Z", "2024-06-30T22:00:00.000Z", nullptr)})}};
  }
  // Only the identifier path is set. A test that wants a title or a card has to name its path
  // itself.
  static Account account() {
    Account a;
    a.id_path = "id";
    return a;
  }
  // 2024-07-01 10:00 in Madrid.
  static isotime::TimePoint now() { return *isotime::parse("2024-07-01T08:00:00Z"); }

  std::string old_tz_;
  bool had_tz_ = false;
};

TEST_F(WantedUserTest, BuildsEveryFieldWhenEverythingIsManaged) {
  Account a = account();
  a.title_path = "job";
  a.csn_path = "badge.csn";
  RunSettings run;
  run.update_email = true;
  run.update_phone = true;
  // The contract has already expired at now(), so with Disable or Delete the flag checked below
  // would be "true".
  run.mode = TerminatedMode::Leave;
  const employeesync::WantedUser W = employeesync::buildWantedUser(employee(), a, run, now());
  EXPECT_EQ(W.user.UserId(), "E-17");
  // The double space comes from the inner tab: trimming the whole name leaves the tab after Ana
  // next to the separating space, and the tab then turns into a second space.
  EXPECT_EQ(W.user.Name(), "Ana  O Neil");  // trimmed, then the tab and the apostrophe become spaces
  // The record holds two addresses and the first one is taken.
  EXPECT_EQ(W.user.Email(), "ana@example.com");
  // The plus sign and the digits stay; spaces, brackets and the hyphen go.
  EXPECT_EQ(W.user.PhoneNumber(), "+346001122");
  EXPECT_EQ(W.user.UserTitle(), "Cook");
  EXPECT_EQ(W.csn, "00AB12");
  EXPECT_EQ(W.user.UserGroup.Id(), "1");
  EXPECT_EQ(W.user.Department(), "");
  EXPECT_EQ(W.user.Disabled(), "false");  // mode 2 never disables
  // The dates keep their UTC clock time through the OLE date and back: 22:00 stays 22:00 although
  // the local zone is two hours ahead.
  EXPECT_EQ(employeesync::plainDateTime(isotime::fromOleDate(W.user.StartDatetime())), "2023-05-01 00:00:00");
  EXPECT_EQ(employeesync::plainDateTime(isotime::fromOleDate(W.user.ExpiryDatetime())),
            "2024-06-30 22:00:00");
}

// The employee does have an e-mail, a phone, a job and a card, so the empty values come from the
// switches and the unset paths, not from absent data.
TEST_F(WantedUserTest, SwitchesOffLeaveContactTitleAndCardEmpty) {
  const employeesync::WantedUser W =
      employeesync::buildWantedUser(employee(), account(), RunSettings{}, now());
  EXPECT_EQ(W.user.Email(), "");
  EXPECT_EQ(W.user.PhoneNumber(), "");
  EXPECT_EQ(W.user.UserTitle(), "");
  EXPECT_EQ(W.csn, "");
}

// An empty list is a valid answer that gives an empty value, unlike an absent list, which fails
// even with the same switch on.
TEST_F(WantedUserTest, EmptyContactListsGiveEmptyValues) {
  Json E = employee();
  E["profile"]["contact"]["emails"] = Json::array();
  E["profile"]["contact"]["phones"] = Json::array();
  RunSettings run;
  run.update_email = true;
  run.update_phone = true;
  const employeesync::WantedUser W = employeesync::buildWantedUser(E, account(), run, now());
  EXPECT_EQ(W.user.Email(), "");
  EXPECT_EQ(W.user.PhoneNumber(), "");
}

TEST_F(WantedUserTest, IdentifierNullCases) {
  struct Case {
    const char* path;
    Json value;
    std::string expected;
  };
  // The identifier becomes the text "null" when the path is empty, whatever the record holds, and
  // when the value found is empty or null. A number is turned into text, 42 into "42", and a space
  // inside the value is kept.
  const std::vector<Case> cases = {{"", "ignored", "null"},
                                   {"code", "", "null"},
                                   {"code", nullptr, "null"},
                                   {"code", 42, "42"},
                                   {"code", "A 1", "A 1"}};
  for (const Case& c : cases) {
    Json E = employee();
    E["code"] = c.value;
    Account a = account();
    a.id_path = c.path;
    EXPECT_EQ(employeesync::buildWantedUser(E, a, RunSettings{}, now()).user.UserId(), c.expected)
        << "path '" << c.path << "' value " << c.value.dump();
  }
}

TEST_F(WantedUserTest, MissingAccountPathNamesThePath) {
  Account a = account();
  // The badge object exists but has no such member, so the failure is at the last step of the
  // path.
  a.csn_path = "badge.number";
  try {
    employeesync::buildWantedUser(employee(), a, RunSettings{}, now());
    FAIL() << "no error";
  } catch (const std::exception& e) {
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix and leaves the rest of the message free.
    EXPECT_EQ(std::string(e.what()).rfind("ERROR employee.badge.number: ", 0), 0u) << e.what();
  }
}

// Each record is a complete employee with one thing broken, so the exception can be put down to
// that one change.
TEST_F(WantedUserTest, MissingMembersAndBadDatesFail) {
  Json no_name = employee();
  no_name["profile"]["identity"].erase("lastName");
  EXPECT_THROW(employeesync::buildWantedUser(no_name, account(), RunSettings{}, now()), std::exception);
  Json no_contracts = employee();
  no_contracts.erase("contracts");
  EXPECT_THROW(employeesync::buildWantedUser(no_contracts, account(), RunSettings{}, now()), std::exception);
  Json bad_date = employee();
  bad_date["contracts"] = Json::array({contract("01/05/2023", nullptr, nullptr)});
  EXPECT_THROW(employeesync::buildWantedUser(bad_date, account(), RunSettings{}, now()), std::exception);
  RunSettings run;
  // The e-mail switch has to be on here, as the list of addresses has no effect on the user
  // without it.
  run.update_email = true;
  Json no_emails = employee();
  no_emails["profile"]["contact"].erase("emails");
  EXPECT_THROW(employeesync::buildWantedUser(no_emails, account(), run, now()), std::exception);
}

// With no contracts contractDates returns empty texts, and buildWantedUser puts its own wide range
// in their place. That end lies well after now(), so the user stays enabled.
TEST_F(WantedUserTest, DefaultDatesWithoutContracts) {
  Json E = employee();
  E["contracts"] = Json::array();
  const employeesync::WantedUser W = employeesync::buildWantedUser(E, account(), RunSettings{}, now());
  EXPECT_EQ(employeesync::plainDateTime(isotime::fromOleDate(W.user.StartDatetime())), "2010-01-01 00:00:00");
  EXPECT_EQ(employeesync::plainDateTime(isotime::fromOleDate(W.user.ExpiryDatetime())),
            "2037-12-31 23:59:00");
  EXPECT_EQ(W.user.Disabled(), "false");
}

TEST_F(WantedUserTest, BareDatesAreReadAsMidnight) {
  Json E = employee();
  E["contracts"] = Json::array({contract("2023-05-01", "2024-06-30", nullptr)});
  const employeesync::WantedUser W = employeesync::buildWantedUser(E, account(), RunSettings{}, now());
  EXPECT_EQ(employeesync::plainDateTime(isotime::fromOleDate(W.user.ExpiryDatetime())),
            "2024-06-30 00:00:00");
}

// The expiry (UTC) against today's local date at 00:00: in Madrid it is 2024-07-01 all day long.
TEST_F(WantedUserTest, DisabledByModeAndExpiry) {
  struct Case {
    TerminatedMode mode;
    const char* expiry;
    std::string disabled;
  };
  // The UTC clock time of the expiry is compared with local midnight without conversion.
  // 2024-06-30 22:00 UTC is the same instant as midnight in Madrid, yet it counts as earlier than
  // 2024-07-01 00:00 and disables. An expiry at exactly 00:00 does not, even though now() is
  // already ten in the morning.
  const std::vector<Case> cases = {
      {TerminatedMode::Disable, "2024-06-30T22:00:00.000Z", "true"},
      {TerminatedMode::Delete, "2024-06-30T22:00:00.000Z", "true"},
      {TerminatedMode::Leave, "2024-06-30T22:00:00.000Z", "false"},
      {TerminatedMode::Disable, "2024-07-01T00:00:00.000Z", "false"},  // not later than today 00:00
      {TerminatedMode::Delete, "2024-07-01T00:00:01.000Z", "false"},
  };
  for (const Case& c : cases) {
    Json E = employee();
    E["contracts"] = Json::array({contract(k2023, c.expiry, nullptr)});
    RunSettings run;
    run.mode = c.mode;
    EXPECT_EQ(employeesync::buildWantedUser(E, account(), run, now()).user.Disabled(), c.disabled)
        << static_cast<int>(c.mode) << " " << c.expiry;
  }
}

// Numbers outside 0 to 2 fall back to Disable, so neither 7 nor -1 can lead to users being
// deleted.
TEST(EmployeeModes, AnyOtherNumberDisables) {
  EXPECT_EQ(RunSettings::ModeOf(0), TerminatedMode::Disable);
  EXPECT_EQ(RunSettings::ModeOf(1), TerminatedMode::Delete);
  EXPECT_EQ(RunSettings::ModeOf(2), TerminatedMode::Leave);
  EXPECT_EQ(RunSettings::ModeOf(7), TerminatedMode::Disable);
  EXPECT_EQ(RunSettings::ModeOf(-1), TerminatedMode::Disable);
}

TEST(EmployeeText, TrimRemovesSpacesAndControlCharactersAtBothEnds) {
  EXPECT_EQ(employeesync::trimText(" \t\r\nAna Lopez \x01"), "Ana Lopez");
  EXPECT_EQ(employeesync::trimText("   "), "");
  // Both bytes of the accented letter are above 0x7F and negative where char is signed, so a plain
  // signed comparison with the space would wrongly cut them off.
  EXPECT_EQ(employeesync::trimText("Jos\xC3\xA9"), "Jos\xC3\xA9");
}

}  // namespace
