// Service control without a service: the systemd state mapping, the backend choice, the service program's
// location and the process backend's reading of a stale pid file.
#include "platform/service_control.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/service_backends.h"
#include "support/temp_hive.h"

namespace {

using servicecontrol::Backend;

TEST(ServiceControlTest, SystemdStatesMapToTheSevenStates) {
  const struct {
    const char* active;
    std::optional<TServiceState> state;
  } cases[] = {
      {"active", TServiceState::ssRunning},          {"reloading", TServiceState::ssRunning},
      {"activating", TServiceState::ssStartPending}, {"deactivating", TServiceState::ssStopPending},
      {"inactive", TServiceState::ssStopped},        {"failed", TServiceState::ssStopped},
      {"maintenance", TServiceState::ssStopPending}, {"bogus", std::nullopt},
  };
  // The second argument stays "running" even for inactive and failed, so the result has to follow
  // the active state. A word that is not known gives nullopt instead of a guess.
  for (const auto& c : cases)
    EXPECT_EQ(servicecontrol::systemdState(c.active, "running"), c.state) << c.active;
}

TEST(ServiceControlTest, TheBackendCanBeChosenByTheEnvironment) {
  {
    testsupport::ScopedEnv env("BS2_QUENDRA_SERVICE_CONTROL", std::string("process"));
    EXPECT_EQ(servicecontrol::chooseBackend(), Backend::Process);
  }
  {
    // Upper and lower case do not matter in the name.
    testsupport::ScopedEnv env("BS2_QUENDRA_SERVICE_CONTROL", std::string("SystemD"));
    EXPECT_EQ(servicecontrol::chooseBackend(), Backend::Systemd);
  }
  {
    // An unknown name throws; it does not fall back to the machine's default.
    testsupport::ScopedEnv env("BS2_QUENDRA_SERVICE_CONTROL", std::string("launchd"));
    EXPECT_THROW(servicecontrol::chooseBackend(), std::runtime_error);
  }
  // With no name given, the machine decides: the process backend is chosen where
  // /run/systemd/system is no directory. The expectation asks the same question, so the test
  // passes on both kinds of machine.
  testsupport::ScopedEnv env("BS2_QUENDRA_SERVICE_CONTROL", std::nullopt);
  EXPECT_EQ(servicecontrol::chooseBackend(),
            std::filesystem::is_directory("/run/systemd/system") ? Backend::Systemd : Backend::Process);
}

TEST(ServiceControlTest,
     TheServiceProgramIsLookedForInTheWorkingDirectoryThenBesideThenOnThePathThenInstalled) {
  testsupport::TempHive hive;
  const auto old_cwd = std::filesystem::current_path();
  const auto bin = hive.folder() / "bin";
  std::filesystem::create_directories(bin);
  { std::ofstream(bin / "quendra-probe") << "#!/bin/sh\n"; }
  std::filesystem::permissions(bin / "quendra-probe", std::filesystem::perms(0755));
  // The working directory belongs to the whole process, so it is kept in old_cwd and put back at
  // the end. A failed EXPECT does not return, so it still reaches that last line.
  std::filesystem::current_path(hive.folder());
  const auto sbin = hive.folder() / "sbin";  // stands in for the installed folder, off the PATH
  std::filesystem::create_directories(sbin);
  std::filesystem::copy_file(bin / "quendra-probe", sbin / "quendra-probe");
  std::filesystem::copy_file(bin / "quendra-probe", sbin / "quendra-installed");
  testsupport::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  // A copy lies both in bin, which is on the PATH, and in sbin, so this shows that the PATH comes
  // before the installed folder.
  EXPECT_EQ(servicecontrol::locateServiceExecutable("quendra-probe", sbin), bin / "quendra-probe");
  EXPECT_EQ(servicecontrol::locateServiceExecutable("quendra-installed", sbin), sbin / "quendra-installed");
  // A name found nowhere gives a path in the working directory, not an error, so the caller has to
  // check that the file exists.
  EXPECT_EQ(servicecontrol::locateServiceExecutable("quendra-missing", sbin),
            hive.folder() / "quendra-missing");
  EXPECT_EQ(servicecontrol::locateServiceExecutable("quendra-missing"), hive.folder() / "quendra-missing");
  EXPECT_TRUE(servicecontrol::installedProgramFolder().is_absolute());
  // This copy is made last: from here on the working directory wins over bin and sbin, and an
  // earlier copy would have hidden the two lookups above.
  std::filesystem::copy_file(bin / "quendra-probe", hive.folder() / "quendra-probe");
  EXPECT_EQ(servicecontrol::locateServiceExecutable("quendra-probe", sbin), hive.folder() / "quendra-probe");
  std::filesystem::current_path(old_cwd);
}

TEST(ServiceControlTest, TheProcessBackendReadsAStalePidFileAsStoppedAndRecordsTheQuotedPath) {
  testsupport::TempHive hive;
  std::string image_path;
  // The key is a reader and a writer for the recorded program path. Both hold image_path by
  // reference, so it is declared before them and must outlive the manager.
  servicecontrol::ServiceKey key{[&] { return image_path; }, [&](const std::string& p) { image_path = p; }};
  TServiceManager manager(key, Backend::Process);
  manager.SetActive(true);
  // Nothing is recorded yet, so there is no service to find.
  EXPECT_THROW(manager.GetServiceByName("svc"), std::runtime_error);
  try {
    manager.CreateService("app", "svc", "Service", (hive.folder() / "missing").string());
    ADD_FAILURE() << "a missing program is not installed";
  } catch (const std::exception& e) {
    // rfind from position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(std::string(e.what()).rfind("ERROR Creating Service !\r\n", 0), 0u) << e.what();
  }
  manager.CreateService("app", "svc", "Service", "/bin/sleep");
  EXPECT_EQ(image_path, "\"/bin/sleep\"");
  { std::ofstream(hive.folder() / "svc.pid") << ::getpid() << "\n"; }  // alive, but another program
  // The pid file names this test process. A pid can be given to another program after a crash, so
  // a live pid is not enough: the process must also be the recorded program.
  EXPECT_EQ(manager.GetServiceByName("svc").GetState(), TServiceState::ssStopped);
  { std::ofstream(hive.folder() / "svc.pid") << "999999999\n"; }
  // The number is above the highest pid Linux gives out, so no process can have it.
  EXPECT_EQ(manager.GetServiceByName("svc").GetState(), TServiceState::ssStopped);
}

TEST(ServiceControlTest, CommandsRunWithAnArgumentVector) {
  std::string out;
  std::string err;
  EXPECT_EQ(servicecontrol::runCaptured({"/bin/echo", "a b; $(no shell)"}, out, err), 0);
  EXPECT_EQ(out, "a b; $(no shell)\n");
  EXPECT_EQ(servicecontrol::runCaptured({"/nonexistent/program"}, out, err), -1);
}

}  // namespace
