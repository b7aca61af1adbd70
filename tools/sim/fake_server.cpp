/*
 * Runs a local HTTP or HTTPS server on its own thread, keeps a log of what clients sent and spoils
 * chosen requests. A request first meets the fault list in preRoute, which may delay it, answer it
 * or let it through to the routes of the subclass. Requests let through are logged just before
 * their answer leaves, while injected answers are logged when chosen. record_mutex_ guards both
 * the log and the fault list, and is never held during a wait. The atomic stopping_ flag lets
 * stop() cut short delayed and slowly sent answers before it joins the thread.
 */
#include "fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace sim {

namespace {
// Marks an answer made by an injected fault, so the request is not recorded twice.
const char* const kFaultMark = "X-Sim-Fault";
}  // namespace

// The first header whose name matches wins when one is repeated. A header sent with an empty value
// looks the same as a missing one.
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return "";
}

FakeServer::FakeServer() : server_(std::make_unique<httplib::Server>()) {}

// The TLS server is held through the plain server's pointer, so the rest of the class treats both
// alike; https_ only changes the scheme in baseUrl().
FakeServer::FakeServer(const std::string& cert_file, const std::string& key_file)
    : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())), https_(true) {
  // Checked here because a certificate or key that fails to load does not throw by itself.
  if (!server_->is_valid()) throw std::runtime_error("fake server: cannot load certificate " + cert_file);
}

// The subclass part is already destroyed at this point, so a subclass whose handlers use its own
// members has to call stop() before they go.
FakeServer::~FakeServer() {
  stop();
}

// On a running server this returns the current port and ignores the one asked for. It can be
// called again after stop().
int FakeServer::start(int port) {
  if (thread_.joinable()) return port_;
  // Hooks and routes stay in the server object across a stop, so a second start must not add them
  // again. registerRoutes is virtual and therefore called here, not in the constructor, where the
  // subclass does not exist yet.
  if (!routes_registered_) {
    server_->set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return preRoute(req, res); });
    // The body is read only after pre-routing, so requests are recorded here, just before the answer goes
    // out.
    server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (res.has_header(kFaultMark)) {
        res.headers.erase(kFaultMark);
        return;  // recorded when the fault was chosen
      }
      if (req.method.empty()) return;  // not a request: bytes left over on a connection closed by a fault
      std::lock_guard lock(record_mutex_);
      record(req);
    });
    registerRoutes(*server_);
    routes_registered_ = true;
  }
  if (port == 0) {
    // The library returns the chosen port or a negative number, and the other branch maps its
    // failure to -1, so one test below covers both.
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0) throw std::runtime_error(name() + ": cannot bind 127.0.0.1:" + std::to_string(port));
  // Binding came first, so the port is known and a failure is thrown to the caller, not lost in
  // the thread. The loop below then waits until the server runs, so that a stop() right after
  // start() has a running server to end.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

void FakeServer::stop() {
  if (thread_.joinable()) {
    stopping_ = true;  // ends the hanging and dripping answers, which the server's stop waits for
    server_->stop();
    thread_.join();
    // Cleared only after the join, when no handler can still be reading it; left set, it would end
    // every delay at once after a restart.
    stopping_ = false;
  }
}

bool FakeServer::pauseUnlessStopping(std::chrono::milliseconds time) const {
  // A fixed deadline keeps late wake-ups from adding up. The sleeps are at most 10 ms, so 25 ms
  // goes as about 10, 10 and 5, and a stop is noticed within about one slice.
  const auto until = std::chrono::steady_clock::now() + time;
  while (!stopping_) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::milliseconds(0)) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(10)));
  }
  return false;
}

// Meaningful only after start(): the port is 0 before the first one, and keeps its last value
// after a stop.
std::string FakeServer::baseUrl() const {
  return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Returns a copy made under the lock, so the caller can walk it while new requests arrive.
std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(record_mutex_);
  return requests_;
}

void FakeServer::clearRequests() {
  std::lock_guard lock(record_mutex_);
  requests_.clear();
}

size_t FakeServer::requestCount() const {
  std::lock_guard lock(record_mutex_);
  return requests_.size();
}

void FakeServer::addFault(Fault fault) {
  std::lock_guard lock(record_mutex_);
  faults_.push_back(std::move(fault));
}

void FakeServer::clearFaults() {
  std::lock_guard lock(record_mutex_);
  faults_.clear();
}

// The caller must hold record_mutex_; locking it here as well would deadlock, since the mutex is
// not recursive.
void FakeServer::record(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  // The path has lost its query, so the raw text is cut from the target: "/api/events?limit=5"
  // gives "limit=5", still undecoded, while params holds the decoded pairs.
  auto q = req.target.find('?');
  if (q != std::string::npos) r.query = req.target.substr(q + 1);
  for (const auto& [k, v] : req.params) r.params.emplace(k, v);
  for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
  r.body = req.body;
  if (verbose_) std::cout << name() << ": " << r.method << " " << req.target << std::endl;
  requests_.push_back(std::move(r));
}

size_t FakeServer::mostDelayedAtOnce() const {
  return most_delayed_at_once_;
}

size_t FakeServer::faultsHit() const {
  std::lock_guard lock(record_mutex_);
  return faults_hit_;
}

httplib::Server::HandlerResponse FakeServer::preRoute(const httplib::Request& req, httplib::Response& res) {
  // A copy, because the entry may be erased below or by clearFaults() while this request is still
  // waiting.
  std::optional<Fault> hit;
  {
    std::lock_guard lock(record_mutex_);
    // The first match in the order of adding wins, so a broad prefix added early hides a narrower
    // one added later.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      if (req.path.rfind(it->path_prefix, 0) != 0) continue;
      if (!it->method.empty() && it->method != req.method) continue;
      hit = *it;
      ++faults_hit_;
      // A count of 2 drops to 1 and stays; a count of 1 drops to 0 and the entry goes. Zero or
      // negative counts never run out. Erasing invalidates the iterator, so the loop must be left
      // right after.
      if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
      break;
    }
  }
  if (!hit) return httplib::Server::HandlerResponse::Unhandled;
  if (hit->delay.count() > 0) {
    const size_t waiting = ++delayed_now_;
    // Raises the maximum without a lock. A failed exchange reloads `most`: with 3 waiting and a
    // stored 2 it tries to write 3, but if another thread has stored 4 meanwhile, the loop ends
    // and 4 stays.
    for (size_t most = most_delayed_at_once_;
         waiting > most && !most_delayed_at_once_.compare_exchange_weak(most, waiting);) {
    }
    const bool answered = pauseUnlessStopping(hit->delay);
    --delayed_now_;
    // The server is stopping. This answer carries no fault mark, so the post-routing hook records
    // the request.
    if (!answered) {
      res.status = 503;
      return httplib::Server::HandlerResponse::Handled;
    }
  }
  const bool streamed = hit->body_bytes > 0 || hit->drip.count() > 0;
  // A fault that only delays ends here: the request goes on to its normal route and is recorded
  // later with its body.
  if (hit->status == 0 && !hit->body && !streamed) return httplib::Server::HandlerResponse::Unhandled;
  {
    // Answered without reading the body: recorded without it, and the connection is closed so the unread
    // body cannot be taken for the next request.
    std::lock_guard lock(record_mutex_);
    record(req);
  }
  answerWithFault(*hit, res);
  // Tells the post-routing hook to skip this request; the hook removes the header before the
  // answer is sent.
  res.set_header(kFaultMark, "1");
  res.set_header("Connection", "close");
  return httplib::Server::HandlerResponse::Handled;
}

void FakeServer::answerWithFault(const Fault& fault, httplib::Response& res) {
  res.status = fault.status != 0 ? fault.status : 200;
  for (const auto& [name, value] : fault.headers) res.set_header(name, value);
  if (fault.body_bytes == 0 && fault.drip.count() == 0) {
    res.set_content(fault.body.value_or(""), fault.content_type.c_str());
    return;
  }
  // Never empty, since the position below is taken modulo its length.
  const std::string unit = fault.body.value_or("x").empty() ? "x" : fault.body.value_or("x");
  // At least one byte per drip, so a drip_bytes of 0 still moves on; without a pause, pieces are
  // 64 KiB.
  const size_t piece = fault.drip.count() > 0 ? std::max<size_t>(1, fault.drip_bytes) : 64 * 1024;
  // The provider runs repeatedly after this method has returned, and its captured copies are
  // constant, so the progress lives on the heap. The fault is captured by value for the same
  // reason.
  auto sent = std::make_shared<size_t>(0);
  res.set_chunked_content_provider(fault.content_type,
                                   [this, fault, unit, piece, sent](size_t, httplib::DataSink& sink) {
                                     if (fault.body_bytes > 0 && *sent >= fault.body_bytes) {
                                       sink.done();
                                       return true;
                                     }
                                     size_t n = piece;
                                     // Shortens the last piece: 100000 bytes go out as 65536 and
                                     // then 34464.
                                     if (fault.body_bytes > 0) n = std::min(n, fault.body_bytes - *sent);
                                     std::string chunk;
                                     chunk.reserve(n);
                                     // Indexing by the total sent keeps the pattern unbroken
                                     // across pieces: "abc" in pieces of 2 gives "ab", "ca", "bc".
                                     while (chunk.size() < n)
                                       chunk += unit[(*sent + chunk.size()) % unit.size()];
                                     if (!sink.write(chunk.data(), chunk.size()))
                                       return false;  // the client went away
                                     *sent += n;
                                     // False when the server stops during the pause, which breaks
                                     // the answer off without its proper end.
                                     return fault.drip.count() == 0 || pauseUnlessStopping(fault.drip);
                                   });
}

Fault parseFault(const std::string& text) {
  // Splits at the last colon, so the path may contain colons itself. An empty path is refused
  // here, although a Fault built in code may have an empty prefix.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0)
    throw std::invalid_argument("a fault is PATH:KIND, for example /api/events:hang");
  Fault fault;
  fault.path_prefix = text.substr(0, colon);
  const std::string kind = text.substr(colon + 1);
  const auto equals = kind.find('=');
  const std::string name = kind.substr(0, equals);
  long long value = 0;
  if (equals != std::string::npos) {
    const std::string digits = kind.substr(equals + 1);
    size_t used = 0;
    try {
      value = std::stoll(digits, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // The whole text must be used up: "12x" stops after 2 of 3 characters and is refused. Text
    // that is no number or overflows lands here too, with `used` at 0.
    if (digits.empty() || used != digits.size() || value <= 0)
      throw std::invalid_argument("\"" + kind + "\": the number must be a whole number above 0");
  }
  // Without "=" the value is still 0, so a bare "status", like "status=99", falls through to the
  // last error.
  if (name == "status" && value >= 100 && value <= 599) {
    fault.status = static_cast<int>(value);
    fault.body = "{}";
    fault.content_type = "application/json";
  } else if (name == "huge" && value > 0) {
    fault.body_bytes = static_cast<size_t>(value);
  } else if (name == "drip" && value > 0) {
    fault.drip_bytes = static_cast<size_t>(value);
    // One piece each second makes drip_bytes the rate per second; body_bytes stays 0, so the
    // answer has no end of its own.
    fault.drip = std::chrono::milliseconds(1000);
  } else if (name == "hang" && equals == std::string::npos) {
    // No status or body is set, so this is a pure delay of a day, far longer than a client is
    // expected to wait.
    fault.delay = std::chrono::hours(24);
  } else {
    throw std::invalid_argument("\"" + kind +
                                "\": not a fault (status=N, huge=BYTES, drip=BYTES_PER_SECOND, hang)");
  }
  return fault;
}

int closedPort() {
  // The socket stays bound, never listening, for the rest of the process: a connection to the port is
  // refused, and no server started meanwhile (by a test running in parallel) can take the port over.
  static std::mutex held_mutex;
  static std::vector<int> held;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("closedPort: socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("closedPort: bind");
  }
  // Port 0 let the system choose, so the number has to be read back from the socket, in network
  // byte order.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::lock_guard<std::mutex> lock(held_mutex);
  // Kept open on purpose: closing it would free the port for others. The lock guards only this
  // list.
  held.push_back(fd);
  return ntohs(addr.sin_port);
}

}  // namespace sim
