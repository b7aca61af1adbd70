// UserWrites: where the employee job's changes to BioStar 2 go. The service sends them; the preview records
// them instead, so that one body of code decides both.
#pragma once

#include <string>
#include <vector>

#include "shared/biostar/bs2_api.h"

class TUser;

namespace employeesync {

// One field of a user that an update changes.
struct FieldChange {
  std::string field;  // "Name", "Email", "Phone", "UserTitle", "Disabled"
  std::string from;
  std::string to;
};

class UserWrites {
 public:
  virtual ~UserWrites() = default;
  virtual void Delete(TDM_BS2API& api, const TUser& user, TResponse& response) = 0;
  // `current` holds the wanted values already; `changes` names the fields the update changes.
  virtual void Update(TDM_BS2API& api, TUser& current, const TDM_BS2API::UserUpdate& update,
                      const std::vector<FieldChange>& changes, TResponse& response) = 0;
  // A new CSN card of number `csn`: its id, "" when none came back.
  virtual std::string NewCsnCard(TDM_BS2API& api, const std::string& csn) = 0;
  // The user's cards become the new CSN card (`csn`) and the cards `body` keeps beside it (those that are
  // not CSN cards).
  virtual void ReplaceCards(TDM_BS2API& api, const TUser& current, const std::string& csn,
                            const std::string& body, TResponse& response) = 0;
  virtual void Create(TDM_BS2API& api, TUser& user, TResponse& response) = 0;
  // The user's account custom field set to `account`.
  virtual void SetAccount(TDM_BS2API& api, const TUser& user, const std::string& account,
                          const std::string& body, TResponse& response) = 0;
};

// The writes in use: the ones that send, unless a ScopedUserWrites put others in their place.
UserWrites& userWrites();

class ScopedUserWrites {
 public:
  explicit ScopedUserWrites(UserWrites& writes);
  ~ScopedUserWrites();
  ScopedUserWrites(const ScopedUserWrites&) = delete;
  ScopedUserWrites& operator=(const ScopedUserWrites&) = delete;

 private:
  UserWrites* previous_;
};

}  // namespace employeesync
