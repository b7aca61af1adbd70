// The employee job's changes to BioStar 2 for one wanted user: delete, update (with the CSN card) or create.
#pragma once

#include <string>

#include "service/employees/employee_settings.h"
#include "service/employees/employee_wanted_user.h"

class TAPIRegistry;
class TDM_BS2API;
class TUser;

namespace employeesync {

// Works on one account of one run. Counts the employees that matched an existing user or for which a user
// was to be created.
class UserSync {
 public:
  UserSync(TDM_BS2API& api, const TAPIRegistry& reg, const RunSettings& run, const Account& account);

  // Deletes, updates or creates the BioStar 2 user of `wanted`. Failures are raised to the caller.
  void Apply(WantedUser& wanted);
  // Whether Apply reads the BioStar 2 user of `wanted` (all but a deletion do).
  bool ReadsCurrentUser(const WantedUser& wanted) const;

  int Counted() const { return counted_; }

 private:
  void Delete(const WantedUser& wanted);
  void Update(TUser& current, const WantedUser& wanted);
  void CardStep(const TUser& current, const std::string& csn);
  void Create(WantedUser& wanted);
  void MultiAccount(const TUser& wanted);
  // Writes the "Account" value of an existing user when it is not the account's name.
  void AccountStep(const TUser& current);
  // postCard (new id) for a CSN card; "" when no new card id came back.
  std::string NewCsnCard(const std::string& csn);
  void log(const std::string& line) const;

  TDM_BS2API& api_;
  const TAPIRegistry& reg_;
  const RunSettings& run_;
  const Account& account_;
  int counted_ = 0;
};

// The date-time of a wall time in the service's regional format (the time left out at exactly midnight).
std::string regionalDateTime(isotime::TimePoint wall);
// "yyyy-mm-dd hh:nn:ss" of a wall time.
std::string plainDateTime(isotime::TimePoint wall);

}  // namespace employeesync
