/*
 * Tests the module's entry points as a host calls them, once as linked functions and once through
 * a loaded stub module. Start-up installs a process-wide host services wrapper and shut-down
 * removes it; registration runs the description and hands the host a definition. The failure tests
 * use host switches or a substitute description and expect an error code, never an exception, with
 * the host's counts back at their start.
 */
#include "plugin/aax/entry/entrypoints.h"

#include <gtest/gtest.h>

#include "platform/aax/testhost/aaxtesthost.h"
#include "plugin/aax/aax_vhostservices.h"
#include "plugin/aax/cacfunknown.h"
#include "plugin/aax/tests/support/moduleentries.h"
#include "plugin/aax/tests/testdescription.h"

namespace Kestrune::Aax {
namespace {

using Testing::CScopedDescription;
using Testing::CTestDescription;
using Testing::ExpectModuleEntries;

// The entries are filled in by position, so their order has to match the fields of CModuleEntries.
CModuleEntries LinkedEntries() {
  return {&ACFStartup,         &ACFGetSDKVersion, &ACFRegisterPlugin, &ACFRegisterComponent,
          &ACFGetClassFactory, &ACFCanUnloadNow,  &ACFShutdown};
}

class EntryPointTest : public ::testing::Test {
 protected:
  void SetUp() override { host.Attach(LinkedEntries()); }
  // The installed services outlive a single test. Clearing them here, before the fixture's host is
  // destroyed, gives back the host object they hold and keeps a failed test from affecting the
  // next.
  void TearDown() override { InstallHostServices(nullptr); }

  CAaxTestHost host;
};

TEST_F(EntryPointTest, AnswerAsTheHostExpects) { ExpectModuleEntries(host); }

TEST_F(EntryPointTest, TheModuleExportsTheSevenEntryPointsAndUnloadsClean) {
  CAaxTestHost module;
  ASSERT_TRUE(module.Load(KESTRUNE_AAX_STUB_MODULE)) << module.Error();
  ExpectModuleEntries(module);
  // The shared check also unloads the module, which resets the entries to null.
  EXPECT_EQ(module.Entries().startup, nullptr);  // closed
}

TEST_F(EntryPointTest, StartUpKeepsTheFirstHostServicesUntilShutDown) {
  CHostRoot& other = host.Objects().Make<CHostRoot>("host");
  // A null host is accepted but installs nothing, and the shut-down that follows still succeeds.
  EXPECT_EQ(ACFStartup(nullptr), kSuccess);
  EXPECT_EQ(HostServices(), nullptr);
  EXPECT_EQ(ACFShutdown(nullptr), kSuccess);
  EXPECT_EQ(host.Startup(), kSuccess);
  AAX_VHostServices* first = HostServices();
  ASSERT_NE(first, nullptr);
  // A repeated start-up succeeds without replacing the wrapper or making a second services object.
  EXPECT_EQ(ACFStartup(static_cast<IHostComponentFactory*>(&other)), kSuccess);
  EXPECT_EQ(HostServices(), first);
  EXPECT_EQ(host.Objects().OfType<CHostServicesObject>().size(), 1u);
  EXPECT_EQ(host.Shutdown(), kSuccess);
  EXPECT_EQ(HostServices(), nullptr);
  EXPECT_EQ(host.Startup(), kSuccess);
  EXPECT_NE(HostServices(), nullptr);
  // The test host keeps listing objects it made earlier, so the released first one and the new one
  // give two.
  EXPECT_EQ(host.Objects().OfType<CHostServicesObject>().size(), 2u);
  EXPECT_EQ(host.Shutdown(), kSuccess);
  EXPECT_EQ(host.CountsOffStart(), std::vector<std::string>{});
}

TEST_F(EntryPointTest, RegistrationHandsOverTheCollectionsDefinition) {
  ASSERT_EQ(host.Register(), kSuccess);
  CHostCollection* collection = host.Collection();
  ASSERT_NE(collection, nullptr);
  // The definition is the host's own collection, not the plug-in's wrapper around it.
  EXPECT_EQ(host.Definition(), static_cast<IHostCollection*>(collection));
  EXPECT_EQ(collection->Count(), 1);  // held for the host by the definition
  ASSERT_NE(host.EffectDescriptor(), nullptr);
  EXPECT_EQ(host.EffectDescriptor()->creators.size(), 2u);
  host.Unload();
  EXPECT_EQ(host.CountsOffStart(), std::vector<std::string>{});
}

TEST_F(EntryPointTest, AFailingDescriptionAnswersItsCodeAndLeavesTheDefinitionAlone) {
  CScopedDescription failing(CTestDescription::Mode::kFail, -12345);
  // Starts at a known non-null pointer, so that a write by the failing call would show.
  IACFUnknown* definition = host.Root();
  EXPECT_EQ(ACFRegisterPlugin(host.Root(), &definition), -12345);
  EXPECT_EQ(definition, host.Root());
  EXPECT_EQ(host.CountsOffStart(), std::vector<std::string>{});
}

// Broken hosts: every host count returns to its start.
TEST_F(EntryPointTest, BrokenHostsGetErrors) {
  struct Case {
    const char* what;
    // A withheld interface is refused; one answered null reports success without a pointer.
    std::vector<IID> withheld, answeredNull;
    CTestDescription::Mode mode;
    Result registration;
  } cases[] = {
      {"no definition interface", {kIidPluginDefinition}, {}, CTestDescription::Mode::kStub, kErrorMissing},
      {"no factory", {kIidComponentFactory}, {}, CTestDescription::Mode::kStub, kErrorMissing},
      {"a null factory", {}, {kIidComponentFactory}, CTestDescription::Mode::kStub, kErrorUnexpected},
      {"a throwing description", {}, {}, CTestDescription::Mode::kThrow, kErrorUnexpected},
  };
  for (const auto& c : cases) {
    // A fresh host for each case keeps switches and counts from carrying over.
    CAaxTestHost broken;
    broken.Attach(LinkedEntries());
    broken.Switches().withheld = c.withheld;
    broken.Switches().answeredNull = c.answeredNull;
    CScopedDescription description(c.mode);
    IACFUnknown* definition = broken.Root();
    EXPECT_EQ(ACFRegisterPlugin(broken.Root(), &definition), c.registration) << c.what;
    // For kErrorMissing the definition must change from the root it started as to null; for the
    // other codes its value is left unchecked.
    if (c.registration == kErrorMissing) {
      EXPECT_EQ(definition, nullptr) << c.what;
    }
    EXPECT_EQ(broken.CountsOffStart(), std::vector<std::string>{}) << c.what;
  }
}

TEST_F(EntryPointTest, AStartUpWithANullFactoryAnswersUnexpected) {
  host.Switches().answeredNull = {kIidComponentFactory};
  // The wrapper's exception is turned into a code here, nothing is installed, and shut-down still
  // works after the failed start.
  EXPECT_EQ(host.Startup(), kErrorUnexpected);
  EXPECT_EQ(HostServices(), nullptr);
  EXPECT_EQ(host.Shutdown(), kSuccess);
  EXPECT_EQ(host.CountsOffStart(), std::vector<std::string>{});
}

TEST_F(EntryPointTest, NullOutPointersAreRefused) {
  EXPECT_EQ(ACFGetSDKVersion(nullptr), kErrorMissing);
  EXPECT_EQ(ACFRegisterPlugin(host.Root(), nullptr), kErrorMissing);
  // The entry points answer a null out pointer differently: this one succeeds, and the class
  // factory below reports kErrorNotProvided.
  EXPECT_EQ(ACFRegisterComponent(host.Root(), 0, nullptr), kSuccess);
  EXPECT_EQ(ACFGetClassFactory(host.Root(), kClsidCollection, kIidComponentFactory, nullptr), kErrorNotProvided);
  EXPECT_EQ(host.CountsOffStart(), std::vector<std::string>{});
}

}  // namespace
}  // namespace Kestrune::Aax
