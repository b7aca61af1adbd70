// The floor of a run: the same HTTP requests sent again by a bare libcurl loop, to set our time against.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "support/measure.h"
#include "tools/sim/fake_server.h"

namespace bench {

// One request to send again: the recorded method, path, query, headers and body, addressed to a new base.
struct ReplayRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool flush_after = false;  // in the floor with flushes: a durable write follows this request
};

// The requests a fake recorded, addressed to `base_url` ("http://127.0.0.1:PORT").
std::vector<ReplayRequest> replayOf(const std::vector<sim::RecordedRequest>& recorded,
                                    const std::string& base_url);

// The values of one request header over all recorded requests ("bs-session-id", "Authorization"), once each.
std::vector<std::string> headerValues(const std::vector<sim::RecordedRequest>& recorded,
                                      const std::string& name);

struct FloorResult {
  Usage usage;                // wall time and this thread's CPU time
  double flush_probe_ms = 0;  // the flush latency of the floor's folder, measured just before it ran
  size_t requests = 0;
  size_t bytes_sent = 0;      // request bodies
  size_t bytes_received = 0;  // answer bodies
  size_t transport_failures = 0;
  std::vector<std::pair<long, size_t>> statuses;  // HTTP status, count
};

// Sends every request in order through one libcurl easy handle (connections kept alive), the answers
// read and thrown away: the least any client could spend on these requests against this simulator.
// With a `flush_file`, each request marked flush_after is followed by 64 bytes appended to that file and
// an fdatasync: the least a client that makes each of those requests durable must wait for.
FloorResult runFloor(const std::vector<ReplayRequest>& requests, const std::string& flush_file = "");

}  // namespace bench
