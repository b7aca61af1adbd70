/*
 * Turns Skello answer text into plain values for its callers; each reader parses the text itself,
 * keeps no state and gives nullopt when the part it needs is missing.
 */
#include "shared/skello/skello_answers.h"

#include <exception>

#include "platform/json_path.h"

namespace skello {

std::optional<std::vector<Shop>> organisationShops(const std::string& answer) {
  const auto config = jsonpath::tryParse(answer);
  if (config.is_discarded()) return std::nullopt;
  const auto* network = jsonpath::find(config, "data.network");
  if (network == nullptr || !network->is_array()) return std::nullopt;
  std::vector<Shop> shops;
  for (const auto& element : *network) {
    // A malformed element costs just itself, and an empty "data.network" gives an empty list, not
    // nullopt.
    if (!element.is_object()) continue;
    auto id = element.find("shopId");
    if (id == element.end() || id->is_null()) continue;
    shops.push_back({jsonpath::text(*id), jsonpath::getTextOr(element, "name", "")});
  }
  return shops;
}

std::optional<int> totalPages(const std::string& answer) {
  const auto document = jsonpath::tryParse(answer);
  if (document.is_discarded()) return std::nullopt;
  const auto* pages = jsonpath::find(document, "meta.pagination.totalPages");
  if (pages == nullptr) return std::nullopt;
  // toInt reports unusable text by throwing; caught here, it looks like a missing count.
  try {
    return jsonpath::toInt(jsonpath::text(*pages));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace skello
