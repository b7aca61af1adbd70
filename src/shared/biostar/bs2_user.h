// BioStar 2 users and their cards: TCard_Id, TCard, TUser and the list TUsers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_path.h"
#include "shared/biostar/bs2_records.h"

// The order matters: loadCard casts the number in "card_type.id" straight to this type. A name
// inserted in the middle would shift the meaning of those after it, and one added at the end also
// needs the upper bound in loadCard moved.
enum class TCard_Id : uint8_t {
  CardId_CSN,
  CardId_WIEGAND,
  CardId_SECURE,
  CardId_ACCESS,
  CardId_CSN_MOBILE,
  CardId_WIEGAND_MOBILE
};

// One card of a user as a plain record whose setters store what they are given, unchecked.
// loadCard overwrites only what the answer carries, so a reader cannot tell an absent member from
// one sent with the default value.
class TCard {
 public:
  // The id that update bodies put in {"id":"…"}. CardId and DisplayCardId are separate texts and
  // play no part there.
  const std::string& Id() const { return FId; }
  const std::string& CardId() const { return FCardId; }
  const std::string& DisplayCardId() const { return FDisplayCardId; }
  int32_t Status() const { return FStatus; }
  bool IsBlocked() const { return FIsBlocked; }
  bool IsAssigned() const { return FIsAssigned; }
  bool MobileCard() const { return FMobileCard; }
  // loadCard does not fill the user's id and name; both stay empty until their setters are called.
  const std::string& UserId() const { return FUserId; }
  const std::string& UserName() const { return FUserName; }
  TCard_Id TypeId() const { return FTypeId; }
  const std::string& TypeName() const { return FTypeName; }
  void setId(const std::string& v) { FId = v; }
  void setCardId(const std::string& v) { FCardId = v; }
  void setDisplayCardId(const std::string& v) { FDisplayCardId = v; }
  void setStatus(int32_t v) { FStatus = v; }
  void setIsBlocked(bool v) { FIsBlocked = v; }
  void setIsAssigned(bool v) { FIsAssigned = v; }
  void setMobileCard(bool v) { FMobileCard = v; }
  void setUserId(const std::string& v) { FUserId = v; }
  void setUserName(const std::string& v) { FUserName = v; }
  void setTypeId(TCard_Id v) { FTypeId = v; }
  void setTypeName(const std::string& v) { FTypeName = v; }
  // The one-byte card type code ("card_type.type") has no property, only this setter and a reader.
  void SetTypeType(uint8_t v) { FTypeType = v; }
  uint8_t TypeType() const { return FTypeType; }

 private:
  std::string FId;
  std::string FCardId;
  std::string FDisplayCardId;
  int32_t FStatus = 0;
  bool FIsBlocked = false;
  bool FIsAssigned = false;
  bool FMobileCard = false;
  std::string FUserId;
  std::string FUserName;
  // Also what remains when the type id was absent, unreadable or out of range, so nonCsnCards
  // leaves such a card out.
  TCard_Id FTypeId = TCard_Id::CardId_CSN;
  std::string FTypeName;
  uint8_t FTypeType = 0;
};

// A BioStar 2 user. StartDatetime and ExpiryDatetime are OLE Automation dates of UTC instants.
class TUser {
 public:
  const std::string& UserId() const { return FUserId; }
  const std::string& Name() const { return FName; }
  const std::string& Disabled() const { return FDisabled; }  // "true" or "false"
  int32_t CardCount() const { return FCardCount; }
  int32_t FaceCount() const { return FFaceCount; }
  int32_t VisualFaceCount() const { return FVisualFaceCount; }
  int32_t FingerprintTemplateCount() const { return FFingerprintTemplateCount; }
  // The number as the answer gives it, not turned into a date as the start and expiry are.
  int32_t LastModified() const { return FLastModified; }
  const std::string& Email() const { return FEmail; }
  const std::string& PhoneNumber() const { return FPhoneNumber; }
  // Kept as the answer's text and not as a bool; empty means that the member was absent.
  // PhotoExist and PinExist work the same way.
  const std::string& PasswordExist() const { return FPasswordExist; }
  const std::string& PhotoExist() const { return FPhotoExist; }
  // Empty when Load ran without load_photo, whatever PhotoExist says.
  const std::string& Photo() const { return FPhoto; }
  const std::string& PinExist() const { return FPinExist; }
  // Whole days since 1899-12-30 with the time of day as the fraction: 2.5 is noon UTC on
  // 1900-01-01. Until a date is loaded or set the value is 0.
  double StartDatetime() const { return FStartDatetime; }
  double ExpiryDatetime() const { return FExpiryDatetime; }
  // Taken from the answer, not worked out from ExpiryDatetime.
  bool Expired() const { return FExpired; }
  const std::string& UserTitle() const { return FUserTitle; }
  const std::string& Department() const { return FDepartment; }
  void setUserId(const std::string& v) { FUserId = v; }
  void setName(const std::string& v) { FName = v; }
  void setDisabled(const std::string& v) { FDisabled = v; }
  void setCardCount(int32_t v) { FCardCount = v; }
  void setFaceCount(int32_t v) { FFaceCount = v; }
  void setVisualFaceCount(int32_t v) { FVisualFaceCount = v; }
  void setFingerprintTemplateCount(int32_t v) { FFingerprintTemplateCount = v; }
  void setLastModified(int32_t v) { FLastModified = v; }
  void setEmail(const std::string& v) { FEmail = v; }
  void setPhoneNumber(const std::string& v) { FPhoneNumber = v; }
  void setPasswordExist(const std::string& v) { FPasswordExist = v; }
  void setPhotoExist(const std::string& v) { FPhotoExist = v; }
  void setPhoto(const std::string& v) { FPhoto = v; }
  void setPinExist(const std::string& v) { FPinExist = v; }
  void setStartDatetime(double v) { FStartDatetime = v; }
  void setExpiryDatetime(double v) { FExpiryDatetime = v; }
  void setExpired(bool v) { FExpired = v; }
  void setUserTitle(const std::string& v) { FUserTitle = v; }
  void setDepartment(const std::string& v) { FDepartment = v; }

  // Stays as it was when the member is not an object.
  TIdName UserGroup;                  // "user_group_id": "id" and "name"
  // In the answer's order, without the entries that have no field name.
  std::vector<TIdName> CampsAfegits;  // custom fields: IdId = field id, Id = field name, Name = value
  // Holds the rows that carried an "id". CardCount comes from its own member and is not derived
  // from this list.
  std::vector<TCard> Cards;

  // Walks the members of the user object in order; "photo" only when load_photo. A number that does not
  // parse fails the load (the record is then partly filled).
  void Load(const jsonpath::Json& jv, bool load_photo);

 private:
  // Takes the members that Load does not route elsewhere.
  void loadMember(std::string_view name, const jsonpath::Json& value, bool load_photo);
  void loadCustomFields(const jsonpath::Json& fields);
  void loadCards(const jsonpath::Json& cards);

  std::string FUserId;
  std::string FName;
  // A record without a "disabled" member therefore reads as a user who is not disabled.
  std::string FDisabled = "false";
  int32_t FCardCount = 0;
  int32_t FFaceCount = 0;
  int32_t FVisualFaceCount = 0;
  int32_t FFingerprintTemplateCount = 0;
  int32_t FLastModified = 0;
  std::string FEmail;
  std::string FPhoneNumber;
  std::string FPasswordExist;
  std::string FPhotoExist;
  std::string FPhoto;
  std::string FPinExist;
  double FStartDatetime = 0;
  double FExpiryDatetime = 0;
  bool FExpired = false;
  std::string FUserTitle;
  std::string FDepartment;
};

// A plain holder: total is stored on its own, and nothing here ties it to user.size().
struct TUsers {
  std::vector<TUser> user;
  std::string message;
  std::string status_code;
  int32_t total = 0;
};
