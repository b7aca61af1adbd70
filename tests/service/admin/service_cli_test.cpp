// The service commands: --run-once arguments, --install / --uninstall against a unit folder of a test.
#include "service/admin/service_cli.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/config_hive.h"
#include "platform/service_host.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/settings_index.h"
#include "support/service_fixture.h"

namespace {

// Runs install and uninstall against paths beside the test's home folder, with a recorder in place
// of the real command runner. No systemctl or setup script is started; tests compare the recorded
// command lines, the files written and the registry values.
class ServiceCommands : public servicetest::ServiceFixture {
 protected:
  // Joins each argument list with spaces, so {"systemctl", "daemon-reload"} is stored as
  // "systemctl daemon-reload". A call returns 1 when its line equals failing_ and 0 otherwise. The
  // lambda holds this, so a target must not outlive its test.
  servicecli::UnitTarget target(bool systemd = true) {
    return servicecli::UnitTarget{units_, systemd,
                                  [this](const std::vector<std::string>& argv) {
                                    std::string line;
                                    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
                                    calls_.push_back(line);
                                    return line == failing_ ? 1 : 0;
                                  },
                                  environment_, setup_};
  }
  // A missing unit file gives an empty string rather than an error, so compare the text itself to
  // prove that the file was written.
  std::string unitText() {
    std::ifstream in(units_ / "BS2_Quendra_Service.service");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void SetUp() override {
    std::filesystem::create_directories(units_);
    // The script has to exist for install to go ahead, but its content never runs, because the
    // recorder receives the call.
    std::ofstream(setup_) << "#!/bin/sh\n";
    std::filesystem::permissions(setup_, std::filesystem::perms(0755));
  }
  std::string environmentText() {
    std::ifstream in(environment_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // These initialisers call home(), which works because the base fixture is constructed before the
  // members of this class.
  std::filesystem::path units_ = home().parent_path() / "units";
  std::filesystem::path environment_ = home().parent_path() / "etc" / "environment";
  std::filesystem::path setup_ = home().parent_path() / "bs2-quendra-setup";
  std::vector<std::string> calls_;
  // Full command line that should fail, exactly as the recorder joins it. Set it before calling
  // install.
  std::string failing_;
  std::ostringstream out_, err_;
};

TEST_F(ServiceCommands, RunOnceNeedsOneKnownJob) {
  // Covers no job, an unknown job and two jobs at once. Each must be refused with a message that
  // names a valid job.
  for (const admincli::Args& args :
       {admincli::Args{}, admincli::Args{"refresh-all"}, admincli::Args{"refresh-punch", "refresh-users"}}) {
    std::ostringstream out, err;
    EXPECT_EQ(servicecli::runOnce(args, out, err), admincli::kExitUsage) << args.size();
    EXPECT_NE(err.str().find("refresh-punch"), std::string::npos) << err.str();
  }
  // An empty log shows that the refusal came before any job wrote to it.
  EXPECT_EQ(todaysLog(), "");
}

TEST_F(ServiceCommands, InstallPreparesTheMachineWritesTheUnitEnablesItAndRunsTheAfterInstallStep) {
  ASSERT_EQ(servicecli::install({}, out_, err_, target()), admincli::kExitOk) << err_.str();
  const std::string exe = svchost::executablePath().string();
  EXPECT_EQ(unitText(), svchost::unitFileText({"BS2_Quendra_Service", exe}));
  // The comparison above uses the same generator as install and would miss a mistake in it, so
  // these literal lines check the text on its own.
  EXPECT_NE(unitText().find("ExecStart=\"" + exe + "\"\n"), std::string::npos) << unitText();
  EXPECT_NE(unitText().find("User=bs2_quendra\n"), std::string::npos);
  // The variables in effect go to the environment file, which the unit and every command read.
  const std::string environment = environmentText();
  EXPECT_NE(environment.find("BS2_QUENDRA_HOME=" + home().string() + "\n"), std::string::npos) << environment;
  EXPECT_NE(environment.find("BS2_QUENDRA_REGISTRY=" + ConfigHive::currentPath() + "\n"), std::string::npos);
  EXPECT_NE(environment.find("BS2_QUENDRA_SECURITY_FILE="), std::string::npos);
  // Order matters: the machine is prepared first, and systemd has to reload its units before it
  // can enable the new one.
  EXPECT_EQ(calls_, (std::vector<std::string>{setup_.string(), "systemctl daemon-reload",
                                              "systemctl enable BS2_Quendra_Service.service"}));
  // These registry values come from the after-install step, so other tests read an empty
  // description as proof that the step did not run.
  EXPECT_EQ(TAPIRegistry::GetString("BS2_Quendra_Service", settings::service_Description),
            "BS2_Quendra - PRE-INSTAL");
  EXPECT_EQ(TAPIRegistry::GetString("BS2_Quendra_Service", settings::service_ImagePath), "\"" + exe + "\"");
  EXPECT_NE(out_.str().find("BS2_Quendra_Service"), std::string::npos);

  // A second --install keeps the environment file an administrator may have edited.
  std::ofstream(environment_) << "BS2_QUENDRA_HOME=/srv/edited\n";
  ASSERT_EQ(servicecli::install({}, out_, err_, target()), admincli::kExitOk) << err_.str();
  EXPECT_EQ(environmentText(), "BS2_QUENDRA_HOME=/srv/edited\n");
}

TEST_F(ServiceCommands, InstallWithoutTheSetupScriptOrWhenItFailsWritesNothing) {
  // The script is called without arguments, so its bare path is the whole line to match.
  failing_ = setup_.string();
  EXPECT_EQ(servicecli::install({}, out_, err_, target()), admincli::kExitFailure);
  EXPECT_NE(err_.str().find("failed (exit status 1)"), std::string::npos) << err_.str();
  // With the file gone, the error changes from a failed call to a missing script, although
  // failing_ is still set. Both ways must leave no unit and no environment file.
  std::filesystem::remove(setup_);
  EXPECT_EQ(servicecli::install({}, out_, err_, target()), admincli::kExitFailure);
  EXPECT_NE(err_.str().find("cannot find " + setup_.string()), std::string::npos) << err_.str();
  EXPECT_TRUE(std::filesystem::is_empty(units_));
  EXPECT_FALSE(std::filesystem::exists(environment_));
}

TEST_F(ServiceCommands, WithoutSystemdBothReportItAndChangeNothing) {
  // No command may be recorded here, which shows that the systemd check comes before the setup
  // script is called.
  EXPECT_EQ(servicecli::install({}, out_, err_, target(false)), admincli::kExitFailure);
  EXPECT_EQ(servicecli::uninstall({}, out_, err_, target(false)), admincli::kExitFailure);
  EXPECT_NE(err_.str().find("systemd is not running"), std::string::npos) << err_.str();
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(std::filesystem::is_empty(units_));
  EXPECT_EQ(TAPIRegistry::GetString("BS2_Quendra_Service", settings::service_Description), "");
}

TEST_F(ServiceCommands, AFailingSystemctlIsReportedAndTheAfterInstallStepDoesNotRun) {
  // Enabling is the last of the three commands, so the setup script and the reload have already
  // succeeded when this one fails.
  failing_ = "systemctl enable BS2_Quendra_Service.service";
  EXPECT_EQ(servicecli::install({}, out_, err_, target()), admincli::kExitFailure);
  EXPECT_NE(err_.str().find("\"systemctl enable BS2_Quendra_Service.service\" failed (exit status 1)"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(TAPIRegistry::GetString("BS2_Quendra_Service", settings::service_Description), "");
}

TEST_F(ServiceCommands, UninstallStopsDisablesAndRemovesTheUnit) {
  ASSERT_EQ(servicecli::install({}, out_, err_, target()), admincli::kExitOk);
  // Discards the calls made by install, so the comparison below sees those of uninstall alone.
  calls_.clear();
  EXPECT_EQ(servicecli::uninstall({}, out_, err_, target()), admincli::kExitOk) << err_.str();
  // With --now, disable also stops the running service, so no separate stop call is expected. The
  // reload makes systemd notice that the unit file is gone.
  EXPECT_EQ(calls_, (std::vector<std::string>{"systemctl disable --now BS2_Quendra_Service.service",
                                              "systemctl daemon-reload"}));
  EXPECT_FALSE(std::filesystem::exists(units_ / "BS2_Quendra_Service.service"));

  // A second uninstall finds no unit file and fails with a message instead of passing silently.
  EXPECT_EQ(servicecli::uninstall({}, out_, err_, target()), admincli::kExitFailure);
  EXPECT_NE(err_.str().find("is not installed"), std::string::npos);
}

TEST_F(ServiceCommands, ExtraArgumentsAreUsageErrors) {
  EXPECT_EQ(servicecli::install({"now"}, out_, err_, target()), admincli::kExitUsage);
  EXPECT_EQ(servicecli::uninstall({"now"}, out_, err_, target()), admincli::kExitUsage);
  // Arguments are checked before anything is run, so even the setup script is not called.
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
