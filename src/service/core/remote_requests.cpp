/*
 * Carries out one stored request for an events export. The request is JSON text in the registry:
 * its fields choose what BioStar 2 exports, the resulting file is moved to the log folder, and a
 * request naming that file is queued at the vendor service. The stored text is both the input and
 * the "still to do" mark, so it is emptied as the last step.
 */
#include "service/core/remote_requests.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/json_path.h"
#include "service/core/app_service.h"
#include "service/core/service_module.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/comuns.h"
#include "shared/foundation/settings_index.h"
#include "shared/vendor/vendor_api.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kExportLimit = 3000;

std::string member(const jsonpath::Json& request, const char* name) {
  const jsonpath::Json* value = jsonpath::find(request, name);
  // The handler reads its five fields before it calls the server, so an incomplete request fails
  // with no export made.
  if (value == nullptr) throw std::runtime_error(std::string("the events request has no \"") + name + "\"");
  return jsonpath::text(*value);
}

// The last path component of the name the server gave its export file.
std::string plainFileName(const std::string& uri) {
  // Either separator may end the folder part: "C:\exports\a.csv" and "/exports/a.csv" both give
  // "a.csv".
  const size_t cut = uri.find_last_of("\\/");
  const std::string name = cut == std::string::npos ? uri : uri.substr(cut + 1);
  // Joined to a folder, these names would point at the folder itself or its parent, not at a file
  // in it.
  if (name.empty() || name == "." || name == "..")
    throw std::runtime_error("the export file name \"" + uri + "\" is not a file name");
  return name;
}

// Moves the file into `target_folder` under the same name; fails when the target exists. Across file
// systems the file is copied, then the source deleted.
void moveFile(const fs::path& source, const fs::path& target) {
  // Checked first because a POSIX rename silently replaces an existing file.
  if (fs::exists(target))
    throw std::runtime_error("cannot move \"" + source.string() + "\": \"" + target.string() +
                             "\" already exists");
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // This overwrites the error of create_directories; if the folder could not be made, the rename
  // fails and reports it.
  fs::rename(source, target, ec);
  if (!ec) return;
  if (ec != std::errc::cross_device_link) {
    throw std::runtime_error("cannot move \"" + source.string() + "\" to \"" + target.string() +
                             "\": " + ec.message());
  }
  // The copy throws on failure, so the source is deleted only once its copy is complete.
  fs::copy_file(source, target, fs::copy_options::none);
  fs::remove(source);
}

}  // namespace

void HandleEventsRequest(TBS2_TemplateService_Service& service, TAPIRegistry& reg,
                         const std::string& event_types, const std::string& devices) {
  const std::string stored = reg.ReadString(settings::gestio_peticions_EVENTS);
  if (stored.empty()) return;
  const jsonpath::Json request = jsonpath::parse(stored);
  const std::string events = member(request, "events");
  const std::string devs = member(request, "devices");
  const std::string from = member(request, "from");
  const std::string to = member(request, "to");
  const std::string email = member(request, "email");

  TResponse response;
  // "all" lifts the filter; with any other value the job's own list is used, not the text in the
  // request. An empty result means there is no file to send.
  const std::string uri =
      service.DM_BS2API().getEventsExport(response, from, to, events == "all" ? "all" : event_types,
                                          devs == "all" ? "all" : devices, kExportLimit);
  if (!uri.empty()) {
    const std::string name = plainFileName(uri);
    const std::string export_folder = reg.ReadString(settings::event_export_path);
    // Without this check the file would be looked for relative to the working directory.
    if (export_folder.empty())
      throw std::runtime_error("\"" + settings::event_export_path + "\" is not set: the export file \"" +
                               name + "\" cannot be moved to the log folder");
    moveFile(fs::path(export_folder) / name, fs::path(TAppService::GetPathServeiLog()) / name);
    // For a file a.csv the text is {"[LOG]EMAIL":"a.csv"}, with EMAIL the request's address; both
    // parts are escaped so that a quote cannot break the JSON.
    const std::string peticions =
        "{\"[LOG]" + jsonpath::jsonEscape(email) + "\":\"" + jsonpath::jsonEscape(name) + "\"}";
    service.DM_apiMorvaneKeepAlive().AfegirPeticions("", appIdentity().app_code, peticions,
                                                     service.DM_Comuns().ClientId());
    TAppService::GuardarLog("Gestió Peticio Events: \"" + name + "\"");
  } else {
    TAppService::GuardarLog("Gestió Peticio Events: \"" + stored + "\" with no events");
  }
  // A request that found no events is finished too and is cleared here; an exception above skips
  // this line.
  reg.WriteString(settings::gestio_peticions_EVENTS, "");
}
