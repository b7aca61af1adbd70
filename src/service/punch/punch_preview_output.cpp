// The two renderings of a punch preview: text for a person, JSON for scripts.
#include <nlohmann/json.hpp>
#include <ostream>

#include "platform/text_codec.h"
#include "service/punch/punch_preview.h"

namespace punchpreview {
namespace {

using Json = nlohmann::ordered_json;

// These words appear in the text and as "kind" in the JSON, so changing one also changes what
// scripts read.
const char* kindName(Item::Kind kind) {
  switch (kind) {
    case Item::Kind::ClockIn:
      return "clock-in";
    case Item::Kind::ClockOut:
      return "clock-out";
    case Item::Kind::Break:
      return "break";
    case Item::Kind::Email:
      return "e-mail";
    case Item::Kind::Skipped:
    default:
      return "skipped";
  }
}

// The kinds that carry an account, an employee and a request. The e-mails and the skipped punches
// fill other fields of Item.
bool isCall(const Item& item) {
  return item.kind == Item::Kind::ClockIn || item.kind == Item::Kind::ClockOut ||
         item.kind == Item::Kind::Break;
}

// "2025-01-09 09:00:00+01:00" of "2025-01-09T09:00:00.000+01:00": the punch's own wall time and offset.
std::string when(const std::string& datetime) {
  std::string text = datetime;
  // Position 10 follows a ten-character date such as "2025-01-09"; a text of another shape keeps
  // its characters.
  if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
  const auto dot = text.find('.');
  // In "2025-01-09T09:00:00.000+01:00" the dot is at 19 and the digits end before 23, so four
  // characters are removed and "+01:00" closes up to the seconds. A text without a fraction is
  // left as it is.
  if (dot != std::string::npos && dot > 10) {
    size_t end = dot + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    text.erase(dot, end - dot);
  }
  return text;
}

std::string entryText(const Item& item) {
  // Tested first because an entry this run would open has an id as well: the other way round, the
  // reader would see the made-up "new-1" instead of the time the shift starts.
  if (!item.entry_opened.empty()) return "the shift this run opens at " + when(item.entry_opened);
  if (item.entry.empty()) return "no open entry (sent without an entry id)";
  return "entry " + item.entry;
}

std::string callText(const Item& item) {
  std::string text = "account " + std::to_string(item.account);
  if (!item.account_name.empty()) text += " \"" + item.account_name + "\"";
  text += ", employee \"" + item.employee + "\"";
  if (item.kind == Item::Kind::ClockIn) {
    text += ", shop " + (item.shop.empty() ? std::string("(none)") : item.shop);
  } else {
    text += ", " + entryText(item);
  }
  // The forced break and the repair are independent of each other, so one clock-out can show both
  // notes.
  if (item.forced_break) text += "; closes the open break too";
  if (item.repair == "AUTO-IN") text += "  [AUTO-IN repair: closes the open shift before the new clock-in]";
  if (item.repair == "AUTO-OUT") text += "  [AUTO-OUT repair: moves the end of the shift closed last]";
  return text;
}

std::string itemText(const Item& item) {
  if (isCall(item)) return callText(item);
  if (item.kind == Item::Kind::Email)
    return "\"" + item.subject + "\" to " + item.recipients + ": " + item.text;
  return item.text + " (device " + item.device + ", key " + item.tnakey + ")";
}

struct Totals {
  int calls = 0, ins = 0, outs = 0, breaks = 0, repairs = 0, emails = 0, skipped = 0;
};

// Each call counts once in `calls` and once under its kind, so calls = ins + outs + breaks.
// Repairs are counted on top of that: two clock-ins, a break and one AUTO-IN clock-out give 4
// calls, of which 1 repair.
Totals totalsOf(const Result& result) {
  Totals t;
  for (const User& user : result.users) {
    for (const Item& item : user.items) {
      if (isCall(item)) ++t.calls;
      if (item.kind == Item::Kind::ClockIn) ++t.ins;
      if (item.kind == Item::Kind::ClockOut) ++t.outs;
      if (item.kind == Item::Kind::Break) ++t.breaks;
      if (!item.repair.empty()) ++t.repairs;
      if (item.kind == Item::Kind::Email) ++t.emails;
      if (item.kind == Item::Kind::Skipped) ++t.skipped;
    }
  }
  return t;
}

// Used by writeText on ids, names, item texts and log lines. writeJson does without it, since JSON
// escapes control characters in its strings.
std::string visible(const std::string& text) {
  return textcodec::visibleControls(text);
}

}  // namespace

// Shows for each user what would happen, in words. The requests with their addresses and bodies,
// and the full log, are only in the JSON.
void writeText(const Result& result, std::ostream& out) {
  out << "Preview of refresh-punch at " << when(result.now)
      << ": what the next run would do (nothing is sent, stored or written)\n";
  out << "Read after the read marks:\n";
  if (result.reads.empty()) out << "  no device selected for punches\n";
  for (const DeviceRead& read : result.reads) {
    out << "  device " << read.device_id << ": " << read.events << " event" << (read.events == 1 ? "" : "s")
        << " after " << when(read.since) << "\n";
  }
  out << "Queued before the run: " << result.queued_before << " punch"
      << (result.queued_before == 1 ? "" : "es") << "\n";
  for (const User& user : result.users) {
    out << "\nUser " << visible(user.id);
    if (!user.name.empty()) out << " \"" << visible(user.name) << "\"";
    out << "\n";
    for (const Item& item : user.items) {
      std::string kind = kindName(item.kind);
      // Pads the kind to a column of ten so that the texts line up. The longest word, "clock-out",
      // has nine letters; one of more than ten would be cut off here.
      kind.resize(10, ' ');
      out << "  " << when(item.datetime) << "  " << kind << " " << visible(itemText(item)) << "\n";
    }
  }
  const Totals t = totalsOf(result);
  out << "\nWould send " << t.calls << " clock call" << (t.calls == 1 ? "" : "s") << " (" << t.ins
      << " clock-in, " << t.breaks << " break, " << t.outs << " clock-out; " << t.repairs << " repair"
      << (t.repairs == 1 ? "" : "s") << ") and " << t.emails << " e-mail" << (t.emails == 1 ? "" : "s")
      << "; " << t.skipped << " punch" << (t.skipped == 1 ? "" : "es") << " skipped\n";
  // The heading is left out when there is nothing to list, so its presence alone tells that the
  // run would log errors.
  if (!result.problems.empty()) {
    out << "Problems the run would log:\n";
    for (const std::string& line : result.problems) out << "  " << visible(line) << "\n";
  }
}

// The ordered JSON type keeps the keys in the order they are assigned, so moving a line here moves
// the key in the output.
void writeJson(const Result& result, std::ostream& out) {
  Json j;
  j["job"] = "refresh-punch";
  j["now"] = result.now;
  // Made an array before the loop, so that a run without devices gives [] and not null; the same
  // goes for the users and their items.
  j["reads"] = Json::array();
  for (const DeviceRead& read : result.reads)
    j["reads"].push_back({{"device_id", read.device_id}, {"since", read.since}, {"events", read.events}});
  j["queued_before"] = result.queued_before;
  j["users"] = Json::array();
  for (const User& user : result.users) {
    Json items = Json::array();
    for (const Item& item : user.items) {
      Json i;
      i["kind"] = kindName(item.kind);
      i["datetime"] = item.datetime;
      if (isCall(item)) {
        i["account"] = item.account;
        i["account_name"] = item.account_name;
        i["employee"] = item.employee;
        if (item.kind == Item::Kind::ClockIn) i["shop"] = item.shop;
        if (item.kind != Item::Kind::ClockIn) {
          i["entry"] = item.entry;
          // null says that this run would not open the entry, which holds both for an entry that
          // was open before and for a call without an entry id.
          i["entry_opened"] = item.entry_opened.empty() ? Json(nullptr) : Json(item.entry_opened);
        }
        i["repair"] = item.repair.empty() ? Json(nullptr) : Json(item.repair);
        if (item.kind == Item::Kind::ClockOut) i["forced_break"] = item.forced_break;
        // The body goes in as a string, with its quotes escaped, so a script has to parse it
        // separately to look inside.
        i["request"] = {{"method", item.method}, {"url", item.url}, {"body", item.body}};
      } else if (item.kind == Item::Kind::Email) {
        i["recipients"] = item.recipients;
        i["subject"] = item.subject;
        i["text"] = item.text;
      } else {
        i["reason"] = item.text;
        i["device_id"] = item.device;
        i["tnakey"] = item.tnakey;
      }
      items.push_back(std::move(i));
    }
    j["users"].push_back({{"user_id", user.id}, {"name", user.name}, {"items", std::move(items)}});
  }
  const Totals t = totalsOf(result);
  j["totals"] = {{"clock_calls", t.calls}, {"clock_in", t.ins},  {"break", t.breaks},   {"clock_out", t.outs},
                 {"repairs", t.repairs},   {"emails", t.emails}, {"skipped", t.skipped}};
  j["problems"] = result.problems;
  j["log"] = result.log;
  // Indented by two, with accented letters written as they are. Bytes that are not valid UTF-8 are
  // replaced; under the library's default handling a single one in a name would throw and the
  // whole output would be lost.
  out << j.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

}  // namespace punchpreview
