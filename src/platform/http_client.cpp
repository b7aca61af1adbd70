#include "platform/http_client.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace http {

namespace {

std::atomic<StopCheck> g_stop_check{nullptr};

bool stopRequested() {
  const StopCheck check = g_stop_check.load();
  return check != nullptr && check();
}

const char* const kStoppedText = "the transfer was ended: a stop was requested";

std::string tooLargeText(size_t limit, const std::string& announced) {
  std::string text = "the answer is larger than the " + std::to_string(limit) +
                     " bytes this client accepts: the transfer was cut";
  if (!announced.empty() && announced.size() < 20) text += " (announced " + announced + " bytes)";
  return text;
}

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

// Collects the answer while curl receives it. A new status line (after "100 Continue") starts over.
struct Collector {
  Response response;
  size_t max_body = 0;   // 0 = no limit
  size_t announced = 0;  // the Content-Length of the answer, 0 when not announced
  bool too_large = false;

  void headerLine(std::string_view line) {
    if (line.rfind("HTTP/", 0) == 0) {
      response.headers.clear();
      response.headers.reserve(8);
      response.status_text.clear();
      announced = 0;
      auto first = line.find(' ');
      if (first == std::string_view::npos) return;
      auto second = line.find(' ', first + 1);
      if (second != std::string_view::npos) response.status_text = trim(line.substr(second + 1));
      return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    if (sameName(response.headers.back().first, "Content-Length")) {
      announced = static_cast<size_t>(std::strtoull(response.headers.back().second.c_str(), nullptr, 10));
    }
  }

  // Room for `n` more bytes of the body: the announced size at once (up to the limit, or 8 MiB without
  // one), else doubling up to steps of 512 KiB, so that a small answer costs no large block. An answer of
  // unannounced size that grows past 1 MiB gets room up to the limit at once: its pages are only touched
  // as it arrives, and no later copy holds the old block beside the new one (a 100 MB answer cut at an
  // 8 MiB limit then costs 8 MiB, not 16).
  void makeRoom(size_t n) {
    std::string& body = response.body;
    const size_t needed = body.size() + n;
    if (needed <= body.capacity()) return;
    constexpr size_t kStep = 512u << 10;
    constexpr size_t kLarge = 1u << 20;
    const size_t trusted = max_body > 0 ? max_body : (8u << 20);
    size_t room = std::max(needed, std::min(2 * body.capacity(), body.capacity() + kStep));
    if (announced >= needed && announced <= trusted) {
      room = announced;
    } else if (needed > kLarge && max_body > 0) {
      room = std::max(needed, max_body);
    }
    body.reserve(room);
  }
};

// Returning less than was given makes curl end the transfer (CURLE_WRITE_ERROR).
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* collector = static_cast<Collector*>(user);
  const size_t n = size * count;
  if (collector->max_body > 0 && collector->response.body.size() + n > collector->max_body) {
    collector->too_large = true;
    return 0;
  }
  collector->makeRoom(n);
  collector->response.body.append(data, n);
  return n;
}

// Called by curl about once a second even while nothing arrives; non-zero ends the transfer.
int onProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return stopRequested() ? 1 : 0;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  static_cast<Collector*>(user)->headerLine(std::string_view(data, size * count));
  return size * count;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) throw TransportError("out of memory building the request headers");
    list = next;
  }
};

}  // namespace

std::string Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (sameName(k, name)) return v;
  }
  return "";
}

bool Response::hasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (sameName(k, name)) return true;
  }
  return false;
}

struct Client::Impl {
  CURL* curl = nullptr;
  Limits limits;
  TlsOptions tls;
  std::function<void(const Response&)> hook;

  std::string escape(const std::string& text) {
    char* out = curl_easy_escape(curl, text.data(), static_cast<int>(text.size()));
    if (out == nullptr) throw TransportError("cannot URL-encode a query parameter");
    std::string result(out);
    curl_free(out);
    return result;
  }

  // Bytes that may not stand in an address (space, controls, non-ASCII, "<>\^`{|}) are percent-encoded;
  // everything else, "%" escapes included, is kept as given.
  static std::string encodeUnsafe(const std::string& url) {
    static constexpr char hex[] = "0123456789ABCDEF";
    static constexpr auto unsafe = [] {
      std::array<bool, 256> table{};
      for (int c = 0; c < 256; ++c) table[static_cast<size_t>(c)] = c <= 0x20 || c >= 0x7F;
      for (const char c : std::string_view("\"<>\\^`{|}")) table[static_cast<unsigned char>(c)] = true;
      return table;
    }();
    std::string out;
    out.reserve(url.size());
    size_t plain = 0;  // start of the run of bytes kept as they are, not yet copied
    for (size_t i = 0; i < url.size(); ++i) {
      const auto u = static_cast<unsigned char>(url[i]);
      if (!unsafe[u]) continue;
      out.append(url, plain, i - plain);
      plain = i + 1;
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 0x0F];
    }
    out.append(url, plain);
    return out;
  }

  std::string fullUrl(const Request& request) {
    std::string url = encodeUnsafe(request.url);
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : request.query) {
      url += separator;
      url += escape(name) + "=" + escape(value);
      separator = '&';
    }
    return url;
  }

  // POST, PUT and PATCH always carry a body (possibly empty, "Content-Length: 0"); GET and DELETE only
  // when one is given.
  void setMethod(const Request& request) {
    const std::string& m = request.method;
    bool send_body = !request.body.empty() || m == "POST" || m == "PUT" || m == "PATCH";
    if (send_body) {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    if (m != "POST" && (m != "GET" || send_body)) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, m.c_str());
  }

  void setTlsOptions() {
    if (!tls.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, tls.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, tls.verify ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, tls.verify ? 2L : 0L);
  }

  void setLimitOptions(Collector& collector) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connect_seconds);
    if (limits.idle_seconds > 0) {
      // "Without receiving data": less than one byte per second during the whole period aborts.
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.idle_seconds);
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.total_seconds);
    collector.max_body = limits.max_answer_bytes;
    if (limits.max_answer_bytes > 0) {
      // An answer that announces a larger size fails before its body is read.
      curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_answer_bytes));
    }
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  }

  [[noreturn]] void fail(CURLcode rc, const Collector& collector, const char* error_text) {
    // Bytes of the request written to the connection: from then on the server may have acted on it.
    long request_bytes = 0;
    curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &request_bytes);
    const bool sent = request_bytes > 0;
    if (rc == CURLE_ABORTED_BY_CALLBACK) throw TransferStopped(kStoppedText, sent);
    if (collector.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
      throw AnswerTooLarge(tooLargeText(limits.max_answer_bytes, collector.response.header("Content-Length")),
                           sent);
    }
    throw TransportError(error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(rc), sent);
  }

  static void validateMethod(const std::string& m) {
    if (m != "GET" && m != "POST" && m != "PUT" && m != "PATCH" && m != "DELETE") {
      throw TransportError("unsupported HTTP method \"" + m + "\"");
    }
  }

  Response send(const Request& request) {
    validateMethod(request.method);
    if (stopRequested()) throw TransferStopped(kStoppedText);
    curl_easy_reset(curl);  // keeps the connection cache, forgets every option of the last request
    Collector collector;
    char error_text[CURL_ERROR_SIZE] = {0};
    std::string url = fullUrl(request);

    HeaderList headers;
    bool own_content_type = false;
    std::string line;
    for (const auto& [name, value] : request.headers) {
      own_content_type = own_content_type || sameName(name, "Content-Type");
      // "Name;" is curl's way of sending a header with an empty value.
      line.assign(name).append(value.empty() ? ";" : ": ").append(value);
      headers.add(line);
    }
    if (own_content_type) {
      // the caller's own header stands
    } else if (!request.content_type.empty()) {
      headers.add("Content-Type: " + request.content_type);
    } else {
      headers.add("Content-Type:");  // no form-encoding type of curl's own
    }
    headers.add("Expect:");  // no "100-continue" round trip for larger bodies

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collector);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &collector);
    setMethod(request);
    if (request.basic_auth) {
      curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(curl, CURLOPT_USERNAME, request.basic_auth->first.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, request.basic_auth->second.c_str());
    }
    setTlsOptions();
    setLimitOptions(collector);

    CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) fail(rc, collector, error_text);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &collector.response.status);
    if (collector.response.status >= 400 && hook) hook(collector.response);
    return std::move(collector.response);
  }
};

Client::Client() : impl_(std::make_unique<Impl>()) {
  globalInit();
  impl_->curl = curl_easy_init();
  if (impl_->curl == nullptr) throw TransportError("cannot create an HTTP client handle");
}

Client::~Client() {
  curl_easy_cleanup(impl_->curl);
}

void Client::setTimeouts(long connect_seconds, long read_seconds) {
  impl_->limits.connect_seconds = connect_seconds;
  impl_->limits.idle_seconds = read_seconds;
}

void Client::setLimits(const Limits& limits) {
  impl_->limits = limits;
}

const Limits& Client::limits() const {
  return impl_->limits;
}

void Client::setTls(TlsOptions tls) {
  impl_->tls = std::move(tls);
}

void Client::setErrorStatusHook(std::function<void(const Response&)> hook) {
  impl_->hook = std::move(hook);
}

Response Client::send(const Request& request) {
  return impl_->send(request);
}

void setStopCheck(StopCheck check) {
  g_stop_check.store(check);
}

}  // namespace http
