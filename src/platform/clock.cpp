/*
 * Supplies the current time and scaled pauses from replaceable process-wide state. One mutex
 * guards both the time source and the pause factor, and it is released before a source is called
 * or a thread sleeps.
 */
#include "platform/clock.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qclock {

namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

std::function<isotime::TimePoint()>& nowSource() {
  static std::function<isotime::TimePoint()> source;
  return source;
}

std::optional<double>& factorSlot() {
  static std::optional<double> factor;
  return factor;
}

// $BS2_QUENDRA_PAUSE_FACTOR: a number >= 0; anything else keeps the pauses as they are (factor 1).
double factorFromEnvironment() {
  const char* raw = std::getenv("BS2_QUENDRA_PAUSE_FACTOR");
  if (raw == nullptr || *raw == '\0') return 1.0;
  char* end = nullptr;
  const double value = std::strtod(raw, &end);
  // Written as a negated >= so that "nan", which strtod accepts, is refused too. Trailing text
  // such as "2x" is refused by the end pointer.
  if (end == raw || *end != '\0' || !(value >= 0.0)) {
    std::cerr << "BS2_QUENDRA_PAUSE_FACTOR='" << raw
              << "' is not a number >= 0; pauses are kept as they are\n";
    return 1.0;
  }
  return value;
}

}  // namespace

isotime::TimePoint now() {
  std::function<isotime::TimePoint()> source;
  {
    // The source is copied under the lock and called outside it, so it may itself use this clock
    // without a deadlock.
    std::lock_guard guard(lock());
    source = nowSource();
  }
  if (source) return source();
  return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

void setNowSource(std::function<isotime::TimePoint()> source) {
  std::lock_guard guard(lock());
  nowSource() = std::move(source);
}

void pause(std::chrono::milliseconds duration) {
  const double factor = pauseFactor();
  if (factor <= 0.0 || duration.count() <= 0) return;
  // The product is kept as a fraction of milliseconds: 5 ms at factor 0.5 sleeps for 2.5 ms.
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(duration.count() * factor));
}

double pauseFactor() {
  std::lock_guard guard(lock());
  if (!factorSlot()) factorSlot() = factorFromEnvironment();
  return *factorSlot();
}

void setPauseFactor(double factor) {
  std::lock_guard guard(lock());
  factorSlot() = factor < 0.0 ? 0.0 : factor;
}

}  // namespace qclock
