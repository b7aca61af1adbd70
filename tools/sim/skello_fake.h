// Fake Skello: token service, employees pages, organisation config and the clock resource, with the shifts
// it holds readable by tests.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "fake_server.h"

namespace sim {

// One clock entry of the clock resource.
struct SkelloShift {
  long id = 0;
  std::string user_id;
  std::string shop_id;
  std::string in;
  std::string out;  // "" while the shift is open
  nlohmann::ordered_json breaks = nlohmann::ordered_json::array();
  int patches = 0;  // PATCH requests applied to it
  bool open() const { return out.empty(); }
};

// Paths (below baseUrl()):
//   POST  /v1/jwt_token                        header X-API-Key -> {"access_token":"..."}; unknown key: 401
//   GET   /v1/employees?organisationId=&currentPage=
//   {"data":[...],"meta":{"pagination":{...,"totalPages":T}}} GET   /v1/organisations/<id>/config
//   {"data":{"id":..,"network":[shops]}} POST  /v1/clocks-in-out {"badgedFrom","in","shopId","userId"} ->
//   {"data":{"id","breaks"}} PATCH /v1/clocks-in-out?id=<id>            {"out"?,"breaks"?} ->
//   {"data":{"id","breaks",...}}; unknown id: 404
// Every resource but the token service answers 401 without a valid "Authorization: Bearer <token>".
class SkelloFake : public FakeServer {
 public:
  SkelloFake();
  SkelloFake(const std::string& cert_file, const std::string& key_file);

  // Values for the endpoint settings.
  std::string tokenUrl() const { return baseUrl() + "/v1/jwt_token"; }
  std::string clocksUrl() const { return baseUrl() + "/v1/clocks-in-out"; }
  std::string employeesUrl() const { return baseUrl() + "/v1/employees"; }
  std::string organisationsUrl() const { return baseUrl() + "/v1/organisations"; }

  void addApiKey(const std::string& key);
  // Every token issued so far becomes stale (answered 401).
  void expireTokens();
  // A token that is valid without a fetch (scenarios).
  void addToken(const std::string& token);
  int tokensIssued() const;
  // Called after every token the token service issues (outside the fake's lock), e.g. to inject a fault
  // for the request that follows the fetch.
  void setOnTokenIssued(std::function<void()> hook);
  bool tokenValid(const std::string& token) const;

  void setPageSize(int employees_per_page);  // default 50
  void addOrganisation(const std::string& organisation_id);
  void addEmployee(const std::string& organisation_id, nlohmann::ordered_json employee);
  void setEmployees(const std::string& organisation_id, std::vector<nlohmann::ordered_json> employees);
  // A shop of "data.network": {"shopId": shop_id, "name": name}.
  void addShop(const std::string& organisation_id, nlohmann::ordered_json shop_id, const std::string& name);
  // An employee object with the members the employee job reads.
  static nlohmann::ordered_json makeEmployee(
      const std::string& id, const std::string& first_name, const std::string& last_name,
      const std::string& email = "", const std::string& phone = "",
      nlohmann::ordered_json contracts = nlohmann::ordered_json::array());

  // Every clock-in of this employee ("userId") is answered `status` (a record Skello cannot take); 0 ends it.
  // With `delay`, each waits that long before answering (a hang on that one record: the client gives up
  // first; a stop of the fake ends the wait).
  void failClockInsOf(const std::string& user_id, int status,
                      std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // The clock-ins of this employee that met that failure so far (counted when they arrive).
  int failedClockInsOf(const std::string& user_id) const;

  std::vector<SkelloShift> shifts() const;  // in id order
  std::optional<SkelloShift> shift(long id) const;
  std::vector<SkelloShift> shiftsOf(const std::string& user_id) const;
  size_t shiftCount() const;
  void clearShifts();

  // Seeds from a scenario object:
  // {"api_keys":["k"],"tokens":["t"],"page_size":50,
  //  "organisations":{"<id>":{"shops":[{"shopId":1,"name":"A"}],"employees":[{...}]}}}
  void loadScenario(const nlohmann::json& scenario);
  // The state in a few lines (keys, tokens, organisations, shifts).
  std::string summary() const;

 protected:
  void registerRoutes(httplib::Server& server) override;
  std::string name() const override { return "skello"; }

 private:
  struct Organisation {
    nlohmann::ordered_json network = nlohmann::ordered_json::array();
    std::vector<nlohmann::ordered_json> employees;
  };
  bool authorised(const httplib::Request& req, httplib::Response& res) const;
  void onToken(const httplib::Request& req, httplib::Response& res);
  void onEmployees(const httplib::Request& req, httplib::Response& res);
  void onOrganisationConfig(const httplib::Request& req, httplib::Response& res);
  void onClockIn(const httplib::Request& req, httplib::Response& res);
  void onClockPatch(const httplib::Request& req, httplib::Response& res);

  std::set<std::string> api_keys_;
  std::unordered_set<std::string> tokens_;
  int tokens_issued_ = 0;
  std::function<void()> on_token_issued_;
  struct ClockInFailure {
    int status = 0;
    std::chrono::milliseconds delay{0};
  };
  std::map<std::string, ClockInFailure> failing_clock_ins_;  // by userId
  std::map<std::string, int> failed_clock_ins_;              // by userId: the clock-ins that met one
  int page_size_ = 50;
  std::map<std::string, Organisation> organisations_;
  std::map<long, SkelloShift> shifts_;
  long next_shift_id_ = 1001;
};

}  // namespace sim
