/*
 * Tests the plug-in's reference-counted objects, first alone and then attached to a test host. The
 * stub effect and stub gui are asked for interfaces, initialised with a host controller or view,
 * and released, while the host objects journal the calls they receive and count the uses held on
 * them. The fixtures build on each other: the gui tests need the effect that the effect fixture's
 * set-up creates. Many tests end by comparing counts with their start, so a use that is not given
 * back shows up as a failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/aax/testhost/aaxtesthost.h"
#include "plugin/aax/aax_cstring.h"
#include "plugin/aax/cacfunknown.h"
#include "plugin/aax/tests/stubplugin.h"

namespace Kestrune::Aax {
namespace {

using Testing::CStubEffect;
using Testing::CStubGui;

// The result pointer starts out non-null, holding its own address, so a null answer proves that
// the failed query cleared it. A successful query leaves the caller with a use to release.
void* Query(IACFUnknown* object, const IID& iid, Result* result) {
  void* found = &found;
  *result = object->QueryInterface(iid, &found);
  return found;
}

TEST(AcfObjectTest, AnEffectAnswersItsInterfacesWithOneSharedCount) {
  // The live count spans all objects in the process, so the tests compare it with its value at the
  // start and not with zero.
  const int32_t before = CACFUnknown::LiveObjectCount();
  auto* effect = new CStubEffect;
  EXPECT_EQ(CACFUnknown::LiveObjectCount(), before + 1);
  IACFUnknown* unknown = effect->GetPrivateUnknown();
  Result result = kSuccess;
  void* first = Query(unknown, kIidEffectParameters, &result);
  EXPECT_EQ(result, kSuccess);
  void* second = Query(unknown, kIidEffectParametersV2, &result);
  EXPECT_EQ(result, kSuccess);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, static_cast<AAX_IACFEffectParameters_V2*>(effect));
  // A refused query adds no use, which is why only three of the four queries count below.
  void* gui = Query(unknown, kIidEffectGui, &result);
  EXPECT_EQ(result, kErrorNoInterface);
  EXPECT_EQ(gui, nullptr);
  auto* parameters = static_cast<AAX_IACFEffectParameters_V2*>(first);
  void* privateUnknown = Query(parameters, kIidUnknown, &result);
  EXPECT_EQ(result, kSuccess);
  EXPECT_EQ(privateUnknown, unknown);
  // Three queries hold three uses; AddRef on the interface and Release on the private unknown share the count.
  EXPECT_EQ(parameters->AddRef(), 4u);
  EXPECT_EQ(unknown->Release(), 3u);
  EXPECT_EQ(parameters->Release(), 2u);
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(CACFUnknown::LiveObjectCount(), before + 1);
  // The new object starts with no uses and GetPrivateUnknown adds none, so the count runs 3, 4, 3,
  // 2, 1, 0 and this Release destroys the object.
  EXPECT_EQ(parameters->Release(), 0u);
  EXPECT_EQ(CACFUnknown::LiveObjectCount(), before);
}

TEST(AcfObjectTest, AGuiAnswersOnlyTheGuiInterface) {
  const int32_t before = CACFUnknown::LiveObjectCount();
  IACFUnknown* unknown = CStubGui::Create();
  EXPECT_EQ(CACFUnknown::LiveObjectCount(), before + 1);
  Result result = kSuccess;
  void* gui = Query(unknown, kIidEffectGui, &result);
  EXPECT_EQ(result, kSuccess);
  EXPECT_EQ(Query(unknown, kIidEffectParameters, &result), nullptr);
  EXPECT_EQ(result, kErrorNoInterface);
  // The gui query took the only use, since Create adds none and the refused query adds none. One
  // Release therefore ends the object.
  EXPECT_EQ(static_cast<AAX_IACFEffectGUI*>(gui)->Release(), 0u);
  EXPECT_EQ(CACFUnknown::LiveObjectCount(), before);
}

// Starts each test with a stub effect already created and initialised by the host. The index stays
// negative if creation fails, and the assertion in SetUp then keeps the test body from running
// with a bad index.
class EffectHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    effect = host.CreateEffect(&CStubEffect::Create, &initialized);
    ASSERT_GE(effect, 0);
  }
  // The downcast holds because SetUp has the host create this effect through CStubEffect::Create.
  CStubEffect& Stub() { return *static_cast<CStubEffect*>(host.Effect(effect)); }

  CAaxTestHost host;
  int effect = -1;
  // Starts as an error so that it reads as success only if the host really reports one.
  Result initialized = kErrorMissing;
};

// A4 on the stub effect: initialisation binds to the host's interfaces and registers the parameters.
TEST_F(EffectHostTest, InitializeBindsToTheHostAndRegistersTheParameters) {
  EXPECT_EQ(initialized, kSuccess);
  std::vector<std::string> queried;
  for (const auto& call : host.Journal().Calls(host.Controller(effect).Name(), "unknown")) {
    queried.push_back(call.arguments);
  }
  // Queries are journalled under "unknown". The order is fixed: both controller interfaces, then
  // automation, then both transport interfaces.
  EXPECT_EQ(queried, (std::vector<std::string>{"controller", "controller-ext", "automation", "transport", "transport-ext"}));
  std::vector<int> controllerSlots;
  for (const auto& call : host.Journal().Calls(host.Controller(effect).Name(), "controller")) {
    controllerSlots.push_back(call.slot);
  }
  // Slots 4, 5 and 6 read the sample rate, the input layout and the output layout; slot 10 sets
  // the latency.
  EXPECT_EQ(controllerSlots, (std::vector<int>{4, 5, 6, 10}));
  EXPECT_EQ(Stub().sampleRate, 48000.0f);
  EXPECT_EQ(Stub().channels, 2);
  EXPECT_EQ(host.Controller(effect).Latency(), CStubEffect::kLatency);
  EXPECT_EQ(host.Controller(effect).Registered(), (std::vector<std::string>{"MasterBypassID", "0", "1", "2"}));
  EXPECT_EQ(host.Controller(effect).Count(), 5);  // controller, extended controller, automation, transport, extended
}

TEST_F(EffectHostTest, UninitializeUnregistersAndReleasesEveryHostInterface) {
  // The effect index stays usable for the controller after the effect itself is released, so what
  // is left of the registrations can still be read.
  EXPECT_EQ(host.ReleaseEffect(effect), kSuccess);
  EXPECT_TRUE(host.Controller(effect).Registered().empty());
  std::vector<std::string> unregistered;
  for (const auto& call : host.Journal().Calls("", "automation")) {
    // Slot 4 of the automation interface unregisters a parameter. The journal puts text arguments
    // in quotes, hence the escaped quotes in the expected ids, which follow the order of
    // registration.
    if (call.slot == 4) unregistered.push_back(call.arguments);
  }
  EXPECT_EQ(unregistered, (std::vector<std::string>{"\"MasterBypassID\"", "\"0\"", "\"1\"", "\"2\""}));
  EXPECT_EQ(host.CountsOffStart(), std::vector<std::string>{});
}

// Skips Uninitialize on purpose: the last Release alone must unregister the parameters and give
// back the host interfaces.
TEST(AcfObjectTest, AnEffectReleasedWithoutUninitializeStillLetsGoOfTheHost) {
  CHostObjects objects;
  CHostController& controller = objects.Make<CHostController>("controller");
  Result result = kSuccess;
  auto* effect = static_cast<AAX_IACFEffectParameters_V2*>(Query(CStubEffect::Create(), kIidEffectParametersV2, &result));
  ASSERT_EQ(result, kSuccess);
  controller.SetEffect(effect);
  EXPECT_EQ(effect->Initialize(static_cast<IHostControllerExt*>(&controller)), kSuccess);
  EXPECT_NE(controller.Count(), 0);
  // The controller lets go of the effect first, so that it does not refer to an object the next
  // line ends.
  controller.SetEffect(nullptr);
  effect->Release();
  EXPECT_TRUE(controller.Registered().empty());
  EXPECT_EQ(objects.CountsOffStart(), std::vector<std::string>{});
}

class GuiHostTest : public EffectHostTest {
 protected:
  CStubGui& Gui() { return *static_cast<CStubGui*>(host.Gui(effect)); }
  // The gui creator has to be registered under an effect in a host collection before the host is
  // asked for a gui. Tests set the host's switches before calling this, because the gui is
  // initialised and given its view on the way.
  Result MakeGui() {
    IHostEffectDescriptor* descriptor = &host.Objects().Make<CHostEffectDescriptor>("effect-descriptor");
    descriptor->AddCreator(&CStubGui::Create, kCreatorGui);
    host.Objects().Make<CHostCollection>("collection").AddEffect("stub", descriptor);
    return host.CreateGui(effect);
  }
};

TEST_F(GuiHostTest, AGuiWithoutAControllerIsRefused) {
  IACFUnknown* unknown = CStubGui::Create();
  Result result = kSuccess;
  auto* gui = static_cast<AAX_IACFEffectGUI*>(Query(unknown, kIidEffectGui, &result));
  // The missing controller is reported before any contents are made, so contentsMade stays 0.
  EXPECT_EQ(gui->Initialize(nullptr), kErrorNoController);
  auto* stub = static_cast<CStubGui*>(gui);
  EXPECT_EQ(stub->contentsMade, 0);
  EXPECT_NE(stub->GetController(), nullptr);  // kept, answering every slot with its fallback
  EXPECT_EQ(stub->GetTransport(), nullptr);
  gui->Release();
}

TEST_F(GuiHostTest, AttachesToANativeViewAndReportsEveryParameter) {
  ASSERT_EQ(MakeGui(), kSuccess);
  EXPECT_EQ(Gui().contentsMade, 1);
  EXPECT_EQ(Gui().GetEffectParameters(), host.Effect(effect));
  EXPECT_TRUE(Gui().attached);
  // The gui is told of the parameters in the order in which the effect registered them.
  EXPECT_EQ(Gui().updated, (std::vector<std::string>{"MasterBypassID", "0", "1", "2"}));
  ViewSize size{};
  EXPECT_EQ(Gui().GetViewSize(&size), kSuccess);
  EXPECT_EQ(size.vertical, 600.0f);
  EXPECT_EQ(size.horizontal, 900.0f);
  EXPECT_EQ(host.View(effect)->Count(), 1);

  // A null container detaches the gui and drops its use of the host's view, so the type falls back
  // to 0, the pointer to null and the view's count to 0.
  EXPECT_EQ(Gui().SetViewContainer(nullptr), kSuccess);
  EXPECT_FALSE(Gui().attached);
  EXPECT_EQ(Gui().GetViewContainerType(), 0);
  EXPECT_EQ(Gui().GetViewContainerPtr(), nullptr);
  EXPECT_EQ(host.View(effect)->Count(), 0);
  // The gui goes before the effect, whose parameters it refers to.
  EXPECT_EQ(host.ReleaseGui(effect), kSuccess);
  host.ReleaseEffect(effect);
  EXPECT_EQ(host.CountsOffStart(), std::vector<std::string>{});
}

TEST_F(GuiHostTest, OtherViewKindsNeverAttach) {
  host.Switches().viewKind = 0;
  ASSERT_EQ(MakeGui(), kSuccess);
  EXPECT_FALSE(Gui().attached);
  // The second case is kind 3 with no native view behind it: the container is accepted and held,
  // but nothing is attached.
  host.Switches().viewKind = 3;
  host.Switches().nativeView = nullptr;
  auto& second = host.Objects().Make<CHostViewContainer>("view-container");
  EXPECT_EQ(Gui().SetViewContainer(static_cast<IHostViewContainer*>(&second)), kSuccess);
  EXPECT_FALSE(Gui().attached);
  EXPECT_EQ(host.View(effect)->Count(), 0);  // the replaced view is let go
  EXPECT_EQ(second.Count(), 1);
}

TEST_F(GuiHostTest, WithoutTheEffectsParametersTheGuiReportsNone) {
  // The host now refuses this interface id. The gui still initialises and attaches, but with no
  // parameters to go through it reports no updates.
  host.Switches().withheld = {kIidEffectParameters};
  ASSERT_EQ(MakeGui(), kSuccess);
  EXPECT_EQ(Gui().GetEffectParameters(), nullptr);
  EXPECT_TRUE(Gui().attached);
  EXPECT_TRUE(Gui().updated.empty());
}

}  // namespace
}  // namespace Kestrune::Aax
