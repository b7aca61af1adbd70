// Files and folders of an installation: fixed modes whatever the umask, owner and group of their folder.
#include "platform/file_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_hive.h"

namespace {

// A failed stat is recorded as a test failure and gives a zeroed result, so the caller's checks
// still run.
struct stat statOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

class FileAccess : public ::testing::Test {
 protected:
  void TearDown() override { ::umask(saved_); }
  testsupport::TempHive temp_;
  // The umask can only be read by setting another, so this both saves the old one and starts the
  // test at 0. TearDown puts it back, since the umask is shared by the whole process.
  mode_t saved_ = ::umask(0);
};

TEST_F(FileAccess, ModesAreTheGivenOnesWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
    ::umask(mask);
    const auto folder = temp_.folder() / ("m" + std::to_string(mask)) / "logs";
    fileaccess::createFolders(folder, fileaccess::kFolderMode);
    EXPECT_EQ(statOf(folder).st_mode & 07777, 02770u);
    // The parent is made by the same call and must get the same mode, not one cut down by the
    // umask.
    EXPECT_EQ(statOf(folder.parent_path()).st_mode & 07777, 02770u);
    const int fd =
        fileaccess::openCreating(folder / "log.log", O_WRONLY | O_APPEND, fileaccess::kDataFileMode);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(statOf(folder / "log.log").st_mode & 07777, 0660u);
  }
}

TEST_F(FileAccess, AnExistingFileKeepsItsModeAndContent) {
  const auto file = temp_.folder() / "kept";
  fileaccess::ensureFile(file, 0600);
  // 0604 differs from both 0600 and 0640, so a mode set again by openCreating would show.
  ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
  const int fd = fileaccess::openCreating(file, O_WRONLY | O_APPEND, 0640);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
  EXPECT_EQ(statOf(file).st_mode & 07777, 0604u);
  EXPECT_EQ(statOf(file).st_size, 1);
}

// What root creates in the service's folder belongs to the service's account, so the service can go on
// writing it; the set-group-id bit of a hive folder survives the owner change.
TEST_F(FileAccess, RootCreatesFilesAndFoldersOwnedLikeTheirFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another account";
  const auto home = temp_.folder() / "home";
  fileaccess::createFolders(home, fileaccess::kFolderMode);
  // Numeric ids are enough for chown; no account of that number has to exist. What is created
  // below must take over these ids from home.
  ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
  fileaccess::createFolders(home / "config", fileaccess::kHiveFolderMode);
  fileaccess::ensureFile(home / "config" / "registry.db", fileaccess::kHiveFileMode);
  // The file's folder was itself just created by root, so the ownership has to pass down two
  // levels.
  for (const auto& path : {home / "config", home / "config" / "registry.db"}) {
    EXPECT_EQ(statOf(path).st_uid, 65534u) << path;
    EXPECT_EQ(statOf(path).st_gid, 65534u) << path;
  }
  EXPECT_EQ(statOf(home / "config").st_mode & 07777, 02770u);
  EXPECT_EQ(statOf(home / "config" / "registry.db").st_mode & 07777, 0660u);
}

TEST_F(FileAccess, AFolderThatCannotBeMadeIsReportedByName) {
  const auto blocker = temp_.folder() / "file";
  // A file where a folder is needed makes the call fail whoever runs the test.
  fileaccess::ensureFile(blocker, 0640);
  try {
    fileaccess::createFolders(blocker / "sub", fileaccess::kFolderMode);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // The message must contain the path that was asked for.
    EXPECT_NE(std::string(e.what()).find((blocker / "sub").string()), std::string::npos) << e.what();
  }
}

}  // namespace
