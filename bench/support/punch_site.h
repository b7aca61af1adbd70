// The simulated site of the punch runs: selected devices with T&A events of 500 users, and its checks.
#pragma once

#include <chrono>

#include "support/site_run.h"

namespace bench {

constexpr int kPunchDevices = 3;
constexpr int kPunchUsers = 500;

// "refresh-punch" ticks of the built BS2_Quendra on a site of `devices` devices × `events_per_device`
// events (in, break, break, out per user and day), run again while a tick reads more of them, until every
// event is read; every answer of the simulated services waits `latency`. Its checks and verdict say
// whether every event was read and drained, nothing left queued and no ERROR line written.
Scenario punchScenario(int events_per_device, std::chrono::milliseconds latency = {},
                       int devices = kPunchDevices);

}  // namespace bench
