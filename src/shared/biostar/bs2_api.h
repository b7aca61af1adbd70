// TDM_BS2API: the client of the BioStar 2 REST API (session, users, groups, cards, events, devices) and of
// its T&A API. One instance per program; not safe for concurrent use.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/http_client.h"
#include "platform/json_path.h"
#include "shared/biostar/bs2_device.h"
#include "shared/biostar/bs2_marcatge.h"
#include "shared/biostar/bs2_records.h"
#include "shared/biostar/bs2_response.h"
#include "shared/biostar/bs2_user.h"

class TDM_BS2API {
 public:
  using Json = jsonpath::Json;

  // BioStar 2 answered a user read without a "User" object: it does not know the user. The message is
  // "ERROR: JSON->" + the answer.
  class UserUnknown : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // The session expired and BioStar 2 refused the new login: no answer of this session tells anything
  // (a 401 is no "user unknown"). Raised by every request until a login succeeds.
  class LoginRefused : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // While one is alive, each user read (userObject, getUser with a TUser) asks BioStar 2 once: an answer
  // with a user that `usable` takes is kept and given to every later read of that user; an answer without
  // one, an unusable one or a failed read is not kept. Only the members the punch job reads are kept of
  // such an answer: "Response", and of "User" its id, name, e-mail, title, user group and custom fields.
  // For one run of the punch job: nothing is kept after it, so the next run sees what changed in BioStar 2.
  // Scopes do not nest.
  class RunUsers {
   public:
    RunUsers(TDM_BS2API& api, std::function<bool(const Json& user)> usable);
    ~RunUsers();
    RunUsers(const RunUsers&) = delete;
    RunUsers& operator=(const RunUsers&) = delete;

   private:
    TDM_BS2API& api_;
  };

  TDM_BS2API();
  ~TDM_BS2API();
  TDM_BS2API(const TDM_BS2API&) = delete;
  TDM_BS2API& operator=(const TDM_BS2API&) = delete;

  // The bounds of every request: time-outs and the largest answer accepted (see bs2_api_session.cpp).
  static http::Limits DefaultLimits();
  void setLimits(const http::Limits& limits);

  // ---- Session and transport (bs2_api_session.cpp)
  // Builds scheme://t_ip:t_port/api/ and scheme://t_ip:t_ta_port/tna/, then logs in by address.
  Json Login(TResponse& response, bool isHTTPS, const std::string& t_ip, const std::string& t_port,
             const std::string& t_login_id, const std::string& t_password, const std::string& t_ta_port);
  // Stores the addresses and credentials and logs in; fails with "Invalid Login" when the answer is not ok.
  Json Login(TResponse& response, const std::string& t_url, const std::string& t_login_id,
             const std::string& t_password, const std::string& t_url_ta);
  // Logs in with the stored values; the session id comes from the answer header "bs-session-id".
  Json Login(TResponse& response);
  Json Logout(TResponse& response);
  // Free-form requests to a complete address; the answer text is returned unchanged.
  std::string Get(const std::string& _url);
  std::string Post(const std::string& _url, const std::string& _body);
  // A request to the T&A API (url_ta + _suburl); the answer as JSON text, indented by 2 when _formated.
  std::string taCall(const std::string& _suburl, const std::string& _body, const std::string& _method,
                     bool _formated);
  // Reads the first "Response" member's "code" and "message" into response.
  static void ParseResponse(TResponse& response, const Json& document);
  // The error-status rule: 400 and 401 are read as answers; any other error status fails with
  // "HTTPProtocolError:" + status.
  static void RESTRequestHTTPProtocolError(const http::Response& answer);

  static std::string FieldName_AllowedCharacters(const std::string& srcStr);
  static std::string FieldPhone_AllowedCharacters(const std::string& srcStr);
  static std::string FieldEMail_AllowedCharacters(const std::string& srcStr);

  // ---- Users, custom fields (bs2_api_users.cpp)
  Json getUsers(TResponse& response, const std::string& search_text);
  Json getUsersList(TResponse& response, TUsers& usrs, const std::string& search_text);
  Json getUsers(TResponse& response, int32_t group_id, const std::string& order_by);
  Json getUsersList(TResponse& response, TUsers& usrs, int32_t group_id, const std::string& order_by);
  Json getUsersParams(TResponse& response, const std::string& parameters);
  Json getUsersParamsList(TResponse& response, TUsers& usrs, const std::string& parameters);
  Json getUser(TResponse& response, TUser& usr, const std::string& t_user_id);
  // The answer's "User" object; fails with UserUnknown without "User".
  Json userObject(const std::string& t_user_id);
  // The same object as compact JSON.
  std::string getUser(const std::string& t_user_id);
  bool assignedCustomUserField(const std::string& _cuf_name, std::string& _cuf_id);
  std::string getCustomUserFields_name_csv();
  Json addUser(TResponse& response, TUser& usr, bool _endpoint);
  Json delUser(TResponse& response, const std::string& user_id);
  // The members a selective user update sends: each flag sends the member of its name.
  struct UserUpdate {
    bool upg_name = false;
    bool upg_email = false;
    bool upg_phone = false;
    bool upg_user_group_id = false;
    bool upg_disabled = false;
    bool upg_start_datetime = false;
    bool upg_expiry_datetime = false;
    bool upg_user_title = false;
    bool upg_department = false;
  };
  Json putUser(TResponse& response, TUser& usr, const UserUpdate& update);
  Json putUser(TResponse& response, const std::string& t_user_id, const std::string& field,
               const std::string& value);
  Json putUser(TResponse& response, const std::string& t_user_id, const std::string& body);

  // ---- User groups and cards (bs2_api_groups_cards.cpp)
  Json getUserGroups(TResponse& response, TUserGroups& userGroups);
  Json BS2_getUserGroups(TResponse& response, T2UserGroups& userGroups);
  Json addUserGroups(TResponse& response, const std::string& t_name, const std::string& t_parent_id);
  Json getCards(TResponse& response, int32_t& total, int32_t offset, int32_t limit);
  // The row of card number card_id (searched 200 cards per page), "{}" when a page is not ok, nothing when
  // the server does not have it.
  std::optional<Json> getCard(TResponse& response, TCard& card, const std::string& card_id);
  Json postCard(TResponse& response, uint8_t card_type_id, uint8_t card_type_kind,
                const std::string& card_number, const std::string& wiegand_format_id);
  // The same, the new card's id into new_card_id ("" and response.ok false when none was created); the
  // answer as compact JSON.
  std::string postCard(TResponse& response, std::string& new_card_id, uint8_t card_type_id,
                       uint8_t card_type_kind, const std::string& card_number,
                       const std::string& wiegand_format_id);
  // The same without the answer's text: the new card's id, "" when none was created.
  std::string postNewCard(TResponse& response, uint8_t card_type_id, uint8_t card_type_kind,
                          const std::string& card_number, const std::string& wiegand_format_id);

  // ---- Events (bs2_api_events.cpp). t_evttyp and t_devices are identifier lists already quoted and
  // comma-separated by the caller. getEvents appends the rows to `marcatges` and returns the answer without
  // them (its "rows" array empty).
  Json getEvents(TResponse& response, TMarcatges& marcatges, const std::string& t_datetime_ultim_llegit,
                 const std::string& t_device, const std::string& t_evttyp, int32_t t_limit);
  Json getEvents(TResponse& response, TMarcatges& marcatges, const std::string& t_dInici,
                 const std::string& t_dFi, const std::string& t_device, const std::string& t_evttyp,
                 bool t_descending);
  // The "File.uri" of the export, "" when not ok or without "File".
  std::string getEventsExport(TResponse& response, const std::string& t_datetime_inici,
                              const std::string& t_datetime_fi, const std::string& t_evttyp,
                              const std::string& t_devices, int32_t t_limit);
  Json getEventTypes(TResponse& response);
  Json getEventTypesList(TResponse& response, TEventTypes& event_types,
                         const std::vector<std::string>& filter);

  // ---- Doors, devices, Wiegand formats (bs2_api_devices.cpp)
  Json DoorList(TResponse& response);
  Json DoorList(TResponse& response, std::vector<TIdName>& doors);
  Json DoorOpen(TResponse& response, int32_t door_id);
  Json getDevices(TResponse& response, const std::string& dev_id);
  Json getDevicesList(TResponse& response, TDevices& devices);
  Json getDevice(TResponse& response, TDevice& device, const std::string& dev_id);
  Json putDevice(TResponse& response, const std::string& t_device_id, const std::string& body);
  Json getWiegandFormats(TResponse& response, TWiegandFormats& wiegandFormats);

  // Reads these users from BioStar 2 before their reads, a few at a time, so that the round trips overlap
  // (bs2_api_read_ahead.cpp). Each answer, or failure, is what the next read of that user (getUser,
  // userObject) then gets, as though it had been sent at that moment (a 401 too: that read logs in again);
  // a user already kept or read ahead is not read again. A write of a user (addUser, putUser, delUser)
  // drops its read ahead, so a read after it asks BioStar 2. An answer larger than a read ahead takes,
  // answers beyond what reads ahead hold together, or a new session since, leave those reads to BioStar 2
  // itself. After a read that failed, no further one is started. What no read took stays until
  // DropUsersReadAhead or the start or end of a RunUsers.
  void ReadUsersAhead(const std::vector<std::string>& user_ids);
  void DropUsersReadAhead();

  // ---- State, read-only
  const std::string& sessionId() const { return bs_session_id; }
  const std::string& apiUrl() const { return url; }
  const std::string& taUrl() const { return url_ta; }
  const std::string& loginId() const { return login_id; }

 protected:
  std::string bs_ta_session_id;
  std::string url_ta;

 private:
  static std::string newCardId(TResponse& response, const Json& answer);
  // The standard request: url + relative path, header "bs-session-id", the body as given (JSON); the answer
  // must be a JSON object. A 401 (the session expired) logs in again once and repeats the request; a
  // refused login raises LoginRefused.
  // `answered`: the answer that request got already (read ahead), in place of sending it.
  Json request(const std::string& method, const std::string& relative_path, const std::string& body = "",
               const http::Fields& query = {}, const Json::parser_callback_t& filter = nullptr,
               std::optional<http::Response> answered = std::nullopt);
  // Sends one request on the module's client with the module's fixed headers; failures as plain errors.
  http::Response send(http::Request req);
  http::Request newRequest(const std::string& method, const std::string& full_url) const;
  void applyTlsSettings();
  // The answer of a user read: from memory inside a RunUsers, else from BioStar 2.
  Json userAnswer(const std::string& t_user_id);
  // The parsed answer; "The answer is not a JSON object: " + its excerpt when it is not one.
  static Json objectAnswer(const std::string& body, const Json::parser_callback_t& filter = nullptr);
  // The members of a user answer the punch job reads (a parser filter; one per parse).
  static Json::parser_callback_t punchUserMembers();
  // The filter of a user read: the punch job's members inside a RunUsers (`in_run`), every member outside.
  static Json::parser_callback_t userReadFilter(bool in_run);

  // A user read sent ahead of its turn (ReadUsersAhead), and how it ended.
  struct UserReadAhead {
    std::exception_ptr failure;             // no answer came: raised at the read as the failure of the send
    std::string excerpt;                    // of an unreadable answer, as failure messages quote it
    Json answer;                            // the answer, parsed as the read in its turn parses it
    std::exception_ptr unreadable;          // the answer is not a JSON object
    std::optional<http::Response> expired;  // a 401: the read in its turn logs in again
    uint64_t bytes = 0;                     // of the answer, for what reads ahead hold together
  };
  // `in_run`: read for a RunUsers (parsed with userReadFilter).
  static std::optional<UserReadAhead> readUserAhead(http::Client& client, const http::Request& request,
                                                    bool in_run);
  void forgetReadAhead(const std::string& t_user_id);
  // The read ahead of this user, once; nullopt when there is none for the current session.
  std::optional<UserReadAhead> takeReadAhead(const std::string& t_user_id);
  Json answerReadAhead(UserReadAhead& ahead);

  std::unique_ptr<http::Client> client_;
  int run_users_ = 0;                                                // open RunUsers
  std::function<bool(const Json& user)> run_user_usable_;            // of the open RunUsers
  std::unordered_map<std::string, Json> run_user_answers_;           // by user id, while run_users_ > 0
  std::unordered_map<std::string, UserReadAhead> users_read_ahead_;  // by user id, each for one read
  std::string read_ahead_session_;                                   // the session they were sent with
  http::TlsOptions tls_;                                             // as applied at the last login
  // The last answer as quoted in failure messages (textcodec::excerpt), kept where a failure may quote
  // it: after a login, or an answer (read ahead or not) that is no JSON object; empty after a request
  // that got no answer.
  std::string last_answer_;
  std::string bs_session_id;
  bool relogin_refused_ = false;  // the last login after an expired session was refused
  std::string url;
  std::string login_id;
  std::string password;
};
