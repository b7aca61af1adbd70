// BS2_Quendra preview JOB [--json]: what the next run of a job would do, with nothing sent or written.
#pragma once

#include <iosfwd>

#include "service/admin/admin_cli.h"

namespace admincli {

// "preview" ARGS: refresh-punch or refresh-users, and --json. 0 when the preview ran, 1 when it could not
// (a remote service unreachable, the configuration unreadable), 2 for a usage error.
int preview(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace admincli
