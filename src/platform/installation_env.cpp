/*
 * Fills gaps in the process environment from a NAME=VALUE text file and decides whether a user may
 * use the installation. The loader reads the whole file, has the parser split it into pairs and
 * sets those whose variable is still unset or empty. The access check without arguments gathers
 * this process's user and groups and passes them to the one with arguments, which makes no system
 * calls and decides on the values alone.
 */
#include "platform/installation_env.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace installenv {
namespace {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view unquoted(std::string_view value) {
  // The size test keeps a lone quote from serving as both ends: "a" in quotes loses them, a single
  // quote mark or an unmatched pair stays as it is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

std::string userName(uid_t uid) {
  if (const passwd* pw = ::getpwuid(uid); pw != nullptr) return pw->pw_name;
  return "uid " + std::to_string(uid);
}

}  // namespace

std::string environmentFile() {
  const char* env = std::getenv("BS2_QUENDRA_ENVIRONMENT");
  return env != nullptr && *env != '\0' ? env : kEnvironmentFile;
}

std::vector<std::pair<std::string, std::string>> parseEnvironment(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    const std::string_view content = trim(line);
    if (content.empty() || content.front() == '#' || content.front() == ';') continue;
    // The first equals sign splits the line, so a value may itself contain some.
    const size_t equals = content.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = trim(content.substr(0, equals));
    if (name.rfind("BS2_QUENDRA_", 0) != 0) continue;
    out.emplace_back(name, unquoted(trim(content.substr(equals + 1))));
  }
  return out;
}

void loadEnvironmentDefaults() {
  std::ifstream in(environmentFile(), std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  for (const auto& [name, value] : parseEnvironment(text.str())) {
    const char* current = std::getenv(name.c_str());
    // The overwrite flag must be 1: with 0, setenv would leave a variable that exists but is
    // empty.
    if (current == nullptr || *current == '\0') ::setenv(name.c_str(), value.c_str(), 1);
  }
}

std::string accessRefusal(uid_t euid, const std::string& user, const std::vector<gid_t>& groups,
                          std::optional<gid_t> admin_group) {
  if (euid == 0 || !admin_group) return "";
  if (std::find(groups.begin(), groups.end(), *admin_group) != groups.end()) return "";
  return "only root and the members of the group " + std::string(kAdminGroup) + " may use BS2 Quendra; " +
         user + " is not one (an administrator adds them with: adduser " + user + " " + kAdminGroup + ")";
}

std::string accessRefusal() {
  const group* admin = ::getgrnam(kAdminGroup);
  const std::optional<gid_t> admin_gid =
      admin != nullptr ? std::optional<gid_t>(admin->gr_gid) : std::nullopt;
  // The call with size 0 only asks how many groups there are; a failure (-1) counts as none.
  std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<size_t>(std::max(count, 0)));
  // POSIX leaves open whether getgroups reports the effective group, so it is added here; a
  // duplicate does no harm to the search.
  groups.push_back(::getegid());
  return accessRefusal(::geteuid(), userName(::geteuid()), groups, admin_gid);
}

}  // namespace installenv
