/*
 * Turns recorded requests into ones that can be sent again, and sends them in order through one
 * libcurl handle while measuring the cost. Headers that belong to the transport are left out on
 * the way, so that libcurl sets its own. A request marked for it is followed by a flushed write to
 * a file, which adds the wait for the disk to the measured time. Setting up the handle and the
 * file stays outside the measurement.
 */
#include "support/floor.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

namespace bench {

namespace {

// Headers the transport sets for itself, and the peer addresses cpp-httplib records among the headers.
// "Accept" is sent again as it was: the program sends the types it accepts on every request (curl's own
// "*/*" in its place would make the floor's requests shorter than ours, and curl's cost grows with the
// bytes of the headers it writes).
bool transportHeader(const std::string& name) {
  static const char* const names[] = {"Host",       "Content-Length", "Connection",       "Accept-Encoding",
                                      "User-Agent", "REMOTE_ADDR",    "REMOTE_PORT",      "LOCAL_ADDR",
                                      "LOCAL_PORT", "Expect",         "Transfer-Encoding"};
  // Header names are compared without regard to case, as HTTP defines them.
  for (const char* n : names) {
    if (strcasecmp(n, name.c_str()) == 0) return true;
  }
  return false;
}

// Has to return the full number of bytes: libcurl takes any other number as a write error and
// breaks off the transfer.
size_t discard(char* /*data*/, size_t size, size_t count, void* received) {
  *static_cast<size_t*>(received) += size * count;
  return size * count;
}

}  // namespace

std::vector<ReplayRequest> replayOf(const std::vector<sim::RecordedRequest>& recorded,
                                    const std::string& base_url) {
  std::vector<ReplayRequest> out;
  out.reserve(recorded.size());
  for (const sim::RecordedRequest& r : recorded) {
    ReplayRequest request;
    request.method = r.method;
    request.url = base_url + r.path + (r.query.empty() ? "" : "?" + r.query);
    for (const auto& [name, value] : r.headers) {
      if (!transportHeader(name)) request.headers.emplace_back(name, value);
    }
    request.body = r.body;
    out.push_back(std::move(request));
  }
  return out;
}

// The set tells which values were seen and the vector keeps them in order of first appearance.
// Requests with an empty value for the header add nothing.
std::vector<std::string> headerValues(const std::vector<sim::RecordedRequest>& recorded,
                                      const std::string& name) {
  std::set<std::string> seen;
  std::vector<std::string> values;
  for (const sim::RecordedRequest& r : recorded) {
    const std::string value = r.header(name);
    if (!value.empty() && seen.insert(value).second) values.push_back(value);
  }
  return values;
}

namespace {

// An append-only file flushed after each write, as a write-ahead log is at each commit.
class FlushFile {
 public:
  explicit FlushFile(const std::string& path) : path_(path) {
    // Without a path the descriptor stays -1, and commit and the destructor then do nothing, so
    // the caller needs no case of its own.
    if (path.empty()) return;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  }
  ~FlushFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  // A copy would close the same descriptor and remove the same file a second time.
  FlushFile(const FlushFile&) = delete;
  FlushFile& operator=(const FlushFile&) = delete;
  void commit() {
    static const char record[64] = {'c'};
    if (fd_ < 0) return;
    // A short write counts as a failure too. fdatasync also writes out the new file size, which is
    // needed to read the appended record back.
    if (::write(fd_, record, sizeof record) != static_cast<ssize_t>(sizeof record) || ::fdatasync(fd_) != 0)
      throw std::runtime_error("cannot write and flush " + path_ + ": " + std::strerror(errno));
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

FloorResult runFloor(const std::vector<ReplayRequest>& requests, const std::string& flush_file) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw std::runtime_error("curl_easy_init failed");
  FlushFile flushes(flush_file);
  FloorResult result;
  std::map<long, size_t> statuses;
  result.usage = measureHere([&] {
    for (const ReplayRequest& r : requests) {
      // The reset clears the method, body and headers of the request before, which would otherwise
      // carry over into this one.
      curl_easy_reset(curl);  // keeps the connections
      // A name with nothing after the colon removes the header: libcurl would otherwise add
      // "Expect: 100-continue" to larger bodies and could wait for the server's go-ahead.
      curl_slist* headers = curl_slist_append(nullptr, "Expect:");
      for (const auto& [name, value] : r.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
      curl_easy_setopt(curl, CURLOPT_URL, r.url.c_str());
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.bytes_received);
      if (r.method == "GET" && r.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      } else {
        // This replaces only the method word. A PUT with a body is sent as a POST under another
        // name, and a DELETE without one as a GET under another name.
        if (r.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        if (!r.body.empty() || r.method == "POST") {
          // The explicit size lets a body contain zero bytes and makes an empty POST send a length
          // of 0. libcurl does not copy the body, which therefore has to outlive the transfer.
          curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
          curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
        }
      }
      const CURLcode rc = curl_easy_perform(curl);
      // libcurl reads the list during the transfer, so it can be freed only now.
      curl_slist_free_all(headers);
      if (r.flush_after) flushes.commit();
      ++result.requests;
      result.bytes_sent += r.body.size();
      // Only a failed transfer counts here, and it has no status to record. An answer such as 404
      // is a completed transfer and is counted under its status. The flush and the sent bytes
      // above include failed requests.
      if (rc != CURLE_OK) {
        ++result.transport_failures;
        continue;
      }
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      ++statuses[status];
    }
  });
  curl_easy_cleanup(curl);
  // The map is sorted by key, so the statuses come out in ascending order.
  result.statuses.assign(statuses.begin(), statuses.end());
  return result;
}

}  // namespace bench
