#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace fileaccess {
namespace {

namespace fs = std::filesystem;

fs::path folderOf(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Gives what `fd` names the group of `folder`, and its owner when we are root. Best effort: a user who
// is not in the folder's group keeps their own.
void takeOwnership(int fd, const fs::path& folder) {
  struct stat parent {};
  struct stat self {};
  if (::stat(folder.c_str(), &parent) != 0 || ::fstat(fd, &self) != 0) return;
  const uid_t owner = ::geteuid() == 0 ? parent.st_uid : static_cast<uid_t>(-1);
  if ((owner == static_cast<uid_t>(-1) || owner == self.st_uid) && parent.st_gid == self.st_gid) return;
  (void)!::fchown(fd, owner, parent.st_gid);
}

}  // namespace

void createFolders(const fs::path& folder, mode_t mode) {
  if (folder.empty()) return;
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), mode & 0777) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot create the folder " + it->string() + ": " + std::strerror(errno));
    const int fd = ::open(it->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    takeOwnership(fd, folderOf(*it));
    (void)::fchmod(fd, mode);  // after the owner change, which clears the set-group-id bit
    ::close(fd);
  }
}

int openCreating(const fs::path& file, int flags, mode_t mode) {
  const int fd = ::open(file.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd >= 0) {
    takeOwnership(fd, folderOf(file));
    (void)::fchmod(fd, mode);
    return fd;
  }
  if (errno != EEXIST) return -1;
  return ::open(file.c_str(), (flags & ~O_CREAT) | O_CLOEXEC);
}

void ensureFile(const fs::path& file, mode_t mode) {
  const int fd = openCreating(file, O_RDWR, mode);
  if (fd < 0) throw std::runtime_error(std::strerror(errno));
  ::close(fd);
}

}  // namespace fileaccess
