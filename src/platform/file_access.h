// Files and folders of an installation: created with fixed modes whatever the umask, owned like their folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace fileaccess {

// Everything is the group's (the administrators of bs2_quendra): its members run jobs, take the locks, write
// the store and the logs as the service does. The set-group-id bit hands new files the folder's group.
constexpr mode_t kFolderMode = 02770;      // the service folder, logs/
constexpr mode_t kHiveFolderMode = 02770;  // the hive's folder: its members create the hive's journal files
constexpr mode_t kDataFileMode = 0660;     // punch store (and its journal files), log files, lock files
constexpr mode_t kHiveFileMode = 0660;     // the configuration hive

// Creates the missing folders of `folder`, each with `mode`. A new folder or file gets the group of the
// folder it is made in (and, when root makes it, that folder's owner too), so files that root or an
// administrator creates stay usable by the service. Failures throw std::runtime_error naming the folder.
void createFolders(const std::filesystem::path& folder, mode_t mode);

// Opens `file` with `flags` (O_CREAT is added); a file this call creates gets `mode` and the ownership
// above. Returns the descriptor, or -1 with errno set.
int openCreating(const std::filesystem::path& file, int flags, mode_t mode);

// Creates `file` when missing (as openCreating); throws std::runtime_error with the reason otherwise.
void ensureFile(const std::filesystem::path& file, mode_t mode);

}  // namespace fileaccess
