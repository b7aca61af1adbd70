// The libcurl client against a small echo server on 127.0.0.1 (plain and TLS).
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/text_codec.h"
#include "tools/sim/fake_server.h"

namespace {

// Answers every path with 200 and "echo:<body>"; "/status/N" answers status N with a header of its own.
class EchoFake : public sim::FakeServer {
 public:
  EchoFake() = default;
  EchoFake(const std::string& cert, const std::string& key) : sim::FakeServer(cert, key) {}
  // Stops the server while this object is still whole; once the base destructor runs, the
  // overrides below can no longer be reached.
  ~EchoFake() override { stop(); }

 protected:
  std::string name() const override { return "echo"; }
  void registerRoutes(httplib::Server& s) override {
    auto answer = [](const httplib::Request& req, httplib::Response& res) {
      // rfind with position 0 tests for a prefix. substr(5) skips "/big/", so "/big/2000000"
      // answers 2000000 bytes.
      if (req.path.rfind("/big/", 0) == 0) {  // N bytes, size announced
        res.set_content(std::string(std::stoul(req.path.substr(5)), 'b'), "text/plain");
        return;
      }
      if (req.path.rfind("/status/", 0) == 0) {
        // substr(8) skips "/status/", so "/status/404" answers 404; the text after the prefix must
        // be a number, as stoi throws otherwise.
        res.status = std::stoi(req.path.substr(8));
        res.set_header("X-Reason", "asked");
        res.set_content("{\"status\":" + req.path.substr(8) + "}", "application/json");
        return;
      }
      res.set_header("bs-session-id", "abc123");
      res.set_content("echo:" + req.body, "text/plain");
    };
    // One handler serves every path of these five methods and tells the special paths apart
    // itself.
    s.Get(".*", answer);
    s.Post(".*", answer);
    s.Put(".*", answer);
    s.Patch(".*", answer);
    s.Delete(".*", answer);
  }
};

// Built from the source folder given at compile time, so the tests do not depend on the working
// directory.
std::string certPath(const char* file) {
  return std::string(QUENDRA_SOURCE_DIR) + "/tools/sim/certs/" + file;
}

// Each test gets its own server and client. The client is declared last and so is destroyed first,
// while the server is still running.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { fake.start(); }
  EchoFake fake;
  http::Client client;
};

TEST_F(HttpClientTest, EveryMethodSendsBodyHeadersQueryAndAuthExactly) {
  const std::string body = "{\"User\": {\"login_id\": \"a b\",\"password\": \"p\\\"q\"}}";
  // (The fake server reads no body on GET, so GET is covered by the other tests.)
  for (const std::string method : {"POST", "PUT", "PATCH", "DELETE"}) {
    SCOPED_TRACE(method);
    // Without this the count of one request below would hold only for the first method.
    fake.clearRequests();
    http::Request req;
    req.method = method;
    req.url = fake.baseUrl() + "/api/users?limit=0";
    // The address already has a query, so these are joined on with "&" and not a second "?". In
    // the value the space becomes %20 and "&" becomes %26, since a bare "&" would start a new
    // parameter.
    req.query = {{"offset", "200"}, {"search", "a b&c"}};
    req.headers = {{"bs-session-id", "S1"}, {"Accept", "application/json"}};
    req.body = body;
    req.content_type = "application/json";
    req.basic_auth = std::make_pair("user", "secret");
    http::Response res = client.send(req);

    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "echo:" + body);
    auto got = fake.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, method);
    EXPECT_EQ(got[0].path, "/api/users");
    EXPECT_EQ(got[0].query, "limit=0&offset=200&search=a%20b%26c");
    EXPECT_EQ(got[0].body, body);
    EXPECT_EQ(got[0].header("bs-session-id"), "S1");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    EXPECT_EQ(got[0].header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
  }
}

TEST_F(HttpClientTest, CharactersNotAllowedInAnAddressAreEncoded) {
  http::Request req;
  // The spaces, the two bytes of the accented letter and "|" must be encoded, while "+", ":" and
  // "=" stay. The existing %41 must not turn into %2541: the server decodes it to "A", as the last
  // check shows.
  req.url = fake.baseUrl() + "/api/users?limit=0&order_by=name:false + user_id:true&q=caf\xC3\xA9|%41";
  EXPECT_EQ(client.send(req).status, 200);
  auto got = fake.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].query, "limit=0&order_by=name:false%20+%20user_id:true&q=caf%C3%A9%7C%41");
  EXPECT_EQ(got[0].params.find("q")->second, "caf\xC3\xA9|A");
}

TEST_F(HttpClientTest, ReusedHandleForgetsTheLastRequest) {
  http::Request first;
  first.method = "POST";
  first.url = fake.baseUrl() + "/one";
  first.headers = {{"X-First", "1"}};
  first.body = "{}";
  first.content_type = "application/json";
  first.basic_auth = std::make_pair("u", "p");
  client.send(first);

  // Sets nothing but the address, so a body, header, login or method left over from the first
  // request would show up at the server.
  http::Request second;
  second.url = fake.baseUrl() + "/two";
  client.send(second);

  auto got = fake.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].method, "GET");
  EXPECT_EQ(got[1].body, "");
  EXPECT_EQ(got[1].header("X-First"), "");
  EXPECT_EQ(got[1].header("Authorization"), "");
  EXPECT_EQ(got[1].header("Content-Type"), "");
}

TEST_F(HttpClientTest, PostWithoutBodySendsAnEmptyBody) {
  http::Request req;
  req.method = "POST";
  req.url = fake.baseUrl() + "/api/logout";
  req.content_type = "application/json";
  client.send(req);
  auto got = fake.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  // An explicit length of 0 tells the server that no body follows, so it need not wait for one.
  EXPECT_EQ(got[0].header("Content-Length"), "0");
  EXPECT_EQ(got[0].header("Content-Type"), "application/json");
}

TEST_F(HttpClientTest, AnswerStatusTextAndHeadersAreRead) {
  http::Request req;
  req.url = fake.baseUrl() + "/hello";
  http::Response res = client.send(req);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.status_text, "OK");
  // Header names are looked up without regard to case. A missing header reads as an empty string,
  // so hasHeader is needed to tell it from an empty one.
  EXPECT_EQ(res.header("BS-SESSION-ID"), "abc123");
  EXPECT_TRUE(res.hasHeader("content-type"));
  EXPECT_FALSE(res.hasHeader("x-missing"));
  EXPECT_EQ(res.header("x-missing"), "");
}

TEST_F(HttpClientTest, ErrorStatusHookSeesEveryErrorAnswerAndMayFailIt) {
  std::vector<long> seen;
  // The hook writes to the local vector by reference, so the client must not send anything after
  // this test's body ends.
  client.setErrorStatusHook([&](const http::Response& r) {
    seen.push_back(r.status);
    if (r.status == 404) throw std::runtime_error("HTTPProtocolError:" + std::to_string(r.status));
  });
  struct Case {
    int status;
    bool fails;
  };
  for (const Case& c :
       {Case{200, false}, Case{400, false}, Case{401, false}, Case{404, true}, Case{500, false}}) {
    SCOPED_TRACE(c.status);
    http::Request req;
    req.url = fake.baseUrl() + "/status/" + std::to_string(c.status);
    if (c.fails) {
      // The inner try checks the text and throws again, because EXPECT_THROW checks only the type.
      // The hook's exception must come out of send unchanged.
      EXPECT_THROW(
          {
            try {
              client.send(req);
            } catch (const std::runtime_error& e) {
              EXPECT_STREQ(e.what(), "HTTPProtocolError:404");
              throw;
            }
          },
          std::runtime_error);
    } else {
      http::Response res = client.send(req);
      EXPECT_EQ(res.status, c.status);
      EXPECT_EQ(res.header("X-Reason"), "asked");
    }
  }
  // 200 is absent because the hook is not called for it; 404 is present because it was noted
  // before the hook threw.
  EXPECT_EQ(seen, (std::vector<long>{400, 401, 404, 500}));
}

TEST_F(HttpClientTest, TransportFailuresCarryCurlsText) {
  http::Request refused;
  // Nothing listens on this port, so the connection itself fails and no status exists to report.
  refused.url = "http://127.0.0.1:" + std::to_string(sim::closedPort()) + "/api/login";
  try {
    client.send(refused);
    FAIL() << "no answer expected";
  } catch (const http::TransportError& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
  }

  // A server that stays silent longer than the read time-out.
  sim::Fault slow_fault;
  slow_fault.path_prefix = "/slow";
  slow_fault.delay = std::chrono::milliseconds(2500);
  fake.addFault(slow_fault);
  // The server waits 2.5 seconds and the client gives up after 1, so the time-out comes well
  // before the answer.
  client.setTimeouts(5, 1);
  http::Request slow;
  slow.url = fake.baseUrl() + "/slow";
  EXPECT_THROW(client.send(slow), http::TransportError);
}

TEST_F(HttpClientTest, ServerClosingTheConnectionIsATransportError) {
  // Stopped before the first request, so the client has no open connection to fall back on.
  fake.stop();
  http::Request req;
  req.url = fake.baseUrl() + "/gone";
  EXPECT_THROW(client.send(req), http::TransportError);
}

TEST(HttpClientTls, CertificateIsVerifiedUnlessTrustedOrSwitchedOff) {
  EchoFake tls_fake(certPath("test_cert.pem"), certPath("test_key.pem"));
  tls_fake.start();
  http::Request req;
  req.url = tls_fake.baseUrl() + "/hello";

  http::Client strict;
  // The test certificate is not among the authorities known by default, so a client with default
  // settings must refuse it.
  EXPECT_THROW(strict.send(req), http::TransportError);

  http::Client trusting;
  // The server's own certificate serves as the list of authorities, so verification stays on and
  // succeeds.
  trusting.setTls({.ca_file = certPath("test_cert.pem"), .verify = true});
  EXPECT_EQ(trusting.send(req).status, 200);

  http::Client unverified;
  unverified.setTls({.ca_file = "", .verify = false});
  EXPECT_EQ(unverified.send(req).status, 200);

  http::Client missing_ca;
  missing_ca.setTls({.ca_file = "/nonexistent/ca.pem", .verify = true});
  // A list of authorities that cannot be read must fail the request, not quietly switch
  // verification off or use the default list.
  EXPECT_THROW(missing_ca.send(req), http::TransportError);
}

}  // namespace

namespace {

TEST_F(HttpClientTest, AnInjectedFaultDoesNotSpoilTheNextRequestOnTheSameHandle) {
  sim::Fault fault;
  fault.path_prefix = "/broken";
  fault.status = 500;
  fault.body = "<html>down</html>";
  fake.addFault(fault);
  http::Request broken;
  broken.method = "POST";
  broken.url = fake.baseUrl() + "/broken";
  // If part of these 5000 bytes stayed unread on a kept connection, it would be taken for the
  // start of the next request. The checks on the second request's body would catch that.
  broken.body = std::string(5000, 'x');
  broken.content_type = "application/json";
  http::Response res = client.send(broken);
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, "<html>down</html>");

  http::Request next = broken;
  next.url = fake.baseUrl() + "/ok";
  next.body = "{\"next\":1}";
  res = client.send(next);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "echo:{\"next\":1}");
  auto got = fake.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].path, "/broken");
  EXPECT_EQ(got[1].body, "{\"next\":1}");
}

}  // namespace

namespace {

// Set by the test, read by the client's stop check.
std::atomic<bool> g_test_stop{false};
// Called while a request runs in the test's thread and the flag may be set from another thread,
// hence the atomic.
bool testStop() {
  return g_test_stop.load();
}

TEST_F(HttpClientTest, FaultyServersEndTheRequestWithAClearFailureWithinTheLimits) {
  struct Case {
    const char* name;
    sim::Fault fault;          // applied to the path "/bad"
    std::string path;          // requested ("/bad" unless the route itself misbehaves)
    bool stop_after_a_moment;  // a stop is requested 200 ms into the request
    const char* kind;          // "too large", "stopped" or "transport"
    const char* text;          // part of the failure's message
  };
  sim::Fault huge;
  huge.body_bytes = 50u << 20;  // 50 MB, size not announced
  sim::Fault drip;
  // Data keeps arriving, so a limit on silence alone would never end this; about 40 bytes come in
  // 2 seconds, far below the size limit too.
  drip.drip = std::chrono::milliseconds(100);  // 2 bytes every 100 ms, for ever
  sim::Fault hang;
  hang.delay = std::chrono::hours(1);
  const Case cases[] = {
      {"size over the limit, not announced", huge, "/bad", false, "too large",
       "larger than the 1048576 bytes"},
      {"size over the limit, announced", {}, "/big/2000000", false, "too large", "(announced 2000000 bytes)"},
      {"dripping answer", drip, "/bad", false, "transport", "timed out"},
      {"stop during a hang", hang, "/bad", true, "stopped", "a stop was requested"},
      {"stop during a dripping answer", drip, "/bad", true, "stopped", "a stop was requested"},
  };
  // Idle time is set above total time, so the dripping answer can only end by the total of 2
  // seconds. The size limit 1 << 20 is the 1048576 named in the expected message.
  client.setLimits(
      {.connect_seconds = 5, .idle_seconds = 30, .total_seconds = 2, .max_answer_bytes = 1u << 20});
  http::setStopCheck(&testStop);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the current case's fault may be active, as all of them use the same path prefix.
    fake.clearFaults();
    sim::Fault fault = c.fault;
    fault.path_prefix = "/bad";
    fake.addFault(fault);
    g_test_stop = false;
    std::thread stopper;
    if (c.stop_after_a_moment) {
      // The stop comes after 200 ms, well before the total limit of 2 seconds; a stop noticed too
      // late would be reported as "transport" and fail the case.
      stopper = std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        g_test_stop = true;
      });
    }
    http::Request req;
    req.url = fake.baseUrl() + c.path;
    std::string kind = "none", message;
    try {
      client.send(req);
    } catch (const http::AnswerTooLarge& e) {
      kind = "too large", message = e.what();
    } catch (const http::TransferStopped& e) {
      kind = "stopped", message = e.what();
    } catch (const http::TransportError& e) {
      kind = "transport", message = e.what();
    }
    // A thread destroyed while still joinable ends the program. Joining here also keeps a late
    // store from setting the flag during the next case.
    if (stopper.joinable()) stopper.join();
    EXPECT_EQ(kind, c.kind) << message;
    EXPECT_NE(message.find(c.text), std::string::npos) << message;
    // The message has to stay short even when the answer was huge.
    EXPECT_LT(message.size(), 300u) << message;
  }
  g_test_stop = false;

  // A stop already requested: nothing is sent at all.
  fake.clearFaults();
  fake.clearRequests();
  g_test_stop = true;
  http::Request req;
  req.url = fake.baseUrl() + "/hello";
  EXPECT_THROW(client.send(req), http::TransferStopped);
  // The check must come before the connection is used, so the server has counted no request.
  EXPECT_EQ(fake.requestCount(), 0u);
  g_test_stop = false;
  // The stop check is not part of this client, so it is removed here for the tests that follow.
  http::setStopCheck(nullptr);

  // Within the limits everything still arrives whole.
  req.url = fake.baseUrl() + "/big/1048576";
  // Exactly the limit is still accepted; only more than 1048576 bytes is too large.
  EXPECT_EQ(client.send(req).body.size(), 1048576u);
}

TEST(HttpExcerpt, LongAnswersAreCutWithTheirSizeAtACharacterBoundary) {
  // The literals below are split after the hex escapes because "c" and "d" are hex digits and
  // would otherwise be read as part of the escape.
  const struct {
    std::string answer;
    // Counts bytes of the answer before escaping: with 4, "ab\ncdef" keeps a, b, the line break
    // and c, although the break is then written as two characters. A limit inside a character
    // moves back to its start, so 3 keeps only "ab" when a two-byte letter follows.
    size_t keep;
    std::string expected;
  } cases[] = {
      {"short", 300, "short"},
      {std::string(300, 'a'), 300, std::string(300, 'a')},
      {std::string(301, 'a'), 300, std::string(300, 'a') + "... (301 bytes)"},
      {"ab\xC3\xA9"
       "cd",
       3, "ab... (6 bytes)"},  // "é" is not split
      {"ab\xE2\x82\xAC"
       "cd",
       4, "ab... (7 bytes)"},  // nor "€"
      {"", 0, ""},
      // On one line: a forged log line stays inside the quote.
      {"x\r\n2026-01-01 00:00:00 - fake line\t\x1b[0m", 300,
       "x\\r\\n2026-01-01 00:00:00 - fake line\\t\\x1B[0m"},
      {"ab\ncdef", 4, "ab\\nc... (7 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(textcodec::excerpt(c.answer, c.keep), c.expected);
}

}  // namespace
