// clockFault: a failure of the fake Skello's clock resource, for the punch tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/sim/fake_server.h"

namespace testsupport {

// `status` with a JSON body for the clock calls, for `remaining` requests (-1: all), only for `method`
// when it is given, with extra answer headers.
inline sim::Fault clockFault(int status, const std::string& method = "", int remaining = -1,
                             std::vector<std::pair<std::string, std::string>> headers = {}) {
  sim::Fault fault;
  fault.path_prefix = "/v1/clocks";
  fault.method = method;
  fault.status = status;
  fault.body = "{}";
  fault.content_type = "application/json";
  fault.remaining = remaining;
  fault.headers = std::move(headers);
  return fault;
}

}  // namespace testsupport
