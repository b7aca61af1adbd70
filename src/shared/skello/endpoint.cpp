/*
 * Registers clock-ins, breaks and clock-outs with Skello and carries the state of a shift from one
 * call to the next. ClockIn posts the punch and hands back a clock id and a breaks array; the
 * caller keeps both and passes them to ClockBreak and ClockOut, which patch the same clock. The
 * breaks travel as JSON text in which each break is an array of its start and, once closed, its
 * end.
 */
#include "shared/skello/endpoint.h"

#include <optional>
#include <stdexcept>

#include "platform/http_client.h"
#include "platform/json_path.h"
#include "platform/text_codec.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "shared/skello/skello_api.h"

namespace {

using jsonpath::Json;
using jsonpath::jsonEscape;

// Looked up for each request and not kept here. The setting has no default.
std::string clocksUrl() {
  return TAPIRegistry::GetString(appIdentity().config_folder, settings::endpoint_clocks);
}

// The text must be a JSON array, "[]" when there are no breaks; an empty string is refused. The
// elements themselves are not checked.
Json parseBreaks(const std::string& breaks) {
  auto parsed = jsonpath::tryParse(breaks);
  if (parsed.is_discarded() || !parsed.is_array()) {
    throw std::runtime_error("the breaks \"" + breaks + "\" are not a JSON array");
  }
  return parsed;
}

// An open break has a start but no end: [["10:00","10:15"],["12:00"]] is open, [["10:00","10:15"]]
// is not. The emptiness test comes first because back() must not be called on an empty array.
bool lastBreakOpen(const Json& breaks) {
  return !breaks.empty() && breaks.back().is_array() && breaks.back().size() == 1;
}

// Runs one clock call; a failure leaves with the operation's prefix, the no-answer marker unchanged.
template <typename Fn>
void guarded(const char* prefix, Fn&& fn) {
  try {
    fn();
  } catch (const TDM_apiSKELLO::NoAnswer&) {
    // This handler has to stand before the general one, which would replace the exception with a
    // runtime_error and lose the type that callers can tell apart.
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(prefix + std::string(e.what()));
  }
}

// The clock id of a clock-in answer: a non-empty string or a whole number; nullopt otherwise.
std::optional<std::string> clockIdOf(const Json& answer) {
  const Json* id = jsonpath::find(answer, "data.id");
  if (id == nullptr) return std::nullopt;
  // A numeric id is turned into text, so 123 and "123" both end up as "123". Fractions, booleans
  // and null fall through to nullopt.
  if (id->is_number_integer() || id->is_number_unsigned()) return jsonpath::text(*id);
  if (id->is_string() && !id->get<std::string>().empty()) return id->get<std::string>();
  return std::nullopt;
}

// The breaks of an answer: an array; nullopt otherwise.
std::optional<std::string> breaksOf(const Json& answer) {
  const Json* breaks = jsonpath::find(answer, "data.breaks");
  if (breaks == nullptr || !breaks->is_array()) return std::nullopt;
  return jsonpath::dump(*breaks);
}

}  // namespace

std::string TEndpoint::ClockInBody(const std::string& _dh, const std::string& _shop_id,
                                   const std::string& _user_id) {
  return "{\"badgedFrom\":\"api\",\"in\":\"" + jsonEscape(_dh) + "\",\"shopId\":\"" + jsonEscape(_shop_id) +
         "\",\"userId\":\"" + jsonEscape(_user_id) + "\"}";
}

std::string TEndpoint::ClockOutBody(const std::string& _dh, const std::string& breaks_json) {
  // The breaks go in unescaped because they are already JSON; quoting them would send a string
  // instead of an array.
  return "{\"badgedFrom\":\"api\",\"out\":\"" + jsonEscape(_dh) + "\",\"breaks\":" + breaks_json + "}";
}

std::string TEndpoint::ClockBreakBody(const std::string& breaks_json) {
  return "{\"badgedFrom\":\"api\",\"breaks\":" + breaks_json + "}";
}

std::string TEndpoint::BreaksAtClockOut(const std::string& _break, const std::string& _dh,
                                        bool& _forced_break) {
  auto breaks = parseBreaks(_break);
  // Must be read before the end time is added, since that closes the break. With [["12:00"]] and a
  // clock-out at 17:00 the flag becomes true and the array [["12:00","17:00"]].
  _forced_break = lastBreakOpen(breaks);
  if (_forced_break) breaks.back().push_back(_dh);
  // The array is always sent in its compact form (as Skello returns it).
  return jsonpath::dump(breaks);
}

// Acts as a toggle: from "[]" a punch at 10:00 gives [["10:00"]], and the next at 10:20 closes it
// to [["10:00","10:20"]].
std::string TEndpoint::BreaksAtBreak(const std::string& _break, const std::string& _dh) {
  auto breaks = parseBreaks(_break);
  if (lastBreakOpen(breaks)) {
    breaks.back().push_back(_dh);
  } else {
    breaks.push_back(Json::array({_dh}));
  }
  return jsonpath::dump(breaks);
}

void TEndpoint::ClockIn(TDM_apiSKELLO& api, int _account, const std::string& _dh, const std::string& _shop_id,
                        const std::string& _user_id, std::string& _id, std::string& _break) {
  guarded("ERROR endpointSKELLO.ClockIn: ", [&] {
    const std::string url = clocksUrl();
    const auto answer = jsonpath::parse(api.Post(_account, url, ClockInBody(_dh, _shop_id, _user_id)));
    // Without a clock id and breaks the shift cannot be followed: the punch is kept, not taken as done.
    std::optional<std::string> id = clockIdOf(answer);
    std::optional<std::string> breaks = breaksOf(answer);
    if (!id || !breaks)
      throw api.UnusableAnswer("SKELLO POST " + url, "a usable \"data.id\" and \"data.breaks\"",
                               !api.lastAnswer().foreign_body);
    // Assigned only once both parts have proved usable, so an unusable answer leaves the caller's
    // values as they were.
    _id = std::move(*id);
    _break = std::move(*breaks);
  });
}

void TEndpoint::ClockOut(TDM_apiSKELLO& api, int _account, const std::string& _dh, std::string& _id,
                         std::string& _break, bool& _forced_break) {
  guarded("ERROR endpointSKELLO.ClockOut: ", [&] {
    _break = BreaksAtClockOut(_break, _dh, _forced_break);
    const std::string url = clocksUrl() + "?id=" + _id;
    api.Patch(_account, url, ClockOutBody(_dh, _break));
    // What the answer holds is not needed, but a page instead of JSON is not Skello's clock resource.
    if (api.lastAnswer().foreign_body) throw api.UnusableAnswer("SKELLO PATCH " + url, "a JSON answer");
    // The shift is over. The breaks become "[]" and not empty text, so that they still parse as an
    // array.
    _id = "";
    _break = "[]";
  });
}

void TEndpoint::ClockBreak(TDM_apiSKELLO& api, int _account, const std::string& _dh, std::string& _id,
                           std::string& _break) {
  guarded("ERROR endpointSKELLO.ClockBreak: ", [&] {
    // Kept in a local so that a failed request leaves _break unchanged and a repeated call toggles
    // from the same state.
    const std::string sent = BreaksAtBreak(_break, _dh);
    const std::string url = clocksUrl() + "?id=" + _id;
    const auto answer = jsonpath::parse(api.Patch(_account, url, ClockBreakBody(sent)));
    std::optional<std::string> answered = breaksOf(answer);
    if (!answered) throw api.UnusableAnswer("SKELLO PATCH " + url, "a usable \"data.breaks\"");
    // The breaks in Skello's answer replace the caller's, not the ones just sent, so the next
    // punch builds on what the service holds.
    _break = std::move(*answered);
  });
}
