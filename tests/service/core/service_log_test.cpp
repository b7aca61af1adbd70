/*
 * Checks the service's daily log files, from the bytes of a single line to the deletion of old
 * files. A line gets its time stamp and CR LF endings first and is then appended to the file of
 * its local day, which is created when needed. The tests move the service clock and disturb the
 * files between writes to show that each line still lands in the right file. Retention goes by the
 * age of a file and not by its name.
 */
#include "service/core/service_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "platform/clock.h"
#include "service/core/app_service.h"
#include "support/service_fixture.h"
#include "support/temp_hive.h"

namespace {

using servicetest::ServiceFixture;

struct LineCase {
  const char* message;
  const char* expected;
};

class LogLineBytes : public ServiceFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LogLineBytes, DateTimeDashMessageWithCrLfLineEnds) {
  // The quarter second must vanish from the stamp: it is cut to 10:17:05.
  setNow("2025-01-09T10:17:05.250+01:00");
  EXPECT_EQ(servicelog::lineBytes(now(), GetParam().message), GetParam().expected);
}

// A lone CR, a lone LF and a CR LF pair each come out as one CR LF, and the closing line end is
// added on top. A message that already ends in CR LF therefore leaves a blank line after it, and
// an empty message still gets its stamp.
INSTANTIATE_TEST_SUITE_P(Messages, LogLineBytes,
                         ::testing::Values(LineCase{"abc", "2025-01-09 10:17:05 - abc\r\n"},
                                           LineCase{"a\r\nb", "2025-01-09 10:17:05 - a\r\nb\r\n"},
                                           LineCase{"a\nb", "2025-01-09 10:17:05 - a\r\nb\r\n"},
                                           LineCase{"a\rb", "2025-01-09 10:17:05 - a\r\nb\r\n"},
                                           LineCase{"END\r\n", "2025-01-09 10:17:05 - END\r\n\r\n"},
                                           LineCase{"", "2025-01-09 10:17:05 - \r\n"},
                                           LineCase{"Gesti\xC3\xB3 Peticio",
                                                    "2025-01-09 10:17:05 - Gesti\xC3\xB3 Peticio\r\n"}));

class LogFiles : public ServiceFixture {};

// One millisecond past midnight is enough to bring the time back, even though it prints as
// 00:00:00. Code that compared whole seconds would drop it.
TEST_F(LogFiles, TimeIsLeftOutOnlyAtExactlyMidnight) {
  setNow("2025-01-09T00:00:00.000+01:00");
  EXPECT_EQ(servicelog::lineTimestamp(now()), "2025-01-09");
  setNow("2025-01-09T00:00:00.001+01:00");
  EXPECT_EQ(servicelog::lineTimestamp(now()), "2025-01-09 00:00:00");
}

// Lines come many to a second: a change of zone within one second still changes the next line's texts.
TEST_F(LogFiles, TheZoneAtEachLineDecidesItsDayAndTime) {
  // At 23:30 UTC the three zones disagree: the test zone is already at 00:30 on the 10th, UTC is
  // still on the 9th, and the zone three and a half hours behind shows 20:00. A text cached by the
  // second alone would come out wrong here.
  setNow("2025-01-09T23:30:00.500Z");
  const auto t = now();
  EXPECT_EQ(servicelog::lineTimestamp(t), "2025-01-10 00:30:00");
  EXPECT_EQ(servicelog::dayStamp(t), "20250110");
  for (const auto& [zone, line, day] :
       {std::tuple{"UTC0", "2025-01-09 23:30:00", "20250109"},
        std::tuple{"NST3:30NDT,M3.2.0,M11.1.0", "2025-01-09 20:00:00", "20250109"}}) {
    // Lives for one pass of the loop and then restores TZ, which the check after the loop depends
    // on.
    testsupport::ScopedEnv tz("TZ", std::string(zone));
    EXPECT_EQ(servicelog::lineTimestamp(t), line) << zone;
    EXPECT_EQ(servicelog::dayStamp(t), day) << zone;
    // Position 17 is where the seconds start, so this shows that the next second is also formatted
    // afresh in the changed zone.
    EXPECT_EQ(servicelog::lineTimestamp(t + std::chrono::seconds(1)).substr(17), "01") << zone;
  }
  EXPECT_EQ(servicelog::lineTimestamp(t), "2025-01-10 00:30:00");
}

TEST_F(LogFiles, LinesAreAppendedToTheDaysFileAndTheDayChangeStartsANewOne) {
  setNow("2025-01-09T23:59:58+01:00");
  TAppService::GuardarLog("first");
  TAppService::GuardarLog("second\r\n");
  // Errors go to a file of their own, so this line must not appear in the log file of the same
  // day.
  TAppService::GuardarError("posting fault");
  setNow("2025-01-10T00:00:01+01:00");
  TAppService::GuardarLog("next day");

  EXPECT_EQ(fileText("log_20250109.log"),
            "2025-01-09 23:59:58 - first\r\n2025-01-09 23:59:58 - second\r\n\r\n");
  EXPECT_EQ(fileText("error_20250109.log"), "2025-01-09 23:59:58 - posting fault\r\n");
  EXPECT_EQ(fileText("log_20250110.log"), "2025-01-10 00:00:01 - next day\r\n");
}

TEST_F(LogFiles, AnUnclosedLastLineIsClosedBeforeTheNewLine) {
  std::filesystem::create_directories(logFolder());
  // Binary mode keeps the bytes as written. The missing line end imitates a write that was cut
  // off, and the next line must not be glued onto it.
  std::ofstream(logFolder() / "log_20250109.log", std::ios::binary) << "2025-01-09 10:00:00 - cut sho";
  TAppService::GuardarLog("after");
  EXPECT_EQ(todaysLog(), "2025-01-09 10:00:00 - cut sho\r\n2025-01-09 10:17:00 - after\r\n");
}

// The file stays open between lines; whatever happens to the name in between, the next line goes to the
// file that now has that name.
TEST_F(LogFiles, ALineAfterTheFileWasDeletedMovedOrReplacedGoesToTheNamedFile) {
  const auto log = logFolder() / "log_20250109.log";
  TAppService::GuardarLog("one");
  // An open handle would keep writing to the deleted file, where the text could no longer be found
  // by name. The writer therefore has to notice that the name no longer leads to its file.
  std::filesystem::remove(log);
  TAppService::GuardarLog("two");
  EXPECT_EQ(todaysLog(), "2025-01-09 10:17:00 - two\r\n");

  std::filesystem::rename(log, logFolder() / "moved.log");
  TAppService::GuardarLog("three");
  EXPECT_EQ(fileText("moved.log"), "2025-01-09 10:17:00 - two\r\n");
  EXPECT_EQ(todaysLog(), "2025-01-09 10:17:00 - three\r\n");

  std::ofstream(logFolder() / "new.log", std::ios::binary) << "2025-01-09 10:00:00 - put in place\r\n";
  // The rename puts another file under the same name, so checking that the name exists is not
  // enough: the writer must see that it is a different file. What that file already holds has to
  // stay.
  std::filesystem::rename(logFolder() / "new.log", log);
  TAppService::GuardarLog("four");
  EXPECT_EQ(todaysLog(), "2025-01-09 10:00:00 - put in place\r\n2025-01-09 10:17:00 - four\r\n");

  // With the folder gone as well, the writer has to create both the folder and the file again.
  std::filesystem::remove_all(logFolder());
  TAppService::GuardarLog("five");
  EXPECT_EQ(todaysLog(), "2025-01-09 10:17:00 - five\r\n");
}

// The end of the file can change while the log is held open, so the writer cannot rely on having
// closed its own last line. Only the foreign line gets a line end added; the third line follows
// without a blank one.
TEST_F(LogFiles, AnUnclosedLineWrittenByAnotherProgramBetweenOurLinesIsClosed) {
  TAppService::GuardarLog("ours");
  std::ofstream(logFolder() / "log_20250109.log", std::ios::binary | std::ios::app) << "theirs, cut";
  TAppService::GuardarLog("ours again");
  TAppService::GuardarLog("and again");
  EXPECT_EQ(todaysLog(),
            "2025-01-09 10:17:00 - ours\r\ntheirs, cut\r\n2025-01-09 10:17:00 - ours again\r\n"
            "2025-01-09 10:17:00 - and again\r\n");
}

TEST_F(LogFiles, AWriteThatFailsIsReportedNotRaised) {
  std::filesystem::create_directories(logFolder() / "log_20250109.log");  // a folder where the file goes
  testing::internal::CaptureStderr();
  // Starts as true so that the check below passes only if the call really returned false.
  bool written = true;
  EXPECT_NO_THROW(written = TAppService::GuardarLog("lost"));
  const std::string journal = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(written);
  // The lost message itself must turn up on standard error, since it is then the only place left
  // where it can be read.
  EXPECT_NE(journal.find("lost"), std::string::npos) << journal;
  EXPECT_NE(journal.find("the log is lost"), std::string::npos) << journal;
}

TEST_F(LogFiles, FoldersComeFromTheServiceHome) {
  EXPECT_EQ(TAppService::GetPathServei(), home().string() + "/");
  EXPECT_EQ(TAppService::GetPathServeiLog(), home().string() + "/logs/");
}

// Creation times come from the file system and are not set by the test. The files are made now and
// the service clock is moved forward instead, which makes them look old.
class LogRetention : public ServiceFixture {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(logFolder() / "kept-folder");
    for (const char* name : {"log_20240101.log", "event_export.csv", ".hidden"}) {
      std::ofstream(logFolder() / name) << "x";
    }
  }
  // "now" moved `days` (and an hour) after the files were made.
  void daysLater(int days) {
    // The extra hour keeps the age clear of the cutoff: 31 days and an hour is safely past 30
    // days, while 29 days and an hour is safely short of it.
    const auto later = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()) +
                       std::chrono::hours(24 * days + 1);
    // The moment is copied into the source, so the clock stands still there until it is set again.
    qclock::setNowSource([later] { return later; });
  }
  // Deletions are logged under the moved clock, so the lines must be looked for in the file of
  // that later day and not in today's.
  std::string logAt(int days) {
    const auto at = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()) +
                    std::chrono::hours(24 * days + 1);
    return fileText("log_" + servicelog::dayStamp(at) + ".log");
  }
};

TEST_F(LogRetention, DeletesPlainFilesCreatedBeforeTheCutoffWhateverTheirName) {
  // Taken from the real clock before the service clock moves, because the logged creation date is
  // the real one. The first ten characters are the date part.
  const std::string today =
      isotime::formatLocal(std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()))
          .substr(0, 10);
  daysLater(31);
  TAppService::EliminarLogFiles(30);

  EXPECT_FALSE(std::filesystem::exists(logFolder() / "log_20240101.log"));
  EXPECT_FALSE(std::filesystem::exists(logFolder() / "event_export.csv"));
  // Hidden files and subfolders survive whatever their age, so retention is limited to ordinary
  // visible files directly in the folder.
  EXPECT_TRUE(std::filesystem::exists(logFolder() / ".hidden"));
  EXPECT_TRUE(std::filesystem::exists(logFolder() / "kept-folder"));
  const std::string log = logAt(31);
  EXPECT_NE(log.find(" - Log File \"log_20240101.log\" DELETED (Creation Date=" + today + ")\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" - Log File \"event_export.csv\" DELETED (Creation Date=" + today + ")\r\n"),
            std::string::npos);
}

TEST_F(LogRetention, KeepsFilesYoungerThanTheCutoff) {
  daysLater(29);
  TAppService::EliminarLogFiles(30);
  // The name says January 2024, yet the file stays: a date in the name has no influence.
  EXPECT_TRUE(std::filesystem::exists(logFolder() / "log_20240101.log"));
  EXPECT_TRUE(std::filesystem::exists(logFolder() / "event_export.csv"));
  // A pass that deletes nothing also writes nothing, not even the day's log file.
  EXPECT_EQ(logAt(29), "");
}

TEST_F(LogRetention, AFailingScanIsOneLogLine) {
  std::filesystem::remove_all(logFolder());
  std::filesystem::create_directories(home());
  TAppService::EliminarLogFiles(30);  // the folder is gone: the scan fails, the log line recreates it
  EXPECT_NE(todaysLog().find(" - ERROR on TAppService.EliminarLogFile: "), std::string::npos) << todaysLog();
}

}  // namespace
