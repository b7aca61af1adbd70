// The preview of an employee run: the job runs as it is, with the hive's writes held in memory, the log
// lines kept and a recording UserWrites in place of BioStar 2's writes.
#include "service/employees/users_preview.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "platform/clock.h"
#include "platform/iso_time.h"
#include "platform/text_codec.h"
#include "service/core/app_service.h"
#include "service/core/service_log.h"
#include "service/employees/employee_job.h"
#include "shared/biostar/bs2_user.h"
#include "shared/foundation/api_registry.h"

namespace userspreview {
namespace {

// Prefix of the made-up ids that stand for cards BioStar 2 would have numbered.
constexpr const char* kNewCard = "new-card-";

// Turns each write into a Change, in call order, and sends nothing. Every method with a response
// sets ok, so the job carries on as it would after an accepted request.
class Recorder : public employeesync::UserWrites {
 public:
  void Delete(TDM_BS2API&, const TUser& user, TResponse& response) override {
    add(Change::Kind::Delete, user);
    response.ok = true;
  }
  void Update(TDM_BS2API&, TUser& current, const TDM_BS2API::UserUpdate&,
              const std::vector<employeesync::FieldChange>& fields, TResponse& response) override {
    bool disables = false;
    // Only a change of "Disabled" to "true" makes this a Disable; a change to "false" stays an
    // Update. A user both renamed and disabled gives one Disable entry that lists both fields.
    for (const auto& f : fields) disables = disables || (f.field == "Disabled" && f.to == "true");
    Change& change = add(disables ? Change::Kind::Disable : Change::Kind::Update, current);
    change.fields = fields;
    response.ok = true;
  }
  std::string NewCsnCard(TDM_BS2API&, const std::string& csn) override {
    // The id must not be empty, because "" tells the caller that no card came back. The first card
    // gets "new-card-1", the next "new-card-2".
    const std::string id = kNewCard + std::to_string(++cards_);
    // Kept so that Create can find the card number again: the user it receives is matched by card
    // id.
    new_cards_.emplace_back(id, csn);
    return id;
  }
  void ReplaceCards(TDM_BS2API&, const TUser& current, const std::string& csn, const std::string&,
                    TResponse& response) override {
    Change& change = add(Change::Kind::Cards, current);
    change.cards_added.push_back(csn);
    // `current` still carries the cards read from BioStar 2. Its CSN cards are the ones replaced;
    // cards of other types stay with the user and are not reported.
    for (const TCard& card : current.Cards) {
      if (card.TypeId() == TCard_Id::CardId_CSN) change.cards_removed.push_back(card.CardId());
    }
    response.ok = true;
  }
  void Create(TDM_BS2API&, TUser& user, TResponse& response) override {
    Change& change = add(Change::Kind::Create, user);
    for (const TCard& card : user.Cards) {
      // Translates the made-up id back to the number a reader knows: with the pair "new-card-1"
      // and "12345" recorded, a card whose id is "new-card-1" is reported as "12345". A card with
      // an id not handed out here is left out.
      for (const auto& [id, csn] : new_cards_) {
        if (id == card.Id()) change.cards_added.push_back(csn);
      }
    }
    change.details = "e-mail \"" + user.Email() + "\", phone \"" + user.PhoneNumber() + "\", title \"" +
                     user.UserTitle() + "\", group " + user.UserGroup.Id();
    response.ok = true;
  }
  void SetAccount(TDM_BS2API&, const TUser& user, const std::string& account, const std::string&,
                  TResponse& response) override {
    add(Change::Kind::Account, user).account = account;
    response.ok = true;
  }

  // Moves the list out, so it is to be called once, after the run.
  std::vector<Change> take() { return std::move(changes_); }

 private:
  // The reference returned is good only until the next add, since push_back may move the elements;
  // callers fill in their extra fields at once.
  Change& add(Change::Kind kind, const TUser& user) {
    Change change;
    change.kind = kind;
    change.user_id = user.UserId();
    change.name = user.Name();
    changes_.push_back(std::move(change));
    return changes_.back();
  }

  std::vector<Change> changes_;
  int cards_ = 0;
  std::vector<std::pair<std::string, std::string>> new_cards_;  // new card id, its number
};

// The job's own failure lines: the run could not read what it needs.
bool runFailed(const std::string& line) {
  // rfind with position 0 tests for a prefix, so the same words further along a line do not count.
  return line.rfind("--> ERROR: TimerRefreshUsers: ", 0) == 0 ||
         line.rfind("--> ERROR: PostUsuaris: ", 0) == 0;
}

}  // namespace

Result Run(TBS2_TemplateService_Service& service) {
  Result result;
  result.now = isotime::formatLocal(qclock::now());
  // Declared outside the try block so that the hold lasts until Run returns, while a failure to
  // set it up still becomes a Failure.
  std::unique_ptr<TAPIRegistry::HeldWrites> held;
  try {
    held = std::make_unique<TAPIRegistry::HeldWrites>();
  } catch (const std::exception& e) {
    throw Failure(std::string("the configuration cannot be read: ") + e.what());
  }
  TAppService::KeptLines kept;
  Recorder recorder;
  {
    // The inner block restores the previous writes before the results are gathered, and also if
    // the job throws.
    const employeesync::ScopedUserWrites writes(recorder);
    RunEmployeeSync(service);
  }
  result.changes = recorder.take();
  result.log = kept.Lines();
  // A line that marks a failed run discards the changes gathered so far, as a partial list would
  // pass for a complete preview. Other error lines only become problems.
  for (const std::string& line : result.log) {
    // The first ": " is the one after "ERROR", so "--> ERROR: PostUsuaris: timeout" gives the
    // message "PostUsuaris: timeout".
    if (runFailed(line)) throw Failure(textcodec::visibleControls(line.substr(line.find(": ") + 2)));
    if (servicelog::isErrorLine(line) || line.rfind("ERR: ", 0) == 0) result.problems.push_back(line);
  }
  return result;
}

namespace {

const char* kindName(Change::Kind kind) {
  switch (kind) {
    case Change::Kind::Create:
      return "create";
    case Change::Kind::Update:
      return "update";
    case Change::Kind::Disable:
      return "disable";
    case Change::Kind::Delete:
      return "delete";
    case Change::Kind::Cards:
      return "cards";
    case Change::Kind::Account:
    default:
      return "account";
  }
}

// Joins with ", " and puts nothing before the first item: "12" and "34" give "12, 34".
std::string list(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// One line per field changed, card and account; the values (from Skello and BioStar 2) kept on their line.
std::string changeText(const Change& c) {
  const auto v = textcodec::visibleControls;
  std::string text;
  for (const auto& f : c.fields)
    text += "\n      " + f.field + ": \"" + v(f.from) + "\" -> \"" + v(f.to) + "\"";
  if (!c.details.empty()) text += "\n      " + v(c.details);
  if (!c.cards_added.empty()) text += "\n      card added: " + v(list(c.cards_added));
  if (!c.cards_removed.empty()) text += "\n      card removed: " + v(list(c.cards_removed));
  if (!c.account.empty()) text += "\n      account field: \"" + v(c.account) + "\"";
  return text;
}

}  // namespace

void writeText(const Result& result, std::ostream& out) {
  std::string now = result.now;  // "2025-01-09 10:17:00+01:00"
  // Cuts "2025-01-09T10:17:00.000+01:00" into the date (10 characters), the time (8 from position
  // 11) and the offset from position 23, which drops the milliseconds. The offset is found by
  // position, so the fraction must have three digits.
  if (now.size() > 19 && now[10] == 'T') now = now.substr(0, 10) + " " + now.substr(11, 8) + now.substr(23);
  out << "Preview of refresh-users at " << now
      << ": what the next run would change in BioStar 2 (nothing is sent, stored or written)\n";
  // Indexed by the numeric value of Change::Kind, from Create = 0 to Account = 5. Reordering or
  // extending the enum means changing this size and the indexes in the summary below.
  int counts[6] = {};
  for (const Change& c : result.changes) {
    ++counts[static_cast<int>(c.kind)];
    std::string kind = kindName(c.kind);
    // Pads to 8 characters so that the user column lines up; the longest names, "disable" and
    // "account", have 7.
    kind.resize(8, ' ');
    out << "  " << kind << " user " << textcodec::visibleControls(c.user_id) << " \""
        << textcodec::visibleControls(c.name) << "\"" << changeText(c) << "\n";
  }
  if (result.changes.empty()) out << "  nothing to change\n";
  // These are counts of changes, so a user who is updated and also gets a new card appears in two
  // of them. Account changes are listed above but have no total.
  out << "Would create " << counts[0] << ", update " << counts[1] << ", disable " << counts[2]
      << " and delete " << counts[3] << " users, and change the cards of " << counts[4] << "\n";
  if (!result.problems.empty()) {
    out << "Problems the run would log:\n";
    for (const std::string& line : result.problems) out << "  " << textcodec::visibleControls(line) << "\n";
  }
}

void writeJson(const Result& result, std::ostream& out) {
  using Json = nlohmann::ordered_json;
  Json j;
  j["job"] = "refresh-users";
  j["now"] = result.now;
  j["changes"] = Json::array();
  for (const Change& c : result.changes) {
    // Starts as an explicit array so that a change without fields is written as [] and not as
    // null.
    Json fields = Json::array();
    for (const auto& f : c.fields) fields.push_back({{"field", f.field}, {"from", f.from}, {"to", f.to}});
    Json change = {
        {"kind", kindName(c.kind)}, {"user_id", c.user_id},         {"name", c.name},
        {"fields", fields},         {"cards_added", c.cards_added}, {"cards_removed", c.cards_removed}};
    // The account and details keys appear only when they have a value; the keys above are present
    // in every change.
    if (!c.account.empty()) change["account"] = c.account;
    if (!c.details.empty()) change["details"] = c.details;
    j["changes"].push_back(std::move(change));
  }
  j["problems"] = result.problems;
  j["log"] = result.log;
  // The replace handler writes U+FFFD for bytes that are not valid UTF-8; the default handler
  // would throw and lose the whole output.
  out << j.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

}  // namespace userspreview
