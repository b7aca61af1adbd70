// Idle service: the built BS2_Quendra running as the service, both jobs registered, for 60 s against a small
// simulated site: its CPU time and resident set while it mostly waits.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "shared/foundation/settings_index.h"
#include "support/report.h"
#include "support/site_run.h"

namespace {

// A small site: one device with a day of punches of 10 users, and those 10 users as Skello employees.
// Both jobs run once a day, so after their first checks (5 s and 20 s after start) the service only waits.
void seedSmallSite(testsupport::SiteFixture& site) {
  site.addDevice("541000001", "Entrance", 1, 0, true, 4);
  site.mapKey("541000001", 1, "in", "1");
  site.mapKey("541000001", 2, "out", "1");
  site.enableGroup("1", "541000001");
  // The loop index is pasted in as the last digit of the minute, so the times stay well formed for
  // at most ten users: u = 9 gives 07:09.
  for (int u = 0; u < 10; ++u) {
    const std::string id = std::to_string(1001 + u);
    site.addUser(id, "Employee " + id);
    site.addPunch("541000001", id, "2025-01-06T07:0" + std::to_string(u) + ":00Z", 1);
    site.addPunch("541000001", id, "2025-01-06T16:0" + std::to_string(u) + ":00Z", 2);
    site.addEmployee(sim::SkelloFake::makeEmployee(id, "Employee", id));
  }
  // Set before the service starts. The period is in minutes, and 1440 of them make the one day.
  for (const std::string& job : {settings::job_refresh_punch, settings::job_refresh_users})
    site.setInteger(settings::jobRepetitions(job), 1440);
}

// CPU time with its share of the window: 0.3 s of CPU over 60 s reads "0.300 s (0.50 % of one
// core)".
std::string cpuText(double cpu_s, double window_s) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f s (%.2f %% of one core)", cpu_s, 100.0 * cpu_s / window_s);
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  const int window = argc > 1 ? std::atoi(argv[1]) : 60;  // seconds
  // With 60 s the midpoint falls at 30 s, after the first checks of both jobs, so the second half
  // shows the waiting alone. A window under 40 s puts the midpoint before the check at 20 s, and
  // the second half then includes that run.
  const int half = window / 2;
  testsupport::SiteFixture site;
  seedSmallSite(site);
  // The report gives the number of recorded requests, which should be those of the service and not
  // of the seeding.
  bench::clearRequests(site);

  bench::Child service({bench::quendraBinary()});
  const auto start = std::chrono::steady_clock::now();
  double cpu_half = 0;
  long rss_half = 0, anon_half = 0;
  for (int s = 1; s <= window; ++s) {
    // Sleeping until a fixed point after the start, rather than for one second, keeps the time
    // spent on sampling from adding up over the window.
    std::this_thread::sleep_until(start + std::chrono::seconds(s));
    if (s == half) {
      cpu_half = service.cpuSeconds();
      rss_half = service.rssKib();
      anon_half = service.anonKib();
    }
  }
  // The last figures are read before the stop: /proc has them only while the process lives, and
  // the cost of shutting down stays out of them.
  const double cpu_end = service.cpuSeconds();
  const long rss_end = service.rssKib();
  const long anon_end = service.anonKib();
  const long rss_peak = service.peakRssKib();
  const int exit_status = service.stop(std::chrono::seconds(30));

  // The first CPU row is the total since the process started, the second the difference of the two
  // samples: 0.25 s at the midpoint and 0.30 s at the end give 0.05 s over 30 s, or 0.17 %.
  std::cout
      << "### Idle service: " << window << " s with both jobs registered\n\n"
      << "`BS2_Quendra` run as the service against a small simulated site (1 device, 10 users, 20 "
         "punches, 10 "
         "employees); both jobs have a period of one day, so each runs once, at its first check.\n\n"
      << "| | |\n|---|---:|\n"
      << "| CPU over the " << window << " s | " << cpuText(cpu_end, window) << " |\n"
      << "| CPU from " << half << " s to " << window << " s (after the first runs) | "
      << cpuText(cpu_end - cpu_half, window - half) << " |\n"
      << "| RSS at " << half << " s / at " << window << " s | " << bench::mibText(rss_half) << " / "
      << bench::mibText(rss_end) << " |\n"
      << "| of it its own memory (RssAnon: heap, stacks, not the pages of the program and its libraries) at "
      << half << " s / at " << window << " s | " << bench::mibText(anon_half) << " / "
      << bench::mibText(anon_end) << " |\n"
      << "| peak RSS | " << bench::mibText(rss_peak) << " |\n"
      << "| HTTP requests | " << bench::recordedOf(site).count() << " |\n"
      << "| job runs (START lines: refresh-users / refresh-punch) | " << site.logCount("START update-users")
      << " / " << site.logCount("START refresh-punch") << " |\n"
      << "| exit status after SIGTERM | " << exit_status << " |\n\n"
      << "CPU and RSS are read from /proc while the service runs; the kernel counts CPU time in ticks of "
      << 1000 / sysconf(_SC_CLK_TCK) << " ms.\n\n";
  return exit_status == 0 ? 0 : 1;
}
