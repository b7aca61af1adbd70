// The one seam through which the programs read "now" and take their deliberate pauses.
#pragma once

#include <chrono>
#include <functional>

#include "platform/iso_time.h"

namespace qclock {

// The current instant; tests may replace the source.
isotime::TimePoint now();
void setNowSource(std::function<isotime::TimePoint()> source);  // empty function restores the system clock

// A deliberate pause, multiplied by $BS2_QUENDRA_PAUSE_FACTOR (default 1; 0 removes pauses).
void pause(std::chrono::milliseconds duration);
// The factor in use (read once from the environment); tests may set it.
double pauseFactor();
void setPauseFactor(double factor);

}  // namespace qclock
