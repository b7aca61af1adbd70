#include "service/employees/employee_wanted_user.h"

#include <date/date.h>

#include <ctime>
#include <stdexcept>

#include "shared/biostar/bs2_api.h"

namespace employeesync {

namespace {

using jsonpath::Json;

const std::string kOpenEnd = "2040-12-31T23:59:59.000Z";
const std::string kNull = "null";

// The member at a path; throws naming the path when it is missing.
const Json& member(const Json& root, const std::string& path) {
  const Json* node = jsonpath::find(root, path);
  if (node == nullptr) throw std::runtime_error("JSON member \"" + path + "\" not found");
  return *node;
}

const Json& arrayMember(const Json& root, const std::string& path) {
  const Json& node = member(root, path);
  if (!node.is_array()) throw std::runtime_error("JSON member \"" + path + "\" is not an array");
  return node;
}

// The text at one of the account's value paths; "" for an empty path.
std::string accountValue(const Json& employee, const std::string& path) {
  if (path.empty()) return "";
  try {
    return jsonpath::getText(employee, path);
  } catch (const std::exception& e) {
    throw std::runtime_error("ERROR employee." + path + ": " + e.what());
  }
}

// The text of the first element's `name` of an array member, "" when the array is empty.
std::string firstOf(const Json& employee, const std::string& path, const std::string& name) {
  const Json& list = arrayMember(employee, path);
  if (list.empty()) return "";
  return jsonpath::getText(list.front(), name);
}

isotime::TimePoint wall(int year, unsigned month, unsigned day, int hour, int minute) {
  return date::sys_days{date::year{year} / date::month{month} / date::day{day}} + std::chrono::hours(hour) +
         std::chrono::minutes(minute);
}

// Today's local date at 00:00, as a wall time.
isotime::TimePoint localToday(isotime::TimePoint now) {
  const std::time_t secs =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
  std::tm tm{};
  localtime_r(&secs, &tm);
  return wall(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday), 0,
              0);
}

}  // namespace

std::string trimText(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

ContractDates contractDates(const Json& contracts) {
  if (!contracts.is_array()) throw std::runtime_error("JSON member \"contracts\" is not an array");
  ContractDates d;
  for (const Json& contract : contracts) {
    const std::string starts = jsonpath::getText(contract, "duration.startsAt");
    if (starts == kNull) continue;  // its end dates count for nothing
    if (d.start.empty() || starts < d.start) d.start = starts;

    const std::string ends = jsonpath::getText(contract, "duration.endsAt");
    const std::string trial = jsonpath::getText(contract, "duration.trialPeriodEndDate");
    if (ends == kNull && trial == kNull) {
      d.end = kOpenEnd;
      continue;
    }
    if (ends != kNull && (d.end.empty() || ends > d.end)) {
      d.end = ends;
      continue;
    }
    if (trial == kNull) continue;
    if (!d.end.empty() && !(trial > d.end)) continue;
    d.end = trial;
  }
  return d;
}

isotime::TimePoint readEmploymentDate(const std::string& text) {
  if (auto t = isotime::parse(text)) return *t;
  if (text.size() == 10) {  // a bare date "yyyy-mm-dd"
    if (auto t = isotime::parse(text + "T00:00:00Z")) return *t;
  }
  throw std::runtime_error("'" + text + "' is not a valid ISO 8601 date-time");
}

WantedUser buildWantedUser(const Json& employee, const Account& account, const RunSettings& run,
                           isotime::TimePoint now) {
  WantedUser wanted;
  TUser& u = wanted.user;

  std::string id = accountValue(employee, account.id_path);
  u.setUserId(id.empty() ? kNull : id);

  const std::string name = jsonpath::getText(employee, "profile.identity.firstName") + " " +
                           jsonpath::getText(employee, "profile.identity.lastName");
  u.setName(TDM_BS2API::FieldName_AllowedCharacters(trimText(name)));

  const ContractDates dates = contractDates(member(employee, "contracts"));
  const isotime::TimePoint start =
      dates.start.empty() ? wall(2010, 1, 1, 0, 0) : readEmploymentDate(dates.start);
  const isotime::TimePoint expiry =
      dates.end.empty() ? wall(2037, 12, 31, 23, 59) : readEmploymentDate(dates.end);
  u.setStartDatetime(isotime::toOleDate(start));
  u.setExpiryDatetime(isotime::toOleDate(expiry));

  u.UserGroup.setId("1");

  // The e-mail is compared as BioStar 2 will hold it: sending it drops the characters BioStar 2 refuses
  // ("+" among them), and comparing the raw text would change such a user again at every run.
  if (run.update_email) {
    u.setEmail(
        TDM_BS2API::FieldEMail_AllowedCharacters(firstOf(employee, "profile.contact.emails", "email")));
  }
  if (run.update_phone) {
    u.setPhoneNumber(
        TDM_BS2API::FieldPhone_AllowedCharacters(firstOf(employee, "profile.contact.phones", "phone")));
  }
  if (account.titlesManaged()) u.setUserTitle(accountValue(employee, account.title_path));
  if (account.cardsManaged()) {
    const std::string csn = accountValue(employee, account.csn_path);
    // A JSON null is an employee without a card, not a card numbered "null".
    wanted.csn = jsonpath::find(employee, account.csn_path)->is_null() ? "" : csn;
  }

  const bool ended = run.mode != TerminatedMode::Leave && localToday(now) > expiry;
  u.setDisabled(ended ? "true" : "false");
  return wanted;
}

}  // namespace employeesync
