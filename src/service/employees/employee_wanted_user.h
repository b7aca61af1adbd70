// The BioStar 2 user an employee of Skello should be: identifier, name, contract dates, contact, title, CSN
// card and disabled flag, built from the employee object of an employees page.
#pragma once

#include <string>

#include "platform/iso_time.h"
#include "platform/json_path.h"
#include "service/employees/employee_settings.h"
#include "shared/biostar/bs2_user.h"

namespace employeesync {

// Start and end of employment over all contracts, as the texts found ("" when none).
struct ContractDates {
  std::string start;
  std::string end;
};

// The earliest start and the end of employment of an employee's "contracts" array. Contracts without a
// start count for nothing; an open-ended contract sets the end to "2040-12-31T23:59:59.000Z".
ContractDates contractDates(const jsonpath::Json& contracts);

// An ISO 8601 date-time (or a bare date, read as 00:00) as a UTC instant; throws naming the text when it
// cannot be read.
isotime::TimePoint readEmploymentDate(const std::string& text);

// The wanted user wanted and the CSN card number taken from the employee ("" when cards are not managed).
struct WantedUser {
  TUser user;
  std::string csn;
};

// Builds wanted from the employee object employee of account `account`. `now` gives today's date for the
// disabled flag. A missing member or an unreadable date throws; a missing account value path throws "ERROR
// employee." + path + ": " + the cause.
WantedUser buildWantedUser(const jsonpath::Json& employee, const Account& account, const RunSettings& run,
                           isotime::TimePoint now);

// Trims leading and trailing spaces and control characters.
std::string trimText(const std::string& text);

}  // namespace employeesync
