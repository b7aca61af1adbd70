/*
 * Sends the employee job's changes to BioStar 2 through one replaceable pointer. It starts at a
 * stateless object that turns each call into an API request, and userWrites() hands out whatever
 * it points at. A ScopedUserWrites swaps the pointer for its own lifetime; since the pointer is
 * shared by the whole process, nested scopes must end in reverse order.
 */
#include "service/employees/user_writes.h"

#include "shared/biostar/bs2_user.h"

namespace employeesync {
namespace {

constexpr uint8_t kCsnCardTypeId = 0;
constexpr uint8_t kCsnCardTypeKind = 1;

// The service's writes: each one a request to BioStar 2.
class SendingWrites : public UserWrites {
 public:
  void Delete(TDM_BS2API& api, const TUser& user, TResponse& response) override {
    api.delUser(response, user.UserId());
  }
  // The list of changed fields goes unused here: `update` tells putUser what to send, and
  // `current` holds the new values.
  void Update(TDM_BS2API& api, TUser& current, const TDM_BS2API::UserUpdate& update,
              const std::vector<FieldChange>&, TResponse& response) override {
    api.putUser(response, current, update);
  }
  std::string NewCsnCard(TDM_BS2API& api, const std::string& csn) override {
    TResponse response;
    return api.postNewCard(response, kCsnCardTypeId, kCsnCardTypeKind, csn, "");
  }
  void ReplaceCards(TDM_BS2API& api, const TUser& current, const std::string&, const std::string& body,
                    TResponse& response) override {
    api.putUser(response, current.UserId(), body);
  }
  void Create(TDM_BS2API& api, TUser& user, TResponse& response) override {
    api.addUser(response, user, true);
  }
  void SetAccount(TDM_BS2API& api, const TUser& user, const std::string&, const std::string& body,
                  TResponse& response) override {
    api.putUser(response, user.UserId(), body);
  }
};

SendingWrites sending;
UserWrites* current = &sending;

}  // namespace

UserWrites& userWrites() {
  return *current;
}

ScopedUserWrites::ScopedUserWrites(UserWrites& writes) : previous_(current) {
  current = &writes;
}

// Puts back the writes found at construction, also when an exception leaves the scope.
ScopedUserWrites::~ScopedUserWrites() {
  current = previous_;
}

}  // namespace employeesync
