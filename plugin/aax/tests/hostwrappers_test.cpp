/*
 * Tests the wrappers the plug-in uses at run time to talk to its host: controller, automation,
 * transport, view container and host services. Each takes a host pointer, asks it for the
 * interfaces it needs and forwards its calls, which the host objects record in a journal by slot.
 * The same call tables are run against a complete host, against one that refuses an extended
 * interface, and against a null pointer, to pin down the different fallback codes. Scopes inside
 * the tests end a wrapper early, so that the release of its host interfaces can be checked. Host
 * services are different in that one wrapper is installed for the whole process.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/aax/testhost/hostobjects.h"
#include "plugin/aax/aax_vautomationdelegate.h"
#include "plugin/aax/aax_vcontroller.h"
#include "plugin/aax/aax_vhostservices.h"
#include "plugin/aax/aax_vtransport.h"
#include "plugin/aax/aax_vviewcontainer.h"
#include "plugin/aax/resulterror.h"

namespace Kestrune::Aax {
namespace {

// One wrapper slot and the host slot it must reach.
template <class W>
struct Forward {
  int hostSlot;
  // Takes the wrapper as an argument and not by capture, so one table can serve wrappers over
  // working, restricted and null hosts.
  std::function<Result(W&)> call;
};

// The host slots that the calls reached on one interface, in order.
std::vector<int> SlotsReached(CHostObjects& objects, const char* interface) {
  std::vector<int> slots;
  for (const auto& call : objects.Journal().Calls("", interface)) slots.push_back(call.slot);
  return slots;
}

class HostWrapperTest : public ::testing::Test {
 protected:
  // The cast names the interface through which the controller is handed over as an IACFUnknown.
  IACFUnknown* Controller() { return static_cast<IHostControllerExt*>(&controller); }

  CHostObjects objects;
  CHostController& controller = objects.Make<CHostController>("controller");
};

// Holds only the slots of the base interface; Slot11, Slot19, Slot20 and Slot21 belong to the
// extended one and are tested apart. The numbers do not simply run on: Slot15 reaches 18, while
// Slot16 and Slot17 reach 16 and 17.
std::vector<Forward<AAX_VController>> ControllerBaseSlots() {
  float rate;
  uint32_t layout;
  static const uint8_t packet[4] = {1, 0, 0, 0};
  return {
      {3, [](auto& w) { return w.Slot1(1); }},
      {4, [&rate](auto& w) { return w.GetSampleRate(&rate); }},
      {5, [&layout](auto& w) { return w.GetInputLayout(&layout); }},
      {6, [&layout](auto& w) { return w.GetOutputLayout(&layout); }},
      {7, [](auto& w) { return w.Slot5(1); }},
      {8, [](auto& w) { return w.Slot6(1, 2); }},
      {9, [](auto& w) { return w.Slot7(1); }},
      {10, [](auto& w) { return w.SetLatency(64); }},
      {11, [](auto& w) { return w.Slot9(1, 2, 3); }},
      {12, [](auto& w) { return w.PostPacket(3, packet, 4); }},
      {13, [](auto& w) { return w.Slot12(1, 2); }},
      {14, [](auto& w) { return w.Slot13(1, 2); }},
      {15, [](auto& w) { return w.Slot14(1); }},
      {18, [](auto& w) { return w.Slot15(1); }},
      {16, [](auto& w) { return w.Slot16(1, 2); }},
      {17, [](auto& w) { return w.Slot17(1); }},
      {19, [](auto& w) { return w.Slot18(1, 2); }},
  };
}

TEST_F(HostWrapperTest, ControllerSlotsReachTheirHostSlots) {
  {
    AAX_VController wrapper(Controller());
    // Filled in call order from the table, so that the journal can be compared as a whole. This
    // catches a call that reaches the wrong slot, a second slot or none.
    std::vector<int> expected;
    for (const auto& forward : ControllerBaseSlots()) {
      EXPECT_EQ(forward.call(wrapper), kSuccess) << forward.hostSlot;
      expected.push_back(forward.hostSlot);
    }
    int64_t value = 5;
    EXPECT_EQ(wrapper.Slot11(1, 2, 3), kSuccess);
    EXPECT_EQ(wrapper.Slot19(1), kSuccess);
    EXPECT_EQ(wrapper.Slot20(&value), kSuccess);
    EXPECT_EQ(wrapper.Slot21(1), kSuccess);
    // The four extended calls follow the base calls and reach 20 to 23, with Slot11 first among
    // them in spite of its lower number.
    expected.insert(expected.end(), {20, 21, 22, 23});
    EXPECT_EQ(SlotsReached(objects, "controller"), expected);
    EXPECT_EQ(controller.Count(), 2);  // base and extended interface, each held once
  }
  // Both uses must be gone once the wrapper's scope has ended.
  EXPECT_EQ(controller.Count(), 0);
}

TEST_F(HostWrapperTest, ControllerWithoutTheExtendedInterfaceAnswersNotProvidedForItsSlots) {
  // Set before the wrapper is built, since the constructor is where the extended interface is
  // asked for.
  objects.Switches().withheld = {kIidControllerExt};
  AAX_VController wrapper(Controller());
  int64_t value = 5;
  EXPECT_EQ(wrapper.Slot11(1, 2, 3), kErrorNotProvided);
  EXPECT_EQ(wrapper.Slot19(1), kErrorNotProvided);
  EXPECT_EQ(wrapper.Slot20(&value), kErrorNotProvided);
  // The fallback for this slot writes 0 over the 5, unlike the base getters over a null host,
  // which leave their outputs untouched.
  EXPECT_EQ(value, 0);
  EXPECT_EQ(wrapper.Slot21(1), kErrorNotProvided);
  // Must be checked before the base calls below, which do add to this journal.
  EXPECT_TRUE(SlotsReached(objects, "controller").empty());
  for (const auto& forward : ControllerBaseSlots()) EXPECT_EQ(forward.call(wrapper), kSuccess) << forward.hostSlot;
  EXPECT_EQ(SlotsReached(objects, "controller").size(), ControllerBaseSlots().size());
}

TEST_F(HostWrapperTest, ControllerOverANullHostAnswersMissingAndTouchesNoOutput) {
  AAX_VController wrapper(nullptr);
  for (const auto& forward : ControllerBaseSlots()) EXPECT_EQ(forward.call(wrapper), kErrorMissing) << forward.hostSlot;
  // Values that a host would not return by default here, so any write by the failing getters would
  // show.
  float rate = 1.5f;
  uint32_t layout = 9;
  wrapper.GetSampleRate(&rate);
  wrapper.GetInputLayout(&layout);
  EXPECT_EQ(rate, 1.5f);
  EXPECT_EQ(layout, 9u);
}

TEST_F(HostWrapperTest, ControllerReadsAndPostsThroughTheHost) {
  objects.Switches().sampleRate = 96000.0f;
  // Gives the output a different layout from the input, so that swapping the two getters would be
  // noticed.
  objects.Switches().outputLayout = kLayoutNone;
  AAX_VController wrapper(Controller());
  float rate = 0;
  uint32_t in = 0, out = 0;
  EXPECT_EQ(wrapper.GetSampleRate(&rate), kSuccess);
  EXPECT_EQ(wrapper.GetInputLayout(&in), kSuccess);
  EXPECT_EQ(wrapper.GetOutputLayout(&out), kSuccess);
  EXPECT_EQ(rate, 96000.0f);
  EXPECT_EQ(in, kLayoutStereo);
  EXPECT_EQ(out, kLayoutNone);
  EXPECT_EQ(wrapper.SetLatency(128), kSuccess);
  // Read from the host object, not the wrapper, to show that the value crossed over.
  EXPECT_EQ(controller.Latency(), 128);
  const uint8_t bytes[4] = {1, 0, 0, 0};
  EXPECT_EQ(wrapper.PostPacket(3, bytes, 4), kSuccess);
  EXPECT_EQ(controller.LastPacket(3), (std::vector<uint8_t>{1, 0, 0, 0}));
}

TEST_F(HostWrapperTest, AutomationSlotsReachTheirHostSlots) {
  {
    // The automation interface is obtained by querying the controller, so the wrapper's use is
    // counted on the controller, as the zero after the scope confirms.
    AAX_VAutomationDelegate wrapper(Controller());
    EXPECT_EQ(wrapper.RegisterParameter("0"), kSuccess);
    EXPECT_EQ(wrapper.UnregisterParameter("0"), kSuccess);
    EXPECT_EQ(wrapper.PostSetValueRequest("0", 0.5), kSuccess);
    EXPECT_EQ(wrapper.PostCurrentValue("0", 0.5), kSuccess);
    EXPECT_EQ(wrapper.PostTouchRequest("0"), kSuccess);
    EXPECT_EQ(wrapper.PostReleaseRequest("0"), kSuccess);
    EXPECT_EQ(wrapper.Slot7(1, 2), kSuccess);
    EXPECT_EQ(SlotsReached(objects, "automation"), (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));
    // Index 2 is the third call, PostSetValueRequest. The journal quotes text and prints numbers
    // plainly.
    EXPECT_EQ(objects.Journal().Calls("", "automation")[2].arguments, "\"0\",0.5");
  }
  EXPECT_EQ(controller.Count(), 0);
  // A wrapper over a null host can be built and called; its slots answer kErrorMissing.
  AAX_VAutomationDelegate without(nullptr);
  EXPECT_EQ(without.RegisterParameter("0"), kErrorMissing);
  EXPECT_EQ(without.PostSetValueRequest("0", 1.0), kErrorMissing);
  EXPECT_EQ(without.Slot7(1, 2), kErrorMissing);
}

std::vector<Forward<AAX_VTransport>> TransportSlots() {
  // Static storage lets the lambdas use these outputs without capturing them and keeps them alive
  // after the function has returned. The calls share them, so tests using this table look only at
  // the returned codes.
  static double tempo;
  static int32_t a, b;
  static bool flag;
  static int64_t x, y;
  // Here wrapper and host orders agree. Slots 3 to 12 belong to the base interface and 13 to 15 to
  // the extended one.
  return {
      {3, [](auto& w) { return w.GetTempo(&tempo); }},
      {4, [](auto& w) { return w.GetMeter(&a, &b); }},
      {5, [](auto& w) { return w.IsPlaying(&flag); }},
      {6, [](auto& w) { return w.GetTickPosition(&x); }},
      {7, [](auto& w) { return w.GetLoop(&flag, &x, &y); }},
      {8, [](auto& w) { return w.GetSamplePosition(&x); }},
      {9, [](auto& w) { return w.Slot7(1, 2, 3); }},
      {10, [](auto& w) { return w.Slot8(1, 2, 3, 4, 5); }},
      {11, [](auto& w) { return w.Slot9(1); }},
      {12, [](auto& w) { return w.Slot10(1); }},
      {13, [](auto& w) { return w.GetStoppedSamplePosition(&x); }},
      {14, [](auto& w) { return w.GetFrameRate(&a, &x); }},
      {15, [](auto& w) { return w.Slot13(1, 2); }},
  };
}

TEST_F(HostWrapperTest, TransportSlotsReachTheirHostSlots) {
  objects.Switches().transport.tempo = 90.0;
  objects.Switches().transport.stoppedPosition = 4800;
  {
    AAX_VTransport wrapper(Controller());
    std::vector<int> expected;
    for (const auto& forward : TransportSlots()) {
      EXPECT_EQ(forward.call(wrapper), kSuccess) << forward.hostSlot;
      expected.push_back(forward.hostSlot);
    }
    // Compared before the two reads below, which would add further entries to the journal.
    EXPECT_EQ(SlotsReached(objects, "transport"), expected);
    double tempo = 0;
    int64_t position = 0;
    wrapper.GetTempo(&tempo);
    wrapper.GetStoppedSamplePosition(&position);
    EXPECT_EQ(tempo, 90.0);
    EXPECT_EQ(position, 4800);
  }
  EXPECT_EQ(controller.Count(), 0);
}

TEST_F(HostWrapperTest, TransportWithoutTheExtendedInterfaceAnswersMissingForItsSlots) {
  objects.Switches().withheld = {kIidTransportExt};
  AAX_VTransport wrapper(Controller());
  int64_t position = 7;
  int32_t code = 7;
  // The transport answers kErrorMissing for its absent extension, where the controller answers
  // kErrorNotProvided. Callers cannot test for one code across both wrappers.
  EXPECT_EQ(wrapper.GetStoppedSamplePosition(&position), kErrorMissing);
  EXPECT_EQ(wrapper.GetFrameRate(&code, &position), kErrorMissing);
  EXPECT_EQ(wrapper.Slot13(1, 2), kErrorMissing);
  // Neither failed getter wrote to its output, so a caller's earlier value survives.
  EXPECT_EQ(position, 7);
  EXPECT_EQ(wrapper.GetSamplePosition(&position), kSuccess);  // what a caller falls back to
  AAX_VTransport without(nullptr);
  for (const auto& forward : TransportSlots()) EXPECT_EQ(forward.call(without), kErrorMissing) << forward.hostSlot;
}

TEST_F(HostWrapperTest, ViewContainerForwardsAndReleasesTheHostsView) {
  auto& view = objects.Make<CHostViewContainer>("view-container");
  objects.Switches().viewKind = 3;
  objects.Switches().modifiers = 6;
  {
    // Takes one use of the host's view, given back when the scope ends.
    AAX_VViewContainer wrapper(static_cast<IHostViewContainer*>(&view));
    EXPECT_EQ(view.Count(), 1);
    EXPECT_EQ(wrapper.GetKind(), 3);
    EXPECT_EQ(wrapper.GetNativeView(), objects.Switches().nativeView);
    uint32_t modifiers = 0;
    EXPECT_EQ(wrapper.GetModifiers(&modifiers), kSuccess);
    EXPECT_EQ(modifiers, 6u);
    // The vertical extent comes first: 600 is the height and 900 the width, as the check on the
    // recorded size confirms.
    const ViewSize size{600, 900};
    EXPECT_EQ(wrapper.SetSize(&size), kSuccess);
    EXPECT_EQ(wrapper.MouseDown("1", 6), kSuccess);
    EXPECT_EQ(wrapper.MouseDrag("1", 6), kSuccess);
    EXPECT_EQ(wrapper.MouseUp("1", 6), kSuccess);
    // The calls above are made in the host's slot order, so the list runs from 3 to 9 without a
    // gap.
    EXPECT_EQ(SlotsReached(objects, "view-container"), (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));
    ASSERT_EQ(view.Sizes().size(), 1u);
    EXPECT_EQ(view.Sizes()[0].vertical, 600.0f);
  }
  EXPECT_EQ(view.Count(), 0);
}

TEST_F(HostWrapperTest, ViewContainerWithoutAHostViewDoesNotAttach) {
  AAX_VViewContainer wrapper(nullptr);
  // Kind 0 together with a null native view tells a gui that there is nothing to attach to.
  EXPECT_EQ(wrapper.GetKind(), 0);
  EXPECT_EQ(wrapper.GetNativeView(), nullptr);
  const ViewSize size{1, 2};
  // Setting a size succeeds even with no host view, so a resize is not treated as a failure. The
  // modifier and mouse calls answer kErrorNotProvided instead.
  EXPECT_EQ(wrapper.SetSize(&size), kSuccess);
  uint32_t modifiers = 0;
  EXPECT_EQ(wrapper.GetModifiers(&modifiers), kErrorNotProvided);
  EXPECT_EQ(wrapper.MouseDown("0", 0), kErrorNotProvided);
  EXPECT_EQ(wrapper.MouseDrag("0", 0), kErrorNotProvided);
  EXPECT_EQ(wrapper.MouseUp("0", 0), kErrorNotProvided);
}

class HostServicesTest : public ::testing::Test {
 protected:
  // Removes the process-wide wrapper while the host objects it uses still exist, as members are
  // destroyed only after TearDown.
  void TearDown() override { InstallHostServices(nullptr); }
  IACFUnknown* Root(CHostRoot& root) { return static_cast<IHostComponentFactory*>(&root); }

  CHostObjects objects;
  // Both roots are made from the member above and must stay declared after it. Two are needed to
  // tell a kept wrapper from a replaced one.
  CHostRoot& first = objects.Make<CHostRoot>("host");
  CHostRoot& second = objects.Make<CHostRoot>("host");
};

TEST_F(HostServicesTest, TheFirstStartUpsWrapperStaysUntilShutDown) {
  // Installing null removes the current wrapper and does no harm when there is none, so the test
  // starts from a known state.
  InstallHostServices(nullptr);
  EXPECT_EQ(HostServices(), nullptr);
  InstallHostServices(Root(first));
  AAX_VHostServices* installed = HostServices();
  ASSERT_NE(installed, nullptr);
  // While a wrapper is installed a further host is ignored: the pointer stays the same and no
  // second services object is made.
  InstallHostServices(Root(second));
  EXPECT_EQ(HostServices(), installed);
  auto made = objects.OfType<CHostServicesObject>();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->Count(), 1);
  EXPECT_EQ(installed->Slot1(1, 2, 3), kSuccess);
  EXPECT_EQ(installed->Slot2(1, 2), kSuccess);
  EXPECT_EQ(SlotsReached(objects, "host-services"), (std::vector<int>{3, 4}));
  InstallHostServices(nullptr);
  // The repeated removal must not release the host object twice, which the counts checked below
  // would reveal.
  InstallHostServices(nullptr);
  EXPECT_EQ(HostServices(), nullptr);
  EXPECT_TRUE(objects.CountsOffStart().empty());
  InstallHostServices(Root(second));
  EXPECT_NE(HostServices(), nullptr);
  // The list still includes the released first object, so the new one makes two. TearDown removes
  // the wrapper left installed here.
  EXPECT_EQ(objects.OfType<CHostServicesObject>().size(), 2u);
}

TEST_F(HostServicesTest, AHostWithoutAFactoryGivesAWrapperThatAnswersMissing) {
  objects.Switches().withheld = {kIidComponentFactory};
  // Built directly, without touching the process-wide wrapper. A refused factory is tolerated, and
  // the calls then answer kErrorMissing.
  AAX_VHostServices services(Root(first));
  EXPECT_EQ(services.Slot1(1, 2, 3), kErrorMissing);
  EXPECT_EQ(services.Slot2(1, 2), kErrorMissing);
}

TEST_F(HostServicesTest, AFactoryQueryAnsweringSuccessWithoutAFactoryIsABrokenHost) {
  // Success without a pointer is treated more strictly than a refusal: the constructor throws
  // instead of falling back.
  objects.Switches().answeredNull = {kIidComponentFactory};
  try {
    AAX_VHostServices services(Root(first));
    // Makes the test fail if the constructor returns normally, since the catch block with its
    // check would then be skipped.
    FAIL() << "no error";
  } catch (const CResultError& error) {
    EXPECT_EQ(error.Code(), kErrorBrokenFactory);
  }
  // The constructor must have given back what it had taken before throwing, because no destructor
  // runs for the unfinished wrapper.
  EXPECT_TRUE(objects.CountsOffStart().empty());
}

}  // namespace
}  // namespace Kestrune::Aax
