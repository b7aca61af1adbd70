/*
 * Starts a child with posix_spawnp, gathers what it writes and reaps it. The run function opens
 * the pipes, turns the stream choices into file actions, spawns, closes its own write ends, drains
 * the read ends and only then waits. That order matters: with a write end still open here the
 * pipes would never report their end, and a child stuck on a full pipe would never exit.
 */
#include "platform/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace programrun {
namespace {

// A pipe for a captured stream; both ends -1 otherwise.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  void close() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
    read_end = write_end = -1;
  }
};

bool openPipe(Stream stream, Pipe& pipe, std::string& failure) {
  if (stream != Stream::Capture) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    failure = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  pipe.read_end = fds[0];
  pipe.write_end = fds[1];
  return true;
}

void redirect(posix_spawn_file_actions_t& actions, Stream stream, const Pipe& pipe, int target) {
  if (stream == Stream::Capture && pipe.write_end >= 0) {
    // The copy made by dup2 does not carry O_CLOEXEC, so the child keeps target while the pipe's
    // own descriptors vanish at the exec.
    posix_spawn_file_actions_adddup2(&actions, pipe.write_end, target);
  } else if (stream == Stream::Null) {
    posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                     target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
}

// Reads the captured pipes until both close, polling them together.
void drain(Pipe& out_pipe, Pipe& err_pipe, std::string& out, std::string& err) {
  // poll skips a negative descriptor, so a stream that is not captured, or has ended, needs no
  // case of its own.
  pollfd fds[2] = {{out_pipe.read_end, POLLIN, 0}, {err_pipe.read_end, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = (fds[0].fd >= 0 ? 1 : 0) + (fds[1].fd >= 0 ? 1 : 0);
  char buffer[4096];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // Only the poll entry is cleared; the Pipe keeps the descriptor for the close below. The
        // end comes when the last holder of the write end lets go, which may be a descendant that
        // outlives the child.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  out_pipe.close();
  err_pipe.close();
}

}  // namespace

Result run(const std::vector<std::string>& argv, const Options& options) {
  Result result;
  if (argv.empty()) {
    result.failure = "no program to run";
    return result;
  }
  Pipe out_pipe;
  Pipe err_pipe;
  if (!openPipe(options.output, out_pipe, result.failure) ||
      !openPipe(options.error, err_pipe, result.failure)) {
    out_pipe.close();
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  redirect(actions, options.output, out_pipe, STDOUT_FILENO);
  redirect(actions, options.error, err_pipe, STDERR_FILENO);
  // Input cannot be captured: Stream::Capture is treated as Inherit here.
  redirect(actions, options.input == Stream::Null ? Stream::Null : Stream::Inherit, Pipe{}, STDIN_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // A failure comes back as the returned error number, hence strerror(spawned) below and not
  // errno.
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out_pipe.write_end >= 0) ::close(std::exchange(out_pipe.write_end, -1));
  if (err_pipe.write_end >= 0) ::close(std::exchange(err_pipe.write_end, -1));
  if (spawned != 0) {
    out_pipe.close();
    err_pipe.close();
    result.failure = "cannot run \"" + argv[0] + "\": " + std::strerror(spawned);
    return result;
  }
  result.started = true;
  drain(out_pipe, err_pipe, result.output, result.error);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  // A child ended by a signal keeps status -1 although started is true.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

}  // namespace programrun
