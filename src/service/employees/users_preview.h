// The preview of an employee run: the BioStar 2 users the next run of "refresh-users" would create,
// update, disable or delete and the cards it would add or remove, found by the job's own code with every
// write held back.
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/employees/user_writes.h"

class TBS2_TemplateService_Service;

namespace userspreview {

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Change {
  enum class Kind { Create, Update, Disable, Delete, Cards, Account };
  Kind kind = Kind::Update;
  std::string user_id;
  std::string name;
  std::vector<employeesync::FieldChange> fields;  // Update, Disable: old -> new
  std::vector<std::string> cards_added;           // CSN card numbers
  std::vector<std::string> cards_removed;
  std::string account;  // Account: the account name set on the user
  std::string details;  // Create: e-mail, phone, title, group
};

struct Result {
  std::string now;
  std::vector<Change> changes;  // in the order the run would make them
  std::vector<std::string> problems;
  std::vector<std::string> log;
};

// Runs the preview with the program's modules. Nothing is written: not BioStar 2, the hive (a fresh Skello
// token stays in memory), the logs, and no old log file is deleted. Throws Failure when the run could not
// read what it needs (BioStar 2 or Skello unreachable, the configuration unreadable).
Result Run(TBS2_TemplateService_Service& service);

void writeText(const Result& result, std::ostream& out);
void writeJson(const Result& result, std::ostream& out);

}  // namespace userspreview
