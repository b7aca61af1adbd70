// The e-mail notifications of the posting, against the fake vendor service.
#include "service/punch/notifications.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"
#include "shared/vendor/vendor_api.h"
#include "support/service_fixture.h"
#include "tools/sim/vendor_fake.h"

namespace {

// Each test gets a running vendor fake whose address, user and password are stored before the
// client is built, so the client finds them whether it reads them at construction or at the call.
// The tests then set the switches and addresses, call one of the Inform functions, and compare
// what the fake received with what the day's log holds.
class NotificationsTest : public servicetest::ServiceFixture {
 protected:
  NotificationsTest() {
    vendor_.start();
    setString(settings::vendor_service_url, vendor_.url());
    setString(settings::vendor_service_user, "quendra");
    // The setting holds the scrambled form, not the plain word.
    // RelayFailuresBecomeOneLineAndNeverRaise searches the log for the plain word, so a change
    // here must be made there too, or that check can no longer fail.
    setString(settings::vendor_service_password, TCrypt::Scramble("secret"));
    client_ = std::make_unique<TDM_apiMorvaneKeepAlive>();
  }

  // Opens a new handle on each call. The temporary lives until the end of the full expression, so
  // passing *folder() as an argument is valid for the whole call, but keeping a reference to it
  // afterwards is not.
  std::unique_ptr<TAPIRegistry> folder() { return TAPIRegistry::Create(appIdentity().config_folder, true); }
  void setBool(const std::string& name, bool v) {
    TAPIRegistry::SetBool(appIdentity().config_folder, name, v);
  }

  // Declared before client_, so it is destroyed after it: the client never outlives the server it
  // talks to.
  sim::VendorFake vendor_;
  std::unique_ptr<TDM_apiMorvaneKeepAlive> client_;
};

struct RecipientCase {
  const char* name;
  bool switch_on;
  // Three states matter: absent, empty or blank, and filled. The first two must both fall back to
  // user_email.
  std::optional<std::string> addresses;  // nullopt: the value is absent
  std::string user_email;
  std::string text;
  std::string expected_to;   // "" = nothing is sent
  std::string expected_log;  // "" = nothing is logged
};

class NotificationRecipients : public NotificationsTest,
                               public ::testing::WithParamInterface<RecipientCase> {};

// Mail and log are checked independently, because they do not always go together: with nobody to
// send to there is no mail but one error line, while a switched-off notification or an empty text
// leaves neither.
TEST_P(NotificationRecipients, ClockNotSentGoesToTheRightAddresses) {
  const RecipientCase& c = GetParam();
  setBool(settings::CB_send_email_on_clock_not_sent, c.switch_on);
  // For nullopt nothing is written, which keeps "absent" distinct from a stored empty string.
  if (c.addresses) setString(settings::E_send_email_on_clock_not_sent, *c.addresses);

  InformOnClockNotSent(*client_, *folder(), c.text, {"17", "Ann Smith", c.user_email, ""});

  const auto emails = vendor_.emails();
  if (c.expected_to.empty()) {
    EXPECT_TRUE(emails.empty());
  } else {
    // The size is asserted, not just expected, because emails[0] on an empty vector would be
    // undefined behaviour.
    ASSERT_EQ(emails.size(), 1u);
    EXPECT_EQ(emails[0].path, "/send_email");
    EXPECT_EQ(emails[0].to, c.expected_to);
    EXPECT_EQ(emails[0].subject, "Biostar 2 to Skello - Clock Not Sent");
    EXPECT_EQ(emails[0].body,
              "<p><b><u>Clock Not Sent</b></u><br>User: Ann Smith (Id.17)<br>" + c.text + "</p>");
  }
  const auto lines = todaysLogLines();
  if (c.expected_log.empty()) {
    EXPECT_TRUE(lines.empty()) << todaysLog();
  } else {
    ASSERT_EQ(lines.size(), 1u) << todaysLog();
    // Searches within the line instead of comparing all of it, so whatever the logger writes
    // before the " - " separator does not matter.
    EXPECT_NE(lines[0].find(" - " + c.expected_log), std::string::npos) << lines[0];
  }
}

const std::string kText =
    "Unable to Sent \"Clock-Break\" [2025-01-09T09:00:00.000+01:00] in there is no open shift";

// Two addresses joined by ";" must arrive as one mail with the string untouched, not as two mails.
// The case names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationRecipients,
    ::testing::Values(
        RecipientCase{"NoAddressesUsesTheEmployee", true, "", "ann@example.com", kText, "ann@example.com",
                      "+ Send Email to \"ann@example.com\" on \"Clock Not Sent\""},
        RecipientCase{"AbsentAddressesUsesTheEmployee", true, std::nullopt, "ann@example.com", kText,
                      "ann@example.com", "+ Send Email to \"ann@example.com\" on \"Clock Not Sent\""},
        RecipientCase{"BlankAddressesUsesTheEmployee", true, "   ", "ann@example.com", kText,
                      "ann@example.com", "+ Send Email to \"ann@example.com\" on \"Clock Not Sent\""},
        RecipientCase{"ConfiguredAddressesAsWritten", true, "boss@example.com;hr@example.com",
                      "ann@example.com", kText, "boss@example.com;hr@example.com",
                      "+ Send Email to \"boss@example.com;hr@example.com\" on \"Clock Not Sent\""},
        RecipientCase{"NobodyToSendTo", true, "", "  ", kText, "",
                      "ERROR: \"Employee eMail NOT FOUND\" on sending \"Clock Not Sent\" eMail to Ann Smith "
                      "(Id.17): " +
                          kText},
        RecipientCase{"SwitchOff", false, "boss@example.com", "ann@example.com", kText, "", ""},
        RecipientCase{"EmptyText", true, "boss@example.com", "ann@example.com", "", "", ""}),
    [](const ::testing::TestParamInfo<RecipientCase>& info) { return std::string(info.param.name); });

// The fake's list of mails is cumulative, so the size of 1 after the second call also confirms
// that the first call, made with only the other switch on, sent nothing.
TEST_F(NotificationsTest, ForcedAttendanceHasItsOwnSwitchSubjectAndHeading) {
  setBool(settings::CB_send_email_on_clock_not_sent, true);  // the other switch does not count
  InformOnForceAttendance(*client_, *folder(), "Forced \"Clock-Out\"", {"17", "Ann", "ann@example.com", ""});
  EXPECT_TRUE(vendor_.emails().empty());

  setBool(settings::CB_send_email_on_forced_attendance, true);
  setString(settings::E_send_email_on_forced_attendance, "boss@example.com");
  InformOnForceAttendance(*client_, *folder(), "Forced \"Clock-Out\" [t]",
                          {"17", "Ann \\ O'Neil", "ann@example.com", ""});
  const auto emails = vendor_.emails();
  ASSERT_EQ(emails.size(), 1u);
  EXPECT_EQ(emails[0].to, "boss@example.com");
  EXPECT_EQ(emails[0].subject, "Biostar 2 to Skello - Forced Attendance");
  // Quotes and backslashes arrive as written: the relay escapes the body for JSON.
  EXPECT_EQ(
      emails[0].body,
      "<p><b><u>Forced Attendance</b></u><br>User: Ann \\ O'Neil (Id.17)<br>Forced \"Clock-Out\" [t]</p>");
  EXPECT_NE(todaysLog().find("+ Send Email to \"boss@example.com\" on \"Forced Attendance\""),
            std::string::npos);
}

// Covers both ways a send can fail: the relay answers with a refusal, and no server is listening
// at all. The refusal has to come first, since a stopped fake cannot answer.
TEST_F(NotificationsTest, RelayFailuresBecomeOneLineAndNeverRaise) {
  setBool(settings::CB_send_email_on_forced_attendance, true);
  setBool(settings::CB_send_email_on_clock_not_sent, true);

  vendor_.refuse("/send_email", "refused", "mail relay down", 1);
  EXPECT_NO_THROW(InformOnForceAttendance(*client_, *folder(), "text", {"17", "Ann", "ann@example.com", ""}));

  vendor_.stop();
  EXPECT_NO_THROW(InformOnClockNotSent(*client_, *folder(), "text", {"17", "Ann", "ann@example.com", ""}));

  // The relay's failure text spans several lines (it quotes the request); its first line is the one here.
  const std::string log = todaysLog();
  EXPECT_NE(log.find(" - ERROR \"InformOnForceAttendance\" = ERROR POST-> apiMorvaneKeepAlive.send_email:"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("mail relay down"), std::string::npos) << log;
  EXPECT_NE(log.find(" - ERROR \"InformOnClockNotSent\" = "), std::string::npos) << log;
  // The success line must be missing after both failures, so it may be logged only once a send has
  // worked.
  EXPECT_EQ(log.find("+ Send Email"), std::string::npos) << log;
  // The relay's password never reaches the log.
  EXPECT_EQ(todaysLog().find("secret"), std::string::npos);
}

}  // namespace
