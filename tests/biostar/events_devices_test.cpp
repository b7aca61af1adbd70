// TDM_BS2API events, exports, event types, doors, devices and Wiegand formats against the fake server.
#include <gtest/gtest.h>

#include "bs2_test_fixture.h"

namespace {

using bs2test::Bs2ApiTest;
using bs2test::errorOf;

// The type list carries its own quotes and commas because it is inserted as it stands between the
// brackets of "values"; the device id is passed bare and gets its quotes in the query.
const char* kEntrance = "541530887";
const char* kTypes = "\"4867\",\"4118\"";

class EventsTest : public Bs2ApiTest {
 protected:
  // The order matters: the base starts the fake server, the sample site fills it, and login()
  // comes last because it clears the recorded requests. Each test therefore starts with none, as
  // onlyRequest() needs.
  void SetUp() override {
    Bs2ApiTest::SetUp();
    fake.loadSampleSite();
    login();
  }
};

// The expected search body, compared as text, so even the uneven spaces after the colons count.
// time_condition is either empty or a complete condition with its trailing comma, since the device
// condition follows directly.
std::string incrementalBody(const std::string& time_condition) {
  return R"({"Query":{"limit":3000,"conditions":[)" + time_condition +
         R"({"column": "device_id","operator":0,"values":["541530887"]},)"
         R"({"column":"event_type_id","operator":2,"values":["4867","4118"]}],)"
         R"("orders": [{"column": "datetime","descending": false}]}})";
}

TEST_F(EventsTest, IncrementalSearchWithoutReadMarkHasNoTimeCondition) {
  TMarcatges events;
  api.getEvents(response, events, "", kEntrance, kTypes, 3000);
  EXPECT_TRUE(response.ok);
  auto sent = onlyRequest();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/api/events/search");
  EXPECT_EQ(sent.body, incrementalBody(""));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Datetime(), "2025-07-01T06:00:00.000Z");
  // The same instant as Datetime(), written with an offset: 06:00 UTC is 07:00 at +01:00.
  EXPECT_EQ(events[0].DatetimeZone(), "2025-07-01T07:00:00.000+01:00");
  EXPECT_EQ(events[0].User.Id(), "101");
  EXPECT_EQ(events[0].UserGroup.Id(), "1003");
  EXPECT_EQ(events[2].TnaKey(), 2);
}

TEST_F(EventsTest, IncrementalSearchNormalisesTheReadMarkToUtc) {
  struct Case {
    const char* mark;
    const char* sent;
    size_t events;
  };
  // The marks cover a summer offset, a winter offset and a time without milliseconds, which is
  // sent with ".000". The counts also show that an event exactly at the mark is left out: the
  // first of the three events is at 06:00:00, so that mark leaves 2, and 06:02:10 leaves 1.
  for (const Case& c : {Case{"2025-07-01T08:00:00.000+02:00", "2025-07-01T06:00:00.000Z", 2},
                        Case{"2024-03-01T10:00:00.000+01:00", "2024-03-01T09:00:00.000Z", 3},
                        Case{"2025-07-01T06:02:10Z", "2025-07-01T06:02:10.000Z", 1}}) {
    SCOPED_TRACE(c.mark);
    // onlyRequest() expects exactly one recorded request, so the one from the previous round has
    // to go first.
    fake.clearRequests();
    TMarcatges events;
    api.getEvents(response, events, c.mark, kEntrance, kTypes, 3000);
    EXPECT_EQ(onlyRequest().body,
              incrementalBody(std::string(R"({"column": "datetime","operator": 5,"values": [")") + c.sent +
                              "\"]},"));
    EXPECT_EQ(events.size(), c.events);
  }
  TMarcatges none;
  // A mark that is not a date raises; it is not treated like the empty mark, which would read
  // everything from the start.
  EXPECT_NE(errorOf([&] { api.getEvents(response, none, "yesterday", kEntrance, kTypes, 3000); }), "");
}

TEST_F(EventsTest, AnswersWithoutRowsOrRefusedAddNothing) {
  // Null rows, no rows member, and a refused answer (code 5) that does hold a row. That row has no
  // dates, yet it must neither add an event nor raise an error.
  for (const char* answer : {R"({"EventCollection":{"rows":null},"Response":{"code":"0"}})",
                             R"({"EventCollection":{"total":"3"},"Response":{"code":"0"}})",
                             R"({"EventCollection":{"rows":[{"id":"1"}]},"Response":{"code":"5"}})"}) {
    answerOnce("/api/events/search", answer);
    TMarcatges events;
    EXPECT_EQ(errorOf([&] { api.getEvents(response, events, "", kEntrance, kTypes, 3000); }), "") << answer;
    EXPECT_TRUE(events.empty()) << answer;
  }
}

// The rows are loaded while the answer is read and are not kept in the answer's tree; the rest of the
// answer is. A repeated "rows" member counts once, the last one, as it would in a tree.
TEST_F(EventsTest, RowsAreLoadedAsTheyAreReadAndLeftOutOfTheAnswer) {
  const std::string row1 =
      R"({"id":"1","datetime":"2025-07-01T06:00:00Z","server_datetime":"2025-07-01T06:00:01Z","hint":""})";
  const std::string row2 =
      R"({"id":"2","datetime":"2025-07-01T07:00:00Z","server_datetime":"2025-07-01T07:00:01Z","hint":""})";
  // "rows" comes twice, first with row1 and then with row2 and row1. Counting both would give
  // three events; the expected two, with ids 2 and 1, are those of the last member in its own
  // order.
  answerOnce("/api/events/search", R"({"EventCollection":{"rows":[)" + row1 + R"(],"total":"2","rows":[)" +
                                       row2 + "," + row1 + R"(]},"Response":{"code":"0"}})");
  TMarcatges events;
  const auto answer = api.getEvents(response, events, "", kEntrance, kTypes, 3000);
  EXPECT_TRUE(response.ok);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Id(), 2);
  EXPECT_EQ(events[1].Id(), 1);
  // The member itself stays in the answer as an empty array, so code that looks for "rows" still
  // finds it, while "total" keeps its text.
  EXPECT_EQ(answer["EventCollection"]["rows"], jsonpath::Json::array());
  EXPECT_EQ(answer["EventCollection"]["total"], "2");
}

TEST_F(EventsTest, ARowThatCannotBeLoadedStaysAppendedAndEndsTheRead) {
  // Row 1 is complete, and its server_datetime "x" does not stop the load. Row 2 lacks that member
  // and raises, but only after it was appended, and row 3 is never reached: hence two events and
  // an error that names "server_datetime".
  answerOnce(
      "/api/events/search",
      R"({"EventCollection":{"rows":[{"id":"1","datetime":"2025-07-01T06:00:00Z","server_datetime":"x",)"
      R"("hint":""},{"id":"2","datetime":"2025-07-01T06:00:00Z"},{"id":"3"}]},"Response":{"code":"0"}})");
  TMarcatges events;
  EXPECT_EQ(errorOf([&] { api.getEvents(response, events, "", kEntrance, kTypes, 3000); }),
            "JSON member \"server_datetime\" not found");
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(EventsTest, ALargeAnswerIsReadWholeOldestFirstUpToTheLimit) {
  std::vector<sim::Bs2Event> burst;
  // One event per second, 500 more than the limit of the query. With i = 0, s is 3499 and the time
  // 00:58:19; the last one added is 00:00:00.
  for (int i = 0; i < 3500; ++i) {
    // Added newest first, so the fake has to order them.
    const int s = 3499 - i;
    char when[32];
    std::snprintf(when, sizeof when, "2025-08-01T%02d:%02d:%02dZ", s / 3600, (s / 60) % 60, s % 60);
    burst.push_back(sim::bs2Event(when, kEntrance, "101", 1 + i % 3));
  }
  fake.addEvents(burst);
  TMarcatges events;
  // The mark lies after the sample site's events of 1 July, so only the burst can fill the result.
  api.getEvents(response, events, "2025-07-31T00:00:00Z", kEntrance, kTypes, 3000);
  ASSERT_EQ(events.size(), 3000u);
  std::string latest;
  for (const auto& e : events) {
    // Holds the list to ascending order: against the latest date so far, each event has to come
    // out with its own date. The first one is compared with an empty text.
    ASSERT_EQ(e.DatetimeBigger(latest), e.Datetime());
    latest = e.Datetime();
  }
  EXPECT_EQ(events.front().Datetime(), "2025-08-01T00:00:00.000Z");
  // The 3000th event from the oldest is second 2999, which is 49 minutes and 59 seconds. The limit
  // therefore cuts off the newest events, not the oldest.
  EXPECT_EQ(latest, "2025-08-01T00:49:59.000Z");
}

TEST_F(EventsTest, IntervalSearchInsertsItsDatesAsGiven) {
  TMarcatges events;
  // This overload takes two dates and a flag for descending order, and no limit: the body still
  // carries 3000.
  api.getEvents(response, events, "2025-07-01T00:00:00.000Z", "2025-07-01T10:00:00.000Z", kEntrance, kTypes,
                true);
  EXPECT_EQ(onlyRequest().body,
            R"({"Query":{"limit":3000,"conditions":[{"column":"datetime","operator":3,"values":)"
            R"(["2025-07-01T00:00:00.000Z","2025-07-01T10:00:00.000Z"]},)"
            R"({"column": "device_id","operator":0,"values":["541530887"]},)"
            R"({"column":"event_type_id","operator":2,"values":["4867","4118"]}],)"
            R"("orders":[{"column":"datetime","descending":true}]}})");
  // The third event of this device is later than 10:00 and falls outside the interval.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Datetime(), "2025-07-01T06:02:10.000Z");  // newest first
}

// Here conditions start with a comma when there are any, the reverse of incrementalBody(), because
// they follow the date condition. The dates are fixed, so callers have to ask for exactly 1 July
// to 2 July 2025 in UTC and a limit of 3000.
std::string exportBody(const std::string& conditions) {
  return R"({"Query":{"limit":3000,"conditions":[{"column": "datetime","operator": 3,"values": )"
         R"(["2025-07-01T00:00:00.000Z","2025-07-02T00:00:00.000Z"]})" +
         conditions +
         R"(],"columns": ["datetime","door_id.name","device_id.id","device_id.name","user_group_id","user_id",)"
         R"("event_type_id","tna_key"],"headers": ["Date","Door","Device ID","Device","User Group","User","Event",)"
         R"("TNA Key"],"orders": [{"column": "datetime","descending": false}]}})";
}

TEST_F(EventsTest, ExportSendsTheQueryAndReturnsTheFileName) {
  const std::string uri =
      api.getEventsExport(response, "2025-07-01T02:00:00+02:00", "2025-07-02T00:00:00Z", "all", "all", 3000);
  EXPECT_TRUE(response.ok);
  auto sent = onlyRequest();
  EXPECT_EQ(sent.path, "/api/events/export");
  EXPECT_EQ(sent.body, exportBody(""));
  auto exports = fake.exports();
  ASSERT_EQ(exports.size(), 1u);
  EXPECT_EQ(uri, exports[0].uri);
  EXPECT_EQ(exports[0].rows, 6u);
  // The text up to the first CR is the header line of the CSV, which has to match the "headers" of
  // the query in order.
  EXPECT_EQ(exports[0].csv.substr(0, exports[0].csv.find('\r')),
            "Date,Door,Device ID,Device,User Group,User,Event,TNA Key");

  fake.clearRequests();
  // The event types come before the devices in the call, but the device condition comes first in
  // the body. Swapping the two arguments would still give a well-formed query, with the wrong ids
  // in each condition.
  api.getEventsExport(response, "2025-07-01T00:00:00Z", "2025-07-02T00:00:00Z", "\"4118\"", "\"546832455\"",
                      3000);
  EXPECT_EQ(onlyRequest().body, exportBody(R"(,{"column":"device_id","operator":0,"values":["546832455"]})"
                                           R"(,{"column":"event_type_id","operator":2,"values":["4118"]})"));
  EXPECT_EQ(fake.exports().back().rows, 2u);

  // Only the exact word "all" means no condition.
  fake.clearRequests();
  // Any other word is inserted unquoted as a list of values, so "ALL" makes the body invalid JSON.
  // The refusal shows in response.ok and does not raise.
  api.getEventsExport(response, "2025-07-01T00:00:00Z", "2025-07-02T00:00:00Z", "ALL", "all", 3000);
  EXPECT_EQ(onlyRequest().body, exportBody(R"(,{"column":"event_type_id","operator":2,"values":[ALL]})"));
  EXPECT_FALSE(response.ok);  // the server cannot read that query
}

TEST_F(EventsTest, ExportAnswersWithoutFileOrRefusedGiveNoName) {
  // A success without a "File" member is still a success, only with an empty name. In the next
  // answer a file is named, but code 1 makes the call drop it.
  answerOnce("/api/events/export", R"({"Response":{"code":"0"}})");
  EXPECT_EQ(api.getEventsExport(response, "2025-07-01T00:00:00Z", "2025-07-02T00:00:00Z", "all", "all", 10),
            "");
  EXPECT_TRUE(response.ok);
  answerOnce("/api/events/export", R"({"File":{"uri":"x.csv"},"Response":{"code":"1"}})");
  EXPECT_EQ(api.getEventsExport(response, "2025-07-01T00:00:00Z", "2025-07-02T00:00:00Z", "all", "all", 10),
            "");
  // An HTTP error status raises, unlike a refusal inside the answer. The message starts with the
  // body that was sent, so this call has to use the dates and the limit that exportBody() writes.
  failOnce("/api/events/export", 500);
  EXPECT_EQ(errorOf([&] {
              api.getEventsExport(response, "2025-07-01T02:00:00+02:00", "2025-07-02T00:00:00Z", "all", "all",
                                  3000);
            }),
            exportBody("") + "\r\nHTTPProtocolError:500");
}

TEST_F(EventsTest, AnExportDateThatDoesNotParseFailsWithTheBodyAndSendsNothing) {
  const std::string failure = errorOf(
      [&] { api.getEventsExport(response, "yesterday", "2025-07-02T00:00:00Z", "all", "all", 3000); });
  const std::string body = exportBody("");
  // 24 is the length of "2025-07-01T00:00:00.000Z", so the whole start date is replaced. The
  // message shows the bad date as it was given, while the end date next to it is already
  // normalised.
  const std::string expected_body =
      body.substr(0, body.find("2025-07-01")) + "yesterday" + body.substr(body.find("2025-07-01") + 24);
  // rfind() with position 0 can only match at the start, so this checks that the message begins
  // with the body.
  EXPECT_EQ(failure.rfind(expected_body + "\r\n", 0), 0u) << failure;
  // The search begins behind the body, which holds "yesterday" itself; only a second mention, in
  // the reason for the failure, satisfies it.
  EXPECT_NE(failure.find("yesterday", expected_body.size()), std::string::npos) << failure;
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(EventsTest, EventTypesAreFilteredByTheFirstMatchingEntry) {
  struct Case {
    std::vector<std::string> filter;
    std::vector<int> codes;
  };
  // An empty filter, or one with only an empty entry, selects nothing rather than everything, and
  // case counts: "success" finds none. 4118 is missing from the CARD and VERIFY case, so in the
  // first case it comes in through SUCCESS. No code is listed twice.
  const std::vector<Case> cases = {{{"SUCCESS", "CARD"}, {4865, 4867, 4097, 4118}},
                                   {{"CARD", "VERIFY"}, {4865, 4867}},
                                   {{}, {}},
                                   {{""}, {}},
                                   {{"FACE", "", "DENIED"}, {4118, 6401}},
                                   {{"success"}, {}}};
  for (const auto& c : cases) {
    TEventTypes types;
    api.getEventTypesList(response, types, c.filter);
    EXPECT_TRUE(response.ok);
    std::vector<int> codes;
    for (const auto& t : types.eventTypes) codes.push_back(t.Code());
    EXPECT_EQ(codes, c.codes) << ::testing::PrintToString(c.filter);
  }
  // The loop above left one request per case in the record.
  fake.clearRequests();
  api.getEventTypes(response);
  EXPECT_EQ(onlyRequest().path, "/api/event_types");
}

TEST_F(EventsTest, DevicesAreListedWithTheirTnaKeys) {
  TDevices devices;
  api.getDevicesList(response, devices);
  EXPECT_EQ(onlyRequest().path, "/api/devices");
  EXPECT_EQ(devices.total, 3);
  ASSERT_EQ(devices.device.size(), 3u);
  const TDevice& entrance = devices.device[1];
  EXPECT_EQ(entrance.Id(), kEntrance);
  EXPECT_EQ(entrance.DeviceType.Name(), "BioStation 2");
  ASSERT_EQ(entrance.tnaKeys.size(), 4u);
  EXPECT_EQ(entrance.tnaKeys[2].Name(), "Break");
  // A key that is switched off is still listed, with its number; callers have to look at
  // Enabled().
  EXPECT_EQ(entrance.tnaKeys[3].Key(), 4);
  EXPECT_FALSE(entrance.tnaKeys[3].Enabled());
  EXPECT_EQ(devices.device[0].Status(), 0);

  struct Case {
    const char* answer;
    // True when the call is expected to return an empty object instead of the answer it received,
    // which is the case for a refusal.
    bool empty_document;
    std::string error;
  };
  // An empty list and a missing collection are both valid answers, and their document is returned.
  // Code 9 yields no devices and no error. A "total" of "3.5" raises, because the text has to be a
  // whole number.
  for (const Case& c :
       {Case{R"({"DeviceCollection":{"total":"0","rows":[]},"Response":{"code":"0"}})", false, ""},
        Case{R"({"Response":{"code":"0"}})", false, ""},
        Case{R"({"DeviceCollection":{"total":"3"},"Response":{"code":"9"}})", true, ""},
        Case{R"({"DeviceCollection":{"total":"3.5","rows":[]},"Response":{"code":"0"}})", false,
             "'3.5' is not a valid integer value"}}) {
    SCOPED_TRACE(c.answer);
    answerOnce("/api/devices", c.answer);
    TDevices list;
    jsonpath::Json answer;
    EXPECT_EQ(errorOf([&] { answer = api.getDevicesList(response, list); }), c.error);
    EXPECT_TRUE(list.device.empty());
    // When the call raises, answer is never assigned, so there is nothing to compare.
    if (c.error.empty()) {
      EXPECT_EQ(answer == jsonpath::Json::object(), c.empty_document);
    }
  }
}

TEST_F(EventsTest, OneDeviceIsReadAndWritten) {
  TDevice device;
  api.getDevice(response, device, "546832455");
  EXPECT_EQ(onlyRequest().path, "/api/devices/546832455/config");
  EXPECT_EQ(device.Name(), "FaceStation Kitchen");
  // The nested "lan" object is kept as JSON text and not split into fields.
  EXPECT_EQ(device.Lan(), R"({"ip":"192.168.0.22","port":"51211"})");

  // For a device the server does not know, the call returns an empty object and leaves the target
  // as it was. A caller that reuses a TDevice therefore has to check response.ok, or it will take
  // the old values for new ones.
  TDevice untouched;
  untouched.setName("kept");
  EXPECT_EQ(api.getDevice(response, untouched, "999"), jsonpath::Json::object());
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(untouched.Name(), "kept");

  fake.clearRequests();
  // The body is passed on byte for byte. It holds an escaped quote, empty labels and a fifth key,
  // so any rewriting on the way would show in the comparison below; the fake stores the label with
  // the escape resolved.
  const std::string body =
      R"({"Device":{"tna":{"mode":"2","fixed_code":1,"required":true,"tna_keys":[{"label":"Entrada"},)"
      R"({"label":"Sortida \"A\""},{"label":""},{"label":""},{"label":"fifth"}]}}})";
  api.putDevice(response, kEntrance, body);
  EXPECT_TRUE(response.ok) << response.message;
  auto sent = onlyRequest();
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_EQ(sent.path, "/api/devices/541530887");
  EXPECT_EQ(sent.body, body);
  auto stored = fake.device(kEntrance);
  EXPECT_EQ(stored->tna_mode, "2");
  EXPECT_TRUE(stored->tna_required);
  EXPECT_EQ(stored->tna_keys[1].label, "Sortida \"A\"");
  EXPECT_EQ(stored->config_updates, 1);
}

TEST_F(EventsTest, DoorsAreListedAndOpened) {
  std::vector<TIdName> doors;
  api.DoorList(response, doors);
  auto sent = onlyRequest();
  EXPECT_EQ(sent.path, "/api/v2/doors/search");
  // DoorList() takes no search arguments: the limit of 1000, the group "1" and the order by name
  // are fixed in its body.
  EXPECT_EQ(sent.body, R"({"limit": 1000,"search_text": "","door_group_id": "1","order_by": "name:false"})");
  ASSERT_EQ(doors.size(), 2u);
  EXPECT_EQ(doors[1].Name(), "Kitchen door");

  fake.clearRequests();
  api.DoorOpen(response, 2);
  EXPECT_TRUE(response.ok);
  // The door id goes out as a number, without quotes, although the fake records it as the text
  // "2".
  EXPECT_EQ(onlyRequest().body, R"({"DoorCollection": {"total": 1,"rows": [{"id":2}]}})");
  EXPECT_EQ(fake.openedDoors(), std::vector<std::string>{"2"});
  // An unknown door is reported through response.ok alone; the call does not raise.
  api.DoorOpen(response, 77);
  EXPECT_FALSE(response.ok);
}

TEST_F(EventsTest, WiegandFormatsAreRead) {
  TWiegandFormats formats;
  api.getWiegandFormats(response, formats);
  EXPECT_EQ(onlyRequest().path, "/api/cards/wiegand_formats");
  // The sample site holds a single format, whose length arrives as a number of bits.
  ASSERT_EQ(formats.wiegandFormat.size(), 1u);
  EXPECT_EQ(formats.wiegandFormat[0].Length(), 26);
  EXPECT_EQ(formats.wiegandFormat[0].Name(), "26 bit SIA Standard-H10301");
}

}  // namespace
