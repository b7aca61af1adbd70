// The fake Skello as scenarios and bs2-sim use it: seeding from JSON, reading back, printing.
#include <gtest/gtest.h>

#include "platform/json_path.h"
#include "shared/skello/endpoint.h"
#include "skello/skello_fixture.h"

namespace {

using SkelloFakeTest = SkelloFixture;

TEST_F(SkelloFakeTest, ScenarioSeedsKeysShopsAndEmployees) {
  // With a page size of 1 the two employees fill two pages, so page 2 holds just e2 and totalPages
  // is 2. The shop whose shopId is null has to come back as null, neither dropped nor turned into
  // 0.
  fake.loadScenario(nlohmann::json::parse(R"({
    "api_keys": ["scenario-key-2"],
    "page_size": 1,
    "organisations": {"org-2": {"shops": [{"shopId": 31, "name": "Harbour"}, {"shopId": null, "name": "HQ"}],
                                "employees": [{"id": "e1"}, {"id": "e2"}]}}})"));
  set(settings::skelloApiKey(2), TCrypt::Scramble("scenario-key-2"));

  const auto config = jsonpath::parse(api.Get(2, fake.organisationsUrl() + "/org-2/config", false));
  EXPECT_EQ(jsonpath::dump(*jsonpath::find(config, "data.network")),
            R"([{"shopId":31,"name":"Harbour"},{"shopId":null,"name":"HQ"}])");
  const auto page2 =
      jsonpath::parse(api.Get(2, fake.employeesUrl() + "?organisationId=org-2&currentPage=2", false));
  EXPECT_EQ(jsonpath::dump(*jsonpath::find(page2, "data")), R"([{"id":"e2"}])");
  EXPECT_EQ(jsonpath::getInt(page2, "meta.pagination.totalPages"), 2);
}

TEST_F(SkelloFakeTest, ShiftsAreReadableAndPrinted) {
  std::string id, breaks;
  bool forced = false;
  // id and breaks are overwritten by the calls. The break goes to the shift of user 42, then the
  // second clock-in replaces id, so the clock-out closes the shift of user 43 and leaves 42 open.
  TEndpoint::ClockIn(api, 1, "2025-01-09T08:00:00.000+01:00", "7", "42", id, breaks);
  TEndpoint::ClockBreak(api, 1, "2025-01-09T12:00:00.000+01:00", id, breaks);
  TEndpoint::ClockIn(api, 1, "2025-01-09T09:00:00.000+01:00", "7", "43", id, breaks);
  TEndpoint::ClockOut(api, 1, "2025-01-09T17:00:00.000+01:00", id, breaks, forced);

  ASSERT_EQ(fake.shiftsOf("42").size(), 1u);
  EXPECT_TRUE(fake.shiftsOf("42")[0].open());
  EXPECT_EQ(fake.shiftsOf("42")[0].patches, 1);
  EXPECT_FALSE(fake.shiftsOf("43")[0].open());
  // Of the two shifts only that of user 42 lacks an end, hence "2 (1 open)". It prints out=-, and
  // its break is a one-element array: a start without an end.
  const auto summary = fake.summary();
  EXPECT_NE(summary.find("shifts: 2 (1 open)"), std::string::npos) << summary;
  EXPECT_NE(summary.find("user=42 shop=7 in=2025-01-09T08:00:00.000+01:00 out=- "
                         "breaks=[[\"2025-01-09T12:00:00.000+01:00\"]]"),
            std::string::npos)
      << summary;
  fake.clearShifts();
  EXPECT_EQ(fake.shiftCount(), 0u);
}

TEST_F(SkelloFakeTest, ClockResourceRefusesMalformedRequests) {
  // Without a valid token the first request would be answered 401 and not by the checks of the
  // clock resource.
  primeToken();
  // The backslashes in the expected text are part of the message, which carries the JSON answer
  // with its inner quotes still escaped.
  EXPECT_NE(failureOf([&] {
              api.Post(1, fake.clocksUrl(), "{\"in\":\"x\"}");
            }).find("\"in\\\" and \\\"userId\\\" required"),
            std::string::npos);
  EXPECT_NE(failureOf([&] { api.Post(1, fake.clocksUrl(), "not json"); }).find("HTTPProtocolError"),
            std::string::npos);
  EXPECT_NE(failureOf([&] { api.Patch(1, fake.clocksUrl() + "?id=", "{}"); }).find("Clock not found"),
            std::string::npos);
  // A refused request must leave no shift behind.
  EXPECT_EQ(fake.shiftCount(), 0u);
}

}  // namespace
