// PunchUser: the BioStar 2 user a punch is posted for, with the details the queue keeps of them.
#pragma once

#include <string>

struct QueuedPunch;

struct PunchUser {
  std::string id;  // the BioStar 2 user id
  std::string name;
  std::string email;  // the notifications' recipient when no addresses are configured
  std::string title;  // the employee id towards Skello when the account does not say "id"

  static PunchUser Of(const QueuedPunch& punch);
};
