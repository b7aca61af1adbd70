// TDM_BS2API: doors, devices and Wiegand formats.
#include <stdexcept>

#include "platform/text_codec.h"
#include "shared/biostar/bs2_api.h"
#include "shared/biostar/bs2_values.h"

namespace {

using Json = jsonpath::Json;

// The integer at collection.total, which must be an integer when the collection is there.
int32_t collectionTotal(const Json& answer, const std::string& collection) {
  return jsonpath::toInt(jsonpath::getText(answer, collection + ".total"));
}

}  // namespace

// Sends one search with a limit of 1000 rows in door group 1 and returns the whole parsed answer.
// The overload below builds on it and adds only the loading of the rows.
TDM_BS2API::Json TDM_BS2API::DoorList(TResponse& response) {
  Json answer = request(
      "POST", "v2/doors/search",
      "{\"limit\": 1000,\"search_text\": \"\",\"door_group_id\": \"1\",\"order_by\": \"name:false\"}");
  ParseResponse(response, answer);
  return answer;
}

TDM_BS2API::Json TDM_BS2API::DoorList(TResponse& response, std::vector<TIdName>& doors) {
  Json answer = DoorList(response);
  ParseResponse(response, answer);
  // The order of the two tests matters: the total is read only once the collection is known to
  // exist. Either way out leaves doors as the caller passed it.
  if (bs2::member(answer, "DoorCollection") == nullptr || collectionTotal(answer, "DoorCollection") <= 0) {
    return answer;
  }
  const Json* rows = bs2::member(answer, "DoorCollection.rows");
  if (rows == nullptr || !rows->is_array()) return answer;
  for (const auto& row : *rows) {
    // New doors go behind those already in the vector, which is not cleared. If Load throws, the
    // partly loaded door stays as the last element.
    doors.emplace_back();
    doors.back().Load(row);
  }
  return answer;
}

TDM_BS2API::Json TDM_BS2API::DoorOpen(TResponse& response, int32_t door_id) {
  // For door 7 the body is {"DoorCollection": {"total": 1,"rows": [{"id":7}]}}; total has to agree
  // with the single row.
  const std::string body =
      "{\"DoorCollection\": {\"total\": 1,\"rows\": [{\"id\":" + std::to_string(door_id) + "}]" + "}" + "}";
  Json answer = request("POST", "doors/open", body);
  ParseResponse(response, answer);
  return answer;
}

TDM_BS2API::Json TDM_BS2API::getDevices(TResponse& response, const std::string& dev_id) {
  // The "/config" suffix belongs only to the branch with an id: "" gives "devices", "12" gives
  // "devices/12/config". Encoding keeps a slash in the id from adding a path segment.
  Json answer = request(
      "GET", dev_id.empty() ? "devices" : "devices/" + textcodec::urlEncodeComponent(dev_id) + "/config");
  ParseResponse(response, answer);
  return answer;
}

TDM_BS2API::Json TDM_BS2API::getDevicesList(TResponse& response, TDevices& devices) {
  Json answer = getDevices(response, "");
  ParseResponse(response, answer);
  // Copied before the test of response.ok, so that the list also carries the code and message of a
  // refusal.
  devices.message = response.message;
  devices.status_code = response.code;
  if (!response.ok) return Json::object();
  if (bs2::member(answer, "DeviceCollection") == nullptr) return answer;
  // This is the server's count, not the number of rows loaded; the loop below follows the array
  // alone.
  devices.total = collectionTotal(answer, "DeviceCollection");
  if (devices.total <= 0) return answer;
  const Json* rows = bs2::member(answer, "DeviceCollection.rows");
  if (rows == nullptr || !rows->is_array()) return answer;
  for (const auto& row : *rows) {
    devices.device.emplace_back();
    devices.device.back().Load(row);
  }
  return answer;
}

TDM_BS2API::Json TDM_BS2API::getDevice(TResponse& response, TDevice& device, const std::string& dev_id) {
  Json answer = getDevices(response, dev_id);
  ParseResponse(response, answer);
  if (!response.ok) return Json::object();
  // Without a "Device" member the device keeps its earlier contents, even though response.ok is
  // true.
  if (const Json* document = bs2::member(answer, "Device")) device.Load(*document);
  return answer;
}

TDM_BS2API::Json TDM_BS2API::putDevice(TResponse& response, const std::string& t_device_id,
                                       const std::string& body) {
  // The body is sent exactly as given, so the caller must supply complete, already escaped JSON.
  Json answer = request("PUT", "devices/" + textcodec::urlEncodeComponent(t_device_id), body);
  ParseResponse(response, answer);
  return answer;
}

TDM_BS2API::Json TDM_BS2API::getWiegandFormats(TResponse& response, TWiegandFormats& wiegandFormats) {
  Json answer = request("GET", "cards/wiegand_formats");
  const Json* rows = bs2::member(answer, "WiegandFormatCollection.rows");
  // Rows are loaded before the status is read, so the list can grow whatever response.ok becomes.
  if (rows != nullptr && rows->is_array()) {
    for (const auto& row : *rows) {
      wiegandFormats.wiegandFormat.emplace_back();
      wiegandFormats.wiegandFormat.back().Load(row);
    }
  }
  ParseResponse(response, answer);
  wiegandFormats.message = response.message;
  wiegandFormats.status_code = response.code;
  return answer;
}
