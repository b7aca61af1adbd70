#include "fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace sim {

namespace {
// Marks an answer made by an injected fault, so the request is not recorded twice.
const char* const kFaultMark = "X-Sim-Fault";
}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return "";
}

FakeServer::FakeServer() : server_(std::make_unique<httplib::Server>()) {}

FakeServer::FakeServer(const std::string& cert_file, const std::string& key_file)
    : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())), https_(true) {
  if (!server_->is_valid()) throw std::runtime_error("fake server: cannot load certificate " + cert_file);
}

FakeServer::~FakeServer() {
  stop();
}

int FakeServer::start(int port) {
  if (thread_.joinable()) return port_;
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
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0) throw std::runtime_error(name() + ": cannot bind 127.0.0.1:" + std::to_string(port));
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

void FakeServer::stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string FakeServer::baseUrl() const {
  return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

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

void FakeServer::record(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  auto q = req.target.find('?');
  if (q != std::string::npos) r.query = req.target.substr(q + 1);
  for (const auto& [k, v] : req.params) r.params.emplace(k, v);
  for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
  r.body = req.body;
  if (verbose_) std::cout << name() << ": " << r.method << " " << req.target << std::endl;
  requests_.push_back(std::move(r));
}

size_t FakeServer::faultsHit() const {
  std::lock_guard lock(record_mutex_);
  return faults_hit_;
}

httplib::Server::HandlerResponse FakeServer::preRoute(const httplib::Request& req, httplib::Response& res) {
  std::optional<Fault> hit;
  {
    std::lock_guard lock(record_mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      if (req.path.rfind(it->path_prefix, 0) != 0) continue;
      if (!it->method.empty() && it->method != req.method) continue;
      hit = *it;
      ++faults_hit_;
      if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
      break;
    }
  }
  if (!hit) return httplib::Server::HandlerResponse::Unhandled;
  if (hit->delay.count() > 0) std::this_thread::sleep_for(hit->delay);
  if (hit->status == 0 && !hit->body) return httplib::Server::HandlerResponse::Unhandled;
  {
    // Answered without reading the body: recorded without it, and the connection is closed so the unread
    // body cannot be taken for the next request.
    std::lock_guard lock(record_mutex_);
    record(req);
  }
  res.status = hit->status != 0 ? hit->status : 200;
  res.set_content(hit->body.value_or(""), hit->content_type.c_str());
  res.set_header(kFaultMark, "1");
  res.set_header("Connection", "close");
  return httplib::Server::HandlerResponse::Handled;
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
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::lock_guard<std::mutex> lock(held_mutex);
  held.push_back(fd);
  return ntohs(addr.sin_port);
}

}  // namespace sim
