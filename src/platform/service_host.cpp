/*
 * Turns SIGTERM, SIGINT and calls from inside the program into one process-wide stop request, runs
 * the service loop until it comes, and writes or removes the systemd unit. The request is an
 * atomic flag plus a byte in a non-blocking pipe: the flag holds the answer, the byte ends a
 * sleeping poll. runLoop alternates waitForStop with the due work. The unit functions share none
 * of this state.
 */
#include "platform/service_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include "platform/program_run.h"
#include "platform/unit_template.h"

namespace svchost {
namespace {

std::atomic<bool> g_stop{false};
int g_wake[2] = {-1, -1};
std::once_flag g_wake_once;

void makeWakePipe() {
  // If pipe2 fails, the throw leaves the once flag unset, so the next caller tries again.
  std::call_once(g_wake_once, [] {
    if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      throw std::runtime_error(std::string("Cannot create the stop pipe: ") + std::strerror(errno));
    }
  });
}

void wake() {
  if (g_wake[1] >= 0) {
    const char byte = 1;
    // A full pipe makes the write fail, which does no harm: bytes already waiting there wake the
    // poll just as well.
    [[maybe_unused]] ssize_t ignored = write(g_wake[1], &byte, 1);
  }
}

extern "C" void onStopSignal(int) {
  // The interrupted code may be about to read errno, and write can change it. The flag is set
  // before the byte goes out, so a woken waiter finds it true.
  const int saved = errno;
  g_stop.store(true);
  wake();
  errno = saved;
}

std::string escaped(const std::string& value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '%':
        out += "%%";
        break;
      case '$':
        out += "$$";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

void installStopSignals() {
  // The pipe must exist before the handlers do, since the handler itself cannot create it.
  makeWakePipe();
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

void requestStop() {
  makeWakePipe();
  g_stop.store(true);
  wake();
}

bool stopRequested() {
  return g_stop.load();
}

bool waitForStop(std::chrono::milliseconds timeout) {
  // The byte is not read here, so once a stop is pending later waits return at once until
  // resetStop.
  makeWakePipe();
  if (g_stop.load()) return true;
  struct pollfd fd {
    g_wake[0], POLLIN, 0
  };
  poll(&fd, 1, static_cast<int>(timeout.count()));  // EINTR: a signal arrived, the flag says which
  return g_stop.load();
}

void resetStop() {
  makeWakePipe();
  char buffer[64];
  while (read(g_wake[0], buffer, sizeof buffer) > 0) {
  }
  g_stop.store(false);
}

void runLoop(const std::function<void()>& run_due, std::chrono::milliseconds wait) {
  // The wait comes first, so run_due is not called at startup but after one wait; a stop during
  // run_due takes effect when it returns.
  while (!waitForStop(wait)) {
    try {
      run_due();
    } catch (const std::exception& e) {
      std::cerr << "BS2_Quendra: " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "BS2_Quendra: unknown failure in the service loop" << std::endl;
    }
  }
}

std::filesystem::path executablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("Cannot find the program's own file: " + ec.message());
  return path;
}

int runProgram(const std::vector<std::string>& argv) {
  const programrun::Options shared{programrun::Stream::Inherit, programrun::Stream::Inherit,
                                   programrun::Stream::Inherit};
  return programrun::run(argv, shared).status;
}

bool systemdRunning() {
  std::error_code ec;
  return std::filesystem::is_directory("/run/systemd/system", ec);
}

std::filesystem::path systemUnitFolder() {
  return "/etc/systemd/system";
}

std::string unitFileText(const UnitSpec& spec) {
  std::string text = kUnitTemplate;
  const std::string mark = kUnitExecStartMark;
  const size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), "\"" + escaped(spec.executable.string()) + "\"");
  return text;
}

std::filesystem::path writeUnitFile(const std::filesystem::path& folder, const UnitSpec& spec) {
  const auto path = folder / (spec.name + ".service");
  const auto temp = folder / ("." + spec.name + ".service.tmp");
  {
    // The temporary file lies in the same folder so that the rename replaces the unit in one step.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Cannot write \"" + temp.string() + "\": " + std::strerror(errno));
    out << unitFileText(spec);
    // Closing flushes the buffer, so a full disk shows up in the check below and not after the
    // rename.
    out.close();
    if (!out) throw std::runtime_error("Cannot write \"" + temp.string() + "\": " + std::strerror(errno));
  }
  std::filesystem::permissions(temp, std::filesystem::perms(0644));
  std::filesystem::rename(temp, path);
  return path;
}

bool removeUnitFile(const std::filesystem::path& folder, const std::string& name) {
  return std::filesystem::remove(folder / (name + ".service"));
}

}  // namespace svchost
