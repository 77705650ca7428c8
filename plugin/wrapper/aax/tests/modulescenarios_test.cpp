// The plug-in as an AAX host sees it: the built module Kestrune.aaxplugin, loaded by the test host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/aax/processing.h"
#include "platform/aax/testhost/aaxtesthost.h"
#include "plugin/aax/aax_cstring.h"
#include "plugin/aax/tests/support/moduleentries.h"
#include "plugin/wrapper/common/tests/threadcount.h"

namespace Kestrune::Aax {
namespace {

using namespace Platform::Aax;
using WrapperTesting::ThreadCount;
using WrapperTesting::ThreadCountSettledAt;

// "interface slot arguments" of the calls on the description's host objects, in order.
std::vector<std::string> DescriptionCalls(CAaxTestHost& host) {
  std::vector<std::string> calls;
  // Keeps the journal's order and leaves out calls on other interfaces, such as the interface
  // queries, so the expected list holds just the description itself.
  for (const auto& call : host.Journal().Calls()) {
    if (call.interface == "collection" || call.interface == "effect-descriptor" ||
        call.interface == "component-descriptor" || call.interface == "property-map")
      calls.push_back(call.interface + " " + std::to_string(call.slot) + " " + call.arguments);
  }
  return calls;
}

std::string Text(AAX_CString& text) { return text.StdString(); }

// Gives each test its own host with the built module loaded, started and registered. Tests that
// check what remains after unloading call Shutdown and Unload themselves as their last steps.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
    // without a module.
    ASSERT_TRUE(host.Load(KESTRUNE_AAX_MODULE)) << host.Error();
    ASSERT_EQ(host.Startup(), kSuccess);
    ASSERT_EQ(host.Register(), kSuccess);
  }

  // Returns the instance number that the host and the helpers below take. Several instances may
  // live at once.
  int NewEffect() {
    Result result = kErrorMissing;
    const int effect = host.CreateEffect(&result);
    EXPECT_EQ(result, kSuccess);
    return effect;
  }

  AAX_IACFEffectParameters_V2& Effect(int instance) { return *host.Effect(instance); }

  // Returns the whole record, the header followed by the data. It goes through the host, because a
  // direct GetChunk is refused until the size has been asked for.
  std::vector<uint8_t> Chunk(int instance, uint32_t id) {
    std::vector<uint8_t> record;
    EXPECT_EQ(host.GetChunk(instance, id, &record), kSuccess);
    return record;
  }

  // Starts at -1.0, which is no normalized value, so an answer that was not written is noticed.
  // For the processor's parameters this is the processor's value, which can differ from the number
  // last sent: 0.2 for "2" reads back as 0.0.
  double Value(int instance, const char* id) {
    double value = -1.0;
    EXPECT_EQ(Effect(instance).GetParameterNormalizedValue(id, &value), kSuccess);
    return value;
  }

  CAaxTestHost host;
};

TEST_F(ModuleTest, RegistrationDescribesTheEffectInOrder) {
  // The number after the interface is the method's slot; slots 0 to 2 belong to the base
  // interface, so its own methods begin at 3. The private block's size is written as
  // sizeof(void*), because the block holds one pointer and the list must fit both 32-bit and
  // 64-bit builds.
  const std::vector<std::string> expected = {
      "effect-descriptor 4 \"Kestrune Aurelay 4\"",
      "effect-descriptor 4 \"Kestrune Aurelay 4\"",
      "effect-descriptor 5 unnamed",
      "effect-descriptor 7 creator,1",
      "effect-descriptor 7 creator,0",
      "component-descriptor 5 0",
      "component-descriptor 6 1",
      "component-descriptor 7 2",
      "component-descriptor 11 3,4,1",
      "component-descriptor 13 4," + std::to_string(sizeof(void*)) + ",0",
      "property-map 4 11," + std::to_string(FourCC("Kstr")),
      "property-map 4 12," + std::to_string(0x50535469),
      "property-map 4 60,1",
      "property-map 4 51," + std::to_string(0x00010002),
      "property-map 4 52," + std::to_string(0x00010002),
      "property-map 4 13," + std::to_string(0x6A636161),
      "property-map 4 14," + std::to_string(0x6A796161),
      "property-map 4 304,1",
  };
  const std::vector<std::string> calls = DescriptionCalls(host);
  // Eighteen calls have fixed arguments; the last seven are checked apart because some of them
  // name host objects by a number that is not fixed. The check is fatal since the ranges and
  // indexes below rely on the count.
  ASSERT_EQ(calls.size(), expected.size() + 7);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + expected.size()), expected);
  // The procedure with the property map, the component, then the collection's calls.
  const std::vector<std::string> tail(calls.begin() + expected.size(), calls.end());
  // rfind with position 0 tests whether the text starts with the prefix. The number after the # is
  // left open.
  EXPECT_EQ(tail[0].rfind("component-descriptor 16 procedure,property-map#", 0), 0u) << tail[0];
  // The last six characters are the three arguments after the property map, all zero.
  EXPECT_EQ(tail[0].substr(tail[0].size() - 6), ",0,0,0");
  EXPECT_EQ(tail[1].rfind("effect-descriptor 3 component-descriptor#", 0), 0u) << tail[1];
  EXPECT_EQ(tail[2].rfind("collection 7 \"com.kestrune.aurelay4.aax\",effect-descriptor#", 0), 0u) << tail[2];
  EXPECT_EQ(tail[3], "collection 8 \"Kestrune\"");
  EXPECT_EQ(tail[4], "collection 9 \"Kestrune Aurelay 4\"");
  EXPECT_EQ(tail[5], "collection 9 \"Kestrune Aurelay 4\"");
  EXPECT_EQ(tail[6], "collection 10 " + std::to_string(0x0004040A));
  EXPECT_NE(host.Definition(), nullptr);
}

TEST_F(ModuleTest, InitializePreparesTheProcessorAndRegistersItsParameters) {
  const int effect = NewEffect();
  ASSERT_GE(effect, 0);
  CHostController& controller = host.Controller(effect);
  // The bypass comes first, then the processor's parameters, whose ids are their indexes as text.
  // The comparison fixes the order as well as the set.
  EXPECT_EQ(controller.Registered(), (std::vector<std::string>{"MasterBypassID", "0", "1", "2"}));
  ASSERT_TRUE(controller.Latency().has_value());
  EXPECT_GE(*controller.Latency(), 0);
  std::vector<int> read;
  for (const auto& call : host.Journal().Calls(controller.Name(), "controller")) read.push_back(call.slot);
  // The first three calls on the controller are slots 4, 5 and 6, so the effect has read these
  // before it tells the controller something.
  EXPECT_EQ(std::vector<int>(read.begin(), read.begin() + 3), (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(host.CanUnloadNow(), 1);
}

TEST_F(ModuleTest, TheProcessorsParametersFollowTheBypass) {
  const int effect = NewEffect();
  AAX_IACFEffectParameters_V2& e = Effect(effect);
  int32_t count = 0;
  EXPECT_EQ(e.GetNumberOfParameters(&count), kSuccess);
  EXPECT_EQ(count, 4);
  AAX_CString id;
  // There are four parameters, so index 4 is the first one past the end.
  EXPECT_EQ(e.GetParameterIDFromIndex(4, &id), kErrorNoParameter);
  EXPECT_EQ(e.GetParameterIDFromIndex(1, &id), kSuccess);
  // The bypass takes index 0, which shifts the processor's parameters by one: index 1 is the id
  // "0".
  EXPECT_EQ(Text(id), "0");

  AAX_CString name("stale");
  EXPECT_EQ(e.GetParameterName("0", &name), kSuccess);
  EXPECT_EQ(Text(name), "Calibration bypass");
  EXPECT_EQ(e.GetParameterName("2", &name), kSuccess);
  EXPECT_EQ(Text(name), "Plugin mode");
  EXPECT_EQ(e.GetParameterName("no such", &name), kSuccess);
  // An unknown id succeeds and clears the text, which still held the name before.
  // GetParameterStringFromValue answers kErrorNoParameter for the same id.
  EXPECT_EQ(Text(name), "");
  EXPECT_EQ(e.GetParameterName("MasterBypassID", &name), kSuccess);
  EXPECT_EQ(Text(name), "Master Bypass");
  EXPECT_EQ(e.GetParameterNameOfLength("0", &name, 4), kSuccess);
  EXPECT_EQ(Text(name), "Cali");

  struct Case {
    const char* id;
    int32_t steps;
    int32_t type;
  };
  // The bypass is a two-step parameter of type 0. The processor's three report JUCE's default step
  // count of 0x7FFFFFFF and type 1, although their values act as switches.
  for (const Case& c : {Case{"MasterBypassID", 2, 0}, Case{"0", 0x7FFFFFFF, 1}, Case{"1", 0x7FFFFFFF, 1},
                        Case{"2", 0x7FFFFFFF, 1}}) {
    // Type and orientation start at -1 because 0 is a real answer for both.
    int32_t steps = 0, type = -1, orientation = -1;
    EXPECT_EQ(e.GetParameterNumberOfSteps(c.id, &steps), kSuccess);
    EXPECT_EQ(steps, c.steps) << c.id;
    EXPECT_EQ(e.GetParameterType(c.id, &type), kSuccess);
    EXPECT_EQ(type, c.type) << c.id;
    EXPECT_EQ(e.GetParameterOrientation(c.id, &orientation), kSuccess);
    EXPECT_EQ(orientation, 0) << c.id;
    bool automatable = false;
    EXPECT_EQ(e.GetParameterIsAutomatable(c.id, &automatable), kSuccess);
    EXPECT_TRUE(automatable) << c.id;
  }
  // A new processor: calibration bypassed, mono off, headphone mode.
  EXPECT_EQ(Value(effect, "0"), 1.0);
  EXPECT_EQ(Value(effect, "1"), 0.0);
  EXPECT_EQ(Value(effect, "2"), 1.0);
  EXPECT_EQ(Value(effect, "MasterBypassID"), 0.0);
  double defaultValue = -1.0;
  EXPECT_EQ(e.GetParameterDefaultNormalizedValue("0", &defaultValue), kSuccess);
  // The default differs from the value a new processor starts with: calibration is bypassed at
  // first (1.0), while the default is not bypassed. Setting the parameter to its default therefore
  // turns the correction on.
  EXPECT_EQ(defaultValue, 0.0);
}

TEST_F(ModuleTest, ParameterTexts) {
  const int effect = NewEffect();
  AAX_IACFEffectParameters_V2& e = Effect(effect);
  AAX_CString text;
  // The bypass texts come whole whatever the length asked for: "bypass" has six characters even at
  // length 1. The processor's texts are cut, as "Head" below shows.
  for (int32_t length : {1, 2, 3, 6, 32}) {
    EXPECT_EQ(e.GetParameterStringFromValue("MasterBypassID", 0.0, &text, length), kSuccess);
    // For 0.0 the text is the word "bypass", not "off"; only 1.0 has a state word, "on".
    EXPECT_EQ(Text(text), "bypass") << length;
    EXPECT_EQ(e.GetParameterStringFromValue("MasterBypassID", 1.0, &text, length), kSuccess);
    EXPECT_EQ(Text(text), "on") << length;
  }
  double value = -1.0;
  const AAX_CString on("on"), capitalOn("On");
  EXPECT_EQ(e.GetParameterValueFromString("MasterBypassID", &value, &on), kSuccess);
  EXPECT_EQ(value, 1.0);
  // The match is case-sensitive, and a text that does not match is a conversion error.
  EXPECT_EQ(e.GetParameterValueFromString("MasterBypassID", &value, &capitalOn), kErrorConversion);

  // The host's parameter shows its number, the processor's rule the given value.
  EXPECT_EQ(e.GetParameterValueString("0", &text, 32), kSuccess);
  EXPECT_EQ(Text(text), "1.000");
  struct Case {
    const char* id;
    double value;
    const char* text;
  };
  // A switch is on only above 0.5: 0.7 gives "On" and exactly 0.5 gives "Off".
  for (const Case& c : {Case{"0", 1.0, "On"}, Case{"0", 0.0, "Off"}, Case{"1", 0.7, "On"}, Case{"1", 0.5, "Off"},
                        Case{"2", 1.0, "Headphone"}, Case{"2", 0.2, "Speaker"}}) {
    EXPECT_EQ(e.GetParameterStringFromValue(c.id, c.value, &text, 32), kSuccess);
    EXPECT_EQ(Text(text), c.text) << c.id << " " << c.value;
  }
  EXPECT_EQ(e.GetParameterStringFromValue("2", 1.0, &text, 4), kSuccess);
  EXPECT_EQ(Text(text), "Head");
  EXPECT_EQ(e.GetParameterStringFromValue("no such", 1.0, &text, 32), kErrorNoParameter);
}

TEST_F(ModuleTest, AutomationGoesThroughTheHostToTheProcessor) {
  // The host may answer a request inside the call or later at its tick. The same requests, value
  // and change count are expected either way.
  for (bool atNextTick : {false, true}) {
    SCOPED_TRACE(atNextTick ? "answered at the next tick" : "answered at once");
    host.Switches().automationAtNextTick = atNextTick;
    const int effect = NewEffect();
    AAX_IACFEffectParameters_V2& e = Effect(effect);
    // Drops the calls made while the effect was created, so only those of the next set are left.
    host.Journal().Clear();
    EXPECT_EQ(e.SetParameterNormalizedValue("2", 0.2), kSuccess);
    std::vector<std::string> requests;
    for (const auto& call : host.Journal().Calls("", "automation"))
      if (call.slot != 6) requests.push_back(std::to_string(call.slot) + " " + call.arguments);
    // The set request in slot 5 stands between the touch in slot 7 and the release in slot 8. The
    // value goes out as given, 0.2; it becomes a switch only in the processor.
    EXPECT_EQ(requests, (std::vector<std::string>{"7 \"2\"", "5 \"2\",0.2", "8 \"2\""}));
    // Delivers the pending answer in the second round. In the first round the answer has already
    // come.
    host.Tick();
    EXPECT_EQ(Value(effect, "2"), 0.0);  // speaker mode
    int32_t changes = -1;
    EXPECT_EQ(e.GetNumberOfChanges(&changes), kSuccess);
    // One set is one change, although three requests went out for it.
    EXPECT_EQ(changes, 1);
    // Sends 1.0, 0.0, 1.0, 0.0. Four updates on top of the first change make 5, and the last one
    // leaves speaker mode.
    for (int i = 0; i < 4; ++i) e.UpdateParameterNormalizedValue("2", i % 2 ? 0.0 : 1.0, 0);
    EXPECT_EQ(e.GetNumberOfChanges(&changes), kSuccess);
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(Value(effect, "2"), 0.0);
    host.ReleaseEffect(effect);
  }
}

TEST_F(ModuleTest, RelativeChangesAreLimitedForTheProcessorAndByTheTaper) {
  const int effect = NewEffect();
  AAX_IACFEffectParameters_V2& e = Effect(effect);
  struct Case {
    const char* id;
    double start;
    double delta;
    const char* request;
    double processor;
  };
  // The host's number and the processor's switch part ways here. 1.0 + 0.3 is limited to 1 and 0.0
  // - 0.3 to 0. 1.0 - 0.3 asks for 0.7, which is above 0.5, so the processor stays at 1.0; 0.0 +
  // 0.6 asks for 0.6 and switches it on.
  for (const Case& c : {Case{"0", 1.0, 0.3, "\"0\",1", 1.0}, Case{"1", 0.0, -0.3, "\"1\",0", 0.0},
                        Case{"0", 1.0, -0.3, "\"0\",0.7", 1.0}, Case{"1", 0.0, 0.6, "\"1\",0.6", 1.0}}) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.delta));
    // Sets the start value directly, so no row depends on what the row before left behind. The
    // journal is cleared after it.
    e.UpdateParameterNormalizedValue(c.id, c.start, 0);
    host.Journal().Clear();
    EXPECT_EQ(e.SetParameterNormalizedRelative(c.id, c.delta), kSuccess);
    std::vector<std::string> sets;
    for (const auto& call : host.Journal().Calls("", "automation"))
      if (call.slot == 5) sets.push_back(call.arguments);
    EXPECT_EQ(sets, std::vector<std::string>{c.request});
    EXPECT_EQ(Value(effect, c.id), c.processor);
  }
}

TEST_F(ModuleTest, TheStateChunkRestoresASecondInstance) {
  const int first = NewEffect();
  const int second = NewEffect();
  int32_t chunks = 0;
  EXPECT_EQ(Effect(first).GetNumberOfChunks(&chunks), kSuccess);
  EXPECT_EQ(chunks, 2);
  uint32_t id = 1;
  EXPECT_EQ(Effect(first).GetChunkIDFromIndex(0, &id), kSuccess);
  EXPECT_EQ(id, FourCC("elck"));
  EXPECT_EQ(Effect(first).GetChunkIDFromIndex(1, &id), kSuccess);
  EXPECT_EQ(id, FourCC("juce"));
  EXPECT_EQ(Effect(first).GetChunkIDFromIndex(2, &id), kErrorChunkIndex);
  // The id still held "juce" from the call before, so 0 shows that a failed call writes its output
  // too.
  EXPECT_EQ(id, 0u);

  // Without the size asked first there is no room known for the state.
  std::vector<uint8_t> unasked(sizeof(ChunkHeader) + 4096, 0);
  // The buffer has 4096 bytes to spare, but the record carries no capacity, so the effect goes by
  // the size asked for earlier and refuses without one.
  EXPECT_EQ(Effect(first).GetChunk(FourCC("juce"), reinterpret_cast<ChunkHeader*>(unasked.data())), kErrorChunkSize);

  // Speaker mode, mono on.
  Effect(first).UpdateParameterNormalizedValue("2", 0.0, 0);
  Effect(first).UpdateParameterNormalizedValue("1", 1.0, 0);
  const std::vector<uint8_t> state = Chunk(first, FourCC("juce"));
  ASSERT_GT(state.size(), sizeof(ChunkHeader));
  const auto* header = reinterpret_cast<const ChunkHeader*>(state.data());
  // The header's size counts the data alone, not the header.
  EXPECT_EQ(static_cast<size_t>(header->size), state.size() - sizeof(ChunkHeader));
  // The data has binary bytes before its text. Building the string from pointer and length keeps
  // zeros among them from ending it early.
  const std::string text(reinterpret_cast<const char*>(header->Data()), header->size);
  EXPECT_NE(text.find("headphoneModeEnabled=\"0\""), std::string::npos) << text;

  // The second instance still has its starting value, so the instances do not share their state
  // and the change below comes from the chunk.
  EXPECT_EQ(Value(second, "2"), 1.0);
  EXPECT_EQ(host.SetChunk(second, state), kSuccess);
  EXPECT_EQ(Value(second, "2"), 0.0);
  EXPECT_EQ(Value(second, "1"), 1.0);
  // The host's parameters follow: the controls chunks of both instances now compare equal.
  bool equal = false;
  EXPECT_EQ(host.CompareChunk(second, Chunk(first, FourCC("elck")), &equal), kSuccess);
  EXPECT_TRUE(equal);
  // Reading the restored state back gives the same bytes, header included.
  EXPECT_EQ(Chunk(second, FourCC("juce")), state);
  EXPECT_EQ(host.CompareChunk(first, state, &equal), kSuccess);
  EXPECT_TRUE(equal);

  // A state that cannot be read changes nothing.
  std::vector<uint8_t> broken = state;
  // Four bytes leave the marker without the text's length. The call still answers kSuccess: an
  // unreadable state is ignored, not reported, so the values have to be checked.
  reinterpret_cast<ChunkHeader*>(broken.data())->size = 4;
  EXPECT_EQ(host.SetChunk(first, broken), kSuccess);
  std::vector<uint8_t> empty(sizeof(ChunkHeader), 0);
  reinterpret_cast<ChunkHeader*>(empty.data())->id = FourCC("juce");
  EXPECT_EQ(host.SetChunk(first, empty), kSuccess);
  EXPECT_EQ(Value(first, "2"), 0.0);
  EXPECT_EQ(Value(first, "1"), 1.0);
}

TEST_F(ModuleTest, TheControlsChunkHoldsTheProcessorsParameters) {
  const int effect = NewEffect();
  const std::vector<uint8_t> controls = Chunk(effect, FourCC("elck"));
  const auto* header = reinterpret_cast<const ChunkHeader*>(controls.data());
  // 40 bytes are 4 leading bytes and three entries of 12: a type letter, an underscore, the id and
  // a zero, then 8 bytes of the double.
  EXPECT_EQ(header->size, 40);
  EXPECT_EQ(header->version, -1);
  EXPECT_STREQ(header->name, "Complete Controls State");
  // Calibration bypass 1.0, mono 0.0, headphone mode 1.0, as doubles.
  const uint8_t expected[] = {1, 1, 1, 1,
                              'd', '_', '0', 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0,
                              'd', '_', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              'd', '_', '2', 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
  // The doubles are stored with the most significant byte first, so 1.0 begins with 0x3F, 0xF0.
  // There is no entry for MasterBypassID; the chunk holds the processor's three parameters alone.
  EXPECT_EQ(std::vector<uint8_t>(header->Data(), header->Data() + header->size),
            std::vector<uint8_t>(expected, expected + sizeof expected));
}

TEST_F(ModuleTest, TwoInstancesPassAudioUnchangedAtEveryBlockSize) {
  const int first = NewEffect();
  const int second = NewEffect();
  for (int32_t frames : {64, 512, 4096}) {
    // Runs the procedure on another thread than the one that made the effects. The audio comes
    // through unchanged because a new processor has its calibration bypassed.
    ASSERT_TRUE(host.ProcessOnAudioThread({first, second}, frames)) << frames;
    for (int instance : {first, second}) {
      // Fatal, because the loop below indexes both channels.
      ASSERT_EQ(host.Outputs(instance).size(), 2u);
      for (size_t channel = 0; channel < 2; ++channel) {
        EXPECT_EQ(host.Outputs(instance)[channel], host.Inputs(instance)[channel]) << frames;
        EXPECT_EQ(host.Outputs(instance)[channel].size(), static_cast<size_t>(frames));
      }
    }
  }
  // The host's bypass: its packet reaches the procedure, which passes the audio through.
  Effect(first).UpdateParameterNormalizedValue("MasterBypassID", 1.0, 0);
  // Has to stand between the update and Process; without it the procedure would still see the old
  // bypass.
  EXPECT_EQ(Effect(first).PostDirtyPackets(), kSuccess);
  ASSERT_TRUE(host.Process({first, second}, 256));
  EXPECT_EQ(host.Outputs(first)[0], host.Inputs(first)[0]);
}

TEST_F(ModuleTest, ThePreviewNotificationChangesNothing) {
  const int effect = NewEffect();
  const std::vector<uint8_t> before = Chunk(effect, FourCC("juce"));
  const int32_t on = 1;
  // The notification is accepted, not refused. Comparing the whole state afterwards covers what
  // single values would miss, and the change count shows that no update went by unseen.
  EXPECT_EQ(Effect(effect).NotificationReceived(FourCC("ASPv"), &on, sizeof on), kSuccess);
  EXPECT_EQ(Chunk(effect, FourCC("juce")), before);
  int32_t changes = -1;
  EXPECT_EQ(Effect(effect).GetNumberOfChanges(&changes), kSuccess);
  EXPECT_EQ(changes, 0);
}

TEST_F(ModuleTest, PacketsAndUpdatesOnTwoThreadsEndWithTheLastValue) {
  const int effect = NewEffect();
  AAX_IACFEffectParameters_V2& e = Effect(effect);
  // Posts while this thread updates, so a packet may be taken in the middle of a change. How many
  // packets go out in the race is left open; the test judges the last one.
  std::thread poster([&] {
    for (int i = 0; i < 2000; ++i) e.PostDirtyPackets();
  });
  // Alternates 0 and 1, so each update after the first changes the value and gives the poster
  // something new to send.
  for (int i = 0; i < 2000; ++i) e.UpdateParameterNormalizedValue("MasterBypassID", i % 2, 0);
  // Joined before the last update, so no other post can come after the one below and the last
  // packet is certain.
  poster.join();
  e.UpdateParameterNormalizedValue("MasterBypassID", 1.0, 0);
  EXPECT_EQ(e.PostDirtyPackets(), kSuccess);
  const auto last = host.Controller(effect).LastPacket(kFieldBypass);
  ASSERT_TRUE(last.has_value());
  // The packet is the int32 1 with its lowest byte first.
  EXPECT_EQ(*last, (std::vector<uint8_t>{1, 0, 0, 0}));
}

TEST_F(ModuleTest, TheGuiSizesItselfAndAttachesOnlyToANativeView) {
  const int effect = NewEffect();
  ASSERT_EQ(host.CreateGui(effect), kSuccess);
  AAX_IACFEffectGUI& gui = *host.Gui(effect);
  ViewSize size{};
  EXPECT_EQ(gui.GetViewSize(&size), kSuccess);
  // Vertical comes before horizontal in the size: the view is 900 wide and 600 high.
  EXPECT_EQ(size.vertical, 600.0f);
  EXPECT_EQ(size.horizontal, 900.0f);
  // The processor has no editor yet: a native view of kind 3 is asked for, but nothing is placed in it.
  EXPECT_TRUE(host.View(effect)->Sizes().empty());
  std::vector<int> viewSlots;
  for (const auto& call : host.Journal().Calls(host.View(effect)->Name(), "view-container")) viewSlots.push_back(call.slot);
  // Slot 3 gives the view's kind and slot 4 the native view. With kind 0, further down, slot 3 is
  // called alone.
  EXPECT_EQ(viewSlots, (std::vector<int>{3, 4}));
  // A null container is accepted, unlike the null controller in the next call.
  EXPECT_EQ(gui.SetViewContainer(nullptr), kSuccess);
  EXPECT_EQ(gui.Initialize(nullptr), kErrorNoController);
  // The effect and its GUI count as one object each.
  EXPECT_EQ(host.CanUnloadNow(), 2);
  host.ReleaseGui(effect);

  // Kind 0: the native view is never asked for.
  host.Switches().viewKind = 0;
  host.Journal().Clear();
  ASSERT_EQ(host.CreateGui(effect), kSuccess);
  viewSlots.clear();
  for (const auto& call : host.Journal().Calls("", "view-container")) viewSlots.push_back(call.slot);
  // An empty object name takes the calls of every view container; the journal was cleared before
  // this GUI was made, so the first GUI's calls are not among them.
  EXPECT_EQ(viewSlots, std::vector<int>{3});
  host.ReleaseGui(effect);
  EXPECT_EQ(host.CanUnloadNow(), 1);
}

// The plug-in's own threads end with its last object. The platform layer's process-wide services that the
// processor's windows and timers start (the channel server, the default timer queue) stay for the process.
TEST_F(ModuleTest, TeardownLeavesNothingBehind) {
  // The thread count after the first round, which the second must not exceed. The first round
  // cannot be judged this way, because it starts the services that stay.
  int settled = 0;
  for (int round = 0; round < 2; ++round) {
    const int effect = NewEffect();
    ASSERT_EQ(host.CreateGui(effect), kSuccess);
    // Taken while the effect and its GUI live, so it includes the plug-in's message thread. After
    // both are released at least one thread fewer must remain.
    const int running = ThreadCount();
    host.Journal().Clear();
    host.ReleaseGui(effect);
    EXPECT_EQ(host.ReleaseEffect(effect), kSuccess);
    std::vector<std::string> unregistered;
    for (const auto& call : host.Journal().Calls("", "automation"))
      if (call.slot == 4) unregistered.push_back(call.arguments);
    // The parameters are unregistered once each, in the order in which they were registered.
    EXPECT_EQ(unregistered, (std::vector<std::string>{"\"MasterBypassID\"", "\"0\"", "\"1\"", "\"2\""}));
    EXPECT_EQ(host.CanUnloadNow(), 0);
    // An ended thread leaves the list a moment after its routine returns, which a loaded machine stretches;
    // nothing is left to pile up from round to round.
    EXPECT_LT(ThreadCountSettledAt(running - 1), running);
    // Taken only after the first round, when the lasting services are already running.
    if (round == 0) settled = ThreadCount();
    EXPECT_LE(ThreadCountSettledAt(settled), settled);
  }
  EXPECT_EQ(host.Shutdown(), kSuccess);
  // The counts are compared after the module is gone, so what it releases on its way out is
  // included.
  host.Unload();
  EXPECT_EQ(host.CountsOffStart(), std::vector<std::string>{});
}

// The chunk record of `id` over `data`, as a host hands it back.
std::vector<uint8_t> Record(uint32_t id, const std::vector<uint8_t>& data) {
  // The record starts zeroed and only id and size are filled in, so the effect has to accept it
  // without a name or version.
  std::vector<uint8_t> record(sizeof(ChunkHeader) + data.size(), 0);
  auto* header = reinterpret_cast<ChunkHeader*>(record.data());
  header->id = id;
  header->size = static_cast<int32_t>(data.size());
  // An empty vector may have a null data pointer, and memcpy must not be given one even for zero
  // bytes.
  if (!data.empty()) std::memcpy(header->Data(), data.data(), data.size());
  return record;
}

TEST(ModuleEntryTest, TheModuleAnswersItsEntryPointsAndUnloadsClean) {
  // A host of its own rather than the fixture's, which would already have started and registered
  // the module.
  CAaxTestHost host;
  ASSERT_TRUE(host.Load(KESTRUNE_AAX_MODULE)) << host.Error();
  Testing::ExpectModuleEntries(host);
}

TEST(ModuleEntryTest, BrokenHostsGetErrorsAndKeepNoUse) {
  struct Case {
    const char* what;
    // A withheld interface is refused when asked for; one answered null reports success but hands
    // over no object.
    std::vector<IID> withheld, answeredNull;
    Result startup, registration;
  };
  // A refused interface lets Startup pass and fails the registration with kErrorMissing. A factory
  // answered with null already fails Startup, and the registration gives the same error.
  for (const Case& c : {Case{"no definition interface", {kIidPluginDefinition}, {}, kSuccess, kErrorMissing},
                        Case{"no factory", {kIidComponentFactory}, {}, kSuccess, kErrorMissing},
                        Case{"a null factory", {}, {kIidComponentFactory}, kErrorUnexpected, kErrorUnexpected}}) {
    SCOPED_TRACE(c.what);
    CAaxTestHost host;
    ASSERT_TRUE(host.Load(KESTRUNE_AAX_MODULE)) << host.Error();
    // Set between loading and Startup, because the module asks the host for its interfaces from
    // Startup on.
    host.Switches().withheld = c.withheld;
    host.Switches().answeredNull = c.answeredNull;
    EXPECT_EQ(host.Startup(), c.startup);
    EXPECT_EQ(host.Register(), c.registration);
    EXPECT_EQ(host.Definition(), nullptr);
    EXPECT_EQ(host.CanUnloadNow(), 0);
    // Shutdown succeeds even after a failed Startup. The count check that follows shows that a
    // failure on the way in left no host object referenced.
    EXPECT_EQ(host.Shutdown(), kSuccess);
    host.Unload();
    EXPECT_EQ(host.CountsOffStart(), std::vector<std::string>{});
  }
}

TEST_F(ModuleTest, AnEffectAnswersItsInterfacesWithOneCountAndBindsToTheHost) {
  const int effect = NewEffect();
  AAX_IACFEffectParameters_V2& e = Effect(effect);
  struct Case {
    const char* what;
    IID iid;
    Result result;
    const void* object;
  };
  void* privateUnknown = nullptr;
  ASSERT_EQ(e.QueryInterface(kIidUnknown, &privateUnknown), kSuccess);
  ASSERT_NE(privateUnknown, nullptr);
  // The base interface is a separate object with its own address, while both versions of the
  // parameters interface are the effect pointer itself.
  EXPECT_NE(privateUnknown, static_cast<void*>(&e));
  for (const Case& c : {Case{"parameters", kIidEffectParameters, kSuccess, &e},
                        Case{"parameters v2", kIidEffectParametersV2, kSuccess, &e},
                        Case{"unknown", kIidUnknown, kSuccess, privateUnknown},
                        Case{"gui", kIidEffectGui, kErrorNoInterface, nullptr}}) {
    // Starts as its own address, which is not null, so a refused query has to write null to pass.
    void* found = &found;
    EXPECT_EQ(static_cast<IACFUnknown*>(privateUnknown)->QueryInterface(c.iid, &found), c.result) << c.what;
    EXPECT_EQ(found, c.object) << c.what;
  }
  // The host's use, the first query and the three that answered: one count for every interface.
  EXPECT_EQ(e.AddRef(), 6u);
  // The count was 5: the host's use, the first query and the three that succeeded; AddRef made it
  // 6. Five releases give 5 down to 1 and leave the host's own use. The refused GUI query added
  // nothing.
  for (uint32_t left = 5; left >= 1; --left) {
    EXPECT_EQ(static_cast<IACFUnknown*>(privateUnknown)->Release(), left);
  }

  std::vector<std::string> queried;
  for (const auto& call : host.Journal().Calls(host.Controller(effect).Name(), "unknown")) queried.push_back(call.arguments);
  // The order in which the effect asks the host for its interfaces while it binds.
  EXPECT_EQ(queried, (std::vector<std::string>{"controller", "controller-ext", "automation", "transport", "transport-ext"}));
  std::vector<int> slots;
  for (const auto& call : host.Journal().Calls(host.Controller(effect).Name(), "controller")) slots.push_back(call.slot);
  // The exact list: the three reads in slots 4, 5 and 6 and one call in slot 10, so a repeated
  // read would fail.
  EXPECT_EQ(slots, (std::vector<int>{4, 5, 6, 10}));
  EXPECT_EQ(host.Controller(effect).Count(), 5);
}

TEST_F(ModuleTest, TheBypassPacketIsPostedOnceAndAfterEachChange) {
  const int effect = NewEffect();
  AAX_IACFEffectParameters_V2& e = Effect(effect);
  CHostController& controller = host.Controller(effect);
  struct Step {
    const char* what;
    double bypass;  // < 0: no update before the post
    std::vector<std::vector<uint8_t>> posted;
  };
  // The first post sends the value 0 although nothing changed, since the host has not had it yet.
  // After that a packet goes out only for a new value, as an int32 with its lowest byte first.
  for (const Step& step : {Step{"first post", -1.0, {{0, 0, 0, 0}}}, Step{"nothing changed", -1.0, {}},
                           Step{"bypass on", 1.0, {{1, 0, 0, 0}}}, Step{"again", -1.0, {}},
                           Step{"bypass off", 0.0, {{0, 0, 0, 0}}}}) {
    SCOPED_TRACE(step.what);
    if (step.bypass >= 0.0) {
      EXPECT_EQ(e.UpdateParameterNormalizedValue("MasterBypassID", step.bypass, 0), kSuccess);
    }
    // The controller keeps the packets of the earlier steps, so only those from this index on
    // belong to the step.
    const size_t before = controller.Packets().size();
    EXPECT_EQ(e.PostDirtyPackets(), kSuccess);
    const auto packets = controller.Packets();
    std::vector<std::vector<uint8_t>> posted;
    for (size_t k = before; k < packets.size(); ++k) {
      EXPECT_EQ(packets[k].field, kFieldBypass);
      posted.push_back(packets[k].data);
    }
    EXPECT_EQ(posted, step.posted);
  }
}

TEST_F(ModuleTest, ChunkErrorsAndTheControlsRecordsName) {
  const int effect = NewEffect();
  AAX_IACFEffectParameters_V2& e = Effect(effect);
  const uint32_t unknown = FourCC("abcd");
  uint32_t size = 99;
  EXPECT_EQ(e.GetChunkSize(unknown, &size), kErrorUnknownChunk);
  // The size started at 99, so 0 shows that it is written even for an unknown chunk.
  EXPECT_EQ(size, 0u);
  std::vector<uint8_t> record = Record(unknown, std::vector<uint8_t>(64, 0));
  EXPECT_EQ(e.GetChunk(unknown, reinterpret_cast<ChunkHeader*>(record.data())), kErrorUnknownChunk);
  EXPECT_EQ(host.SetChunk(effect, record), kErrorUnknownChunk);

  // The controls chunk before its size was asked: the record is not written.
  std::vector<uint8_t> unasked = Record(FourCC("elck"), std::vector<uint8_t>(64, 0xAB));
  const std::vector<uint8_t> untouched = unasked;
  EXPECT_EQ(e.GetChunk(FourCC("elck"), reinterpret_cast<ChunkHeader*>(unasked.data())), kErrorChunkSize);
  // A refused read leaves the caller's record as it was, header and data alike.
  EXPECT_EQ(unasked, untouched);

  const std::vector<uint8_t> controls = Chunk(effect, FourCC("elck"));
  const auto* header = reinterpret_cast<const ChunkHeader*>(controls.data());
  const char name[32] = "Complete Controls State";
  // Compares all 32 bytes. The array's initializer fills the rest with zeros, so the name has to
  // be padded with zeros to its end.
  EXPECT_EQ(std::memcmp(header->name, name, sizeof name), 0);

  bool equal = false;
  EXPECT_EQ(host.CompareChunk(effect, controls, &equal), kSuccess);
  EXPECT_TRUE(equal);
  Effect(effect).UpdateParameterNormalizedValue("0", 0.0, 0);
  EXPECT_EQ(host.CompareChunk(effect, controls, &equal), kSuccess);
  // The record was taken while "0" was 1.0; the update to 0.0 is enough to make it differ.
  EXPECT_FALSE(equal);

  // An entry of another type for "0" (an int32 1) is ignored; the double for "1" is taken.
  const std::vector<uint8_t> mixed = {1, 1, 1, 1,
                                      'l', '_', '0', 0, 0, 0, 0, 1,
                                      'd', '_', '1', 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
  // To reach the entry for "1", the reader has to step over the int32 entry by its own length of
  // four bytes, not the eight of a double.
  EXPECT_EQ(host.SetChunk(effect, Record(FourCC("elck"), mixed)), kSuccess);
  // "0" was set to 0.0 above, so an int32 taken as its value would read 1.0 here.
  EXPECT_EQ(Value(effect, "0"), 0.0);
  EXPECT_EQ(Value(effect, "1"), 1.0);
}

TEST_F(ModuleTest, BlocksOfAnyLengthPassTheAudioThrough) {
  const int first = NewEffect();
  const int second = NewEffect();
  // Lengths just below, at and above 1024, down to a single frame and up to 16384. The same two
  // effects take them in turn, so what one block leaves behind must not disturb the next.
  for (int32_t frames : {1, 3, 127, 1023, 1024, 1025, 2049, 8191, 16384}) {
    ASSERT_TRUE(host.Process({first, second}, frames)) << frames;
    for (int instance : {first, second}) {
      for (size_t channel = 0; channel < 2; ++channel)
        EXPECT_EQ(host.Outputs(instance)[channel], host.Inputs(instance)[channel]) << frames << " " << channel;
    }
  }
  // With the correction running (calibration on, both modes) every block still gives finite samples.
  Effect(first).UpdateParameterNormalizedValue("0", 0.0, 0);
  // 0.0 is speaker and 1.0 headphone mode. The correction changes the samples, so the test asks
  // only for the right count and for finite values.
  for (double mode : {0.0, 1.0}) {
    Effect(first).UpdateParameterNormalizedValue("2", mode, 0);
    for (int32_t frames : {1, 1025, 16384}) {
      ASSERT_TRUE(host.Process({first}, frames)) << frames;
      for (const auto& channel : host.Outputs(first)) {
        ASSERT_EQ(channel.size(), static_cast<size_t>(frames));
        for (float sample : channel) ASSERT_TRUE(std::isfinite(sample)) << frames << " " << mode;
      }
    }
  }
}

TEST_F(ModuleTest, ARateTheEngineCannotRunWithStillPassesTheAudio) {
  // Zero, a negative rate, not-a-number, far too low and far too high. The rate is set before
  // NewEffect, because the effect reads it while it is prepared.
  for (float rate : {0.0f, -48000.0f, std::nanf(""), 1.0f, 1e9f}) {
    SCOPED_TRACE(rate);
    host.Switches().sampleRate = rate;
    const int effect = NewEffect();
    ASSERT_GE(effect, 0);
    Effect(effect).UpdateParameterNormalizedValue("0", 0.0, 0);  // the correction runs
    ASSERT_TRUE(host.Process({effect}, 300));
    // The correction is asked for here and would change the samples if it ran; equal samples show
    // that the audio goes round the engine.
    EXPECT_EQ(host.Outputs(effect), host.Inputs(effect));
    EXPECT_EQ(host.ReleaseEffect(effect), kSuccess);
  }
  EXPECT_EQ(host.CanUnloadNow(), 0);
}

TEST_F(ModuleTest, ParameterTextsAndNamesAtTheirBounds) {
  const int effect = NewEffect();
  AAX_IACFEffectParameters_V2& e = Effect(effect);
  struct Case {
    const char* id;
    double value;
    int32_t length;
    const char* text;
  };
  // A length of 0 or below means no limit, 1 cuts to "H", 9 is exactly the length of "Headphone",
  // and a huge length returns the text alone. Values past the range act like the nearest end.
  // Not-a-number is not above 0.5, so it reads as "Off", as does 0.5 itself.
  for (const Case& c : {Case{"2", 1.0, 0, "Headphone"}, Case{"2", 1.0, -1, "Headphone"}, Case{"2", 1.0, 1, "H"},
                        Case{"2", 1.0, 9, "Headphone"}, Case{"2", 1.0, 1 << 30, "Headphone"},
                        Case{"2", 1.5, 32, "Headphone"}, Case{"2", -0.5, 32, "Speaker"},
                        Case{"0", std::nan(""), 32, "Off"}, Case{"0", 0.5, 32, "Off"},
                        Case{"MasterBypassID", 1.0, 0, "on"}, Case{"MasterBypassID", 0.0, -1, "bypass"}}) {
    // The old text has to be replaced, so a call that succeeds without writing fails the check.
    AAX_CString text("stale");
    EXPECT_EQ(e.GetParameterStringFromValue(c.id, c.value, &text, c.length), kSuccess) << c.id << " " << c.length;
    EXPECT_EQ(Text(text), c.text) << c.id << " " << c.value << " " << c.length;
  }
  struct NameCase {
    int32_t length;
    const char* name;
  };
  // 18 is exactly the length of "Calibration bypass"; longer limits add nothing.
  for (const NameCase& c : {NameCase{1, "C"}, NameCase{4, "Cali"}, NameCase{18, "Calibration bypass"},
                            NameCase{31, "Calibration bypass"}, NameCase{1 << 30, "Calibration bypass"}}) {
    AAX_CString name("stale");
    EXPECT_EQ(e.GetParameterNameOfLength("0", &name, c.length), kSuccess) << c.length;
    EXPECT_EQ(Text(name), c.name) << c.length;
  }
  // Values beyond the range reach the processor as its nearest end.
  for (double value : {1.5, -0.5}) {
    EXPECT_EQ(e.UpdateParameterNormalizedValue("2", value, 0), kSuccess);
    EXPECT_EQ(Value(effect, "2"), value > 0.5 ? 1.0 : 0.0) << value;
  }
}

// The state's data: the marker, the text's length (little-endian), the text and its zero.
TEST_F(ModuleTest, StateChunksThatAreNotWholeChangeNothing) {
  const int effect = NewEffect();
  Effect(effect).UpdateParameterNormalizedValue("2", 0.0, 0);
  Effect(effect).UpdateParameterNormalizedValue("1", 1.0, 0);
  const std::vector<uint8_t> before = Chunk(effect, FourCC("juce"));
  const std::vector<uint8_t> controls = Chunk(effect, FourCC("elck"));
  const std::vector<uint8_t> data(before.begin() + sizeof(ChunkHeader), before.end());
  // The cases below change bytes behind the first eight, the marker and the length, so there must
  // be some text after them.
  ASSERT_GT(data.size(), 16u);
  std::vector<uint8_t> flipped = data;
  // Starts behind the marker and the length, which stay valid, so the text itself has to be found
  // broken. Changing bits with a mask that is not zero alters each byte it touches.
  for (size_t k = 8; k < flipped.size(); k += 7) flipped[k] ^= 0x5A;
  std::vector<uint8_t> longer = data;
  // The length lies in bytes 4 to 7, lowest first, so one more in byte 5 asks for 256 more
  // characters than before.
  longer[5] += 1;  // a length past the data's end
  std::vector<uint8_t> noise(777);
  // A fixed formula rather than random bytes, so a failure can be repeated.
  for (size_t k = 0; k < noise.size(); ++k) noise[k] = static_cast<uint8_t>(k * 131 + 17);
  // Nothing, one byte, marker and length without text, half, and an end cut by three bytes. Three
  // rather than one, because a state that lacks just its final zero is accepted, as the last check
  // shows.
  const std::vector<uint8_t> cases[] = {
      {},
      {0},
      std::vector<uint8_t>(data.begin(), data.begin() + 8),
      std::vector<uint8_t>(data.begin(), data.begin() + data.size() / 2),
      std::vector<uint8_t>(data.begin(), data.end() - 3),
      flipped,
      longer,
      noise,
      std::vector<uint8_t>(4096, 0xFF),
  };
  // A new state for the effect is taken only when it is whole; each case starts from another one.
  Effect(effect).UpdateParameterNormalizedValue("1", 0.0, 0);
  const std::vector<uint8_t> other = Chunk(effect, FourCC("juce"));
  // The two states must differ, or the last check of the test could not show that a state was
  // taken.
  ASSERT_NE(other, before);
  for (size_t k = 0; k < std::size(cases); ++k) {
    // Puts the good state back first, so a change left by one case cannot hide in the next.
    ASSERT_EQ(host.SetChunk(effect, before), kSuccess);
    // kSuccess is answered for broken data too, so the chunks compared below are what shows that
    // nothing was taken.
    EXPECT_EQ(host.SetChunk(effect, Record(FourCC("juce"), cases[k])), kSuccess) << k;
    EXPECT_EQ(Chunk(effect, FourCC("juce")), before) << k;
    // The controls chunk is checked as well, so the host's parameters must not have moved either.
    EXPECT_EQ(Chunk(effect, FourCC("elck")), controls) << k;
  }
  // The whole state without its final zero is still whole.
  EXPECT_EQ(host.SetChunk(effect, Record(FourCC("juce"), std::vector<uint8_t>(other.begin() + sizeof(ChunkHeader), other.end() - 1))), kSuccess);
  // The effect held the earlier state after the loop, so this equality shows that the shortened
  // one was really taken.
  EXPECT_EQ(Chunk(effect, FourCC("juce")), other);
}

TEST_F(ModuleTest, AnEffectAndItsGuiReleasedInEitherOrderLeaveNothing) {
  // The GUI refers to the effect. Released first, it goes by itself and the count falls to 1.
  // Released last, it keeps the effect alive, so the count stays at 2 until both go together.
  for (bool guiFirst : {true, false}) {
    SCOPED_TRACE(guiFirst ? "GUI first" : "effect first");
    const int effect = NewEffect();
    ASSERT_EQ(host.CreateGui(effect), kSuccess);
    EXPECT_EQ(host.CanUnloadNow(), 2);
    if (guiFirst) {
      EXPECT_EQ(host.ReleaseGui(effect), kSuccess);
      EXPECT_EQ(host.CanUnloadNow(), 1);
      EXPECT_EQ(host.ReleaseEffect(effect), kSuccess);
    } else {
      EXPECT_EQ(host.ReleaseEffect(effect), kSuccess);
      EXPECT_EQ(host.CanUnloadNow(), 2);  // the GUI still holds the effect
      EXPECT_EQ(host.ReleaseGui(effect), kSuccess);
    }
    EXPECT_EQ(host.CanUnloadNow(), 0);
  }
  EXPECT_EQ(host.Shutdown(), kSuccess);
  host.Unload();
  EXPECT_EQ(host.CountsOffStart(), std::vector<std::string>{});
}

}  // namespace
}  // namespace Kestrune::Aax
