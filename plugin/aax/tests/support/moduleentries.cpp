/*
 * Takes one module's entry points through a whole life against a test host. The order matters:
 * calls made before start-up come first, then start-up and shut-down, then registration, an effect
 * and its GUI, and later counts build on earlier steps. A failed ASSERT leaves the function early,
 * without the closing shut-down and unload.
 */
#include "plugin/aax/tests/support/moduleentries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Kestrune::Aax::Testing {

using namespace Platform::Aax;

void ExpectModuleEntries(CAaxTestHost& host) {
  uint64_t version = 0;
  EXPECT_EQ(host.Entries().getSdkVersion(&version), kSuccess);
  uint8_t bytes[8];
  std::memcpy(bytes, &version, sizeof bytes);
  const uint8_t expected[8] = {0x5C, 0x12, 0x61, 0x00, 0x00, 0x02, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);

  for (uint32_t index : {0u, 5u}) {
    // Starts out non-null so that the null check below proves the call cleared it.
    IACFUnknown* component = host.Root();
    EXPECT_EQ(host.Entries().registerComponent(host.Root(), index, &component), kSuccess);
    EXPECT_EQ(component, nullptr) << index;
  }
  void* factory = host.Root();
  EXPECT_EQ(host.Entries().getClassFactory(host.Root(), kClsidCollection, kIidComponentFactory, &factory),
            kErrorNotProvided);
  EXPECT_EQ(factory, nullptr);

  // A null host makes no host services; a second start-up keeps the first; one after a shut-down makes anew.
  const auto services = [&host] { return host.Objects().OfType<CHostServicesObject>().size(); };
  EXPECT_EQ(host.Entries().startup(nullptr), kSuccess);
  EXPECT_EQ(services(), 0u);
  ASSERT_EQ(host.Startup(), kSuccess);
  EXPECT_EQ(host.Startup(), kSuccess);
  EXPECT_EQ(services(), 1u);
  EXPECT_EQ(host.Shutdown(), kSuccess);
  EXPECT_EQ(host.CountsOffStart(), std::vector<std::string>{});
  ASSERT_EQ(host.Startup(), kSuccess);
  // Two, because the object from the first start-up still counts in the host's list after the
  // shut-down.
  EXPECT_EQ(services(), 2u);

  ASSERT_EQ(host.Register(), kSuccess);
  EXPECT_EQ(host.CanUnloadNow(), 0);
  int effect = host.CreateEffect();
  ASSERT_GE(effect, 0);
  EXPECT_EQ(host.CanUnloadNow(), 1);
  EXPECT_EQ(host.CreateGui(effect), kSuccess);
  EXPECT_EQ(host.CanUnloadNow(), 2);
  // The GUI goes before the effect it was created for, the reverse of the order they were made in.
  host.ReleaseGui(effect);
  host.ReleaseEffect(effect);
  EXPECT_EQ(host.CanUnloadNow(), 0);
  EXPECT_EQ(host.Shutdown(), kSuccess);
  host.Unload();
  EXPECT_EQ(host.CountsOffStart(), std::vector<std::string>{});
}

}  // namespace Kestrune::Aax::Testing
