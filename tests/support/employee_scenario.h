// Helpers of the employee job scenarios: employees with contracts, the requests one fake received, and a
// site whose first account manages titles and CSN cards when asked.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/site_fixture.h"
#include "tools/sim/fake_server.h"

namespace employeetest {

using Json = nlohmann::ordered_json;

// A contract; nullptr stands for a JSON null.
inline Json contract(const char* starts, const char* ends = nullptr, const char* trial = nullptr) {
  auto value = [](const char* t) { return t == nullptr ? Json(nullptr) : Json(t); };
  return Json{{"duration",
               {{"startsAt", value(starts)}, {"endsAt", value(ends)}, {"trialPeriodEndDate", value(trial)}}}};
}

constexpr const char* kStart = "2023-05-01T00:00:00.000Z";
// An end of employment long past, so that the employee counts as ended whatever the date of the test.
constexpr const char* kEndedOn = "2020-01-31T00:00:00.000Z";

// An employee with one open-ended contract from kStart.
inline Json employee(const std::string& id, const std::string& first, const std::string& last,
                     const std::string& email = "", const std::string& phone = "") {
  return sim::SkelloFake::makeEmployee(id, first, last, email, phone, Json::array({contract(kStart)}));
}

inline Json endedEmployee(const std::string& id, const std::string& first, const std::string& last) {
  return sim::SkelloFake::makeEmployee(id, first, last, "", "",
                                       Json::array({contract("2019-01-01T00:00:00.000Z", kEndedOn)}));
}

// A card record: a CSN card unless a type is given (type id 1, kind 0: a Wiegand card).
inline sim::Bs2Card card(const std::string& number, const std::string& user_id = "", bool blocked = false,
                         int type_id = 0) {
  sim::Bs2Card c;
  c.card_id = number;
  c.user_id = user_id;
  c.is_blocked = blocked;
  if (type_id != 0) {
    c.type_id = type_id;
    c.type_kind = 0;
    c.type_name = "WIEGAND";
  }
  return c;
}

// Requests of `method` to paths starting with `path` answered with `status` (and `body` when given).
inline sim::Fault fault(const std::string& path, const std::string& method, int status,
                        std::optional<std::string> body = std::nullopt,
                        const std::string& content_type = "text/html") {
  sim::Fault f;
  f.path_prefix = path;
  f.method = method;
  f.status = status;
  f.body = std::move(body);
  f.content_type = content_type;
  return f;
}

// The requests with this method whose path is `path` (or starts with it when `prefix`).
inline std::vector<sim::RecordedRequest> requestsTo(const sim::FakeServer& fake, const std::string& method,
                                                    const std::string& path, bool prefix = false) {
  std::vector<sim::RecordedRequest> out;
  for (const sim::RecordedRequest& r : fake.requests()) {
    if (r.method != method) continue;
    if (prefix ? r.path.rfind(path, 0) == 0 : r.path == path) out.push_back(r);
  }
  return out;
}

// The log lines holding `part`, without their date-time.
inline std::vector<std::string> messagesWith(const testsupport::SiteFixture& site, const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& line : site.logLines()) {
    if (line.find(part) == std::string::npos) continue;
    const size_t dash = line.find(" - ");
    out.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
  }
  return out;
}

}  // namespace employeetest
