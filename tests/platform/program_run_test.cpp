/*
 * Runs real programs through programrun::run and checks what comes back: whether the program
 * started, its exit status and the text captured from each stream. The programs are ordinary
 * system tools such as sh, cat and echo, so the tests need them on the machine. A program that
 * cannot start and one killed by a signal both give status -1, and started tells the two apart.
 */
#include "platform/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using programrun::Stream;

TEST(ProgramRun, CollectsBothStreamsWithoutBlockingOnAFullPipe) {
  // A megabyte on each stream, error first: a reader that waits on standard output alone would hang.
  const auto result = programrun::run(
      {"sh", "-c",
       "head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o; exit 7"});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.status, 7);
  EXPECT_EQ(result.output, std::string(1048576, 'o'));
  EXPECT_EQ(result.error, std::string(1048576, 'e'));
}

TEST(ProgramRun, PassesTheArgumentsAsTheyAreWithoutAShell) {
  const auto result = programrun::run({"/bin/echo", "a b; $(no shell) > x"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "a b; $(no shell) > x\n");
  EXPECT_EQ(result.error, "");
}

TEST(ProgramRun, AMissingProgramIsNotStartedAndSaysWhy) {
  // The first name holds a slash and is a path; the second has none and needs a search of the
  // PATH. Both must fail alike.
  for (const std::string program : {"/nonexistent/quendra-program", "quendra-no-such-program"}) {
    const auto result = programrun::run({program});
    EXPECT_FALSE(result.started) << program;
    EXPECT_EQ(result.status, -1) << program;
    EXPECT_NE(result.failure.find("cannot run \"" + program + "\""), std::string::npos) << result.failure;
  }
  EXPECT_FALSE(programrun::run({}).started);
}

TEST(ProgramRun, ExitStatusAndSignals) {
  EXPECT_EQ(programrun::run({"true"}).status, 0);
  EXPECT_EQ(programrun::run({"sh", "-c", "exit 42"}).status, 42);
  // $$ is the shell's own process id, so the shell kills itself and leaves no exit code.
  const auto killed = programrun::run({"sh", "-c", "kill -KILL $$"});
  EXPECT_TRUE(killed.started);
  EXPECT_EQ(killed.status, -1);
}

TEST(ProgramRun, StreamsNotCapturedStayEmptyAndNullInputReadsNothing) {
  programrun::Options options;
  options.input = Stream::Null;
  options.error = Stream::Null;
  // cat ends at once because null input is at end of file; with an inherited terminal it could
  // wait for ever.
  const auto result = programrun::run({"sh", "-c", "echo lost >&2; cat; echo done"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "done\n");
  EXPECT_EQ(result.error, "");
}

}  // namespace
