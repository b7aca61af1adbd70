// The two runs of the punch and employee bench programs: the site at its size with answers at once, 5 times;
// then a tenth of it with 20 ms before every answer, 3 times (left out with QUENDRA_BENCH_LATENCY=0, for
// quicker rounds while profiling).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "support/report.h"

namespace bench {

constexpr std::chrono::milliseconds kSiteLatency{20};

// One run's figures: the site of `size`, `latency` before every answer, `runs` times. A run with latency
// gets its title's end and its note here.
using MeasureRun = std::function<RunFigures(int size, std::chrono::milliseconds latency, int runs)>;

// Measures and prints both runs (`what` names them on stderr while they run); answers the exit status:
// 0 when every run of ours exited 0.
int runBothSizes(const std::string& what, int size, const MeasureRun& measure);

}  // namespace bench
