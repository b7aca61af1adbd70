// Runs a program with an argument vector (never a shell) and collects its exit status and output.
#pragma once

#include <string>
#include <vector>

namespace programrun {

// What becomes of one of the child's standard streams.
enum class Stream {
  Inherit,  // shared with this program
  Capture,  // collected into the result (output streams only)
  Null      // /dev/null
};

struct Options {
  Stream input = Stream::Inherit;  // Inherit or Null
  Stream output = Stream::Capture;
  Stream error = Stream::Capture;
};

struct Result {
  bool started = false;  // false: the program could not be started (see `failure`)
  int status = -1;       // its exit status; -1 when it did not start or did not exit normally
  std::string output;    // captured standard output
  std::string error;     // captured standard error
  std::string failure;   // why it could not be started
};

// Runs argv[0] (looked up on $PATH when it has no slash) with argv and waits for it. Captured streams are
// read together, so a child that writes much to both never blocks on a full pipe.
Result run(const std::vector<std::string>& argv, const Options& options = {});

}  // namespace programrun
