// The installation's environment file and the administrators' group: what both programs check at start.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace installenv {

constexpr const char* kEnvironmentFile = "/etc/bs2_quendra/environment";
constexpr const char* kAdminGroup = "bs2_quendra";

// $BS2_QUENDRA_ENVIRONMENT when set, else kEnvironmentFile.
std::string environmentFile();

// The NAME=VALUE lines of an environment file as systemd reads them: blank lines and lines starting
// with # or ; are skipped, blanks around the name and the value dropped, a value in double or single
// quotes taken without them. Only names starting with "BS2_QUENDRA_" are kept.
std::vector<std::pair<std::string, std::string>> parseEnvironment(std::string_view text);

// Sets each variable of the environment file that is unset or empty in this process, so a command sees
// the folders the service sees. A missing or unreadable file sets nothing.
void loadEnvironmentDefaults();

// Whether a user may use the installation: root always; anyone when the group does not exist (a
// developer's machine); otherwise members of the group only. "" when allowed, else the reason.
std::string accessRefusal(uid_t euid, const std::string& user, const std::vector<gid_t>& groups,
                          std::optional<gid_t> admin_group);
// The same for this process.
std::string accessRefusal();

}  // namespace installenv
