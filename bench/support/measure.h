// Measuring a run of a program in a child process (wall time, CPU time, peak RSS) and of code in this thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Usage {
  double wall_s = 0;
  double user_s = 0;
  double sys_s = 0;
  long peak_rss_kib = 0;  // 0 when not known
  int exit_status = -1;   // of a child process; -1 when it did not exit normally
  double cpu_s() const { return user_s + sys_s; }
};

// Runs argv (no shell; argv[0] a path) with this process's environment and waits for it: its wall time and
// its own CPU time and peak resident set, reported by the small wrapper bench_child_usage that starts it (so
// that this process's memory is not counted in). Throws std::runtime_error when it cannot be started.
Usage runMeasured(const std::vector<std::string>& argv);

// The median time in ms of `writes` times writing 4 KiB to a new file in `folder` and flushing it
// (fdatasync): what one durable commit of the punch store waits for at least on that disk.
double flushLatencyMs(const std::string& folder, int writes = 30);

// Runs `work` on this thread: wall time and this thread's CPU time (no peak RSS).
Usage measureHere(const std::function<void()>& work);

// A process started in the background, sampled through /proc while it runs.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv);  // throws when it cannot be started
  ~Child();                                              // SIGTERM and wait when still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int pid() const { return pid_; }
  double cpuSeconds() const;  // utime + stime so far (/proc/<pid>/stat)
  long rssKib() const;        // VmRSS now
  long anonKib() const;       // RssAnon now: its own memory, without the pages of files and libraries
  long peakRssKib() const;    // VmHWM
  // SIGTERM, then waits at most `timeout`; the exit status (-1 when killed or not exited in time).
  int stop(std::chrono::milliseconds timeout);

 private:
  int pid_ = -1;
  bool reaped_ = false;
};

}  // namespace bench
