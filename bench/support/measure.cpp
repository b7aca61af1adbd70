/*
 * Measures child processes, code on the calling thread and the flush speed of a folder.
 * runMeasured blocks until its child ends and reads the figures from a temporary file that the
 * wrapper fills. Child instead leaves the process running, to be sampled through /proc until stop
 * reaps it; samples must be taken before that, as the /proc entry then goes away. Both start their
 * process through spawn, and elapsed times come from the steady clock, which changes to the system
 * time do not disturb.
 */
#include "support/measure.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace bench {

namespace {

using Steady = std::chrono::steady_clock;

double seconds(Steady::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Counts the calling thread alone; work handed to other threads does not show.
double threadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Starts argv with this process's environment; its standard output goes to /dev/null (the results are
// this program's standard output), its standard error stays.
pid_t spawn(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::runtime_error("no program to run");
  std::vector<char*> args;
  // The pointers refer into the strings of argv, which outlive the call; posix_spawn wants
  // non-const pointers and a null at the end.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// The value in kB of a "Name:   123 kB" line of /proc/<pid>/status.
long statusKib(int pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon keeps a longer name with the same start from matching. stol skips the blanks and
    // stops at the unit, so "VmRSS:   5120 kB" gives 5120. A process that is gone has no such
    // line, and the result is 0.
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return 0;
}

}  // namespace

// The child runs under bench_child_usage, which reports the child's own wait4 figures (see that program).
Usage runMeasured(const std::vector<std::string>& argv) {
  // A writable array, because mkstemp replaces the X's in place.
  char report[] = "/tmp/bench_usage_XXXXXX";
  const int fd = ::mkstemp(report);
  if (fd < 0) throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
  ::close(fd);
  std::vector<std::string> wrapped = {QUENDRA_CHILD_USAGE, report};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  // Taken before the spawn, so the wall time includes starting the wrapper and the program.
  const auto start = Steady::now();
  const pid_t pid = spawn(wrapped);
  int status = 0;
  // A signal may interrupt the wait while the child still runs, so EINTR means wait again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  }
  Usage u;
  u.wall_s = seconds(Steady::now() - start);
  std::ifstream in(report);
  // The report holds peak, user time, system time and exit status in this order. If one cannot be
  // read, all four return to their defaults and only the wall time stays, so an incomplete report
  // shows exit status -1.
  if (!(in >> u.peak_rss_kib >> u.user_s >> u.sys_s >> u.exit_status)) u = Usage{u.wall_s};
  ::unlink(report);
  return u;
}

double flushLatencyMs(const std::string& folder, int writes) {
  const std::string file = folder + "/flush_probe.tmp";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + file + ": " + std::strerror(errno));
  const std::string block(4096, 'p');
  std::vector<double> ms;
  for (int i = 0; i < writes; ++i) {
    const auto start = Steady::now();
    // Each write extends the file, so fdatasync has to bring the new size to disk as well as the
    // data. A short write counts as a failure.
    const bool ok = ::pwrite(fd, block.data(), block.size(), static_cast<off_t>(i) * 4096) ==
                        static_cast<ssize_t>(block.size()) &&
                    ::fdatasync(fd) == 0;
    // Samples taken before the failure still count; the function throws only when there are none.
    if (!ok) break;
    ms.push_back(seconds(Steady::now() - start) * 1000.0);
  }
  ::close(fd);
  ::unlink(file.c_str());
  if (ms.empty()) throw std::runtime_error("cannot write and flush " + file);
  std::sort(ms.begin(), ms.end());
  // With an even count this is the upper of the two middle values, the 16th smallest of 30, where
  // spreadOf would average them.
  return ms[ms.size() / 2];
}

Usage measureHere(const std::function<void()>& work) {
  const auto start = Steady::now();
  // Read inside the wall interval at both ends, so the CPU time covers no moment that the wall
  // time leaves out.
  const double cpu0 = threadCpu();
  work();
  Usage u;
  u.user_s = threadCpu() - cpu0;  // user and system together: the thread clock does not split them
  u.wall_s = seconds(Steady::now() - start);
  u.exit_status = 0;
  return u;
}

Child::Child(const std::vector<std::string>& argv) : pid_(spawn(argv)) {}

Child::~Child() {
  // After stop has reaped the process its number may belong to another one, so it must not be
  // signalled again.
  if (!reaped_) stop(std::chrono::seconds(10));
}

double Child::cpuSeconds() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name in parentheses (which may hold spaces): state is field 3, utime 14,
  // stime 15.
  const size_t close = text.rfind(')');
  // The last parenthesis is searched for because the name itself may contain one. Skipping it and
  // the blank makes the state the first word read, which is why the loop counts from 3.
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  // Clock ticks to seconds: at 100 ticks per second, 150 user and 50 system ticks give 2 s.
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long Child::rssKib() const {
  return statusKib(pid_, "VmRSS");
}

long Child::anonKib() const {
  return statusKib(pid_, "RssAnon");
}

long Child::peakRssKib() const {
  return statusKib(pid_, "VmHWM");
}

int Child::stop(std::chrono::milliseconds timeout) {
  if (reaped_) return -1;
  ::kill(pid_, SIGTERM);
  const auto deadline = Steady::now() + timeout;
  int status = 0;
  for (;;) {
    // Polls without blocking so that the deadline can be checked; even a zero timeout gets one
    // look before SIGKILL.
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) return -1;
    if (Steady::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      // SIGKILL cannot be caught, so this wait may block; it collects the process so that no
      // zombie stays.
      waitpid(pid_, &status, 0);
      reaped_ = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reaped_ = true;
  // A program that SIGTERM itself ends, having no handler for it, also gives -1; an exit status
  // comes only from a normal exit.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench
