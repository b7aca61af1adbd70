// The built service tells systemd what a Type=notify unit with a watchdog expects: READY=1 once its jobs
// are registered, WATCHDOG=1 again and again while it runs, STOPPING=1 at a stop. The test plays systemd's
// part: a datagram socket named by $NOTIFY_SOCKET.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"

namespace {

using namespace std::chrono_literals;

const std::string kBinary = QUENDRA_SERVICE_BIN;

class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  bool bound() const { return bound_; }

  // The messages received until one holds `wanted` (true) or `limit` passes (false).
  bool waitFor(const std::string& wanted, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) continue;
      received_.emplace_back(buffer, static_cast<size_t>(n));
      if (received_.back().find(wanted) != std::string::npos) return true;
    }
    return false;
  }
  std::string received() const {
    std::string all;
    for (const std::string& m : received_) all += m + "\n";
    return all;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
  std::vector<std::string> received_;
};

TEST(Notify, ReadyThenTheWatchdogThenStopping) {
  e2e::ServiceSite site;
  NotifySocket systemd((site.folder() / "notify").string());
  ASSERT_TRUE(systemd.bound());
  std::vector<std::string> env = site.environment();
  env.push_back("NOTIFY_SOCKET=" + (site.folder() / "notify").string());
  env.push_back("WATCHDOG_USEC=400000");  // fed every 200 ms at least: at every turn of the service loop
  e2e::Program service(kBinary, {}, env, site.home());

  ASSERT_TRUE(systemd.waitFor("READY=1", 30s)) << service.output() << systemd.received();
  EXPECT_TRUE(systemd.waitFor("WATCHDOG=1", 5s)) << systemd.received();
  EXPECT_TRUE(systemd.waitFor("WATCHDOG=1", 5s)) << "fed once, not again: " << systemd.received();
  service.signal(SIGTERM);
  EXPECT_TRUE(systemd.waitFor("STOPPING=1", 30s)) << systemd.received();
  EXPECT_EQ(service.waitExit(60s), std::optional<int>(0)) << service.output();
}

}  // namespace
