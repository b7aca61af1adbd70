// Base of the fake remote services: an HTTP(S) server on 127.0.0.1 that records every request and can be
// told to fail on purpose.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

struct RecordedRequest {
  std::string method;
  std::string path;                                // without the query
  std::string query;                               // raw query text after "?", "" when none
  std::multimap<std::string, std::string> params;  // decoded query parameters
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string header(const std::string& name) const;  // case-insensitive; "" when absent
};

// A failure to inject for requests whose path starts with `path_prefix` ("" = every path).
struct Fault {
  std::string path_prefix;
  std::string method;               // "" = any method
  int status = 0;                   // answer this status (0 = don't change the status)
  std::optional<std::string> body;  // answer this body instead (e.g. "<html>…" for a non-JSON answer)
  std::string content_type = "text/html";
  std::chrono::milliseconds delay{0};  // wait before answering (a stop of the server ends the wait)
  int remaining = -1;                  // how many requests it applies to (-1 = until cleared)
  // An answer of this many bytes: `body` (or "x") repeated, sent in pieces without announcing its size.
  size_t body_bytes = 0;
  // Sends the answer `drip_bytes` at a time with this pause in between (0 = at once); with body_bytes 0 the
  // answer drips until the client goes away or the server stops.
  std::chrono::milliseconds drip{0};
  size_t drip_bytes = 2;
  std::vector<std::pair<std::string, std::string>> headers = {};  // answer headers added (e.g. "Retry-After")
};

// A fault from its text "PATH:KIND" (what bs2-sim --fault takes after the service name): KIND is
// "status=N", "huge=BYTES" (a 200 answer of BYTES bytes), "drip=BYTES_PER_SECOND" (an answer that never
// ends), "hang" (no answer until the client gives up). Throws std::invalid_argument.
Fault parseFault(const std::string& text);

class FakeServer {
 public:
  // https: serve TLS with the certificate and key files given.
  FakeServer();
  FakeServer(const std::string& cert_file, const std::string& key_file);
  virtual ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Binds 127.0.0.1 on `port` (0 = a free port) and serves on a thread of its own; returns the port.
  int start(int port = 0);
  void stop();
  int port() const { return port_; }
  bool https() const { return https_; }
  // "http://127.0.0.1:PORT" (or https)
  std::string baseUrl() const;

  std::vector<RecordedRequest> requests() const;
  void clearRequests();
  size_t requestCount() const;

  void addFault(Fault fault);
  void clearFaults();
  // How many requests met a fault so far (counted when it is chosen, before its delay).
  size_t faultsHit() const;
  // The most requests that waited out a fault's delay at the same time.
  size_t mostDelayedAtOnce() const;

  // When set, prints one line per request to stdout.
  void setVerbose(bool verbose) { verbose_ = verbose; }

 protected:
  httplib::Server& server() { return *server_; }
  // Called once before start(): register the routes of the service.
  virtual void registerRoutes(httplib::Server& server) = 0;
  // The data of subclasses is guarded by this mutex; handlers lock it.
  mutable std::mutex data_mutex_;
  virtual std::string name() const = 0;
  // Waits `time`, or less when the server stops; false when it stopped.
  bool pauseUnlessStopping(std::chrono::milliseconds time) const;

 private:
  httplib::Server::HandlerResponse preRoute(const httplib::Request& req, httplib::Response& res);
  void answerWithFault(const Fault& fault, httplib::Response& res);
  void record(const httplib::Request& req);

  std::unique_ptr<httplib::Server> server_;
  bool https_ = false;
  bool routes_registered_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex record_mutex_;
  std::vector<RecordedRequest> requests_;
  std::vector<Fault> faults_;
  size_t faults_hit_ = 0;
  std::atomic<size_t> delayed_now_{0};
  std::atomic<size_t> most_delayed_at_once_{0};
  bool verbose_ = false;
  std::atomic<bool> stopping_{false};
};

// A port on 127.0.0.1 that refuses connections: bound for the rest of the process, never listening.
int closedPort();

}  // namespace sim
