// Crash series: the built BS2_Quendra killed (SIGKILL) again and again while it drains 2000 punches, then
// run to the end; and two runs started at once on one service folder. Counts what Skello ends up with:
// lost punches, phantom breaks, zero-length shifts, e-mails, re-posted punches, extra calls.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shared/foundation/settings_index.h"
#include "support/site_run.h"

namespace {

// The number of kills aimed at, which the first program argument replaces. The series ends with
// fewer when a run finishes without making a clock call.
int kKills = 100;
constexpr int kUsers = 100;
constexpr int kDays = 5;  // 4 punches a day: 100 users x 5 days x 4 = 2000 punches

std::string userId(int u) {
  return std::to_string(2001 + u);
}

// The time of a punch as text, with day 0 as 6 January and the minute counted from midnight:
// utc(1, 450) gives "2025-01-07T07:30:00Z".
std::string utc(int day, int minute) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "2025-01-%02dT%02d:%02d:00Z", 6 + day, minute / 60, minute % 60);
  return buffer;
}

// in, break start, break end, out of each user and day; AUTO-IN and AUTO-OUT on with 12 hours and both
// e-mails on, so that a doubled punch shows as a forced repair.
void seed(testsupport::SiteFixture& site) {
  site.addDevice("541", "Entrance", 0);
  site.mapKey("541", 1, "in", "1");
  site.mapKey("541", 2, "out", "1");
  site.mapKey("541", 3, "break", "1");
  site.enableGroup("1", "541");
  site.setString(settings::skelloIdToBiostar(1), "id");
  site.setBool(settings::CB_autodefine_in, true);
  site.setString(settings::E_autodefine_in_worktime_hours, "12");
  site.setBool(settings::CB_autodefine_out, true);
  site.setString(settings::E_autodefine_out_worktime_hours, "12");
  site.setBool(settings::CB_send_email_on_forced_attendance, true);
  site.setString(settings::E_send_email_on_forced_attendance, "hr@example.com");
  site.setBool(settings::CB_send_email_on_clock_not_sent, true);
  site.setString(settings::E_send_email_on_clock_not_sent, "hr@example.com");
  std::vector<sim::Bs2Event> events;
  for (int u = 0; u < kUsers; ++u) {
    site.addUser(userId(u), "Employee " + userId(u), "1", "e" + userId(u) + "@example.com", "Staff");
    for (int day = 0; day < kDays; ++day) {
      // The remainders spread the users over the clock but keep each day in order: in from 7:00 to
      // 7:44, lunch from 11:00 to 11:59, out from 16:00 to 16:49. User 50 comes in at 7:05, breaks
      // from 11:50 to 12:18 and leaves at 16:00.
      const int in = 7 * 60 + u % 45, lunch = 11 * 60 + u % 60, out = 16 * 60 + u % 50;
      // The break key 3 both starts and ends a break, so only the order of the punches tells the
      // two apart. The first entry names the pair type for the braced ones after it.
      for (const auto& [minute, key] : {std::pair{in, 1}, {lunch, 3}, {lunch + 28, 3}, {out, 2}})
        events.push_back(sim::bs2Event(utc(day, minute), "541", userId(u), key,
                                       testsupport::SiteFixture::kPunchEventType));
    }
  }
  site.biostar().addEvents(events);
}

// Starts one draining run and returns at once; the caller has to reap the pid. The path is built
// before the fork so that the child makes only system calls until it becomes the program, which
// matters when the parent has other threads. If the program cannot be started, the child leaves
// with 127 through _exit, without running the parent's exit handlers.
pid_t spawn() {
  const std::string binary = bench::quendraBinary();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child's output is dropped because stdout carries the report tables.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(binary.c_str(), binary.c_str(), "--run-once", "refresh-punch", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits for the child and gives its exit status, or 128 plus the signal number as a shell does: a
// child ended by SIGKILL (9) gives 137.
int reap(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Clock calls since the site was made, over all runs so far; to see the calls of one run, compare
// with a count taken before it.
size_t clockCalls(testsupport::SiteFixture& site) {
  size_t n = 0;
  for (const auto& r : site.skello().requests()) n += r.path == "/v1/clocks-in-out";
  return n;
}

// What Skello holds against what the punches should give: one closed shift with one 28-minute break per
// user and day.
struct Outcome {
  // The counts overlap: a closed shift of zero length without a proper break adds to both
  // zero_length and phantom_breaks, while an open shift adds only to shifts and open.
  size_t shifts = 0, complete = 0, open = 0, zero_length = 0, phantom_breaks = 0, missing = 0;
};

Outcome outcomeOf(testsupport::SiteFixture& site) {
  Outcome o;
  std::map<std::string, int> complete_per_user;
  for (const sim::SkelloShift& s : site.skello().shifts()) {
    ++o.shifts;
    if (s.open()) {
      ++o.open;
      continue;
    }
    if (s.in == s.out) ++o.zero_length;
    // Exactly one break with two entries, its start and its end; a shift without a break fails
    // this too and counts among the phantom ones.
    const bool one_break = s.breaks.size() == 1 && s.breaks[0].size() == 2;
    if (!one_break) ++o.phantom_breaks;
    if (one_break && s.in != s.out) {
      ++o.complete;
      ++complete_per_user[s.user_id];
    }
  }
  for (int u = 0; u < kUsers; ++u) {
    // Counted per user so that a surplus of one cannot hide a gap of another: 6 and 4 complete
    // shifts make the expected 10 in total, yet one is missing. A user without complete shifts
    // reads as 0 and adds all 5.
    const int have = complete_per_user[userId(u)];
    if (have < kDays) o.missing += static_cast<size_t>(kDays - have);
  }
  return o;
}

void line(const std::string& what, const std::string& value) {
  std::cout << "| " << what << " | " << value << " |\n";
}

void crashSeries() {
  testsupport::SiteFixture site;
  seed(site);
  // The fixed seed repeats the same waits in every series, though where a kill lands still depends
  // on the timing of the run.
  std::mt19937 random(20261220);
  std::uniform_int_distribution<int> wait_ms(0, 60);
  int kills = 0;
  while (kills < kKills) {
    // Taken before the start, or a quick first call would already be in the count and the loop
    // below would go on waiting for another.
    const size_t calls_before = clockCalls(site);
    const pid_t pid = spawn();
    // Killed while draining: after its first clock call, at a random moment.
    bool ended = false;
    while (clockCalls(site) == calls_before) {
      int status = 0;
      // The run ended without a clock call. This waitpid has already collected the child, so the
      // pid must not be killed or reaped after it; the break out of the outer loop sees to that.
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ended) break;  // nothing left to drain
    // Should the child end during this wait, it stays a zombie until reap, so its pid cannot yet
    // belong to another process when the signal is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms(random)));
    ::kill(pid, SIGKILL);
    // Waiting for the killed run to be gone keeps it from overlapping with the next one.
    reap(pid);
    ++kills;
  }
  // Then runs to the end.
  int final_runs = 0;
  // The limit of 5 runs keeps a queue that never empties from holding the series up for ever; what
  // is left then shows as "punches still queued".
  while (!site.queuedPunches().empty() && final_runs < 5) {
    reap(spawn());
    ++final_runs;
  }
  const Outcome o = outcomeOf(site);
  const int unknown = site.logCount("is unknown (the service stopped while it was being posted)");
  std::cout << "### Kill -9 during draining: " << kUsers * kDays * 4 << " punches, " << kills << " kills\n\n";
  std::cout << "| figure | value |\n|---|---|\n";
  line("kills (SIGKILL 0-60 ms after the first clock call of a --run-once)", std::to_string(kills));
  line("runs to the end after the kills", std::to_string(final_runs));
  line("punches still queued", std::to_string(site.queuedPunches().size()));
  line("expected complete shifts", std::to_string(kUsers * kDays));
  line("complete shifts (in, one 28-minute break, out)", std::to_string(o.complete));
  line("lost (expected shifts missing)", std::to_string(o.missing));
  line("zero-length shifts", std::to_string(o.zero_length));
  line("shifts with phantom or missing breaks", std::to_string(o.phantom_breaks));
  line("open shifts left (a clock-in whose answer was lost)", std::to_string(o.open));
  line("\"outcome unknown\" lines (punches posted again)", std::to_string(unknown));
  line("clock calls (2000 without kills)", std::to_string(clockCalls(site)));
  line("e-mails (forced attendance / clock not sent)", std::to_string(site.vendor().emails().size()));
  std::cout << "\n";
}

void concurrentRuns() {
  testsupport::SiteFixture site;
  seed(site);
  const pid_t first = spawn();
  // Started before the first is reaped, so that both work on the same folder and queue at the same
  // time.
  const pid_t second = spawn();
  const int status_first = reap(first);
  const int status_second = reap(second);
  const size_t calls = clockCalls(site);
  const Outcome o = outcomeOf(site);
  std::cout << "### Two --run-once started at once on one folder, 2000 punches\n\n";
  std::cout << "| figure | value |\n|---|---|\n";
  line("exit statuses", std::to_string(status_first) + " and " + std::to_string(status_second));
  line("clock calls", std::to_string(calls));
  // The counts are unsigned, so a total below 2000 has to give 0 here instead of wrapping round to
  // a huge number.
  line("extra calls", std::to_string(calls > 2000 ? calls - 2000 : 0));
  line("complete shifts / expected", std::to_string(o.complete) + " / " + std::to_string(kUsers * kDays));
  line("punches still queued", std::to_string(site.queuedPunches().size()));
  line("e-mails", std::to_string(site.vendor().emails().size()));
  std::cout << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  // An argument of 0, or one that is not a number, leaves out the kills and only drains the queue
  // to the end.
  if (argc > 1) kKills = std::atoi(argv[1]);
  concurrentRuns();
  crashSeries();
  return 0;
}
