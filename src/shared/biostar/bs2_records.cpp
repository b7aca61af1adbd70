/*
 * Loads the small BioStar 2 records from JSON. Members are mostly optional: an absent one leaves
 * its field as it was, so loading over a filled record merges the two. The user group also derives
 * its parent.
 */
#include "shared/biostar/bs2_records.h"

#include "shared/biostar/bs2_values.h"

void TIdName::Load(const jsonpath::Json& JV) {
  bs2::textIfPresent(JV, "id", FId);
  bs2::textIfPresent(JV, "name", FName);
}

void T2UserGroup::Load(const jsonpath::Json& JV) {
  bs2::textIfPresent(JV, "id", FId);
  bs2::textIfPresent(JV, "name", FName);
  const auto* depth = bs2::member(JV, "depth");
  // Without "depth" the parent is not read either, and the earlier values stay.
  if (depth == nullptr) return;
  FDepth = bs2::intOf(*depth);
  if (const auto* parent = bs2::member(JV, "parent_id.id")) {
    FParentId = jsonpath::text(*parent);
    FParentName = jsonpath::getTextOr(JV, "parent_id.name", "");
  } else {
    // Code climbing the tree must stop where ParentId equals Id, or it will loop at the top.
    FParentId = FId;  // a top group is its own parent
  }
}

void TWiegandFormat::Load(const jsonpath::Json& JV) {
  bs2::textIfPresent(JV, "id", FId);
  bs2::textIfPresent(JV, "name", FName);
  bs2::textIfPresent(JV, "description", FDescription);
  if (const auto* length = bs2::member(JV, "length")) FLength = bs2::intOf(*length);
}

void TEventType::Load(const jsonpath::Json& JV) {
  // Anything but an object is ignored and changes no field.
  if (!JV.is_object()) return;
  for (const auto& [name, value] : JV.items()) {
    if (name == "code") {
      FCode = bs2::intOf(value);
    } else if (name == "name") {
      FName = jsonpath::text(value);
    } else if (name == "description") {
      FDescription = jsonpath::text(value);
    } else if (name == "alterable") {
      FAlterable = bs2::boolOf(value);
    } else if (name == "enable_alert") {
      FEnableAlert = bs2::boolOf(value);
    }
  }
}
