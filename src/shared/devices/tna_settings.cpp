/*
 * Supplies the actions a T&A key can be given and builds the device update text with the T&A mode
 * and key labels. That text is joined by hand, so the caller's strings go through
 * jsonpath::jsonEscape first.
 */
#include "shared/devices/tna_settings.h"

#include "platform/json_path.h"

namespace tna {

nlohmann::ordered_json ActionList() {
  using Json = nlohmann::ordered_json;
  // The ordered JSON type keeps the members in the order written here.
  auto entry = [](const char* url, const char* text, const char* icon) {
    return Json{{"id", ""}, {"url", url}, {"text", text}, {"icon", icon}};
  };
  return Json::array({entry("", "<no use>", "nok"), entry("io", "In/Out", "work"),
                      entry("in", "Clock-In", "work"), entry("out", "Clock-Out", "work"),
                      entry("break", "Break", "pause")});
}

std::string DeviceTnaBody(const std::string& mode, int32_t fixed_code, bool required,
                          const std::vector<std::string>& labels) {
  std::string keys;
  for (int i = 0; i < body_key_count; ++i) {
    // labels[0] belongs to key 1. With two labels given, i = 2 to 15 write "".
    const std::string label = i < static_cast<int>(labels.size()) ? labels[i] : std::string();
    keys += "{\"label\":\"" + jsonpath::jsonEscape(label) + "\"},";
  }
  // The loop always adds 16 keys, so there is a comma to remove.
  keys.pop_back();  // the comma after the last key
  return "{\"Device\":{\"tna\":{\"mode\":\"" + jsonpath::jsonEscape(mode) +
         "\",\"fixed_code\":" + std::to_string(fixed_code) +
         ",\"required\":" + (required ? "true" : "false") + ",\"tna_keys\":[" + keys + "]}}}";
}

}  // namespace tna
