#include "support/measure.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

double seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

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
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// The value in kB of a "Name:   123 kB" line of /proc/<pid>/status.
long statusKib(int pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return 0;
}

}  // namespace

Usage runMeasured(const std::vector<std::string>& argv) {
  const auto start = Steady::now();
  const pid_t pid = spawn(argv);
  int status = 0;
  rusage ru{};
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
  }
  Usage u;
  u.wall_s = seconds(Steady::now() - start);
  u.user_s = seconds(ru.ru_utime);
  u.sys_s = seconds(ru.ru_stime);
  u.peak_rss_kib = ru.ru_maxrss;
  u.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return u;
}

Usage measureHere(const std::function<void()>& work) {
  const auto start = Steady::now();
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
  if (!reaped_) stop(std::chrono::seconds(10));
}

double Child::cpuSeconds() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name in parentheses (which may hold spaces): state is field 3, utime 14,
  // stime 15.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long Child::rssKib() const {
  return statusKib(pid_, "VmRSS");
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
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) return -1;
    if (Steady::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      reaped_ = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench
