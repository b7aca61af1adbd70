/*
 * Checks the process-wide identity: the values given, the service, log and folder names that go
 * with them, and the rule that a second, different identity is refused with std::logic_error.
 */
#include "shared/foundation/app_identity.h"

#include <gtest/gtest.h>

namespace {

// The identity is fixed once per process; every test here works with the service program's values.
TEST(AppIdentity, ServiceProgramValuesAndTheirDerivations) {
  InitServiceAppIdentity();
  ASSERT_TRUE(appIdentityReady());
  const AppIdentity& id = appIdentity();
  EXPECT_EQ(id.app_code, "Quendra");
  EXPECT_EQ(id.app_description, "SKELLO To Biostar2");
  EXPECT_EQ(id.app_version, "V.1.1.03");
  EXPECT_EQ(id.access_button_text, "");
  EXPECT_TRUE(id.check_version_at_start);
  EXPECT_EQ(id.service_name, "BS2_Quendra_Service");
  EXPECT_EQ(id.service_display_name, "MORVANE-BS2 - SKELLO To Biostar2");
  EXPECT_EQ(id.log_prefix, "BS2_Quendra");
  EXPECT_EQ(id.config_folder, "BS2_Quendra_CONF");
  EXPECT_EQ(id.registry_root, "HKEY_LOCAL_MACHINE");
  EXPECT_TRUE(id.has_service);
}

TEST(AppIdentity, IsFixedOnceButTheSameValuesMayBeGivenAgain) {
  // Repeated here so that the test also works when run alone; after the other test it gives the
  // same values again, which is accepted.
  InitServiceAppIdentity();
  EXPECT_NO_THROW(InitAppIdentity("Quendra", "SKELLO To Biostar2", "V.1.1.03", "", true));
  EXPECT_THROW(InitAppIdentity("Quendra", "SKELLO To Biostar2", "V.1.1.03",
                               ">> Parameters SKELLO T&&A Service >>", true),
               std::logic_error);
  EXPECT_THROW(InitAppIdentity("Other", "SKELLO To Biostar2", "V.1.1.03", "", true), std::logic_error);
  // The refused calls left the first identity in place.
  EXPECT_EQ(appIdentity().config_folder, "BS2_Quendra_CONF");
}

}  // namespace
