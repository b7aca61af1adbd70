// The installation's environment file: a command run without the service's variables reads them from it,
// and sees the hive and folders the service uses; a variable given to the command wins.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/e2e_harness.h"
#include "platform/config_hive.h"

namespace {

const std::string kBinary = QUENDRA_SERVICE_BIN;

// The site's environment without the hive and service folder, and with an environment file naming them.
std::vector<std::string> withoutVariables(const e2e::ServiceSite& site, const std::filesystem::path& file) {
  std::vector<std::string> env;
  for (const std::string& entry : site.environment()) {
    if (entry.rfind("BS2_QUENDRA_REGISTRY=", 0) == 0 || entry.rfind("BS2_QUENDRA_HOME=", 0) == 0) continue;
    if (entry.rfind("BS2_QUENDRA_ENVIRONMENT=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back("BS2_QUENDRA_ENVIRONMENT=" + file.string());
  return env;
}

std::string runWith(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const e2e::ServiceSite& site, int& status) {
  e2e::Program program(kBinary, args, env, site.folder());
  status = program.waitExit(std::chrono::seconds(60)).value_or(-1);
  return program.output();
}

TEST(EnvironmentFile, StatusAndConfigSeeTheFilesTheServiceSees) {
  e2e::ServiceSite site;
  site.setString("client-id", "SITE-7");
  const auto file = site.folder() / "environment";
  std::ofstream(file) << "# the service's files\nBS2_QUENDRA_REGISTRY=" << ConfigHive::currentPath()
                      << "\nBS2_QUENDRA_HOME=\"" << site.home().string() << "\"\n";
  const auto env = withoutVariables(site, file);

  int status = -1;
  EXPECT_EQ(runWith({"config", "get", "client-id"}, env, site, status), "SITE-7\n");
  EXPECT_EQ(status, 0);
  const std::string shown = runWith({"status"}, env, site, status);
  EXPECT_NE(shown.find("Configuration: " + ConfigHive::currentPath()), std::string::npos) << shown;
  EXPECT_NE(shown.find(site.home().string() + "/DDBB.db"), std::string::npos) << shown;

  // A variable of the command's own environment is not replaced by the file's.
  auto given = env;
  given.push_back("BS2_QUENDRA_REGISTRY=" + (site.folder() / "other.db").string());
  EXPECT_NE(runWith({"status"}, given, site, status).find("other.db does not exist"), std::string::npos);
}

}  // namespace
