#include "shared/skello/endpoint.h"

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

std::string clocksUrl() {
  return TAPIRegistry::GetString(appIdentity().config_folder, settings::endpoint_clocks);
}

Json parseBreaks(const std::string& breaks) {
  auto parsed = jsonpath::tryParse(breaks);
  if (parsed.is_discarded() || !parsed.is_array()) {
    throw std::runtime_error("the breaks \"" + breaks + "\" are not a JSON array");
  }
  return parsed;
}

bool lastBreakOpen(const Json& breaks) {
  return !breaks.empty() && breaks.back().is_array() && breaks.back().size() == 1;
}

// Runs one clock call; a failure leaves with the operation's prefix, the no-answer marker unchanged.
template <typename Fn>
void guarded(const char* prefix, Fn&& fn) {
  try {
    fn();
  } catch (const TDM_apiSKELLO::NoAnswer&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(prefix + std::string(e.what()));
  }
}

const Json& member(const Json& answer, const char* path) {
  const Json* found = jsonpath::find(answer, path);
  if (found == nullptr)
    throw std::runtime_error("the answer has no \"" + std::string(path) +
                             "\": " + textcodec::excerpt(jsonpath::dump(answer)));
  return *found;
}

}  // namespace

std::string TEndpoint::ClockInBody(const std::string& _dh, const std::string& _shop_id,
                                   const std::string& _user_id) {
  return "{\"badgedFrom\":\"api\",\"in\":\"" + jsonEscape(_dh) + "\",\"shopId\":\"" + jsonEscape(_shop_id) +
         "\",\"userId\":\"" + jsonEscape(_user_id) + "\"}";
}

std::string TEndpoint::ClockOutBody(const std::string& _dh, const std::string& breaks_json) {
  return "{\"badgedFrom\":\"api\",\"out\":\"" + jsonEscape(_dh) + "\",\"breaks\":" + breaks_json + "}";
}

std::string TEndpoint::ClockBreakBody(const std::string& breaks_json) {
  return "{\"badgedFrom\":\"api\",\"breaks\":" + breaks_json + "}";
}

void TEndpoint::ClockIn(TDM_apiSKELLO& api, int _account, const std::string& _dh, const std::string& _shop_id,
                        const std::string& _user_id, std::string& _id, std::string& _break) {
  guarded("ERROR endpointSKELLO.ClockIn: ", [&] {
    const auto answer =
        jsonpath::parse(api.Post(_account, clocksUrl(), ClockInBody(_dh, _shop_id, _user_id)));
    auto id = jsonpath::text(member(answer, "data.id"));
    auto breaks = jsonpath::dump(member(answer, "data.breaks"));
    _id = std::move(id);
    _break = std::move(breaks);
  });
}

void TEndpoint::ClockOut(TDM_apiSKELLO& api, int _account, const std::string& _dh, std::string& _id,
                         std::string& _break, bool& _forced_break) {
  guarded("ERROR endpointSKELLO.ClockOut: ", [&] {
    auto breaks = parseBreaks(_break);
    _forced_break = lastBreakOpen(breaks);
    if (_forced_break) breaks.back().push_back(_dh);
    // The array is always sent in its compact form (as Skello returns it).
    _break = jsonpath::dump(breaks);
    api.Patch(_account, clocksUrl() + "?id=" + _id, ClockOutBody(_dh, _break));
    _id = "";
    _break = "[]";
  });
}

void TEndpoint::ClockBreak(TDM_apiSKELLO& api, int _account, const std::string& _dh, std::string& _id,
                           std::string& _break) {
  guarded("ERROR endpointSKELLO.ClockBreak: ", [&] {
    auto breaks = parseBreaks(_break);
    if (lastBreakOpen(breaks)) {
      breaks.back().push_back(_dh);
    } else {
      breaks.push_back(Json::array({_dh}));
    }
    const auto answer = jsonpath::parse(
        api.Patch(_account, clocksUrl() + "?id=" + _id, ClockBreakBody(jsonpath::dump(breaks))));
    _break = jsonpath::dump(member(answer, "data.breaks"));
  });
}
