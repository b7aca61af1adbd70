/*
 * Reports the service's state to systemd and limits how often the watchdog message goes out. The
 * time of the last feed is shared between threads in one atomic, which ready() starts and
 * feedWatchdog() moves on.
 */
#include "platform/service_notify.h"

#include <systemd/sd-daemon.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace svcnotify {
namespace {

using Clock = std::chrono::steady_clock;

// Half the watchdog interval in microseconds, 0 without a watchdog; read once.
uint64_t feedEvery() {
  static const uint64_t every = [] {
    uint64_t usec = 0;
    return sd_watchdog_enabled(0, &usec) > 0 ? usec / 2 : uint64_t{0};
  }();
  return every;
}

std::atomic<int64_t> last_feed_us{0};

int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

void ready() {
  sd_notify(0, "READY=1");
  last_feed_us = nowUs();
}

void stopping() {
  sd_notify(0, "STOPPING=1");
}

void feedWatchdog() {
  const uint64_t every = feedEvery();
  if (every == 0) return;
  const int64_t now = nowUs();
  int64_t last = last_feed_us.load();
  // With a 30 s watchdog, calls less than 15 s after the last feed end here.
  if (now - last < static_cast<int64_t>(every)) return;
  if (!last_feed_us.compare_exchange_strong(last, now)) return;  // another thread feeds it now
  sd_notify(0, "WATCHDOG=1");
}

}  // namespace svcnotify
