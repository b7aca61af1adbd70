// Fake vendor service: basic authentication, keep-alives, e-mail relay, remote-request queue, variables and
// the latest version, all recorded and readable by tests.
#pragma once

#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_server.h"

namespace sim {

struct VendorKeepAlive {
  std::string path;  // "/aplicacio_client/keep_alive", ".../keep_alive_i_versio_2", ".../upgrade_info"
  nlohmann::ordered_json body;  // the body as sent
  std::string info;             // "info" decoded from Base64 ("" when absent)
};

struct VendorEmail {
  std::string path;  // "/send_email" or "/send_email_to_aplicacio_client"
  std::string to;    // the addresses as sent (the contact of the client for the second path)
  std::string subject;
  std::string body;
};

// A remote request: member name ("[LOG]a@b.c", "[EVT]") and value.
using VendorRequest = std::pair<std::string, nlohmann::ordered_json>;

// Every path answers {"result":true,...} or {"result":false,"status":"...","message":"..."}; a request with
// wrong basic-authentication credentials gets 401.
class VendorFake : public FakeServer {
 public:
  VendorFake();
  VendorFake(const std::string& cert_file, const std::string& key_file);

  // The value for vendor-service-url (no trailing "/").
  std::string url() const { return baseUrl(); }
  void setCredentials(const std::string& user, const std::string& password);  // default "quendra" / "secret"

  std::vector<VendorKeepAlive> keepAlives() const;
  std::vector<VendorEmail> emails() const;

  // Queues a remote request for a client (its id_license / nif / id_client); "/gestionar_peticions" hands
  // out the pending ones, Base64-encoded, and forgets them.
  void queueRequest(const std::string& client, const std::string& member_name, nlohmann::ordered_json value);
  std::vector<VendorRequest> pendingRequests(const std::string& client) const;

  void setLatestVersion(const std::string& aplicacio, const std::string& version, const std::string& text);
  void setVariable(const std::string& id_license, const std::string& name, const std::string& value);
  std::optional<std::string> variable(const std::string& id_license, const std::string& name) const;
  void setContact(const std::string& id_license, const std::string& emails);

  // The next `count` requests to paths starting with path_prefix (-1: until cleared) get "result" false.
  void refuse(const std::string& path_prefix, const std::string& status, const std::string& message,
              int count = -1);

  // Seeds from a scenario object:
  // {"user":"u","password":"p","latest":{"Quendra":{"version":"V.1.1.04","text":"..."}},
  //  "variables":{"<id_license>":{"name":"value"}},"contacts":{"<id_license>":"a@b.c"},
  //  "requests":{"<client>":{"[LOG]a@b.c":"log_20250101.log"}}}
  void loadScenario(const nlohmann::json& scenario);
  std::string summary() const;

  static std::string base64Encode(const std::string& bytes);
  static std::optional<std::string> base64Decode(const std::string& text);

 protected:
  void registerRoutes(httplib::Server& server) override;
  std::string name() const override { return "vendor"; }

 private:
  using Json = nlohmann::ordered_json;
  using Handler = void (VendorFake::*)(const std::string& path, const Json& body, Json& answer);
  void route(httplib::Server& server, const std::string& path, Handler handler);
  bool authorised(const httplib::Request& req) const;
  bool refused(const std::string& path, Json& answer);
  void onKeepAlive(const std::string& path, const Json& body, Json& answer);
  void onGestionar(const std::string& path, const Json& body, Json& answer);
  void onAfegir(const std::string& path, const Json& body, Json& answer);
  void onSendEmail(const std::string& path, const Json& body, Json& answer);
  void onLatestVersion(const std::string& path, const Json& body, Json& answer);
  void onVariableRead(const std::string& path, const Json& body, Json& answer);
  void onVariableWrite(const std::string& path, const Json& body, Json& answer);

  std::string user_ = "quendra";
  std::string password_ = "secret";
  std::vector<VendorKeepAlive> keep_alives_;
  std::vector<VendorEmail> emails_;
  std::map<std::string, std::deque<VendorRequest>> requests_;
  std::map<std::string, std::pair<std::string, std::string>> latest_;  // aplicacio -> version, text
  std::map<std::string, std::map<std::string, std::string>> variables_;
  std::map<std::string, std::string> contacts_;
  struct Refusal {
    std::string path_prefix, status, message;
    int remaining;
  };
  std::vector<Refusal> refusals_;
};

}  // namespace sim
