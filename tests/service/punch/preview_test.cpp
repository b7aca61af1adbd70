// The preview of a punch run: it writes nothing anywhere, and what it shows is, call by call, what the next
// real run sends when nothing changes in between.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "service/admin/preview_cmd.h"
#include "service/core/service_module.h"
#include "service/punch/punch_preview.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "support/clock_fault.h"
#include "support/site_fixture.h"

namespace {

using testsupport::clockFault;

namespace fs = std::filesystem;
using punchpreview::Item;

std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Everything a run could write: the hive's values, the files of the service folder (store and logs), and
// the requests that change something at the three remotes.
struct Footprint {
  std::vector<std::string> values;
  std::map<std::string, std::string> files;
  size_t skello_writes = 0;
  size_t biostar_writes = 0;
  size_t emails = 0;
  size_t keep_alives = 0;
  bool operator==(const Footprint&) const = default;
};

Footprint footprint(testsupport::SiteFixture& site) {
  Footprint f;
  for (const auto& v : TAPIRegistry::OpenReadOnly(appIdentity().config_folder)->ListValues())
    f.values.push_back(v.name + "=" + v.text + "/" + std::to_string(v.integer) + "/" +
                       std::string(v.bytes.begin(), v.bytes.end()));
  for (const auto& entry : fs::recursive_directory_iterator(site.home()))
    if (entry.is_regular_file()) f.files[entry.path().string()] = fileBytes(entry.path());
  for (const auto& r : site.skello().requests()) f.skello_writes += r.method != "GET";
  for (const auto& r : site.biostar().requests())
    f.biostar_writes += r.method != "GET" && r.path.find("login") == std::string::npos &&
                        r.path.find("search") == std::string::npos;
  f.emails = site.vendor().emails().size();
  for (const auto& r : site.vendor().requests())
    f.keep_alives += r.path.find("keep_alive") != std::string::npos;
  return f;
}

// Device 541 (UTC+1): keys 1 in (shop-1), 2 out, 3 break, 4 not used. Ann (7), Bob (8), Carl (9) in group
// 1, which counts at 541; Dora (10) in group 2, which does not. AUTO-IN and AUTO-OUT within 12 hours, the
// forced attendance e-mails to the office.
class PunchPreviewTest : public testsupport::SiteTest {
 protected:
  PunchPreviewTest() {
    site.addDevice("541", "Entrance", 1);
    site.mapKey("541", 1, "in", "shop-1");
    site.mapKey("541", 2, "out");
    site.mapKey("541", 3, "break");
    site.mapKey("541", 4, "");
    site.enableGroup("1", "541");
    site.addUser("7", "Ann", "1", "ann@example.com");
    site.addUser("8", "Bob", "1", "bob@example.com");
    site.addUser("9", "Carl", "1", "carl@example.com");
    site.addUser("10", "Dora", "2", "dora@example.com");
    site.setString(settings::skelloIdToBiostar(1), "id");
    site.setBool(settings::CB_autodefine_in, true);
    site.setString(settings::E_autodefine_in_worktime_hours, "12");
    site.setBool(settings::CB_autodefine_out, true);
    site.setString(settings::E_autodefine_out_worktime_hours, "12");
    site.setBool(settings::CB_send_email_on_forced_attendance, true);
    site.setString(settings::E_send_email_on_forced_attendance, "office@example.com");
  }

  // A site with a history: Ann's shift open in Skello, three punches queued by a run that Skello turned
  // away, and new events at the device after its read mark.
  void seedHistory() {
    site.addPunch("541", "7", "2025-01-09T07:00:00Z", 1);
    site.runPunchJob();
    site.addPunch("541", "7", "2025-01-09T11:00:00Z", 3);
    site.addPunch("541", "7", "2025-01-09T11:30:00Z", 3);
    site.addPunch("541", "8", "2025-01-09T07:05:00Z", 1);
    site.skello().addFault(clockFault(429));
    site.runPunchJob();
    site.skello().clearFaults();
    ASSERT_EQ(site.queuedPunches().size(), 3u) << site.logText();
    // After the read mark (11:30Z):
    site.addPunch("541", "8", "2025-01-09T12:05:00Z", 1);  // AUTO-IN: Bob's shift closed first (e-mail)
    site.addPunch("541", "8", "2025-01-09T13:00:00Z", 3);  // a break left open ...
    site.addPunch("541", "8", "2025-01-09T17:00:00Z", 2);  // ... closed by the clock-out (e-mail)
    site.addPunch("541", "7", "2025-01-09T16:00:00Z", 2);
    site.addPunch("541", "7", "2025-01-09T16:30:00Z", 2);   // AUTO-OUT: the end of Ann's shift moves
    site.addPunch("541", "9", "2025-01-09T12:00:00Z", 4);   // key without an action
    site.addPunch("541", "10", "2025-01-09T12:00:00Z", 1);  // group not counted here
    site.skello().clearRequests();
    site.biostar().clearRequests();
    site.vendor().clearRequests();
  }

  punchpreview::Result preview() { return punchpreview::Run(site.service()); }
};

TEST_F(PunchPreviewTest, WritesNothingAnywhere) {
  seedHistory();
  const Footprint before = footprint(site);
  const punchpreview::Result result = preview();
  EXPECT_FALSE(result.sequence.empty());
  EXPECT_EQ(footprint(site), before);
  // The preview's own text shows what the log would get instead.
  EXPECT_FALSE(result.log.empty());
}

TEST_F(PunchPreviewTest, ShowsEachUsersCallsRepairsSkipsAndMailsInTimeOrder) {
  seedHistory();
  const punchpreview::Result result = preview();
  ASSERT_EQ(result.reads.size(), 1u);
  EXPECT_EQ(result.reads[0].device_id, "541");
  EXPECT_EQ(result.reads[0].events, 7u);
  EXPECT_EQ(result.queued_before, 3u);

  std::map<std::string, std::vector<std::string>> lines;  // user -> "kind time repair" per item
  for (const punchpreview::User& user : result.users) {
    for (const Item& item : user.items) {
      std::string line = std::to_string(static_cast<int>(item.kind)) + " " + item.datetime.substr(11, 5);
      if (!item.repair.empty()) line += " " + item.repair;
      if (item.forced_break) line += " forced";
      if (item.kind == Item::Kind::Skipped) line += " " + item.text;
      lines[user.id].push_back(line);
    }
  }
  using K = Item::Kind;
  auto k = [](K kind) { return std::to_string(static_cast<int>(kind)); };
  EXPECT_EQ(lines["7"],
            (std::vector<std::string>{k(K::Break) + " 12:00", k(K::Break) + " 12:30",
                                      k(K::ClockOut) + " 17:00", k(K::ClockOut) + " 17:30 AUTO-OUT"}));
  EXPECT_EQ(lines["8"], (std::vector<std::string>{k(K::ClockIn) + " 08:05", k(K::ClockOut) + " 13:05 AUTO-IN",
                                                  k(K::Email) + " 13:05", k(K::ClockIn) + " 13:05",
                                                  k(K::Break) + " 14:00", k(K::ClockOut) + " 18:00 forced",
                                                  k(K::Email) + " 18:00"}));
  EXPECT_EQ(lines["9"], (std::vector<std::string>{k(K::Skipped) + " 13:00 no T&A action on key 4"}));
  EXPECT_EQ(lines["10"],
            (std::vector<std::string>{k(K::Skipped) +
                                      " 13:00 the user's group \"2\" is not selected for this device"}));

  std::ostringstream text;
  punchpreview::writeText(result, text);
  EXPECT_NE(text.str().find("User 8 \"Bob\""), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("[AUTO-IN repair"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Would send 9 clock calls"), std::string::npos) << text.str();
}

// The preview of the queue and the new events against what the real run then sends: the same calls in the
// same order with the same bodies, the entries the preview opens standing for the ones Skello hands out.
TEST_F(PunchPreviewTest, EqualsWhatTheNextRunSendsCallByCall) {
  seedHistory();
  const punchpreview::Result result = preview();
  site.runPunchJob();

  std::vector<sim::RecordedRequest> sent;
  for (const auto& r : site.skello().requests())
    if (r.path == "/v1/clocks-in-out") sent.push_back(r);
  std::vector<Item> calls;
  for (const Item& item : result.sequence)
    if (item.kind != Item::Kind::Email && item.kind != Item::Kind::Skipped) calls.push_back(item);
  ASSERT_EQ(calls.size(), sent.size()) << site.skello().summary();

  std::map<std::string, std::string> entries;  // preview entry -> Skello's id
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i) + " " + calls[i].body);
    EXPECT_EQ(calls[i].method, sent[i].method);
    const std::string url = calls[i].url;
    EXPECT_EQ(url.substr(0, url.find('?')), site.skello().clocksUrl());
    if (calls[i].kind == Item::Kind::ClockIn) {
      EXPECT_EQ(calls[i].body, sent[i].body);
      continue;
    }
    const std::string entry = url.substr(url.find("?id=") + 4);
    const std::string real = sent[i].query.substr(sent[i].query.find("id=") + 3);
    if (entry.rfind("new-", 0) == 0) {
      const auto [it, fresh] = entries.emplace(entry, real);
      EXPECT_EQ(it->second, real) << "one preview entry, two Skello entries";
    } else {
      EXPECT_EQ(entry, real);
    }
    EXPECT_EQ(calls[i].body, sent[i].body);
  }

  std::vector<std::string> mails_shown, mails_sent;
  for (const Item& item : result.sequence)
    if (item.kind == Item::Kind::Email) mails_shown.push_back(item.recipients + " " + item.subject);
  for (const auto& mail : site.vendor().emails()) mails_sent.push_back(mail.to + " " + mail.subject);
  EXPECT_EQ(mails_shown, mails_sent);
}

TEST_F(PunchPreviewTest, ASetAsidePunchIsShownSkippedWithItsEmployeesLaterOnesWaiting) {
  const QueuedPunch set_aside{"7", "Ann", "", "1", "2025-01-09T08:00:00.000+01:00", "1", "", "541"};
  {
    TdmDDBB store;
    store.connectar(site.ddbbPath().string());
    store.FitxatgeAgrupatDeviceInsert(set_aside);
    store.FitxatgeAgrupatDeviceInsert({"7", "Ann", "", "2", "2025-01-09T17:00:00.000+01:00", "1", "", "541"});
    store.RecordFailedAttempt(set_aside, "ERR.PF refused", "2025-01-09T18:00:00.000+01:00");
    store.SetAside(set_aside, "2025-01-09T18:00:00.000+01:00");
    store.desconnectar();
  }
  const punchpreview::Result result = preview();
  ASSERT_EQ(result.sequence.size(), 1u);
  EXPECT_EQ(result.sequence[0].kind, Item::Kind::Skipped);
  EXPECT_EQ(result.sequence[0].datetime, set_aside.datetime);
  EXPECT_NE(result.sequence[0].text.find("set aside"), std::string::npos);
}

TEST_F(PunchPreviewTest, CommandExitsOneWhenBioStarCannotBeReachedAndTwoOnBadUsage) {
  site.biostar().stop();
  std::ostringstream out, err;
  EXPECT_EQ(admincli::preview({"refresh-punch"}, out, err), 1);
  EXPECT_NE(err.str().find("BioStar 2 cannot be reached"), std::string::npos) << err.str();
  EXPECT_EQ(admincli::preview({"refresh-pinch"}, out, err), 2);
  EXPECT_EQ(admincli::preview({}, out, err), 2);
}

TEST_F(PunchPreviewTest, CommandJsonNamesEachRequest) {
  seedHistory();
  std::ostringstream out, err;
  ASSERT_EQ(admincli::preview({"refresh-punch", "--json"}, out, err), 0) << err.str();
  const auto json = nlohmann::ordered_json::parse(out.str());
  EXPECT_EQ(json["job"], "refresh-punch");
  EXPECT_EQ(json["totals"]["clock_calls"], 9);
  EXPECT_EQ(json["totals"]["repairs"], 2);
  EXPECT_EQ(json["totals"]["skipped"], 2);
  EXPECT_EQ(json["users"][0]["user_id"], "7");
  EXPECT_EQ(json["users"][0]["items"][0]["request"]["method"], "PATCH");
}

}  // namespace
