// bs2-sim: a simulated customer site on 127.0.0.1 (BioStar 2 server, Skello, vendor service) for the demo,
// manual trials and whole-program tests; serves until SIGINT or SIGTERM, then prints the site's state.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "tools/sim/install_config.h"
#include "tools/sim/punch_generator.h"
#include "tools/sim/scenario.h"
#include "tools/sim/sim_options.h"
#include "tools/sim/sim_site.h"

namespace {

// Held for one whole print call, so a state summary printed from the callback set in run cannot
// land in the middle of a line from the main loop.
std::mutex g_out;

// Flushes each time, so a program reading through a pipe sees the ready lines at once and not when
// the buffer fills.
void print(const std::string& text) {
  std::lock_guard lock(g_out);
  std::cout << text << std::flush;
}

// The installation values go to a file only its owner can read: they hold the passwords in the clear.
void writePrivateFile(const std::string& path, const std::string& text) {
  // O_TRUNC drops the old content, and the mode given here counts only when open creates the file.
  // The fchmod below covers a file that already exists with wider rights, and it runs before the
  // first byte is written.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);
  size_t done = 0;
  // write may take only part of the text, so the loop goes on from the first byte not yet written.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      // The error text is taken before close, which may change errno.
      const std::string why = std::strerror(errno);
      ::close(fd);
      throw std::runtime_error("cannot write " + path + ": " + why);
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The ports are asked of the servers, not taken from the options, so call this after site.start.
// BS2SIM_READY stays the last line: a reader that has seen it has all the others.
std::string readyLines(sim::SimSite& s, const sim::SimOptions& o) {
  std::string out;
  auto line = [&out](const std::string& key, const std::string& value) { out += key + "=" + value + "\n"; };
  line("BS2SIM_BIOSTAR_PORT", std::to_string(s.biostar().port()));
  line("BS2SIM_BIOSTAR_URL", s.biostar().apiUrl());
  line("BS2SIM_SKELLO_PORT", std::to_string(s.skello().port()));
  line("BS2SIM_SKELLO_URL", s.skello().baseUrl());
  line("BS2SIM_VENDOR_PORT", std::to_string(s.vendor().port()));
  line("BS2SIM_VENDOR_URL", s.vendor().url());
  line("BS2SIM_STATE_URL", s.skello().baseUrl() + sim::kStatePath);
  if (!o.config_out.empty()) line("BS2SIM_CONFIG", o.config_out);
  line("BS2SIM_READY", "1");
  return out;
}

// Waits for SIGINT or SIGTERM (blocked in every thread), adding live punches meanwhile.
void serveUntilSignal(sim::SimSite& site, const sim::SimOptions& o, const sigset_t& signals) {
  // An empty pointer means no live punches, and the loop then only waits for a signal.
  std::unique_ptr<sim::LivePuncher> live;
  if (o.live_punch_seconds > 0) {
    live = std::make_unique<sim::LivePuncher>(site.scenario(), o.seed);
    if (live->empty()) {
      print("bs2-sim: nobody in the scenario can punch today; no live punches\n");
      live.reset();
    }
  }
  for (;;) {
    int signal = 0;
    // sigwait returns 0 once it has taken one of the signals; any other result is an error and the
    // wait starts again.
    if (!live) {
      if (sigwait(&signals, &signal) == 0) return;
      continue;
    }
    timespec wait{o.live_punch_seconds, 0};
    // sigtimedwait gives the signal number, or -1 with EAGAIN when the interval has passed. Only
    // that timeout makes a punch; an interrupted wait starts over with the full interval.
    if (sigtimedwait(&signals, nullptr, &wait) > 0) return;
    if (errno != EAGAIN) continue;
    std::string what;
    site.addEvents({live->next(nowMs(), what)});
    print("bs2-sim: punch " + what + "\n");
  }
}

int run(const sim::SimOptions& o) {
  sim::Scenario scenario =
      o.scenario_file.empty() ? sim::defaultScenario() : sim::loadScenarioFile(o.scenario_file);
  // The option replaces the timing of every job. With 2, each job starts at minute 0 and runs
  // every 2 minutes, whatever the scenario says. This happens before the site is built from the
  // scenario.
  if (o.jobs_every_minutes > 0) {
    for (auto& [name, job] : scenario.jobs) {
      job.start_minute = 0;
      job.every_minutes = o.jobs_every_minutes;
    }
  }
  sim::SimSite site(scenario, {o.cert_file, o.key_file, o.export_folder, o.verbose});
  std::vector<sim::Bs2Event> punches;
  if (o.generate_punches > 0) {
    punches = sim::generatePunches(site.scenario(), {o.generate_punches, o.seed, o.last_day});
    site.addEvents(punches);
  }
  site.onStateRequested([](const std::string& summary) { print(summary); });

  // The servers' threads inherit the blocked signals, so only sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Comes after the mask is set, because a thread gets its signal mask when it is created, and
  // before the configuration is written, because the endpoints describe running servers.
  site.start(o.biostar_port, o.skello_port, o.vendor_port);
  // Faults are in place before BS2SIM_READY is printed, so a client that waits for that line meets
  // them from its first request. A service name other than biostar or skello selects the vendor
  // server. The casts give the three branches one common type.
  for (const auto& [service, fault] : o.faults) {
    sim::FakeServer& server = service == "biostar"  ? static_cast<sim::FakeServer&>(site.biostar())
                              : service == "skello" ? static_cast<sim::FakeServer&>(site.skello())
                                                    : static_cast<sim::FakeServer&>(site.vendor());
    server.addFault(sim::parseFault(fault));
  }
  if (!o.config_out.empty())
    writePrivateFile(o.config_out, sim::installConfig(site.scenario(), site.endpoints()));
  print("bs2-sim: scenario \"" + scenario.name + "\": " + std::to_string(scenario.devices.size()) +
        " devices, " + std::to_string(scenario.groups.size()) + " user groups, " +
        std::to_string(scenario.users.size()) + " BioStar 2 users, " +
        std::to_string(scenario.accounts.size()) + " Skello accounts with " +
        std::to_string(scenario.employeeCount()) + " employees; " + std::to_string(punches.size()) +
        " punches generated\n" + readyLines(site, o) +
        "bs2-sim: serving until Ctrl-C or SIGTERM; GET /sim/state on any port shows the state\n");
  serveUntilSignal(site, o, signals);
  print(site.summary());
  site.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string problem;
  // The program name in argv[0] is left out. An empty result means the arguments were refused,
  // with the reason in problem.
  const auto options = sim::parseSimOptions(std::vector<std::string>(argv + 1, argv + argc), problem);
  if (!options) {
    std::cerr << "bs2-sim: " << problem << " (bs2-sim --help shows the options)\n";
    return 2;
  }
  // Help comes first, so it wins when the scenario text is asked for too.
  if (options->help) {
    sim::simUsage(std::cout);
    return 0;
  }
  if (options->print_scenario) {
    std::cout << sim::defaultScenarioText();
    return 0;
  }
  try {
    return run(*options);
  } catch (const sim::ScenarioError& e) {
    // A scenario error ends with code 2, like a wrong option: the input has to change. Other
    // failures end with 1.
    std::cerr << "bs2-sim: scenario: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "bs2-sim: " << e.what() << "\n";
    return 1;
  }
}
