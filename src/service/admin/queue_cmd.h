// BS2_Quendra queue list | drop ID | retry ID | forget ID: the punch queue as the draining takes it (with
// the set-aside, waiting and outcome-unknown punches), and what an administrator does about them.
#pragma once

#include <iosfwd>

#include "service/admin/admin_cli.h"

namespace admincli {

// "queue list": one line per queued punch (id, user, date-time, device, key, name, age, and its state:
// attempts and last error, set aside, or waiting behind an earlier punch), then the punches whose outcome
// is unknown.
int queueList(const Args& args, std::ostream& out, std::ostream& err);
// "queue drop ID": removes that punch (and only it) under the folder's job lock; the service log tells
// who removed what. Fails (exit 1) while a job runs or when there is no such punch.
int queueDrop(const Args& args, std::ostream& out, std::ostream& err);
// "queue retry ID": puts a set-aside punch back (its failed runs forgotten); the next run posts it.
int queueRetry(const Args& args, std::ostream& out, std::ostream& err);
// "queue forget ID": removes the "outcome unknown" record of punch ID once Skello has been checked.
int queueForget(const Args& args, std::ostream& out, std::ostream& err);
// "queue" SUBCOMMAND ARGS...
int queue(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace admincli
