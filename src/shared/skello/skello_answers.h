// Readings of Skello answers that the settings program shows: the shops of an organisation configuration
// and the page count of an employee page.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace skello {

struct Shop {
  std::string id;    // "shopId" as text
  std::string name;  // "name", "" when absent
};

// The shops of an organisation configuration answer (GET <organisations>/<id>/config): the elements of
// "data.network" that are objects with a non-null "shopId", in order. Nothing when the answer is not JSON
// or has no "data.network" array.
std::optional<std::vector<Shop>> organisationShops(const std::string& answer);

// "meta.pagination.totalPages" of an employee page; nothing when missing or not a number.
std::optional<int> totalPages(const std::string& answer);

}  // namespace skello
