// Fake BioStar 2 server: events (search, export), event types, doors, devices and the T&A echo.
#include <fstream>

#include "tools/sim/biostar_fake.h"
#include "tools/sim/biostar_fake_answers.h"

namespace sim {

using namespace bs2fake;

namespace {

// A column of the export ("device_id.name", "user_id", ...) read from an event's JSON.
std::string columnValue(const Json& event, const std::string& column) {
  // Follows the dotted path one part at a time. For "device_id.name" the first dot is at 9, so the
  // first part is "device_id", start becomes 10 and the next part is "name". A missing part sets
  // node to null, which ends the loop and gives an empty field.
  const Json* node = &event;
  size_t start = 0;
  while (node != nullptr) {
    const size_t dot = column.find('.', start);
    const std::string part = column.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    auto it = node->is_object() ? node->find(part) : node->end();
    // The object test is repeated so that the end iterator of a non-object is never dereferenced.
    node = (node->is_object() && it != node->end()) ? &*it : nullptr;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (node == nullptr) return "";
  if (node->is_object()) {
    // Tested before "name" because a user has both: user_id "7" with name "Ann" gives "7(Ann)".
    // Objects with none of these members are written out as JSON.
    if (node->contains("user_id"))
      return textOf((*node)["user_id"]) + "(" + textOf(node->value("name", Json(""))) + ")";
    if (node->contains("name")) return textOf((*node)["name"]);
    if (node->contains("code")) return textOf((*node)["code"]);
    return node->dump();
  }
  return textOf(*node);
}

// Quotes a value only when it holds a comma, quote or line break, and doubles the inner quotes:
// a"b becomes "a""b".
std::string csvField(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string out = "\"";
  for (char c : value) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

void BioStarFake::onEventsSearch(const Req& req, Res& res) {
  Json body = bodyJson(req);
  // The result points at events inside site_, which stay valid because guarded holds the lock
  // until the answer is built.
  const auto found = site_.searchEvents(objectMember(body, "Query"));
  Json rows = Json::array();
  for (const auto* event : found) rows.push_back(site_.eventJson(*event));
  reply(res, {{"EventCollection", {{"rows", std::move(rows)}}}});
}

void BioStarFake::onEventsExport(const Req& req, Res& res) {
  Json body = bodyJson(req);
  const Json& query = objectMember(body, "Query");
  const auto found = site_.searchEvents(query);
  reply(res, {{"File", {{"uri", writeExport(query, found)}}}});
}

std::string BioStarFake::writeExport(const Json& query, const std::vector<const Bs2Event*>& rows) {
  // Headers and columns are independent lists matched by position only, so the caller has to send
  // them in the same order. The header line is written even when no event was found.
  const Json columns = query.value("columns", Json::array());
  const Json headers = query.value("headers", Json::array());
  std::string csv;
  for (size_t i = 0; i < headers.size(); ++i) csv += (i ? "," : "") + csvField(textOf(headers[i]));
  csv += "\r\n";
  for (const auto* event : rows) {
    const Json json = site_.eventJson(*event);
    for (size_t i = 0; i < columns.size(); ++i)
      csv += (i ? "," : "") + csvField(columnValue(json, textOf(columns[i])));
    csv += "\r\n";
  }
  // The number follows the exports recorded so far: after two of them the next is
  // "events_export_3.csv".
  Bs2Export record{"events_export_" + std::to_string(site_.exports.size() + 1) + ".csv", csv, rows.size()};
  if (!export_folder_.empty()) {
    // Binary mode keeps the "\r\n" line ends as they are on Windows. A stream that failed to open
    // stays in its failed state, so the test after writing catches that too.
    std::ofstream out(export_folder_ + "/" + record.uri, std::ios::binary);
    out << csv;
    if (!out) throw Refusal(500, "70", "Cannot write the export file.");
  }
  // Recorded after the file step, so a refused export does not use up its number.
  site_.exports.push_back(record);
  return record.uri;
}

void BioStarFake::onEventTypes(const Req&, Res& res) {
  Json rows(site_.event_types);
  reply(res, {{"EventTypeCollection", collection(rows, rows.size())}});
}

void BioStarFake::onDoorsSearch(const Req& req, Res& res) {
  // Only checks that the body is a JSON object; every door is returned.
  bodyJson(req);
  Json rows = Json::array();
  for (const auto& [id, name] : site_.doors) rows.push_back({{"id", id}, {"name", name}});
  reply(res, {{"DoorCollection", collection(rows, rows.size())}});
}

void BioStarFake::onDoorOpen(const Req& req, Res& res) {
  Json body = bodyJson(req);
  const Json& doors = objectMember(body, "DoorCollection");
  if (!doors.contains("rows") || !doors["rows"].is_array()) throw Refusal(400, "10", "\"rows\" is missing.");
  for (const auto& row : doors["rows"]) {
    const std::string id = textOf(row.value("id", Json("")));
    if (site_.doors.count(id) == 0) throw Refusal(400, "80", "Door not found: " + id);
    // Opening a door only records its id, in request order, and a repeated id is recorded again.
    site_.opened_doors.push_back(id);
  }
  reply(res, Json::object());
}

void BioStarFake::onDevicesList(const Req&, Res& res) {
  Json rows = Json::array();
  for (const auto& [id, device] : site_.devices) rows.push_back(site_.deviceJson(device));
  reply(res, {{"DeviceCollection", collection(rows, rows.size())}});
}

void BioStarFake::onDeviceConfig(const Req& req, Res& res) {
  auto it = site_.devices.find(req.matches[1]);
  if (it == site_.devices.end()) throw Refusal(400, "40", "Device not found: " + std::string(req.matches[1]));
  reply(res, {{"Device", site_.deviceJson(it->second)}});
}

// Applies "Device.tna": mode, fixed_code, required and the key labels (as many as the device has keys).
void BioStarFake::onDevicePut(const Req& req, Res& res) {
  Json body = bodyJson(req);
  const Json& device = objectMember(body, "Device");
  auto it = site_.devices.find(req.matches[1]);
  if (it == site_.devices.end()) throw Refusal(400, "40", "Device not found: " + std::string(req.matches[1]));
  // Edits a copy that is stored at the end, so a refused request changes neither the device nor
  // its update count.
  Bs2Device changed = it->second;
  if (device.contains("name")) changed.name = textOf(device["name"]);
  if (device.contains("tna")) {
    const Json& tna = objectMember(device, "tna");
    if (tna.contains("mode")) changed.tna_mode = textOf(tna["mode"]);
    // Text that is not a number makes std::stoi throw, which guarded answers with status 400 and
    // code "10".
    if (tna.contains("fixed_code")) changed.tna_fixed_code = std::stoi(textOf(tna["fixed_code"]));
    if (tna.contains("required")) changed.tna_required = textOf(tna["required"]) == "true";
    if (tna.contains("tna_keys")) {
      if (!tna["tna_keys"].is_array()) throw Refusal(400, "10", "\"tna_keys\" is not an array.");
      const Json& keys = tna["tna_keys"];
      // Stops at the shorter list: of three labels sent to a device with two keys the third is
      // ignored, and with one label the second key keeps its own. An entry without "label" clears
      // that key's label.
      for (size_t i = 0; i < keys.size() && i < changed.tna_keys.size(); ++i) {
        changed.tna_keys[i].label = textOf(keys[i].value("label", Json("")));
      }
    }
  }
  // Counts each accepted request, even one that changes no setting.
  ++changed.config_updates;
  it->second = changed;
  reply(res, Json::object());
}

// The T&A API: answers every request with what it received (no session needed).
void BioStarFake::onTna(const Req& req, Res& res) {
  // Runs outside guarded and touches no shared state, so it needs no lock. A body that is not JSON
  // is echoed as plain text instead of being refused.
  Json received = Json::parse(req.body, nullptr, false);
  Json answer;
  answer["request"] = {{"method", req.method},
                       {"path", req.path},
                       {"body", received.is_discarded() ? Json(req.body) : received},
                       {"bs-ta-session-id", req.get_header_value("bs-ta-session-id")}};
  reply(res, answer);
}

}  // namespace sim
