// TAPIRegistry::HeldWrites: while held, the writes of this process stay in memory, its reads see them, and
// the hive is left exactly as it was.
#include <gtest/gtest.h>

#include "platform/config_hive.h"
#include "shared/foundation/api_registry.h"
#include "support/temp_hive.h"

namespace {

const std::string kFolder = "BS2_Quendra_CONF";

// What the hive file holds, read past TAPIRegistry.
std::vector<std::string> stored() {
  std::vector<std::string> values;
  ConfigHive file(ConfigHive::currentPath(), ConfigHive::Mode::ReadOnly);
  for (const auto& v : file.list("SYSTEM\\CurrentControlSet\\Services\\" + kFolder))
    values.push_back(v.name + "=" + v.text + "/" + std::to_string(v.integer));
  return values;
}

TEST(HeldWrites, TheProcessSeesItsWritesAndTheHiveStaysAsItWas) {
  testsupport::TempHive hive;
  TAPIRegistry::SetString(kFolder, "kept", "before");
  TAPIRegistry::SetString(kFolder, "gone", "soon");
  auto open_before = TAPIRegistry::Create(kFolder, true);  // opened before the hold: held all the same
  const std::vector<std::string> before = stored();
  {
    TAPIRegistry::HeldWrites held;
    TAPIRegistry::SetString(kFolder, "kept", "changed");
    open_before->WriteInteger("new", 7);
    TAPIRegistry::DelValue(kFolder, "gone");
    TAPIRegistry::SetString("Another_Folder", "x", "y");  // a folder the hive does not have
    EXPECT_EQ(TAPIRegistry::GetString(kFolder, "kept"), "changed");
    EXPECT_EQ(open_before->ReadInteger("new"), 7);
    EXPECT_FALSE(open_before->ValueExists("gone"));
    EXPECT_EQ(TAPIRegistry::GetString("Another_Folder", "x"), "y");
    std::vector<std::string> listed;
    for (const auto& v : open_before->ListValues()) listed.push_back(v.name);
    EXPECT_EQ(listed, (std::vector<std::string>{"kept", "new"}));
    EXPECT_EQ(held.Count(), 4u);
    EXPECT_EQ(stored(), before);
  }
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(TAPIRegistry::GetString(kFolder, "kept"), "before");
  EXPECT_THROW(TAPIRegistry::OpenReadOnly("Another_Folder"), RegistryOpenError);
}

}  // namespace
