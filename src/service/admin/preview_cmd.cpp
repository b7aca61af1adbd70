/*
 * Settles the arguments first, then creates the service modules and runs the preview that belongs
 * to the job, printed as text or JSON. A usage error therefore returns before any module exists.
 * An exception from creating, running or printing ends as one line on err and the failure status.
 */
#include "service/admin/preview_cmd.h"

#include <ostream>

#include "service/admin/service_program.h"
#include "service/core/service_module.h"
#include "service/employees/users_preview.h"
#include "service/punch/punch_preview.h"
#include "shared/foundation/settings_index.h"

namespace admincli {

int preview(const Args& args, std::ostream& out, std::ostream& err) {
  std::string job;
  bool json = false;
  // The order of the words is free and --json may be repeated, but a second job name is a usage
  // error, even the same one again.
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
    } else if (job.empty() && (a == settings::job_refresh_punch || a == settings::job_refresh_users)) {
      job = a;
    } else {
      return usageError("preview takes " + settings::job_refresh_punch + " or " +
                            settings::job_refresh_users + " and --json, not \"" + a + "\"",
                        err);
    }
  }
  if (job.empty())
    return usageError(
        "preview needs a job: " + settings::job_refresh_punch + " or " + settings::job_refresh_users, err);
  try {
    auto modules = CreateServiceModules();
    // The service is reached through `modules`, which has to stay in scope until the preview has
    // run.
    TBS2_TemplateService_Service& service = *modules->BS2_TemplateService_Service;
    if (job == settings::job_refresh_punch) {
      const punchpreview::Result result = punchpreview::Run(service);
      json ? punchpreview::writeJson(result, out) : punchpreview::writeText(result, out);
    } else {
      const userspreview::Result result = userspreview::Run(service);
      json ? userspreview::writeJson(result, out) : userspreview::writeText(result, out);
    }
    return kExitOk;
  } catch (const std::exception& e) {
    err << "BS2_Quendra: preview " << job << ": nothing could be previewed: " << e.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace admincli
