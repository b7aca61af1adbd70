// BS2_Quendra queue list | queue drop ID: the punch queue as the draining takes it, and the deliberate
// removal of one punch by an administrator.
#pragma once

#include <iosfwd>

#include "service/admin/admin_cli.h"

namespace admincli {

// "queue list": one line per queued punch (id, user, date-time, device, key, name, attempts, last error).
int queueList(const Args& args, std::ostream& out, std::ostream& err);
// "queue drop ID": removes that punch (and only it) under the folder's job lock; the service log tells
// who removed what. Fails (exit 1) while a job runs or when there is no such punch.
int queueDrop(const Args& args, std::ostream& out, std::ostream& err);
// "queue" SUBCOMMAND ARGS...
int queue(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace admincli
