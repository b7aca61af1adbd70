// TDM_BS2API: users and custom user fields.
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/text_codec.h"
#include "shared/biostar/bs2_api.h"
#include "shared/biostar/bs2_body.h"
#include "shared/biostar/bs2_values.h"

namespace {

using Json = jsonpath::Json;
const char* const kCrLf = "\r\n";

// Appends a new TUser per element of rows (appended first, then loaded without photo).
void appendUsers(const Json* rows, TUsers& usrs) {
  // A missing or non-array "rows" is no error: nothing is added and the users already in the list
  // stay.
  if (rows == nullptr || !rows->is_array()) return;
  for (const auto& row : *rows) {
    // The element is added before it is loaded, so if Load throws, a partly filled user remains at
    // the end of the list.
    usrs.user.emplace_back();
    usrs.user.back().Load(row, false);
  }
}

// Called before response.ok is tested, so that a refused request still leaves its message and code
// in the list.
void noteStatus(const TResponse& response, TUsers& usrs) {
  usrs.message = response.message;
  usrs.status_code = response.code;
}

// Dates into the server's range and name, phone and e-mail sanitized, written back into the user.
void prepareUser(TUser& usr, bool upper_bound) {
  // addUser passes upper_bound as false and the update passes true: an expiry in 2035 is sent
  // unchanged when adding, but becomes 2030-12-31 23:59 when updating.
  usr.setStartDatetime(bs2::boundUserDate(usr.StartDatetime(), false, upper_bound));
  usr.setExpiryDatetime(bs2::boundUserDate(usr.ExpiryDatetime(), true, upper_bound));
  usr.setName(TDM_BS2API::FieldName_AllowedCharacters(usr.Name()));
  usr.setPhoneNumber(TDM_BS2API::FieldPhone_AllowedCharacters(usr.PhoneNumber()));
  usr.setEmail(TDM_BS2API::FieldEMail_AllowedCharacters(usr.Email()));
}

// The id goes into the body as a bare number, without quotes, so an empty or non-numeric id must
// throw here, before a request is made.
std::string groupIdOf(const TUser& usr) {
  return bs2::wholeNumber(usr.UserGroup.Id(), "user group id");
}

// Returns the member with its leading comma, or nothing for a user without cards, so the caller
// can append the result as it is. Cards 7 and 9 give ,"cards":[{"id":"7"},{"id":"9"}] once
// pop_back has dropped the comma after the last element.
std::string cardList(const TUser& usr) {
  if (usr.Cards.empty()) return "";
  std::string list = ",\"cards\":[";
  for (const auto& card : usr.Cards) list += "{\"id\":\"" + bs2::esc(card.Id()) + "\"},";
  list.pop_back();
  return list + "]";
}

std::string addUserBody(const TUser& usr) {
  using bs2::esc;
  std::string email;
  // A blank e-mail is left out of the body, whereas an empty phone, title or department is sent as
  // an empty string. Trimming serves the test alone; the text sent is not trimmed here.
  if (!bs2::trimSpaces(usr.Email()).empty()) email = ",\"email\":\"" + esc(usr.Email()) + "\"";
  return "{\"User\": {\"user_id\":\"" + esc(usr.UserId()) + "\"" + ",\"name\":\"" + esc(usr.Name()) + "\"" +
         email + ",\"phone\":\"" + esc(usr.PhoneNumber()) + "\"" +
         ",\"user_group_id\":{\"id\":" + groupIdOf(usr) + "}" + ",\"disabled\":\"" + esc(usr.Disabled()) +
         "\"" + ",\"start_datetime\":\"" + bs2::userDateText(usr.StartDatetime()) + "\"" +
         ",\"expiry_datetime\":\"" + bs2::userDateText(usr.ExpiryDatetime()) + "\"" + ",\"user_title\":\"" +
         esc(usr.UserTitle()) + "\"" + ",\"department\":\"" + esc(usr.Department()) + "\"" + cardList(usr) +
         "}" + "}";
}

// Ends in a comma so that pieces can be chained in any combination; the caller removes the last
// one. The value is escaped but the member name is not, so pass a plain literal.
std::string textPiece(const char* member, const std::string& value) {
  return std::string("\"") + member + "\":\"" + bs2::esc(value) + "\",";
}

}  // namespace

// ---- User lists

TDM_BS2API::Json TDM_BS2API::getUsers(TResponse& response, const std::string& search_text) {
  const std::string body = "{\"limit\": 0,\"search_text\": \"" + bs2::esc(search_text) + "\"," +
                           "\"user_group_id\": \"1\"," + "\"order_by\": \"name:false\"" + "}";
  Json answer = request("POST", "v2/users/search", body);
  ParseResponse(response, answer);
  return answer;
}

TDM_BS2API::Json TDM_BS2API::getUsersList(TResponse& response, TUsers& usrs, const std::string& search_text) {
  Json answer = getUsers(response, search_text);
  ParseResponse(response, answer);
  noteStatus(response, usrs);
  // After a refusal the caller gets an empty object instead of the server's answer; the reason is
  // in response and usrs.
  if (!response.ok) return Json::object();
  // usrs.total is not touched on this path, unlike in the variants by group and by parameters.
  appendUsers(bs2::member(answer, "UserCollection.rows"), usrs);
  return answer;
}

TDM_BS2API::Json TDM_BS2API::getUsers(TResponse& response, int32_t group_id, const std::string& order_by) {
  std::string path = "users?limit=0&group_id=" + std::to_string(group_id);
  if (!order_by.empty()) path += "&order_by=" + order_by;
  Json answer = request("GET", path);
  ParseResponse(response, answer);
  return answer;
}

TDM_BS2API::Json TDM_BS2API::getUsersList(TResponse& response, TUsers& usrs, int32_t group_id,
                                          const std::string& order_by) {
  try {
    Json answer = getUsers(response, group_id, order_by);
    ParseResponse(response, answer);
    noteStatus(response, usrs);
    if (!response.ok) return Json::object();
    usrs.total = jsonpath::toInt(jsonpath::getText(answer, "UserCollection.total"));
    // The rows are read only when the total is positive, so with a total of 0 the list gains no
    // users even if rows are present.
    if (usrs.total > 0) appendUsers(bs2::member(answer, "UserCollection.rows"), usrs);
    return answer;
  } catch (const std::exception& e) {
    // The original exception type is lost here: callers see a runtime_error whose text starts with
    // "1".
    throw std::runtime_error(std::string("1") + e.what());
  }
}

TDM_BS2API::Json TDM_BS2API::getUsersParams(TResponse& response, const std::string& parameters) {
  Json answer = request("GET", "users?" + parameters);
  ParseResponse(response, answer);
  return answer;
}

TDM_BS2API::Json TDM_BS2API::getUsersParamsList(TResponse& response, TUsers& usrs,
                                                const std::string& parameters) {
  Json answer;
  // Tells the handler whether this call got its answer back. If getUsersParams itself throws,
  // answer is still empty and the error text falls back on last_answer_.
  bool answered = false;
  try {
    answer = getUsersParams(response, parameters);
    answered = true;
    ParseResponse(response, answer);
    noteStatus(response, usrs);
    if (!response.ok) return Json::object();
    // A successful answer without a UserCollection counts as an empty list here; the variant by
    // group goes straight for the total instead.
    if (bs2::member(answer, "UserCollection") != nullptr) {
      usrs.total = jsonpath::toInt(jsonpath::getText(answer, "UserCollection.total"));
      if (usrs.total > 0) appendUsers(bs2::member(answer, "UserCollection.rows"), usrs);
    }
    return answer;
  } catch (const std::exception& e) {
    const std::string answer_text = answered ? textcodec::excerpt(jsonpath::dump(answer)) : last_answer_;
    throw std::runtime_error(url + "users?" + parameters + kCrLf + answer_text + kCrLf + e.what());
  }
}

// ---- One user

// The members of a user answer the punch job reads; the rest of the answer is parsed past, not kept.
TDM_BS2API::Json::parser_callback_t TDM_BS2API::punchUserMembers() {
  struct Where {
    std::string top, member;  // the key being read at depth 1 and, within "User", at depth 2
  };
  // The parser callback is a std::function and may be copied; the shared pointer makes the copies
  // follow one and the same position in the document.
  auto where = std::make_shared<Where>();
  return [where](int depth, Json::parse_event_t event, Json& parsed) {
    // Refusing a key drops its whole value, so the other parse events need no decision and are let
    // through.
    if (event != Json::parse_event_t::key) return true;
    const std::string& key = parsed.get_ref<const std::string&>();
    // Depth counts the open objects and arrays, so 1 means a key of the outermost object. The name
    // is remembered because deeper keys arrive without their parent's name.
    if (depth == 1) {
      where->top = key;
      return key == "User" || key == "Response";
    }
    // Whatever lies inside "Response" is kept whole.
    if (where->top != "User") return true;
    if (depth == 2) {
      where->member = key;
      return key == "user_id" || key == "name" || key == "email" || key == "user_title" ||
             key == "user_group_id" || key == "user_custom_fields";
    }
    // For "user_group_id":{"id":"3","depth":"2"} the id stays and the depth is dropped. Keys
    // nested in "user_custom_fields" fall through to the last line and are all kept.
    if (depth == 3 && where->member == "user_group_id") return key == "id" || key == "name";
    return true;
  };
}

// Outside a run the callback is empty, which leaves the answer unfiltered for callers that may
// need other members.
TDM_BS2API::Json::parser_callback_t TDM_BS2API::userReadFilter(bool in_run) {
  return in_run ? punchUserMembers() : nullptr;
}

// Marks a run for as long as the object lives: userAnswer then keeps usable answers and requests
// just the punch members. Runs may overlap, as they are counted, but the newest test replaces the
// one before it. The api must outlive this object.
TDM_BS2API::RunUsers::RunUsers(TDM_BS2API& api, std::function<bool(const Json& user)> usable) : api_(api) {
  ++api_.run_users_;
  api_.run_user_usable_ = std::move(usable);
  api_.DropUsersReadAhead();  // read outside the run, with every member
}

TDM_BS2API::RunUsers::~RunUsers() {
  // Only the last run to end clears the shared state. Answers kept during a run lack the filtered
  // members, so they must not be served to readers outside it.
  if (--api_.run_users_ > 0) return;
  api_.run_user_answers_.clear();
  api_.DropUsersReadAhead();
  api_.run_user_usable_ = nullptr;
}

// Looks for the user in three places, cheapest first: the answers kept by the run, a read ahead,
// then a new GET. Both getUser and userObject come through here, so they share what a run has
// kept.
TDM_BS2API::Json TDM_BS2API::userAnswer(const std::string& t_user_id) {
  const std::string path = "users/" + textcodec::urlEncodeComponent(t_user_id);
  const bool in_run = run_users_ > 0;
  if (in_run) {
    // Handed out as a copy, which matters because userObject moves the user out of the answer it
    // receives.
    if (const auto kept = run_user_answers_.find(t_user_id); kept != run_user_answers_.end())
      return kept->second;
  }
  // A read ahead is used unless its expired member is set; then a new GET is made and that value
  // is passed on to it.
  std::optional<UserReadAhead> ahead = takeReadAhead(t_user_id);
  Json answer = ahead && !ahead->expired ? answerReadAhead(*ahead)
                                         : request("GET", path, "", {}, userReadFilter(in_run),
                                                   ahead ? std::move(ahead->expired) : std::nullopt);
  if (!in_run) return answer;
  const auto user = answer.find("User");
  // An answer without a "User" object, or with one the test rejects, is not kept, so the next call
  // asks the server again. Without a test, any user object is kept.
  if (user != answer.end() && user->is_object() && (!run_user_usable_ || run_user_usable_(*user)))
    run_user_answers_.emplace(t_user_id, answer);
  return answer;
}

// Fills usr when the answer has a "User"; otherwise usr stays as it was and the caller must look
// at response. During a run a newly requested answer holds just the punch members, so do not count
// on the others being loaded.
TDM_BS2API::Json TDM_BS2API::getUser(TResponse& response, TUser& usr, const std::string& t_user_id) {
  Json answer = userAnswer(t_user_id);
  for (const auto& [name, value] : answer.items()) {
    if (name == "User") {
      usr.Load(value, true);
      break;
    }
  }
  ParseResponse(response, answer);
  return answer;
}

// Unlike the getUser that fills a TUser, this reports a missing user by throwing UserUnknown, with
// an excerpt of the answer as its text.
TDM_BS2API::Json TDM_BS2API::userObject(const std::string& t_user_id) {
  Json answer = userAnswer(t_user_id);
  const auto user = answer.find("User");
  if (user == answer.end()) throw UserUnknown("ERROR: JSON->" + textcodec::excerpt(jsonpath::dump(answer)));
  return std::move(*user);  // the rest of the answer is dropped: no copy of the user
}

std::string TDM_BS2API::getUser(const std::string& t_user_id) {
  return jsonpath::dump(userObject(t_user_id));
}

// Changes the caller's usr: the bounded dates and sanitized texts that are sent are also written
// back.
TDM_BS2API::Json TDM_BS2API::addUser(TResponse& response, TUser& usr, bool _endpoint) {
  std::string body;
  try {
    prepareUser(usr, false);
    body = addUserBody(usr);
    // A read ahead begun before the write could hold the user's old state, so it is dropped first,
    // even if the request then fails.
    forgetReadAhead(usr.UserId());
    Json answer = request("POST", "users", body);
    ParseResponse(response, answer);
    if (_endpoint) response.endpoint = "POST " + url + "users" + kCrLf + body;
    return answer;
  } catch (const std::exception& e) {
    // An empty body means that preparing the user failed, before anything was sent; otherwise the
    // body is put in front of the error.
    if (body.empty()) throw std::runtime_error(e.what());
    throw std::runtime_error(body + kCrLf + e.what());
  }
}

TDM_BS2API::Json TDM_BS2API::delUser(TResponse& response, const std::string& user_id) {
  forgetReadAhead(user_id);
  Json answer = request("DELETE", "users?id=" + textcodec::urlEncodeComponent(user_id));
  ParseResponse(response, answer);
  return answer;
}

TDM_BS2API::Json TDM_BS2API::putUser(TResponse& response, TUser& usr, const UserUpdate& update) {
  std::string body = "{\"User\": {";
  try {
    // Adjusts the dates, name, phone and e-mail in usr even when their flags are off; the flags
    // decide only what is sent.
    prepareUser(usr, true);
    if (update.upg_name) body += textPiece("name", usr.Name());
    if (update.upg_email) body += textPiece("email", usr.Email());
    if (update.upg_phone) body += textPiece("phone", usr.PhoneNumber());
    if (update.upg_user_group_id) body += "\"user_group_id\":{\"id\":" + groupIdOf(usr) + "},";
    if (update.upg_disabled) body += textPiece("disabled", usr.Disabled());
    if (update.upg_start_datetime)
      body += textPiece("start_datetime", bs2::userDateText(usr.StartDatetime()));
    if (update.upg_expiry_datetime)
      body += textPiece("expiry_datetime", bs2::userDateText(usr.ExpiryDatetime()));
    if (update.upg_user_title) body += textPiece("user_title", usr.UserTitle());
    if (update.upg_department) body += textPiece("department", usr.Department());
    // Removes the comma left by the last piece. With no flag set the body still ends in "{",
    // nothing is removed and an empty "User" object is sent.
    if (body.back() == ',') body.pop_back();
    body += "}";
    body += "}";
    forgetReadAhead(usr.UserId());
    Json answer = request("PUT", "users/" + textcodec::urlEncodeComponent(usr.UserId()), body);
    ParseResponse(response, answer);
    return answer;
  } catch (const std::exception& e) {
    // If building failed, for example on a bad group id, the body shown stops at the last piece
    // added.
    throw std::runtime_error(std::string(e.what()) + "[" + body + "]");
  }
}

TDM_BS2API::Json TDM_BS2API::putUser(TResponse& response, const std::string& t_user_id,
                                     const std::string& field, const std::string& value) {
  // The value is always sent as a JSON string; for a number or a nested object use the overload
  // that takes a whole body.
  const std::string body = "{\"User\": {\"" + bs2::esc(field) + "\":\"" + bs2::esc(value) + "\"}" + "}";
  forgetReadAhead(t_user_id);
  Json answer = request("PUT", "users/" + textcodec::urlEncodeComponent(t_user_id), body);
  ParseResponse(response, answer);
  return answer;
}

// The body is sent as given, so the caller supplies the complete JSON, outer "User" object
// included, with its values already escaped.
TDM_BS2API::Json TDM_BS2API::putUser(TResponse& response, const std::string& t_user_id,
                                     const std::string& body) {
  forgetReadAhead(t_user_id);
  Json answer = request("PUT", "users/" + textcodec::urlEncodeComponent(t_user_id), body);
  ParseResponse(response, answer);
  return answer;
}

// ---- Custom user fields

bool TDM_BS2API::assignedCustomUserField(const std::string& _cuf_name, std::string& _cuf_id) {
  try {
    Json answer = request("GET", "setting/custom_fields");
    if (jsonpath::toInt(jsonpath::getText(answer, "CustomFieldCollection.total")) <= 0) return false;
    const Json* rows = bs2::member(answer, "CustomFieldCollection.rows");
    if (rows == nullptr || !rows->is_array()) return false;
    // Case is ignored for the letters a to z alone; accented letters must match exactly.
    const std::string wanted = bs2::upperAscii(_cuf_name);
    for (const auto& row : *rows) {
      // The first matching row wins, and a row without a name compares as empty. When nothing
      // matches, _cuf_id keeps its old value.
      if (bs2::upperAscii(jsonpath::getTextOr(row, "name", "")) == wanted) {
        _cuf_id = jsonpath::getText(row, "id");
        return true;
      }
    }
    return false;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("ERROR assginedCUF: Biostar2 - /api/setting/custom_fields -> ") +
                             e.what());
  }
}

std::string TDM_BS2API::getCustomUserFields_name_csv() {
  try {
    Json answer = request("GET", "setting/custom_fields");
    std::string names;
    if (jsonpath::toInt(jsonpath::getText(answer, "CustomFieldCollection.total")) <= 0) return names;
    const Json* rows = bs2::member(answer, "CustomFieldCollection.rows");
    if (rows == nullptr || !rows->is_array()) return names;
    // A flag rather than a test for empty text, so that an empty first name still gets its
    // separator: "" and "Shift" give ";Shift".
    bool first = true;
    for (const auto& row : *rows) {
      if (!first) names += ";";
      // Names are joined unquoted, so one that contains ";" cannot be told from two names.
      names += jsonpath::getText(row, "name");
      first = false;
    }
    return names;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("ERROR getCUF: Biostar2 - /api/setting/custom_fields -> ") +
                             e.what());
  }
}
