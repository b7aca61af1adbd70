// HTTP client on libcurl: one reusable handle per owner, time-outs, answer-size limit, stop check, TLS
// options, an error-status hook.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";  // GET, POST, PUT, PATCH, DELETE
  std::string url;             // full address; bytes not allowed in an address (space, non-ASCII, ...) are
                               // percent-encoded, the rest is sent as given
  Fields query;                // appended URL-encoded as ?a=b&c=d (or &... when url has a query already)
  Fields headers;              // sent as given
  std::string body;            // sent exactly as given (no encoding) when not empty
  std::string content_type;    // Content-Type of the body, e.g. "application/json"
  std::optional<std::pair<std::string, std::string>> basic_auth;  // user, password
};

struct Response {
  long status = 0;
  std::string status_text;  // reason phrase of the status line
  Fields headers;
  std::string body;
  // The first header of that name (case-insensitive), or "" when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

// A request that got no HTTP answer (refused, time-out, TLS failure, name not resolved): curl's error text.
// requestSent(): the request had gone out before the failure (a time-out or a reset while waiting for the
// answer), so the server may have acted on it.
class TransportError : public std::runtime_error {
 public:
  explicit TransportError(const std::string& message, bool request_sent = false)
      : std::runtime_error(message), request_sent_(request_sent) {}
  bool requestSent() const { return request_sent_; }

 private:
  bool request_sent_;
};

// The answer grew beyond the client's limit: the transfer was cut and nothing of it is returned.
class AnswerTooLarge : public TransportError {
 public:
  using TransportError::TransportError;
};

// A stop was requested (see setStopCheck): the transfer was ended, or not started.
class TransferStopped : public TransportError {
 public:
  using TransportError::TransportError;
};

// The bounds of every request of a client. 0 = no limit.
struct Limits {
  long connect_seconds = 0;     // to establish the connection
  long idle_seconds = 0;        // without receiving data (less than 1 byte per second during that time)
  long total_seconds = 0;       // the whole request, from connecting to the last byte of the answer
  size_t max_answer_bytes = 0;  // the answer body
};

// The process-wide stop check: while it returns true every transfer ends at once (checked at least about
// once a second while a transfer runs) and none starts. The service host sets it; nullptr = none.
using StopCheck = bool (*)();
void setStopCheck(StopCheck check);

struct TlsOptions {
  std::string ca_file;  // a PEM file to trust (besides nothing else); empty = the system store
  bool verify = true;   // false switches peer and host verification off
};

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // connect: seconds to establish the connection; read: seconds without receiving data. 0 = no limit.
  void setTimeouts(long connect_seconds, long read_seconds);
  void setLimits(const Limits& limits);
  const Limits& limits() const;
  void setTls(TlsOptions tls);
  // Called for every answer with status 400 or above, before send() returns; may throw to turn the
  // answer into a failure.
  void setErrorStatusHook(std::function<void(const Response&)> hook);

  // Sends the request and returns the answer; throws TransportError when no (whole) answer arrives:
  // AnswerTooLarge beyond max_answer_bytes, TransferStopped on a stop request.
  Response send(const Request& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace http
