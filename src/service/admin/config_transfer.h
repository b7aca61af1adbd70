// config export (an import file of the whole folder) and values read from standard input for config set.
#pragma once

#include <iosfwd>
#include <string>

#include "service/admin/admin_cli.h"

namespace admincli {

// The value of "config set NAME" without a VALUE: from a terminal one line read without echo (the prompt
// goes to err); otherwise the whole input less its closing line break.
std::string readValueFromInput(std::istream& in, bool terminal, const std::string& name, std::ostream& err);

}  // namespace admincli
