// The installation values bs2-sim writes, loaded the way an administrator loads them (config import into a
// real temporary hive) and read back the way the service reads them.
#include "tools/sim/install_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "service/admin/admin_cli.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"
#include "support/temp_hive.h"

namespace {

// Turns scenarios into installation text with sim::installConfig, imports the text with the admin
// command and reads the values back from the configuration folder. endpoints() supplies fixed
// addresses, so the expected URLs are known beforehand. SetUp sets the application identity first,
// because import takes the name of the folder to open from it. Two tests leave that path: one
// expects installConfig to throw, so nothing is imported, and one imports an example file from the
// source tree.
sim::SimEndpoints endpoints() {
  sim::SimEndpoints e;
  e.biostar_protocol = "https";
  e.biostar_port = 4443;
  e.biostar_ca_file = "/srv/certs/biostar.pem";
  e.skello_token_url = "http://127.0.0.1:81/v1/jwt_token";
  e.skello_clocks_url = "http://127.0.0.1:81/v1/clocks-in-out";
  e.skello_employees_url = "http://127.0.0.1:81/v1/employees";
  e.skello_organisations_url = "http://127.0.0.1:81/v1/organisations";
  e.vendor_url = "http://127.0.0.1:82";
  e.export_folder = "/tmp/exports";
  return e;
}

class InstallConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { InitServiceAppIdentity(); }

  // Imports `text` with the admin command; the hive's configuration folder afterwards.
  std::unique_ptr<TAPIRegistry> import(const std::string& text) {
    const std::string file = (hive.folder() / "install.conf").string();
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before configImport opens it.
    std::ofstream(file) << text;
    std::ostringstream out, err;
    // A failed import is reported with its error text but does not stop the test; the folder is
    // opened and returned all the same.
    EXPECT_EQ(admincli::configImport({file}, out, err), admincli::kExitOk) << err.str();
    return TAPIRegistry::Create(appIdentity().config_folder, true);
  }

  testsupport::TempHive hive;
};

TEST_F(InstallConfigTest, EveryValueOfTheDefaultSiteLandsWithItsTypeAndSecretsScrambled) {
  const sim::Scenario s = sim::defaultScenario();
  const auto key = import(sim::installConfig(s, endpoints()));

  EXPECT_EQ(key->ReadString(settings::client_id), "DEMO-0001");
  EXPECT_EQ(key->ReadString(settings::bs2_api_url), "https://127.0.0.1:4443/api/");
  EXPECT_EQ(key->ReadString(settings::bs2_api_ta_url), "https://127.0.0.1:4443/tna/");
  EXPECT_EQ(key->ReadString(settings::bs2_api_ca_file), "/srv/certs/biostar.pem");
  EXPECT_EQ(key->ReadInteger(settings::bs2_api_tls_no_verify), 0);
  EXPECT_EQ(key->ReadString(settings::endpoint_employees), "http://127.0.0.1:81/v1/employees");
  // The event types are stored as one text, each in single quotes. The shop ids further down are
  // joined the same way but in double quotes, so the two lists are not interchangeable.
  EXPECT_EQ(key->ReadString(settings::event_type_punches), "'4867','4097','4118'");
  EXPECT_EQ(key->ReadString(settings::event_export_path), "/tmp/exports");

  // Secrets: scrambled in the hive, the clear text back through the security string.
  struct Secret {
    std::string name, clear;
  } secrets[] = {{settings::bs2_password, "admin123"},
                 {settings::vendor_service_password, s.vendor_password},
                 {settings::skelloApiKey(1), "sk-bcn-7d41c9e2"},
                 {settings::skelloApiKey(2), "sk-lpa-5b08f3aa"}};
  for (const auto& secret : secrets) {
    const std::string stored = key->ReadString(secret.name);
    // Both checks are needed: a stored text that merely differs could be garbage, and the round
    // trip shows that the clear text can be recovered.
    EXPECT_NE(stored, secret.clear) << secret.name;
    EXPECT_EQ(TCrypt::Unscramble(stored), secret.clear) << secret.name;
  }

  EXPECT_EQ(key->ReadString(settings::skelloApiName(2)), "Canarias");
  EXPECT_EQ(key->ReadString(settings::skelloApiUrl(2)), "org-lpa");
  EXPECT_EQ(key->ReadString(settings::skelloCsnCard(1)), "badgeNumber");
  EXPECT_EQ(key->ReadString(settings::infoShopIds(1)), "\"101\",\"102\"");
  // Account values are numbered from 1 and the default site has two accounts, so index 3 must not
  // exist.
  EXPECT_FALSE(key->ValueExists(settings::skelloApiName(3)));

  EXPECT_EQ(key->ReadInteger(settings::deviceSelected("541530887")), 1);
  // Key values are addressed by device id and key code together, so the same code can mean
  // different things on two devices.
  EXPECT_EQ(key->ReadString(settings::tnaKeyUrl("541530887", "4")), "io");
  EXPECT_EQ(key->ReadString(settings::tnaKeyLocationId("546832455", "1")), "102");
  EXPECT_TRUE(key->ValueExists(settings::tnaKeyId("546832455", "1")));
  EXPECT_EQ(key->ReadInteger(settings::userGroupDevice("1006", "547001203")), 1);
  EXPECT_FALSE(key->ValueExists(settings::userGroupDevice("1005", "541530887")));  // visitors don't count

  // The 5 and the 2 are the same figures that the scenario defaults give as every_minutes for
  // refresh-punch and start_minute for refresh-users.
  EXPECT_EQ(key->ReadInteger(settings::jobRepetitions(settings::job_refresh_punch)), 5);
  EXPECT_EQ(key->ReadInteger(settings::jobStartTime(settings::job_refresh_users)), 2);
  EXPECT_EQ(key->ReadString(settings::jobDescripcio(settings::job_refresh_users)), "Refresh users");
  // Switches are read back as integers, 1 for on, while the hours setting below is text even
  // though it looks like a number.
  EXPECT_EQ(key->ReadInteger(settings::CB_enable_multi_account_id), 1);
  EXPECT_EQ(key->ReadInteger(settings::CB_autodefine_in), 1);
  EXPECT_EQ(key->ReadString(settings::E_autodefine_in_worktime_hours), "12");
  EXPECT_EQ(key->ReadString(settings::E_send_email_on_clock_not_sent), "hr@example.com");
}

TEST_F(InstallConfigTest, ATextThatLooksLikeATypePrefixStaysText) {
  // The import takes a value's type from a prefix such as integer: or boolean:. Text from a
  // scenario can begin the same way, so installConfig must write it in a form that comes back
  // unchanged, prefix included.
  sim::Scenario s = sim::parseScenario(nlohmann::json::parse(
      R"({"service":{"client_id":"secret:not-a-secret","options":{"E_send_email_on_clock_not_sent":"integer:5"}}})"));
  const auto key = import(sim::installConfig(s, endpoints()));
  EXPECT_EQ(key->ReadString(settings::client_id), "secret:not-a-secret");
  EXPECT_EQ(key->ReadString(settings::E_send_email_on_clock_not_sent), "integer:5");
}

TEST_F(InstallConfigTest, NamesWithLineBreaksStayInTheirCommentLine) {
  // The JSON parser turns \r and \n into real line breaks, so both names reach installConfig with
  // text that would read as a setting if it began a line.
  sim::Scenario s = sim::parseScenario(nlohmann::json::parse(
      R"({"name":"Site\r\nSELECTED=1","biostar":{"devices":[{"id":"77","selected":false,"name":"Door\ndevice_77=boolean:true\r\n"}]}})"));
  const std::string text = sim::installConfig(s, endpoints());
  // Each break character becomes one space: the \n after Door gives one, and the closing \r\n
  // gives the two before the end of the line.
  EXPECT_NE(text.find("# Door device_77=boolean:true  \n"), std::string::npos) << text;
  const auto key = import(text);
  // The device is not selected, so 0 is the scenario's own value; 1 would mean that the line
  // hidden in the name had been imported.
  EXPECT_EQ(key->ReadInteger(settings::deviceSelected("77")), 0);
  for (const auto& value : key->ListValues()) EXPECT_NE(value.name, "SELECTED");
}

TEST_F(InstallConfigTest, OptionsTheFolderDoesNotKnowOrThatDoNotFitAreRefused) {
  struct Case {
    const char* options;
    // Part of the error text is enough for a match, so several cases leave out the path in front.
    const char* message;
  } cases[] = {
      {R"({"CB_autodefine_sideways":true})", "service.options.CB_autodefine_sideways: not a value"},
      {R"({"CB_autodefine_in":"yes"})", "service.options.CB_autodefine_in: expected true or false"},
      {R"({"CB_delete_user_if_terminated_date":true})", "expected a whole number"},
      {R"({"refresh-punch-timer-periodically-next":"0"})", "written by the scheduler"},
      {R"({"E_send_email_on_clock_not_sent":"a@b.c\nb@c.d"})", "line break"},
  };
  for (const auto& c : cases) {
    // Parsing stays outside the try block: these scenarios must parse, and the refusal has to come
    // from installConfig.
    const auto s = sim::parseScenario(
        nlohmann::json::parse(std::string(R"({"service":{"options":)") + c.options + "}}"));
    try {
      sim::installConfig(s, endpoints());
      // Reached when nothing was thrown. It records a failure without ending the loop, so the
      // remaining cases still run.
      ADD_FAILURE() << "accepted " << c.options;
    } catch (const sim::ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace

namespace {

// The example the README points administrators at loads as it is.
TEST_F(InstallConfigTest, TheExampleInstallationFileImports) {
  // The source folder comes from a macro set by the build, so the test does not depend on the
  // working directory. The fixture is visible here because unnamed namespaces in one source file
  // are the same namespace.
  const std::string file = std::string(QUENDRA_SOURCE_DIR) + "/docs/example-install.conf";
  std::ostringstream out, err;
  // This import is asserted, since reading values back after a failed one would only add
  // misleading failures.
  ASSERT_EQ(admincli::configImport({file}, out, err), admincli::kExitOk) << err.str();
  const auto key = TAPIRegistry::Create(appIdentity().config_folder, true);
  EXPECT_EQ(key->ReadString(settings::bs2_api_url), "https://192.168.10.5:443/api/");
  EXPECT_EQ(TCrypt::Unscramble(key->ReadString(settings::bs2_password)), "change-me");
  EXPECT_EQ(key->ReadString(settings::bs2_api_ca_file), "/etc/bs2_quendra/biostar.pem");
  EXPECT_EQ(key->ReadString(settings::tnaKeyUrl("541530887", "1")), "in");
  EXPECT_EQ(key->ReadInteger(settings::jobRepetitions(settings::job_refresh_users)), 30);
  EXPECT_EQ(key->ReadInteger(settings::CB_delete_user_if_terminated_date), 1);
}

}  // namespace
