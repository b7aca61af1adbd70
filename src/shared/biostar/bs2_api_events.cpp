// TDM_BS2API: event search and export, event types.
#include <exception>
#include <stdexcept>

#include "shared/biostar/bs2_api.h"
#include "shared/biostar/bs2_body.h"
#include "shared/biostar/bs2_values.h"

namespace {

using Json = jsonpath::Json;

// Reads the rows of "EventCollection"."rows" while the answer is parsed: each row is loaded into a new
// TMarcatge as soon as it is read and left out of the tree, so that a 3000-event answer is never held as
// one tree of rows. The loaded events count only once the answer's "Response" says it was accepted: see
// take(). A row that cannot be loaded stays loaded as far as it got and ends the reading.
class EventRows {
 public:
  Json::parser_callback_t filter() {
    return
        [this](int depth, Json::parse_event_t event, Json& parsed) { return onValue(depth, event, parsed); };
  }

  // The events read, appended to `marcatges`; then the failure of a row that could not be loaded, if any.
  void take(TMarcatges& marcatges) {
    marcatges.reserve(marcatges.size() + loaded_.size());
    for (TMarcatge& m : loaded_) marcatges.push_back(std::move(m));
    loaded_.clear();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  using Event = Json::parse_event_t;

  // The answer's members are at depth 1, the collection's at depth 2, the rows at depth 3.
  bool onValue(int depth, Event event, Json& parsed) {
    if (event == Event::key && depth == 1) {
      in_collection_ = parsed == "EventCollection";
      rows_named_ = in_rows_ = false;
      if (in_collection_) restart();  // a repeated member: the last one counts, as in a tree
    } else if (event == Event::key && depth == 2 && in_collection_) {
      in_rows_ = false;
      rows_named_ = parsed == "rows";
      if (rows_named_) restart();
    } else if (event == Event::array_start && depth == 2 && in_collection_ && rows_named_) {
      in_rows_ = true;
    } else if (in_rows_ && depth == 3 &&
               (event == Event::object_end || event == Event::array_end || event == Event::value)) {
      load(parsed);
      return false;
    }
    return true;
  }

  void load(const Json& row) {
    if (failure_) return;
    loaded_.emplace_back();
    try {
      loaded_.back().Load(row);
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  void restart() {
    loaded_.clear();
    failure_ = nullptr;
  }

  bool in_collection_ = false, rows_named_ = false, in_rows_ = false;
  TMarcatges loaded_;
  std::exception_ptr failure_;
};

std::string deviceCondition(const std::string& t_device) {
  return "{\"column\": \"device_id\",\"operator\":0,\"values\":[\"" + bs2::esc(t_device) + "\"]},";
}

std::string eventTypeCondition(const std::string& t_evttyp) {
  return "{\"column\":\"event_type_id\",\"operator\":2,\"values\":[" + t_evttyp + "]}";
}

}  // namespace

TDM_BS2API::Json TDM_BS2API::getEvents(TResponse& response, TMarcatges& marcatges,
                                       const std::string& t_datetime_ultim_llegit,
                                       const std::string& t_device, const std::string& t_evttyp,
                                       int32_t t_limit) {
  std::string time_condition;
  if (!t_datetime_ultim_llegit.empty()) {
    time_condition = "{\"column\": \"datetime\",\"operator\": 5,\"values\": [\"" +
                     bs2::normaliseUtc(t_datetime_ultim_llegit) + "\"]},";
  }
  const std::string body = std::string("{\"Query\":{\"limit\":") + std::to_string(t_limit) + "," +
                           "\"conditions\":[" + time_condition + deviceCondition(t_device) +
                           eventTypeCondition(t_evttyp) + "]," + "\"orders\": [" +
                           "{\"column\": \"datetime\",\"descending\": false}" + "]" + "}" + "}";
  EventRows rows;
  Json answer = request("POST", "events/search", body, {}, rows.filter());
  ParseResponse(response, answer);
  if (response.ok) rows.take(marcatges);
  return answer;
}

TDM_BS2API::Json TDM_BS2API::getEvents(TResponse& response, TMarcatges& marcatges,
                                       const std::string& t_dInici, const std::string& t_dFi,
                                       const std::string& t_device, const std::string& t_evttyp,
                                       bool t_descending) {
  const std::string body =
      "{\"Query\":{\"limit\":3000,\"conditions\":[{\"column\":\"datetime\",\"operator\":3,\"values\":[\"" +
      bs2::esc(t_dInici) + "\",\"" + bs2::esc(t_dFi) + "\"]}," + deviceCondition(t_device) +
      eventTypeCondition(t_evttyp) + "]," + "\"orders\":[" +
      "{\"column\":\"datetime\",\"descending\":" + (t_descending ? "true" : "false") + "}" + "]" + "}" + "}";
  EventRows rows;
  Json answer = request("POST", "events/search", body, {}, rows.filter());
  ParseResponse(response, answer);
  if (response.ok) rows.take(marcatges);
  return answer;
}

namespace {

// The export body; start and end as they are sent (UTC).
std::string exportBody(const std::string& start, const std::string& end, const std::string& t_evttyp,
                       const std::string& t_devices, int32_t t_limit) {
  const std::string type_condition = t_evttyp == "all" ? "" : "," + eventTypeCondition(t_evttyp);
  const std::string device_condition =
      t_devices == "all" ? "" : ",{\"column\":\"device_id\",\"operator\":0,\"values\":[" + t_devices + "]}";
  return std::string("{\"Query\":{\"limit\":") + std::to_string(t_limit) + "," + "\"conditions\":[" +
         "{\"column\": \"datetime\",\"operator\": 3,\"values\": [\"" + start + "\",\"" + end + "\"]}" +
         device_condition + type_condition + "]," +
         "\"columns\": [\"datetime\",\"door_id.name\",\"device_id.id\",\"device_id.name\",\"user_group_id\","
         "\"user_id\",\"event_type_id\",\"tna_key\"]," +
         "\"headers\": [\"Date\",\"Door\",\"Device ID\",\"Device\",\"User Group\",\"User\",\"Event\",\"TNA "
         "Key\"]," +
         "\"orders\": [{\"column\": \"datetime\",\"descending\": false}]" + "}" + "}";
}

}  // namespace

std::string TDM_BS2API::getEventsExport(TResponse& response, const std::string& t_datetime_inici,
                                        const std::string& t_datetime_fi, const std::string& t_evttyp,
                                        const std::string& t_devices, int32_t t_limit) {
  // A date that does not parse goes into the body as it was given, and the export fails with that body.
  std::string date_error;
  auto utc = [&date_error](const std::string& text) {
    try {
      return bs2::normaliseUtc(text);
    } catch (const std::exception& e) {
      if (date_error.empty()) date_error = e.what();
      return bs2::esc(text);
    }
  };
  const std::string start = utc(t_datetime_inici);
  const std::string end = utc(t_datetime_fi);
  const std::string body = exportBody(start, end, t_evttyp, t_devices, t_limit);
  try {
    if (!date_error.empty()) throw std::runtime_error(date_error);
    Json answer = request("POST", "events/export", body);
    ParseResponse(response, answer);
    if (!response.ok || bs2::member(answer, "File") == nullptr) return "";
    return jsonpath::getText(answer, "File.uri");
  } catch (const std::exception& e) {
    throw std::runtime_error(body + "\r\n" + e.what());
  }
}

TDM_BS2API::Json TDM_BS2API::getEventTypes(TResponse& response) {
  Json answer = request("GET", "event_types");
  ParseResponse(response, answer);
  return answer;
}

TDM_BS2API::Json TDM_BS2API::getEventTypesList(TResponse& response, TEventTypes& event_types,
                                               const std::vector<std::string>& filter) {
  Json answer = getEventTypes(response);
  ParseResponse(response, answer);
  event_types.message = response.message;
  event_types.status_code = response.code;
  if (!response.ok) return answer;
  const Json* rows = bs2::member(answer, "EventTypeCollection.rows");
  if (rows == nullptr || !rows->is_array()) return answer;
  for (const auto& row : *rows) {
    const Json* name = bs2::member(row, "name");
    if (name == nullptr) continue;
    const std::string row_name = jsonpath::text(*name);
    for (const auto& entry : filter) {
      // An empty entry matches no row.
      if (entry.empty() || row_name.find(entry) == std::string::npos) continue;
      event_types.eventTypes.emplace_back();
      event_types.eventTypes.back().Load(row);
      break;
    }
  }
  return answer;
}
