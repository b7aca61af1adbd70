// OncePerRun: what does not change during one run of a job is read once for that run.
#pragma once

#include "shared/foundation/api_registry.h"
#include "shared/foundation/crypt.h"

// While it is alive, the values of the configuration hive and the security string are each read once and
// kept; a value written during the run is kept as written. Everything is read afresh by the next run, so a
// change an administrator makes meanwhile applies from the next run on.
class OncePerRun {
 public:
  OncePerRun() = default;
  OncePerRun(const OncePerRun&) = delete;
  OncePerRun& operator=(const OncePerRun&) = delete;

 private:
  TAPIRegistry::RunScope values_;
  TCrypt::SecurityScope security_;
};
