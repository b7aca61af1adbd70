/*
 * Fills a TUser from the JSON object of one BioStar 2 user. Load walks the object's members and
 * hands each on by name: the group to UserGroup, custom fields and cards to their own loaders, the
 * rest to loadMember. A member with an unknown name is ignored, and a field whose member is absent
 * keeps what it held. Custom fields and cards are appended to their lists, so Load expects a fresh
 * TUser.
 */
#include "shared/biostar/bs2_user.h"

#include "platform/iso_time.h"
#include "shared/biostar/bs2_values.h"

namespace {

// An ISO 8601 text as the OLE date of its UTC instant.
double utcOleDate(const jsonpath::Json& value) {
  return isotime::toOleDate(isotime::parseOrThrow(jsonpath::text(value)));
}

// card_type.id / card_type.type: an unreadable value is skipped without error.
std::optional<int32_t> optionalInt(const jsonpath::Json& root, std::string_view path) {
  const auto* v = bs2::member(root, path);
  if (v == nullptr) return std::nullopt;
  // Only the conversion is guarded, so a type that is not a number costs the card its type and not
  // the whole user.
  try {
    return bs2::intOf(*v);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Each member is optional and an absent one leaves the TCard default. The flags are set only by
// the exact text "true"; "1" or "True" reads as false. A status that is not a number throws out of
// Load, unlike the two card_type numbers.
void loadCard(const jsonpath::Json& row, TCard& card) {
  if (const auto* v = bs2::member(row, "card_id")) card.setCardId(jsonpath::text(*v));
  if (const auto* v = bs2::member(row, "display_card_id")) card.setDisplayCardId(jsonpath::text(*v));
  if (const auto* v = bs2::member(row, "status")) card.setStatus(bs2::intOf(*v));
  if (const auto* v = bs2::member(row, "is_blocked")) card.setIsBlocked(bs2::isTrueText(*v));
  if (const auto* v = bs2::member(row, "is_assigned")) card.setIsAssigned(bs2::isTrueText(*v));
  if (const auto* v = bs2::member(row, "mobile_card")) card.setMobileCard(bs2::isTrueText(*v));
  auto type_id = optionalInt(row, "card_type.id");
  // The range is checked before the cast, so only declared enumerators are stored: 5 gives
  // CardId_WIEGAND_MOBILE, while 6 or -1 leaves CardId_CSN.
  if (type_id && *type_id >= 0 && *type_id <= static_cast<int32_t>(TCard_Id::CardId_WIEGAND_MOBILE)) {
    card.setTypeId(static_cast<TCard_Id>(*type_id));
  }
  if (const auto* v = bs2::member(row, "card_type.name")) card.setTypeName(jsonpath::text(*v));
  auto type_type = optionalInt(row, "card_type.type");
  // The bound keeps the cast from wrapping: 256 would become 0.
  if (type_type && *type_type >= 0 && *type_type <= 255) card.SetTypeType(static_cast<uint8_t>(*type_type));
}

}  // namespace

void TUser::Load(const jsonpath::Json& jv, bool load_photo) {
  if (!jv.is_object()) throw std::runtime_error("User: not a JSON object");
  // The members' names are compared as views: a name of another length is passed over at once.
  for (const auto& [key, value] : jv.get_ref<const jsonpath::Json::object_t&>()) {
    const std::string_view name = key;
    if (name == "user_group_id") {
      // A group that is null or a plain value leaves UserGroup as it was.
      if (value.is_object()) UserGroup.Load(value);
    } else if (name == "user_custom_fields") {
      loadCustomFields(value);
    } else if (name == "cards") {
      loadCards(value);
    } else {
      loadMember(name, value, load_photo);
    }
  }
}

// A "photo" that is not wanted matches no branch and is dropped. Numbers and dates that do not
// parse throw from here through Load.
void TUser::loadMember(std::string_view name, const jsonpath::Json& value, bool load_photo) {
  using jsonpath::text;
  if (name == "user_id")
    FUserId = text(value);
  else if (name == "name")
    FName = text(value);
  else if (name == "disabled")
    FDisabled = text(value);
  else if (name == "card_count")
    FCardCount = bs2::intOf(value);
  else if (name == "face_count")
    FFaceCount = bs2::intOf(value);
  else if (name == "visual_face_count")
    FVisualFaceCount = bs2::intOf(value);
  else if (name == "fingerprint_template_count")
    FFingerprintTemplateCount = bs2::intOf(value);
  else if (name == "last_modified")
    FLastModified = bs2::intOf(value);
  else if (name == "email")
    FEmail = text(value);
  else if (name == "phone")
    FPhoneNumber = text(value);
  else if (name == "password_exists")
    FPasswordExist = text(value);
  else if (name == "photo_exists")
    FPhotoExist = text(value);
  else if (name == "photo" && load_photo)
    FPhoto = text(value);
  else if (name == "pin_exists")
    FPinExist = text(value);
  else if (name == "start_datetime")
    FStartDatetime = utcOleDate(value);
  else if (name == "expiry_datetime")
    FExpiryDatetime = utcOleDate(value);
  else if (name == "expired")
    FExpired = bs2::boolOf(value);
  else if (name == "user_title")
    FUserTitle = text(value);
  else if (name == "department")
    FDepartment = text(value);
}

void TUser::loadCustomFields(const jsonpath::Json& fields) {
  if (!fields.is_array()) return;
  for (const auto& element : fields) {
    if (!element.is_object()) continue;
    std::string field_name = jsonpath::getTextOr(element, "custom_field.name", "");
    // An entry without a name is dropped.
    // {"custom_field":{"id":"3","name":"Shift"},"item":"Night"} gives IdId "3", Id "Shift" and
    // Name "Night".
    if (field_name.empty()) continue;
    TIdName field;
    field.setIdId(jsonpath::getTextOr(element, "custom_field.id", ""));
    field.setId(field_name);
    field.setName(jsonpath::getTextOr(element, "item", ""));
    CampsAfegits.push_back(std::move(field));
  }
}

void TUser::loadCards(const jsonpath::Json& cards) {
  if (!cards.is_array()) return;
  for (const auto& row : cards) {
    const auto* id = bs2::member(row, "id");
    // Update bodies refer to a card by this id, so a row without one is of no use to them.
    if (id == nullptr) continue;
    // The card is filled in place; if loadCard throws, it stays in the list partly filled.
    Cards.emplace_back();
    Cards.back().setId(jsonpath::text(*id));
    loadCard(row, Cards.back());
  }
}
