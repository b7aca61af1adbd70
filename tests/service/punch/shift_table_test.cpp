// The shift state table of the posting: each case plays a sequence of punches of one employee through
// PostFitxatge against the fake Skello and compares the clock entries, the stored state and the e-mails.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/json_path.h"
#include "service/core/service_module.h"
#include "service/punch/posting.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "support/site_fixture.h"

namespace {

using testsupport::ShiftStateRow;

// "08:00" -> the punch date-time of that local time on 9 January 2025.
std::string T(const std::string& hhmm) {
  // The day and the +01:00 offset are fixed, so a case cannot cross midnight. Results are compared
  // as text, so the milliseconds and the offset must be spelled exactly as the posting passes them
  // on.
  return "2025-01-09T" + hhmm + ":00.000+01:00";
}

// One punch of the sequence; the action is handed to PostFitxatge as it stands, which lets a case
// try an unknown one such as "xyz".
struct Step {
  std::string action;
  std::string time;  // hh:mm
  // True demands an exception from the posting, and false demands that there is none. A punch that
  // is merely not sent can still count as false: a break without a shift produces an e-mail but
  // must not throw.
  bool fails = false;
};

// An empty out means the shift is still open. In breaks each inner list is one break, with its
// start and, once it is closed, its end. Times in breaks need braces, while in and out are written
// bare.
struct ExpectedShift {
  std::string in, out, breaks;  // times as hh:mm; breaks as JSON of hh:mm texts, expanded by the test
};

struct ShiftCase {
  // Becomes part of the test's name through the lambda at the end of the table, so it must be
  // unique and made of letters and digits only.
  const char* name;
  // When on, an "in" that finds an open shift first closes it at the time of the new punch,
  // provided the shift began less than 12 hours before. Otherwise the old shift stays open and a
  // second one is opened.
  bool auto_in;
  // When on, a further "out" moves the end of the closed shift as long as the total stays under 12
  // hours: 08:00 to 17:30 is accepted, 08:00 to 20:00 is not. When off, the second "out" is
  // refused.
  bool auto_out;
  std::vector<Step> steps;
  std::vector<ExpectedShift> shifts;
  // While a shift is open its id is in id and id_closed is empty; after an "out" the id moves to
  // id_closed, and start_time is kept so that a later "out" can be measured against it. Breaks
  // need braces around their times, start_time does not.
  std::optional<ShiftStateRow> state;  // times as hh:mm; nullopt: no row
  std::vector<std::string> mails;      // the notification texts, in order, times as hh:mm in [..]
  // An empty text skips the log check; it does not demand that nothing was logged.
  std::string log_line;                // a message that must appear alone on a log line ("" = none)
};

// Replaces every "{hh:mm}" by T(hh:mm).
std::string expand(std::string text) {
  // The search goes on from the place just replaced, and since the text from T has no brace the
  // loop moves on to the next time. Every opening brace needs its closing one.
  for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open)) {
    const size_t close = text.find('}', open);
    // The replaced length takes in both braces and the inner one leaves them out: for "{10:00}"
    // that is 7 and 5 characters.
    text.replace(open, close - open + 1, T(text.substr(open + 1, close - open - 1)));
  }
  return text;
}

// Every case gets a new fixture, so shifts, stored state and e-mails start empty and the first
// shift opened has the id 1001.
class ShiftTable : public testsupport::SiteTest, public ::testing::WithParamInterface<ShiftCase> {
 protected:
  ShiftTable() {
    site.addUser("7", "Ann", "1", "ann@example.com");
    // Both limits are 12 hours, the number that the expected e-mails and log lines quote; changing
    // it here means changing those texts and the cases at the limit.
    site.setString(settings::E_autodefine_in_worktime_hours, "12");
    site.setString(settings::E_autodefine_out_worktime_hours, "12");
    // Both kinds of e-mail are switched on, so a case with an empty mails list shows that no
    // notice was due, not that notices were disabled.
    site.setBool(settings::CB_send_email_on_forced_attendance, true);
    site.setBool(settings::CB_send_email_on_clock_not_sent, true);
    // post calls PostFitxatge directly instead of running the punch job, so the fixture opens the
    // database connection itself.
    site.service().dmDDBB().connectar(site.ddbbPath().string());
  }
  // The body runs before the base class is destroyed, so site still exists when the connection is
  // closed.
  ~ShiftTable() override { site.service().dmDDBB().desconnectar(); }

  // Opens the registry anew for each punch. The id, name and address repeat those of the user
  // added in the constructor, and the address is the one the e-mails are checked against.
  void post(const Step& step) {
    const auto reg = TAPIRegistry::Create(appIdentity().config_folder, true);
    PostFitxatge(site.service(), *reg, {"7", "Ann", "ann@example.com", ""}, step.action, T(step.time), "");
  }
};

TEST_P(ShiftTable, PunchesPairIntoShifts) {
  const ShiftCase& c = GetParam();
  // The two switches are set here and not in the constructor because they differ from case to
  // case; they must be in place before the first punch.
  site.setBool(settings::CB_autodefine_in, c.auto_in);
  site.setBool(settings::CB_autodefine_out, c.auto_out);

  for (const Step& step : c.steps) {
    SCOPED_TRACE(step.action + " at " + step.time);
    // Neither branch ends the test, so the checks below also run after a refused punch and show
    // that it left the shift and the stored state as they were.
    if (step.fails) {
      EXPECT_ANY_THROW(post(step));
    } else {
      EXPECT_NO_THROW(post(step));
    }
  }

  const auto shifts = site.skello().shifts();
  // Stops the test when the counts differ, since the loop indexes the expected shifts with the
  // position of the actual ones.
  ASSERT_EQ(shifts.size(), c.shifts.size()) << site.skello().summary();
  for (size_t i = 0; i < shifts.size(); ++i) {
    SCOPED_TRACE("shift " + std::to_string(i));
    EXPECT_EQ(shifts[i].user_id, "7");
    EXPECT_EQ(shifts[i].in, T(c.shifts[i].in));
    // An open shift has an empty end. T must not be given the empty text, as it would return a
    // malformed date-time instead of "".
    EXPECT_EQ(shifts[i].out, c.shifts[i].out.empty() ? "" : T(c.shifts[i].out));
    // Compares the dumped JSON as text, so the expected breaks must be written without spaces.
    EXPECT_EQ(jsonpath::dump(shifts[i].breaks), expand(c.shifts[i].breaks));
  }

  const auto state = site.shiftState("7");
  // Having no row differs from having a row of empty values: an unknown action stores nothing,
  // whereas a break without a shift leaves a row with an empty id. The assertion also guards the
  // reads of c.state below.
  ASSERT_EQ(state.has_value(), c.state.has_value());
  if (state) {
    EXPECT_EQ(state->id, c.state->id);
    EXPECT_EQ(state->breaks, expand(c.state->breaks));
    EXPECT_EQ(state->start_time, c.state->start_time.empty() ? "" : T(c.state->start_time));
    EXPECT_EQ(state->id_closed, c.state->id_closed);
    EXPECT_EQ(state->break_closed, expand(c.state->break_closed));
  }

  const auto mails = site.vendor().emails();
  ASSERT_EQ(mails.size(), c.mails.size());
  for (size_t i = 0; i < mails.size(); ++i) {
    EXPECT_EQ(mails[i].to, "ann@example.com");
    // The text must fill everything between the line break and the end of the paragraph, so extra
    // words before or after it fail the check too.
    EXPECT_NE(mails[i].body.find("<br>" + expand(c.mails[i]) + "</p>"), std::string::npos) << mails[i].body;
  }
  if (!c.log_line.empty()) {
    EXPECT_TRUE(site.logHasLine(expand(c.log_line))) << site.logText();
  }
}

// Goes through expand like every expected e-mail, so its {10:00} has to match the time of the
// second "in" of the case that uses it.
const std::string kForcedOut =
    "Forced \"Clock-Out\" [{10:00}], to close an \"open shift\" before opening a new one";

// Shift ids count up from 1001 within a case. In AutoInClosesTheOpenShiftWithinTheLimit the "in"
// at 08:00 opens 1001; the one at 10:00 comes 2 hours later, under the 12, so 1001 is closed at
// 10:00 and 1002 opened. The row then holds 1002 with start 10:00 and empty closed fields. The
// limit itself is excluded: 20:00 is exactly 12 hours after 08:00 and is treated like 21:00, for
// "in" and "out" alike.
INSTANTIATE_TEST_SUITE_P(
    States, ShiftTable,
    ::testing::Values(
        ShiftCase{"InThenOut",
                  false,
                  false,
                  {{"in", "08:00"}, {"out", "17:00"}},
                  {{"08:00", "17:00", "[]"}},
                  ShiftStateRow{"", "[]", "08:00", "1001", "[]"},
                  {},
                  "\"clock_out\" at {17:00} of employee_id=\"7\" returns --> clock_id=\"\" and break=\"[]\""},
        ShiftCase{"BreakOpensAndCloses",
                  false,
                  false,
                  {{"in", "08:00"}, {"break", "12:00"}, {"break", "12:30"}, {"out", "17:00"}},
                  {{"08:00", "17:00", "[[\"{12:00}\",\"{12:30}\"]]"}},
                  ShiftStateRow{"", "[]", "08:00", "1001", "[[\"{12:00}\",\"{12:30}\"]]"},
                  {},
                  "\"clock_break\" at {12:00} of employee_id=\"7\" returns --> clock_id=\"1001\" and "
                  "break=\"[[\"{12:00}\"]]\""},
        ShiftCase{"AutoInClosesTheOpenShiftWithinTheLimit",
                  true,
                  false,
                  {{"in", "08:00"}, {"in", "10:00"}},
                  {{"08:00", "10:00", "[]"}, {"10:00", "", "[]"}},
                  ShiftStateRow{"1002", "[]", "10:00", "", ""},
                  {kForcedOut},
                  "FORCED \"clock_out\" at {10:00} of employee_id=\"7\" returns --> clock_id=\"\" and "
                  "break=\"[]\""},
        ShiftCase{
            "AutoInClosesAnOpenBreakToo",
            true,
            false,
            {{"in", "08:00"}, {"break", "09:00"}, {"in", "10:00"}},
            {{"08:00", "10:00", "[[\"{09:00}\",\"{10:00}\"]]"}, {"10:00", "", "[]"}},
            ShiftStateRow{"1002", "[]", "10:00", "", ""},
            {"Forced \"Clock-Break\" to pair Breaks before \"Clock-Out\", and Forced \"Clock-Out\" "
             "[{10:00}], "
             "to close an \"open shift\" before opening a new one"},
            "FORCED \"clock_break\"+\"clock_out\" at {10:00} of employee_id=\"7\" returns --> clock_id=\"\" "
            "and break=\"[]\""},
        ShiftCase{"AutoInLeavesAShiftBeyondTheLimitOpen",
                  true,
                  false,
                  {{"in", "08:00"}, {"in", "21:00"}},
                  {{"08:00", "", "[]"}, {"21:00", "", "[]"}},
                  ShiftStateRow{"1002", "[]", "21:00", "", ""},
                  {},
                  ""},
        ShiftCase{"AutoInAtExactlyTheLimitLeavesTheShiftOpen",  // 08:00 + 12 hours is not within
                  true,
                  false,
                  {{"in", "08:00"}, {"in", "20:00"}},
                  {{"08:00", "", "[]"}, {"20:00", "", "[]"}},
                  ShiftStateRow{"1002", "[]", "20:00", "", ""},
                  {},
                  ""},
        ShiftCase{"InWithoutAutoInOpensASecondShift",
                  false,
                  false,
                  {{"in", "08:00"}, {"in", "10:00"}},
                  {{"08:00", "", "[]"}, {"10:00", "", "[]"}},
                  ShiftStateRow{"1002", "[]", "10:00", "", ""},
                  {},
                  ""},
        ShiftCase{"InAfterAClosedShiftOpensANewOne",
                  true,
                  false,
                  {{"in", "08:00"}, {"out", "12:00"}, {"in", "13:00"}},
                  {{"08:00", "12:00", "[]"}, {"13:00", "", "[]"}},
                  ShiftStateRow{"1002", "[]", "13:00", "", ""},
                  {},
                  ""},
        ShiftCase{"AutoOutMovesTheEndWithinTheLimit",
                  false,
                  true,
                  {{"in", "08:00"}, {"out", "17:00"}, {"out", "17:30"}},
                  {{"08:00", "17:30", "[]"}},
                  ShiftStateRow{"", "[]", "08:00", "1001", "[]"},
                  {},
                  "\"clock_out\" at {17:30} of employee_id=\"7\" returns --> clock_id=\"\" and break=\"[]\""},
        ShiftCase{"SecondOutWithoutAutoOutIsRefused",
                  false,
                  false,
                  {{"in", "08:00"}, {"out", "17:00"}, {"out", "17:30", true}},
                  {{"08:00", "17:00", "[]"}},
                  ShiftStateRow{"", "[]", "08:00", "1001", "[]"},
                  {},
                  ""},
        ShiftCase{
            "AutoOutBeyondTheLimitIsNotSent",
            false,
            true,
            {{"in", "08:00"}, {"out", "17:00"}, {"out", "21:00", true}},
            {{"08:00", "17:00", "[]"}},
            ShiftStateRow{"", "[]", "08:00", "1001", "[]"},
            {"Unable to Sent \"Clock-Out\": Cannot increase worktime because worktime from \"{08:00}\" to "
             "\"{21:00}\" exceeded the 12 hours set as \"Maximum Worktime\""},
            "AUTO_OUT: Cannot increase worktime for employee \"7\" because worktime from \"{08:00}\" to "
            "\"{21:00}\" exceeded the 12 hours set as \"Maximum Worktime\""},
        ShiftCase{
            "AutoOutAtExactlyTheLimitIsNotSent",  // 08:00 + 12 hours is not within
            false,
            true,
            {{"in", "08:00"}, {"out", "17:00"}, {"out", "20:00", true}},
            {{"08:00", "17:00", "[]"}},
            ShiftStateRow{"", "[]", "08:00", "1001", "[]"},
            {"Unable to Sent \"Clock-Out\": Cannot increase worktime because worktime from \"{08:00}\" to "
             "\"{20:00}\" exceeded the 12 hours set as \"Maximum Worktime\""},
            "AUTO_OUT: Cannot increase worktime for employee \"7\" because worktime from \"{08:00}\" to "
            "\"{20:00}\" exceeded the 12 hours set as \"Maximum Worktime\""},
        ShiftCase{
            "OutWithoutAShiftIsRefused", false, true, {{"out", "17:00", true}}, {}, std::nullopt, {}, ""},
        ShiftCase{
            "BreakWithoutAShiftIsNotSent",
            false,
            false,
            {{"break", "12:00"}},
            {},
            ShiftStateRow{"", "[]", "", "", ""},
            {"Unable to Sent \"Clock-Break\" [{12:00}] in there is no open shift"},
            "\"clock_break\" at {12:00} of employee_id=\"7\" returns --> clock_id=\"\" and break=\"[]\""},
        ShiftCase{"OutClosesAnOpenBreak",
                  false,
                  false,
                  {{"in", "08:00"}, {"break", "12:00"}, {"out", "17:00"}},
                  {{"08:00", "17:00", "[[\"{12:00}\",\"{17:00}\"]]"}},
                  ShiftStateRow{"", "[]", "08:00", "1001", "[[\"{12:00}\"]]"},
                  {"Forced \"Clock-Break\" to pair Breaks [{17:00}] before \"Clock-Out\""},
                  ""},
        ShiftCase{"InOutKeyAlternates",
                  false,
                  false,
                  {{"io", "08:00"}, {"io", "17:00"}, {"io", "18:00"}},
                  {{"08:00", "17:00", "[]"}, {"18:00", "", "[]"}},
                  ShiftStateRow{"1002", "[]", "18:00", "", ""},
                  {},
                  "\"clock_io\" at {17:00} of employee_id=\"7\" returns --> clock_id=\"\" and break=\"[]\""},
        ShiftCase{
            "UnknownActionSendsAndStoresNothing",
            false,
            false,
            {{"xyz", "08:00"}},
            {},
            std::nullopt,
            {},
            "**** UNKNOWN TNAKEY_URL = \"clock_xyz\" with employee_id=\"7\", clock_id=\"\", break=\"[]\""}),
    [](const ::testing::TestParamInfo<ShiftCase>& info) { return std::string(info.param.name); });

}  // namespace
