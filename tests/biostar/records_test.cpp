// The BioStar 2 records filled from JSON: events, users with cards and custom fields, devices, groups.
#include <gtest/gtest.h>

#include "platform/json_path.h"
#include "shared/biostar/bs2_device.h"
#include "shared/biostar/bs2_marcatge.h"
#include "shared/biostar/bs2_records.h"
#include "shared/biostar/bs2_user.h"
#include "support/temp_hive.h"

namespace {

using jsonpath::Json;

// Builds one event at 06:00:00 UTC, received by the server a second later. The arguments are
// pasted between quotes before parsing, so they must not hold quotes or backslashes themselves.
Json event(const std::string& hour, const std::string& half, const std::string& negative,
           const std::string& dst, const std::string& device_name = "Entrance") {
  return Json::parse(
      R"({"id":"7","server_datetime":"2025-07-01T06:00:01.00Z","datetime":"2025-07-01T06:00:00Z",)"
      R"("user_id":{"user_id":"101","name":"Anna"},"user_group_id":{"id":"1003","name":"Kitchen"},)"
      R"("device_id":{"id":"541530887","name":")" +
      device_name + R"("},"is_dst":")" + dst + R"(","timezone":{"half":")" + half + R"(","hour":")" + hour +
      R"(","negative":")" + negative + R"("},"tna_key":"2","hint":""})");
}

// The zone parts are text, as in the event. A half of "1" adds 30 minutes, a negative of "1" turns
// the sign, and a dst of "1" adds one hour.
struct ZoneCase {
  const char* hour;
  const char* half;
  const char* negative;
  const char* dst;
  const char* expected;
};

class DatetimeZoneTest : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(DatetimeZoneTest, DeviceWallTimeWithOffset) {
  const auto& c = GetParam();
  EXPECT_EQ(TMarcatge::GetDatetimeZone(event(c.hour, c.half, c.negative, c.dst)), c.expected);
}

// The event time is 06:00 UTC throughout. In the first case 1 h plus 1 h of DST gives +02:00 and
// 08:00; in the second, minus 3 h 30 min gives 02:30.
INSTANTIATE_TEST_SUITE_P(Zones, DatetimeZoneTest,
                         ::testing::Values(ZoneCase{"1", "0", "0", "1", "2025-07-01T08:00:00.000+02:00"},
                                           ZoneCase{"3", "1", "1", "0", "2025-07-01T02:30:00.000-03:30"},
                                           ZoneCase{"0", "0", "0", "0", "2025-07-01T06:00:00.000+00:00"},
                                           ZoneCase{"5", "1", "0", "0", "2025-07-01T11:30:00.000+05:30"},
                                           // DST is added after the sign: -3 h + 1 h
                                           ZoneCase{"3", "0", "1", "1", "2025-07-01T04:00:00.000-02:00"}));

TEST(DatetimeZone, OldDeviceOrUnreadableZoneUsesTheMachinesLocalTime) {
  // The local zone is pinned, so the expected text does not depend on the machine: 06:00 UTC plus
  // 5 h 30 min is 11:30.
  testsupport::ScopedEnv tz("TZ", "Asia/Kolkata");
  const std::string local = "2025-07-01T11:30:00.000+05:30";
  // The zone parts are readable and would give 08:00+02:00, but the mark in the device name makes
  // the function pass over them.
  EXPECT_EQ(TMarcatge::GetDatetimeZone(event("1", "0", "0", "1", "Back door [OLD]")), local);
  // An hour that is not a number leads to local time too, not to an exception.
  EXPECT_EQ(TMarcatge::GetDatetimeZone(event("x", "0", "0", "0")), local);
  Json no_zone = event("1", "0", "0", "0");
  no_zone.erase("timezone");
  EXPECT_EQ(TMarcatge::GetDatetimeZone(no_zone), local);
}

TEST(Marcatge, LoadFillsTheEventAndRequiresItsCoreMembers) {
  TMarcatge m;
  m.Load(event("1", "0", "0", "1"));
  EXPECT_EQ(m.Id(), 7);
  EXPECT_EQ(m.Datetime(), "2025-07-01T06:00:00Z");
  EXPECT_EQ(m.ServerDatetime(), "2025-07-01T06:00:01.00Z");
  // The zoned text is worked out during Load, while Datetime keeps the UTC text exactly as it was
  // received.
  EXPECT_EQ(m.DatetimeZone(), "2025-07-01T08:00:00.000+02:00");
  EXPECT_EQ(m.TnaKey(), 2);
  EXPECT_EQ(m.User.Id(), "101");
  EXPECT_EQ(m.User.Name(), "Anna");
  EXPECT_EQ(m.UserGroup.Id(), "1003");
  EXPECT_EQ(m.Device.Id(), "541530887");
  EXPECT_EQ(m.Device.Name(), "Entrance");

  // A missing, non-numeric or null key reads as 0 and does not stop the load. The text "{}" is
  // only this loop's mark for erasing the member; it is never stored in the event.
  for (const char* key : {"{}", "\"x\"", "null"}) {
    Json e = event("1", "0", "0", "0");
    if (std::string(key) == "{}") {
      e.erase("tna_key");
    } else {
      e["tna_key"] = Json::parse(key);
    }
    TMarcatge keyless;
    keyless.Load(e);
    EXPECT_EQ(keyless.TnaKey(), 0) << key;
  }

  // The hint must be present but may be empty, as it is in the sample event. Without any one of
  // these four members the load throws.
  for (const char* required : {"id", "datetime", "server_datetime", "hint"}) {
    Json e = event("1", "0", "0", "0");
    e.erase(required);
    TMarcatge partial;
    EXPECT_THROW(partial.Load(e), std::runtime_error) << required;
  }
  Json bad_id = event("1", "0", "0", "0");
  // The whole text has to be a number: the leading 12 is not accepted on its own.
  bad_id["id"] = "12a";
  TMarcatge partial;
  EXPECT_THROW(partial.Load(bad_id), std::runtime_error);
}

TEST(Marcatge, DatetimeBiggerReturnsTheLaterInstant) {
  TMarcatge m;
  m.setDatetime("2025-07-01T06:00:00Z");
  // An empty or unreadable argument never wins, so a caller can begin with "" and keep the latest
  // time while walking a list.
  EXPECT_EQ(m.DatetimeBigger(""), "2025-07-01T06:00:00Z");
  EXPECT_EQ(m.DatetimeBigger("not a date"), "2025-07-01T06:00:00Z");
  EXPECT_EQ(m.DatetimeBigger("2025-07-01T05:59:59.999Z"), "2025-07-01T06:00:00Z");
  // Times are compared as instants, and the winner's text is returned as written. 08:00+02:00 is
  // 06:00 UTC, and on a tie the argument is returned.
  EXPECT_EQ(m.DatetimeBigger("2025-07-01T08:00:00.000+02:00"), "2025-07-01T08:00:00.000+02:00");  // equal
  // 07:30+01:00 is 06:30 UTC, half an hour later than the record's own time.
  EXPECT_EQ(m.DatetimeBigger("2025-07-01T07:30:00.000+01:00"), "2025-07-01T07:30:00.000+01:00");
  m.setDatetime("garbage");
  // When the record's own time cannot be read, it is returned even against a valid argument.
  EXPECT_EQ(m.DatetimeBigger("2025-07-01T07:30:00Z"), "garbage");
}

// The sample mixes complete entries with broken ones: custom fields without a name or a block, a
// card without a record id, a card type with unreadable numbers, and a member that Load does not
// know. Changing it shifts the counts expected below.
const char* kUser = R"({
  "user_id": "101", "name": "Anna Puig", "disabled": "false", "card_count": "2", "face_count": "1",
  "visual_face_count": "0", "fingerprint_template_count": "2", "last_modified": "55",
  "email": "anna@example.com", "phone": "+34600", "password_exists": "false", "photo_exists": "true",
  "photo": "BASE64", "pin_exists": "true", "start_datetime": "2001-01-01T00:00:00.00Z",
  "expiry_datetime": "2030-12-31T23:59:00+01:00", "expired": "FALSE", "user_title": "Cook",
  "department": "Kitchen", "unknown_member": {"x": 1},
  "user_group_id": {"id": "1003", "name": "Kitchen"},
  "user_custom_fields": [
    {"item": "Main", "custom_field": {"id": "1", "name": "Account"}},
    {"item": "lost", "custom_field": {"id": "2"}},
    {"item": "also lost"},
    {"custom_field": {"id": "3", "name": "Locker"}}],
  "cards": [
    {"id": "11", "card_id": "3523117591", "display_card_id": "3523117591", "status": "1",
     "is_blocked": "false", "is_assigned": "true", "mobile_card": "True",
     "card_type": {"id": "0", "name": "CSN", "type": "1"}},
    {"card_id": "no record id"},
    {"id": "12", "card_type": {"id": "x", "name": "Wiegand", "type": "nope"}}]
})";

TEST(User, LoadReadsMembersCustomFieldsAndCards) {
  TUser u;
  EXPECT_EQ(u.Disabled(), "false");
  // The second argument decides whether the photo is taken over; the last lines of this test load
  // the same JSON without it.
  u.Load(Json::parse(kUser), true);
  EXPECT_EQ(u.UserId(), "101");
  EXPECT_EQ(u.Name(), "Anna Puig");
  EXPECT_EQ(u.CardCount(), 2);
  EXPECT_EQ(u.FaceCount(), 1);
  EXPECT_EQ(u.FingerprintTemplateCount(), 2);
  EXPECT_EQ(u.LastModified(), 55);
  EXPECT_EQ(u.PhoneNumber(), "+34600");
  EXPECT_EQ(u.Photo(), "BASE64");
  EXPECT_EQ(u.PinExist(), "true");
  // Unlike the card flags, this one also reads "FALSE" in capitals, and text that is neither true
  // nor false fails the load.
  EXPECT_FALSE(u.Expired());
  EXPECT_EQ(u.UserGroup.Id(), "1003");
  EXPECT_EQ(u.UserGroup.Name(), "Kitchen");
  // Dates become day numbers counted from 1899-12-30 with the time of day as the fraction,
  // converted to UTC first.
  EXPECT_DOUBLE_EQ(u.StartDatetime(), 36892.0);                              // 2001-01-01 00:00 UTC
  // 23:59+01:00 is 22:59 UTC, or 1379 of the day's 1440 minutes. The tolerance of 1e-9 day is
  // about a tenth of a millisecond.
  EXPECT_NEAR(u.ExpiryDatetime(), 47848.0 + (22 * 60 + 59) / 1440.0, 1e-9);  // 22:59 UTC

  // Two of the four entries survive: a custom field needs both its id and its name, while a
  // missing item only leaves the value empty.
  ASSERT_EQ(u.CampsAfegits.size(), 2u);
  // The accessors do not follow the JSON names: IdId is the field's id, Id is the field's name,
  // and Name is the item entered for this user.
  EXPECT_EQ(u.CampsAfegits[0].IdId(), "1");
  EXPECT_EQ(u.CampsAfegits[0].Id(), "Account");
  EXPECT_EQ(u.CampsAfegits[0].Name(), "Main");
  EXPECT_EQ(u.CampsAfegits[1].Id(), "Locker");
  EXPECT_EQ(u.CampsAfegits[1].Name(), "");

  // The card without a record id is dropped, and the others move up, so index 1 is the third entry
  // of the JSON.
  ASSERT_EQ(u.Cards.size(), 2u);
  EXPECT_EQ(u.Cards[0].Id(), "11");
  EXPECT_EQ(u.Cards[0].CardId(), "3523117591");
  EXPECT_EQ(u.Cards[0].Status(), 1);
  EXPECT_TRUE(u.Cards[0].IsAssigned());
  EXPECT_FALSE(u.Cards[0].MobileCard());  // only the exact text "true" counts
  EXPECT_EQ(u.Cards[0].TypeId(), TCard_Id::CardId_CSN);
  EXPECT_EQ(u.Cards[0].TypeType(), 1);
  EXPECT_EQ(u.Cards[1].Id(), "12");
  EXPECT_EQ(u.Cards[1].TypeName(), "Wiegand");  // unreadable id and type skipped
  EXPECT_EQ(u.Cards[1].TypeType(), 0);

  TUser without_photo;
  without_photo.Load(Json::parse(kUser), false);
  EXPECT_EQ(without_photo.Photo(), "");
}

TEST(User, BadNumbersOrDatesFailTheLoadKeepingWhatCameBefore) {
  // Each round spoils one member. The user id is read before any of them, so it is still set after
  // the exception, and a caller that catches it holds a partly filled user.
  for (const char* member : {"card_count", "start_datetime", "expired"}) {
    Json j = Json::parse(kUser);
    j[member] = "??";
    TUser u;
    EXPECT_THROW(u.Load(j, false), std::runtime_error) << member;
    EXPECT_EQ(u.UserId(), "101") << member;
  }
}

TEST(Device, LoadReadsTnaKeysAndKeepsVersionAndLanAsJson) {
  Json j = Json::parse(R"({"id":"541530887","name":"Entrance","status":"1",
    "device_type_id":{"id":"10","name":"BioStation 2"},"device_group_id":{"id":"1","name":"All Devices"},
    "version":{"firmware":"1.8.0"},
    "tna":{"mode":"2","fixed_code":"3","required":"true","tna_keys":[]}})");
  for (int i = 1; i <= 10; ++i) {
    // The keys carry no number of their own in the JSON; the odd ones are enabled.
    j["tna"]["tna_keys"].push_back(
        {{"enabled", i % 2 ? "true" : "false"}, {"label", "K" + std::to_string(i)}});
  }
  TDevice d;
  d.Load(j);
  EXPECT_EQ(d.Id(), "541530887");
  EXPECT_EQ(d.Status(), 1);
  EXPECT_EQ(d.DeviceType.Name(), "BioStation 2");
  EXPECT_EQ(d.DeviceGroup.Name(), "All Devices");
  EXPECT_EQ(d.Version(), R"({"firmware":"1.8.0"})");
  // Version and LAN settings are kept as JSON text, and a missing block reads as an empty object,
  // not as empty text.
  EXPECT_EQ(d.Lan(), "{}");
  EXPECT_EQ(d.TnaMode(), "2");
  EXPECT_EQ(d.TnaFixedCode(), 3);
  EXPECT_TRUE(d.TnaRequired());
  ASSERT_EQ(d.tnaKeys.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    // The key number comes from the position in the array: index 0 is key 1, index 9 is key 10.
    // Leaving out an entry would renumber those after it.
    EXPECT_EQ(d.tnaKeys[i].Key(), i + 1);
    EXPECT_EQ(d.tnaKeys[i].Name(), "K" + std::to_string(i + 1));
    EXPECT_EQ(d.tnaKeys[i].Enabled(), i % 2 == 0);
  }

  // Without one of these the device is refused, unlike the missing LAN block above.
  for (const char* required : {"id", "name", "status", "device_type_id"}) {
    Json missing = j;
    missing.erase(required);
    TDevice partial;
    EXPECT_THROW(partial.Load(missing), std::runtime_error) << required;
  }
  Json keyless = j;
  // The fourth key loses its label. Three keys are complete by then and the fourth is appended
  // before it is read, which makes four.
  keyless["tna"]["tna_keys"][3].erase("label");
  TDevice partial;
  EXPECT_THROW(partial.Load(keyless), std::runtime_error);
  EXPECT_EQ(partial.tnaKeys.size(), 4u);  // the failing key stays appended
}

TEST(Groups, TopGroupIsItsOwnParentAndParentsNeedDepth) {
  T2UserGroup top, child, flat;
  top.Load(Json::parse(R"({"id":"1","name":"All Users","depth":"0"})"));
  child.Load(
      Json::parse(R"({"id":"1003","name":"Kitchen","depth":"2","parent_id":{"id":"1002","name":"Staff"}})"));
  // This group has a parent block but no depth, and without a depth the parent is not read.
  flat.Load(Json::parse(R"({"id":"9","name":"No depth","parent_id":{"id":"1","name":"All Users"}})"));
  // With depth 0 and no parent block, the group's own id stands in as the parent id.
  EXPECT_EQ(top.ParentId(), "1");
  EXPECT_EQ(child.ParentId(), "1002");
  EXPECT_EQ(child.ParentName(), "Staff");
  EXPECT_EQ(child.Depth(), 2);
  EXPECT_EQ(flat.ParentId(), "");
  EXPECT_EQ(flat.ParentName(), "");
}

TEST(EventType, LoadWalksTheKnownMembers) {
  TEventType t;
  // Flags are accepted both as words and as digits: "true" sets one and "0" clears the other.
  t.Load(Json::parse(R"({"code":"4867","name":"VERIFY_SUCCESS_CARD","description":"Card","alterable":"true",
                         "enable_alert":"0","message_key":"never"})"));
  EXPECT_EQ(t.Code(), 4867);
  EXPECT_EQ(t.Name(), "VERIFY_SUCCESS_CARD");
  EXPECT_TRUE(t.Alterable());
  EXPECT_FALSE(t.EnableAlert());
  // The JSON holds a message key, but Load does not take it over, so the member stays empty.
  EXPECT_EQ(t.MessageKey(), "");
  TEventType bad;
  // Text that is no flag at all throws and is not taken as false.
  EXPECT_THROW(bad.Load(Json::parse(R"({"code":"4867","alterable":"maybe"})")), std::runtime_error);
}

}  // namespace
