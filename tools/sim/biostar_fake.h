// Fake BioStar 2 server: the REST API below "/api/" (and a T&A echo below "/tna/") over an in-memory site,
// with the site readable and seedable by tests.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/sim/biostar_site.h"
#include "tools/sim/fake_server.h"

namespace sim {

// Paths (below baseUrl() + "/api/"), every one but login answering 401 with a non-zero "Response" code
// without a valid "bs-session-id":
//   POST login, logout · POST v2/users/search · GET users?limit&offset&group_id&order_by · POST users ·
//   DELETE users?id= · GET/PUT users/<id> · GET setting/custom_fields · POST v2/user_groups/search ·
//   GET/POST user_groups · GET cards?offset&limit · POST cards · GET cards/wiegand_formats ·
//   POST events/search, events/export · GET event_types · POST v2/doors/search, doors/open ·
//   GET devices, devices/<id>/config · PUT devices/<id>
// Refusals come back as status 400 (401 for the session) with a non-zero "Response" code.
class BioStarFake : public FakeServer {
 public:
  BioStarFake();
  BioStarFake(const std::string& cert_file, const std::string& key_file);
  ~BioStarFake() override;

  std::string apiUrl() const { return baseUrl() + "/api/"; }
  std::string taUrl() const { return baseUrl() + "/tna/"; }

  // Login (default "admin" / "admin123") and the "version.dbBiostarVersion" of the login answer.
  void setCredentials(const std::string& login_id, const std::string& password);
  void setVersion(const std::string& db_biostar_version);
  void expireSessions();
  int loginCount() const;
  // A session id that is valid without a login (scenarios).
  void addSession(const std::string& session_id);

  // ---- Seeding
  void addGroup(const Bs2Group& group);
  void addCustomField(const Bs2CustomField& field);
  std::string addCard(const Bs2Card& card);  // returns the record id
  void addUser(const Bs2User& user);         // its `cards` name existing card record ids
  void addDevice(const Bs2Device& device);
  std::string addEvent(const Bs2Event& event);  // returns the event id
  void addEvents(const std::vector<Bs2Event>& events);
  void addEventType(const std::string& code, const std::string& name, const std::string& description);
  void addWiegandFormat(const std::string& id, const std::string& name, int length);
  void addDoor(const std::string& id, const std::string& name);
  // Where exports are written as CSV files ("" = kept in memory only).
  void setExportFolder(const std::string& folder);
  // A small sample site: groups, the "Account" field, users with cards, devices with T&A keys, events.
  void loadSampleSite();

  // ---- Reading back
  std::optional<Bs2User> user(const std::string& user_id) const;
  std::vector<Bs2User> users() const;
  std::vector<Bs2Card> cards() const;
  std::optional<Bs2Card> cardByNumber(const std::string& card_number) const;
  std::vector<Bs2Card> cardsOf(const std::string& user_id) const;
  std::vector<Bs2Group> groups() const;
  std::optional<Bs2Device> device(const std::string& id) const;
  std::vector<Bs2Event> events() const;
  size_t eventCount() const;
  std::vector<std::string> openedDoors() const;
  std::vector<Bs2Export> exports() const;
  std::string summary() const;

 protected:
  void registerRoutes(httplib::Server& server) override;
  std::string name() const override { return "biostar"; }

 private:
  using Req = httplib::Request;
  using Res = httplib::Response;
  // Runs a handler under the data lock after the session check; turns its failures into 400 answers.
  void guarded(const Req& req, Res& res, void (BioStarFake::*handler)(const Req&, Res&));

  void onLogin(const Req& req, Res& res);
  void onLogout(const Req& req, Res& res);
  void onUsersSearch(const Req& req, Res& res);
  void onUsersList(const Req& req, Res& res);
  void onUserGet(const Req& req, Res& res);
  void onUserAdd(const Req& req, Res& res);
  void onUserPut(const Req& req, Res& res);
  void onUserDelete(const Req& req, Res& res);
  void onCustomFields(const Req& req, Res& res);
  void onGroupsSearch(const Req& req, Res& res);
  void onGroupsList(const Req& req, Res& res);
  void onGroupAdd(const Req& req, Res& res);
  void onCardsList(const Req& req, Res& res);
  void onCardsAdd(const Req& req, Res& res);
  void onWiegandFormats(const Req& req, Res& res);
  void onEventsSearch(const Req& req, Res& res);
  void onEventsExport(const Req& req, Res& res);
  void onEventTypes(const Req& req, Res& res);
  void onDoorsSearch(const Req& req, Res& res);
  void onDoorOpen(const Req& req, Res& res);
  void onDevicesList(const Req& req, Res& res);
  void onDeviceConfig(const Req& req, Res& res);
  void onDevicePut(const Req& req, Res& res);
  void onTna(const Req& req, Res& res);

  void applyUserMembers(Bs2User& user, const Json& members);
  void assignCards(Bs2User& user, const Json& cards);
  std::string writeExport(const Json& query, const std::vector<const Bs2Event*>& rows);

  BioStarSite site_;
  std::string login_id_ = "admin";
  std::string password_ = "admin123";
  std::string version_ = "2.9.6.17";
  std::set<std::string> sessions_;
  int logins_ = 0;
  std::string export_folder_;
};

}  // namespace sim
