// bench_child_usage OUT PROGRAM [ARGS...]: runs PROGRAM as a child of this small process and writes its
// resource use from wait4 to the file OUT ("maxrss_kib user_s sys_s exit_status"); exits with its status.
//
// The benchmarks start their child through this wrapper because a process's peak resident set counts the
// memory of the process it was started from: a program started straight from a 300 MB bench process reports
// at least 300 MB. This wrapper is small, so what its child reports is (nearly) the child's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    execv(argv[2], argv + 2);
    std::fprintf(stderr, "cannot start %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      return 2;
    }
  }
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  std::fprintf(out, "%ld %ld.%06ld %ld.%06ld %d\n", ru.ru_maxrss, static_cast<long>(ru.ru_utime.tv_sec),
               static_cast<long>(ru.ru_utime.tv_usec), static_cast<long>(ru.ru_stime.tv_sec),
               static_cast<long>(ru.ru_stime.tv_usec), exit_status);
  std::fclose(out);
  return exit_status < 0 ? 2 : exit_status;
}
