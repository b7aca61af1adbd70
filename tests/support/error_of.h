// The message of the failure an action raises, for tests that compare failure texts.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace testsupport {

// The message of the exception `action` raises; "" when it raises none.
template <typename F>
std::string errorOf(F&& action) {
  try {
    std::forward<F>(action)();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace testsupport
