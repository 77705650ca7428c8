/*
 * Checks the effect base class in both directions between host and plug-in. Op-codes go in through
 * Dispatch to a RecordingEffect, and its list of calls shows which operation was reached and with
 * what arguments. Requests the effect makes itself go out to a FakeHost, which records them and
 * answers from a table the test fills beforehand. The FakeHost has to be built before the effect
 * sends a request, because the callback finds it through a static pointer. The last tests need
 * neither and exercise the static helpers that allocate, copy and free speaker arrangements
 * through a pointer to the caller's pointer.
 */
#include "plugin/source/vst/audioeffectx.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin/source/vst/tests/fakehost.h"

namespace Kestrune::Vst {
namespace {

using Platform::Vst::ArrangementHeader;
using Platform::Vst::EffectOp;
using Platform::Vst::EffectRecord;
using Platform::Vst::HostOp;
using Platform::Vst::SpeakerRecord;
using Testing::Dispatch;
using Testing::FakeHost;
using Testing::RecordingEffect;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(AudioEffectX, ExtendedOpCodesReachTheirOperations) {
  // A row holds what the host sends, the exact text the effect must log, and the number that must
  // come back through the dispatch entry.
  struct Case {
    EffectOp op;
    int32_t index;
    intptr_t value;
    float opt;
    const char* call;
    intptr_t answer;
  };
  // Index and value differ in the rows where both count, so swapped arguments change the logged
  // text. For ProgramNameByIndex the index 2 arrives as the program index and the value 7 as the
  // category, logged as (2,7). For OfflineNotify the value 4 is the count and the index 1 the
  // start flag, logged as (4,start). The second SetBypass row sends 0 to cover the off side of the
  // flag.
  for (const Case& c : std::vector<Case>{
           {EffectOp::ProcessEvents, 0, 0, 0, "processEvents", 5},
           {EffectOp::CanBeAutomated, 1, 0, 0, "canParameterBeAutomated(1)", 1},
           {EffectOp::CanBeAutomated, 2, 0, 0, "canParameterBeAutomated(2)", 0},
           {EffectOp::ProgramNameByIndex, 2, 7, 0, "getProgramNameByIndex(2,7)", 1},
           {EffectOp::InputProperties, 1, 0, 0, "getInputProperties(1)", 1},
           {EffectOp::OutputProperties, 3, 0, 0, "getOutputProperties(3)", 1},
           {EffectOp::OfflineNotify, 1, 4, 0, "offlineNotify(4,start)", 1},
           {EffectOp::OfflineNotify, 0, 2, 0, "offlineNotify(2,no)", 1},
           {EffectOp::OfflinePrepare, 0, 3, 0, "offlinePrepare(3)", 1},
           {EffectOp::OfflineRun, 0, 6, 0, "offlineRun(6)", 1},
           {EffectOp::VariableIo, 0, 0, 0, "processVariableIo", 1},
           {EffectOp::SetBypass, 0, 5, 0, "setBypass(on)", 1},
           {EffectOp::SetBypass, 0, 0, 0, "setBypass(off)", 1},
           {EffectOp::EffectName, 0, 0, 0, "getEffectName", 1},
           {EffectOp::VendorText, 0, 0, 0, "getVendorText", 1},
           {EffectOp::ProductText, 0, 0, 0, "getProductText", 1},
           {EffectOp::VendorVersion, 0, 0, 0, "getVendorVersion", 0x0004040A},
           {EffectOp::VendorSpecific, 3, 9, 1.5f, "vendorSpecific(3,9,1.500000)", -5},
           {EffectOp::TailSize, 0, 0, 0, "getTailSize", 12},
           {EffectOp::ParameterProperties, 2, 0, 0, "getParameterProperties(2)", 1},
           {EffectOp::MidiProgramName, 5, 0, 0, "getMidiProgramName(5)", 4},
           {EffectOp::MidiProgramCategory, 6, 0, 0, "getMidiProgramCategory(6)", 6},
           {EffectOp::MidiProgramsChanged, 7, 0, 0, "midiProgramsChanged(7)", 1},
           {EffectOp::MidiKeyName, 8, 0, 0, "getMidiKeyName(8)", 1},
           {EffectOp::BeginSetProgram, 0, 0, 0, "beginSetProgram", 1},
           {EffectOp::EndSetProgram, 0, 0, 0, "endSetProgram", 1},
           {EffectOp::NextShellPlugin, 0, 0, 0, "getNextShellPlugin", 99},
           {EffectOp::StartProcess, 0, 0, 0, "startProcess", 1},
           {EffectOp::StopProcess, 0, 0, 0, "stopProcess", 1},
           {EffectOp::SetPanLaw, 0, 2, 0.5f, "setPanLaw(2,0.500000)", 1},
           {EffectOp::BeginLoadBank, 0, 0, 0, "beginLoadBank", -1},
           {EffectOp::BeginLoadProgram, 0, 0, 0, "beginLoadProgram", 1},
           {EffectOp::SetProcessPrecision, 0, 1, 0, "setProcessPrecision(1)", 1},
           {EffectOp::MidiInputChannels, 0, 0, 0, "getMidiInputChannelCount", 16},
           {EffectOp::MidiOutputChannels, 0, 0, 0, "getMidiOutputChannelCount", 2},
       }) {
    // A fresh effect for each row keeps earlier calls out of the list, so ElementsAre also proves
    // that the op-code reached one operation and no second one.
    RecordingEffect effect;
    // The same buffer is sent as the pointer for every op-code. The text operations write their
    // names into it. The operations that take it as a structure pointer ignore it in
    // RecordingEffect, so its real type does not matter.
    char text[64] = {};
    // A bool operation must come back as 1, and negative answers must keep their sign, as the -5
    // of VendorSpecific and the -1 of BeginLoadBank show.
    EXPECT_EQ(Dispatch(effect, c.op, c.index, c.value, text, c.opt), c.answer) << c.call;
    EXPECT_THAT(effect.calls, ElementsAre(c.call));
  }
}

TEST(AudioEffectX, TextsAndArrangementsPassThroughTheirPointers) {
  RecordingEffect effect;
  // The buffer is input for the first two op-codes and output for ProductText, so ProductText has
  // to come last: it overwrites the Gain that the other two are expected to log.
  char text[64] = "Gain";
  EXPECT_EQ(Dispatch(effect, EffectOp::ParameterFromText, 1, 0, text), 1);
  effect.canDoAnswer = -1;
  EXPECT_EQ(Dispatch(effect, EffectOp::CanDo, 0, 0, text), -1);
  EXPECT_EQ(Dispatch(effect, EffectOp::ProductText, 0, 0, text), 1);
  EXPECT_STREQ(text, "getProductText");

  // The input arrangement travels as an integer in the value argument and the output arrangement
  // in the pointer argument. Channel counts 1 and 2 tell them apart in the log. Bare headers are
  // enough, because the recording override reads nothing but the channel count.
  ArrangementHeader input{0, 1}, output{0, 2};
  EXPECT_EQ(Dispatch(effect, EffectOp::SetSpeakerArrangements, 0, reinterpret_cast<intptr_t>(&input), &output), 1);
  EXPECT_THAT(effect.calls,
              ElementsAre("parameterFromText(1,Gain)", "canDo(Gain)", "getProductText", "setSpeakerArrangements(1,2)"));
}

TEST(AudioEffectX, DefaultsOfTheExtendedOperations) {
  // Overrides processReplacing alone, so the answers below come from the base class and not from a
  // recording override.
  struct Plain : AudioEffectX {
    Plain() : AudioEffectX(nullptr, 1, 1) {}
    void processReplacing(float**, float**, int32_t) override {}
  } effect;
  struct Case {
    EffectOp op;
    intptr_t value;
    intptr_t answer;
  };
  char text[8] = "keep";
  // TotalSamplesToProcess hands its value back, so 96000 in gives 96000 out. CurrentMidiProgram
  // answers -1 where most other rows answer 0. The two editor rows answer 0 because no editor was
  // set.
  for (const Case& c : std::vector<Case>{{EffectOp::CanBeAutomated, 0, 1},
                                          {EffectOp::ParameterFromText, 0, 0},
                                          {EffectOp::EffectName, 0, 0},
                                          {EffectOp::CanDo, 0, 0},
                                          {EffectOp::Category, 0, 0},
                                          {EffectOp::InterfaceVersion, 0, 2400},
                                          {EffectOp::CurrentMidiProgram, 0, -1},
                                          {EffectOp::TotalSamplesToProcess, 96000, 96000},
                                          {EffectOp::SetBypass, 1, 0},
                                          {EffectOp::VendorVersion, 0, 0},
                                          {EffectOp::EditorKeyDown, 0, 0},
                                          {EffectOp::EditorSetKnobMode, 1, 0}}) {
    // Rows have no name here, so a failure prints the number of the op-code.
    EXPECT_EQ(Dispatch(effect, c.op, 0, c.value, text), c.answer) << static_cast<int32_t>(c.op);
  }
  // The buffer went along with every row, so this shows that a text operation which answers 0
  // leaves the host's text as it was.
  EXPECT_STREQ(text, "keep");
  // Has to follow the loop, whose Category row expects the 0 of an effect that is not a
  // synthesizer.
  effect.setIsSynth(true);
  EXPECT_EQ(Dispatch(effect, EffectOp::Category), 2);
}

TEST(AudioEffectX, GetSpeakerArrangementsNullsBothAndAnswersZero) {
  RecordingEffect effect;
  ArrangementHeader dummy{};
  // Both pointers start out non-null, so finding null afterwards proves that the op-code wrote to
  // them and did not just answer 0.
  ArrangementHeader* input = &dummy;
  ArrangementHeader* output = &dummy;
  EXPECT_EQ(Dispatch(effect, EffectOp::GetSpeakerArrangements, 0, reinterpret_cast<intptr_t>(&input), &output), 0);
  EXPECT_EQ(input, nullptr);
  EXPECT_EQ(output, nullptr);
  // Here both addresses are null, and the op-code must still answer 0 without writing through
  // them.
  EXPECT_EQ(Dispatch(effect, EffectOp::GetSpeakerArrangements, 0, 0, nullptr), 0);
}

// Logs into a vector that belongs to the test, because the effect takes ownership of the editor
// and the test keeps no pointer to it.
class FakeEditor : public EffectEditor {
 public:
  explicit FakeEditor(std::vector<std::string>* calls) : calls_(calls) {}
  // Hands out the address of its own member, so the rectangle stays valid for as long as the
  // editor lives and the caller must not free it.
  bool getRect(Platform::Vst::EditorRect** rect) override {
    calls_->push_back("getRect");
    *rect = &rect_;
    return true;
  }
  bool open(void* parent) override {
    // The window handle is printed as a decimal number and never dereferenced, so a test can pass
    // a made-up one.
    calls_->push_back("open(" + std::to_string(reinterpret_cast<intptr_t>(parent)) + ")");
    return true;
  }
  void close() override { calls_->push_back("close"); }
  void idle() override { calls_->push_back("idle"); }
  bool onKeyDown(const Platform::Vst::KeyRecord& key) override { return Key("down", key); }
  bool onKeyUp(const Platform::Vst::KeyRecord& key) override { return Key("up", key); }
  bool setKnobMode(int32_t mode) override {
    calls_->push_back("knob(" + std::to_string(mode) + ")");
    return true;
  }

 private:
  // Shared by key down and key up, so the two log entries differ in nothing but the leading word
  // and the key's own numbers.
  bool Key(const std::string& what, const Platform::Vst::KeyRecord& key) {
    calls_->push_back(what + "(" + std::to_string(key.character) + "," + std::to_string(key.virtualKey) + "," +
                      std::to_string(key.modifiers) + ")");
    return true;
  }
  std::vector<std::string>* calls_;
  // The vertical edge comes before the horizontal one: the third number is read back as bottom,
  // 600, and the fourth as right, 900.
  Platform::Vst::EditorRect rect_{0, 0, 600, 900};
};

TEST(AudioEffectX, EditorOpCodesReachTheEditor) {
  RecordingEffect effect;
  std::vector<std::string> calls;
  effect.setEditor(std::make_unique<FakeEditor>(&calls));
  Platform::Vst::EditorRect* rect = nullptr;
  EXPECT_EQ(Dispatch(effect, EffectOp::EditorGetRect, 0, 0, &rect), 1);
  // Stops the test here if the editor handed out no rectangle, since the next lines read through
  // the pointer.
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->bottom, 600);
  EXPECT_EQ(rect->right, 900);
  // The handle must arrive unchanged: 0x4200007 is 69206023 in decimal, which is the number the
  // log shows.
  EXPECT_EQ(Dispatch(effect, EffectOp::EditorOpen, 0, 0, reinterpret_cast<void*>(intptr_t{0x4200007})), 1);
  // Idle and close reach the editor but answer 0, unlike the other editor op-codes here, so their
  // arrival shows only in the log.
  EXPECT_EQ(Dispatch(effect, EffectOp::EditorIdle), 0);
  EXPECT_EQ(Dispatch(effect, EffectOp::EditorKeyDown, 'a', 7, nullptr, 3.0f), 1);
  // The character comes from the index, the virtual key from the value and the modifiers from the
  // float. The key-up call uses numbers that do not fit: 300 is cut to eight bits and becomes 44,
  // and -2.0 becomes 0. In the key-down call 7 and 3.0 arrive unchanged.
  EXPECT_EQ(Dispatch(effect, EffectOp::EditorKeyUp, 'b', 300, nullptr, -2.0f), 1);
  EXPECT_EQ(Dispatch(effect, EffectOp::EditorSetKnobMode, 0, 2), 1);
  EXPECT_EQ(Dispatch(effect, EffectOp::EditorClose), 0);
  EXPECT_THAT(calls, ElementsAre("getRect", "open(69206023)", "idle", "down(97,7,3)", "up(98,44,0)", "knob(2)", "close"));
}

TEST(AudioEffectX, EditorOpCodesWithoutEditorAnswerZero) {
  RecordingEffect effect;
  Platform::Vst::EditorRect* rect = nullptr;
  for (EffectOp op : {EffectOp::EditorGetRect, EffectOp::EditorOpen, EffectOp::EditorClose, EffectOp::EditorIdle,
                      EffectOp::EditorKeyDown, EffectOp::EditorKeyUp, EffectOp::EditorSetKnobMode}) {
    // The address of rect is sent with every op-code, so the check after the loop also shows that
    // nothing was written through it.
    EXPECT_EQ(Dispatch(effect, op, 0, 1, &rect), 0) << static_cast<int32_t>(op);
  }
  EXPECT_EQ(rect, nullptr);
}

TEST(AudioEffectX, ResumeAsksForEventsOnlyForSynthesizersAndMidiEffects) {
  struct Case {
    bool synth;
    int32_t canDo;
    bool asks;
  };
  // For an effect that is not a synthesizer the answer of canDo has to be exactly 1: 0, -1 and 2
  // do not count as a yes. A synthesizer asks for events even though canDo answers 0.
  for (const Case& c : std::vector<Case>{{false, 0, false}, {false, -1, false}, {false, 2, false},
                                          {false, 1, true},  {true, 0, true}}) {
    // Declared before the effect, so the callback has a host to record into for the effect's whole
    // life. The host of the previous row is destroyed first, and its requests go with it.
    FakeHost host;
    RecordingEffect effect(&FakeHost::Callback);
    effect.setIsSynth(c.synth);
    effect.canDoAnswer = c.canDo;
    // Switching on runs resume. RecordingEffect passes it on to the base class, where the decision
    // to ask for events is made.
    Dispatch(effect, EffectOp::SetActive, 0, 1);
    std::vector<int32_t> ops;
    for (const auto& r : host.requests) ops.push_back(r.op);
    if (c.asks) {
      // Number 6 is the request that wantEvents sends, as its row in the next test shows. The
      // assertion stops on a mismatch, because the next line reads the first request.
      ASSERT_EQ(ops, std::vector<int32_t>{6}) << c.synth << " " << c.canDo;
      EXPECT_EQ(host.requests[0].value, 1);
    } else {
      EXPECT_THAT(ops, IsEmpty()) << c.synth << " " << c.canDo;
    }
    if (!c.synth) {
      // Shows which ability was asked about, and that the question came after resume was logged.
      // Synthesizers are left out, so the test does not settle whether they are asked too.
      EXPECT_EQ(effect.calls.back(), "canDo(receiveVstMidiEvent)");
    }
  }
}

TEST(AudioEffectX, HostRequestsCarryTheirArguments) {
  // The op, index, value and opt fields are what the host must receive. The hostAnswer field is
  // what it then returns, and answer is what the effect's method must make of that.
  struct Case {
    const char* name;
    // Every method is wrapped to return intptr_t, so that bools, integers and pointers can share
    // one table. For methods without a result the wrapper supplies 0 through the comma operator.
    std::function<intptr_t(AudioEffectX&)> call;
    int32_t op;
    int32_t index;
    intptr_t value;
    float opt;
    intptr_t hostAnswer;
    intptr_t answer;
  };
  // Static, so that the lambdas below can use it without a capture.
  static char buffer[64];
  // Some answers are changed on the way back: updateDisplay turns 5 into 1, and canHostDo turns -1
  // into 0, so a host's no does not read as true. Arguments can also change places: offlineStart
  // with count 3 and 1 sends index 1 and value 3, and offlineRead sends its flag true as index 1.
  // Pointer answers such as 4096 are made-up addresses that are compared and never read.
  for (const Case& c : std::vector<Case>{
           {"beginEdit", [](AudioEffectX& e) { return intptr_t{e.beginEdit(2)}; }, 43, 2, 0, 0, 1, 1},
           {"endEdit", [](AudioEffectX& e) { return intptr_t{e.endEdit(2)}; }, 44, 2, 0, 0, 0, 0},
           {"ioChanged", [](AudioEffectX& e) { return intptr_t{e.ioChanged()}; }, 13, 0, 0, 0, 1, 1},
           {"updateDisplay", [](AudioEffectX& e) { return intptr_t{e.updateDisplay()}; }, 42, 0, 0, 0, 5, 1},
           {"resize", [](AudioEffectX& e) { return intptr_t{e.resizeEditorWindow(900, 600)}; }, 15, 900, 600, 0, 1, 1},
           {"needIdle", [](AudioEffectX& e) { return intptr_t{e.needIdle()}; }, 14, 0, 0, 0, 0, 0},
           {"wantEvents", [](AudioEffectX& e) { return e.wantEvents(1), intptr_t{0}; }, 6, 0, 1, 0, 1, 0},
           {"latencyIn", [](AudioEffectX& e) { return intptr_t{e.getInputLatency()}; }, 18, 0, 0, 0, 32, 32},
           {"latencyOut", [](AudioEffectX& e) { return intptr_t{e.getOutputLatency()}; }, 19, 0, 0, 0, 64, 64},
           {"time", [](AudioEffectX& e) { return reinterpret_cast<intptr_t>(e.getTimeInformation(0x200)); }, 7, 0,
            0x200, 0, 4096, 4096},
           {"level", [](AudioEffectX& e) { return intptr_t{e.getCurrentProcessLevel()}; }, 23, 0, 0, 0, 4, 4},
           {"automation", [](AudioEffectX& e) { return intptr_t{e.getAutomationState()}; }, 24, 0, 0, 0, 2, 2},
           {"tempo", [](AudioEffectX& e) { return intptr_t{e.getHostTempoAt(480)}; }, 10, 0, 480, 0, 1200000, 1200000},
           {"automatable", [](AudioEffectX& e) { return intptr_t{e.getHostAutomatableCount()}; }, 11, 0, 0, 0, 8, 8},
           {"quantization", [](AudioEffectX& e) { return intptr_t{e.getHostParameterQuantization()}; }, 12, 0, 0, 0,
            100, 100},
           {"previous", [](AudioEffectX& e) { return reinterpret_cast<intptr_t>(e.getPreviousPlugin()); }, 20, 0, 0,
            0, 8, 8},
           {"next", [](AudioEffectX& e) { return reinterpret_cast<intptr_t>(e.getNextPlugin()); }, 21, 0, 0, 0, 16,
            16},
           {"replace", [](AudioEffectX& e) { return intptr_t{e.willHostReplaceOrAccumulate()}; }, 22, 0, 0, 0, 1, 1},
           {"outputRate", [](AudioEffectX& e) { return e.setOutputSampleRate(22050.0f), intptr_t{0}; }, 30, 0, 0,
            22050.0f, 0, 0},
           {"inputArrangement", [](AudioEffectX& e) { return reinterpret_cast<intptr_t>(e.getHostInputArrangement()); },
            49, 0, 0, 0, 24, 24},
           {"outputArrangement",
            [](AudioEffectX& e) { return reinterpret_cast<intptr_t>(e.getHostOutputArrangement()); }, 31, 0, 0, 0, 40,
            40},
           {"vendor", [](AudioEffectX& e) { return intptr_t{e.getHostVendorText(buffer)}; }, 32, 0, 0, 0, 1, 1},
           {"product", [](AudioEffectX& e) { return intptr_t{e.getHostProductText(buffer)}; }, 33, 0, 0, 0, 0, 0},
           {"vendorVersion", [](AudioEffectX& e) { return intptr_t{e.getHostVendorVersion()}; }, 34, 0, 0, 0, 7300,
            7300},
           {"vendorSpecific", [](AudioEffectX& e) { return e.hostVendorSpecific(4, 5, nullptr, 0.5f); }, 35, 4, 5,
            0.5f, -9, -9},
           {"canHostDo yes", [](AudioEffectX& e) { return intptr_t{e.canHostDo("sendVstEvents")}; }, 37, 0, 0, 0, 1,
            1},
           {"canHostDo no", [](AudioEffectX& e) { return intptr_t{e.canHostDo("sendVstEvents")}; }, 37, 0, 0, 0, -1,
            0},
           {"language", [](AudioEffectX& e) { return intptr_t{e.getHostLanguage()}; }, 38, 0, 0, 0, 1, 1},
           {"directory", [](AudioEffectX& e) { return reinterpret_cast<intptr_t>(e.getHostDirectory()); }, 41, 0, 0, 0,
            48, 48},
           {"openSelector", [](AudioEffectX& e) { return intptr_t{e.openFileSelector(nullptr)}; }, 45, 0, 0, 0, 1, 1},
           {"closeSelector", [](AudioEffectX& e) { return intptr_t{e.closeFileSelector(nullptr)}; }, 46, 0, 0, 0, 0,
            0},
           {"openWindow", [](AudioEffectX& e) { return reinterpret_cast<intptr_t>(e.openHostWindow(nullptr)); }, 39, 0,
            0, 0, 56, 56},
           {"closeWindow", [](AudioEffectX& e) { return intptr_t{e.closeHostWindow(nullptr)}; }, 40, 0, 0, 0, 1, 1},
           {"chunkFile", [](AudioEffectX& e) { return intptr_t{e.getHostChunkFile(nullptr)}; }, 48, 0, 0, 0, 1, 1},
           {"offlineStart", [](AudioEffectX& e) { return intptr_t{e.offlineStart(nullptr, 3, 1)}; }, 25, 1, 3, 0, 1, 1},
           {"offlineRead", [](AudioEffectX& e) { return intptr_t{e.offlineRead(nullptr, 2, true)}; }, 26, 1, 2, 0, 1,
            1},
           {"offlineWrite", [](AudioEffectX& e) { return intptr_t{e.offlineWrite(nullptr, 4)}; }, 27, 0, 4, 0, 0, 0},
           {"pass", [](AudioEffectX& e) { return intptr_t{e.offlineGetCurrentPass()}; }, 28, 0, 0, 0, 1, 1},
           {"metaPass", [](AudioEffectX& e) { return intptr_t{e.offlineGetCurrentMetaPass()}; }, 29, 0, 0, 0, 1, 1},
       }) {
    FakeHost host;
    host.answers[c.op] = c.hostAnswer;
    RecordingEffect effect(&FakeHost::Callback);
    EXPECT_EQ(c.call(effect), c.answer) << c.name;
    // The count includes whatever the constructor sent, so building an effect must not call the
    // host. It is an assertion because the next line reads the first request.
    ASSERT_EQ(host.requests.size(), 1u) << c.name;
    const FakeHost::Request& r = host.requests[0];
    // The host tells effects apart by their record, so the request must carry the address of this
    // effect's own record.
    EXPECT_EQ(r.effect, effect.getRecord()) << c.name;
    EXPECT_EQ(r.op, c.op) << c.name;
    EXPECT_EQ(r.index, c.index) << c.name;
    EXPECT_EQ(r.value, c.value) << c.name;
    EXPECT_EQ(r.opt, c.opt) << c.name;
  }
}

TEST(AudioEffectX, HostTextsAndQueriesPassTheirBuffers) {
  FakeHost host;
  RecordingEffect effect(&FakeHost::Callback);
  // Left unfilled on purpose of the check below, which compares addresses; the fake host writes
  // nothing into it.
  char vendor[Platform::Vst::kVendorTextBound];
  effect.getHostVendorText(vendor);
  EXPECT_EQ(host.requests.back().ptr, vendor);
  effect.canHostDo("bypass");
  // Compares the text and not the address, so it holds whether the literal itself or a copy of it
  // is sent.
  EXPECT_STREQ(static_cast<const char*>(host.requests.back().ptr), "bypass");
}

TEST(AudioEffectX, RateAndBlockSizeFromTheHostKeepOnlyPositiveAnswers) {
  FakeHost host;
  RecordingEffect effect(&FakeHost::Callback);
  // The table is still empty, so the host answers 0 to both questions and the effect keeps its
  // initial 44100 and 1024.
  EXPECT_EQ(effect.updateSampleRate(), 44100.0);
  EXPECT_EQ(effect.updateBlockSize(), 1024);
  // Negative answers must be refused like 0, so the same initial values are expected once more.
  host.Answer(HostOp::SampleRate, -48000);
  host.Answer(HostOp::BlockSize, -1);
  EXPECT_EQ(effect.updateSampleRate(), 44100.0);
  EXPECT_EQ(effect.updateBlockSize(), 1024);
  host.Answer(HostOp::SampleRate, 48000);
  host.Answer(HostOp::BlockSize, 256);
  EXPECT_EQ(effect.updateSampleRate(), 48000.0);
  EXPECT_EQ(effect.updateBlockSize(), 256);
  // The update methods must store what they return, so the getters are checked as well.
  EXPECT_EQ(effect.getSampleRate(), 48000.0f);
  EXPECT_EQ(effect.getBlockSize(), 256);
  effect.setBlockSizeAndSampleRate(32, 96000.0f);
  EXPECT_EQ(effect.getBlockSize(), 32);
  EXPECT_EQ(effect.getSampleRate(), 96000.0f);
}

TEST(AudioEffectX, WithoutAHostEveryRequestAnswersZero) {
  // With a null callback there is nothing to call, so the effect itself has to supply each result:
  // false, null or 0.
  RecordingEffect effect(nullptr);
  char text[8] = "keep";
  EXPECT_FALSE(effect.beginEdit(0));
  EXPECT_FALSE(effect.ioChanged());
  EXPECT_FALSE(effect.canHostDo("bypass"));
  EXPECT_FALSE(effect.getHostVendorText(text));
  EXPECT_EQ(effect.getTimeInformation(0), nullptr);
  EXPECT_EQ(effect.getCurrentProcessLevel(), 0);
  // This one does not answer 0: with no host to ask, the stored rate stays in force.
  EXPECT_EQ(effect.updateSampleRate(), 44100.0);
  EXPECT_STREQ(text, "keep");
}

struct ArrangementDeleter {
  // freeArrangement wants the address of a pointer. The by-value parameter provides one, and
  // whatever is written to it stays local to this call.
  void operator()(ArrangementHeader* arrangement) const { AudioEffectX::freeArrangement(&arrangement); }
};

TEST(AudioEffectX, AllocateGivesAZeroFilledArrangementAndFreesTheOldOne) {
  // Must start as null, because allocateArrangement frees whatever the pointer already holds.
  ArrangementHeader* arrangement = nullptr;
  ASSERT_TRUE(AudioEffectX::allocateArrangement(&arrangement, 2));
  ASSERT_NE(arrangement, nullptr);
  EXPECT_EQ(arrangement->channelCount, 2);
  EXPECT_EQ(arrangement->kind, 0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(Platform::Vst::SpeakerAt(arrangement, 0));
  // Goes over the bytes of both speaker records, so padding and reserved fields count too. The
  // assertion stops at the first byte that is not zero.
  for (size_t i = 0; i < 2 * sizeof(SpeakerRecord); ++i) ASSERT_EQ(bytes[i], 0) << i;
  ASSERT_TRUE(AudioEffectX::allocateArrangement(&arrangement, 8));  // the first is freed (the sanitizers tell)
  EXPECT_EQ(arrangement->channelCount, 8);
  // A negative count is refused, yet the pointer is null afterwards. The test then has no way left
  // to reach the eight-channel arrangement, so the refusing call must have freed it.
  EXPECT_FALSE(AudioEffectX::allocateArrangement(&arrangement, -1));
  EXPECT_EQ(arrangement, nullptr);
  // Freeing a null pointer counts as success, so callers need no check of their own.
  EXPECT_TRUE(AudioEffectX::freeArrangement(&arrangement));
  EXPECT_EQ(arrangement, nullptr);
  EXPECT_FALSE(AudioEffectX::allocateArrangement(nullptr, 1));
}

TEST(AudioEffectX, CopySpeakerCutsTheNameAndCopiesTheRest) {
  SpeakerRecord source{};
  source.azimuth = 0.5f;
  source.elevation = -0.25f;
  source.radius = 2.0f;
  source.reserved = 7.0f;
  std::memset(source.name, 'n', sizeof source.name);  // no terminating zero
  source.kind = 3;
  source.reservedBytes[27] = 9;
  SpeakerRecord target;
  // Fills the target with a pattern first, so a field the copy forgets would show 0x5A bytes
  // instead of passing as zero.
  std::memset(&target, 0x5A, sizeof target);
  ASSERT_TRUE(AudioEffectX::copySpeaker(&target, &source));
  // The source fills all 64 bytes with n. The copy keeps 63 and ends with a zero, without which
  // building the string would read past the name.
  EXPECT_EQ(std::string(target.name), std::string(63, 'n'));
  EXPECT_EQ(target.kind, 3);
  EXPECT_EQ(target.azimuth, 0.5f);
  EXPECT_EQ(target.elevation, -0.25f);
  EXPECT_EQ(target.radius, 2.0f);
  EXPECT_EQ(target.reserved, 7.0f);
  EXPECT_EQ(target.reservedBytes[27], 9);
  EXPECT_FALSE(AudioEffectX::copySpeaker(nullptr, &source));
  EXPECT_FALSE(AudioEffectX::copySpeaker(&target, nullptr));
}

TEST(AudioEffectX, CopyArrangementReplacesTheTarget) {
  ArrangementHeader* source = nullptr;
  ASSERT_TRUE(AudioEffectX::allocateArrangement(&source, 3));
  // Takes ownership at once, so a failed assertion further down still frees the source.
  std::unique_ptr<ArrangementHeader, ArrangementDeleter> sourceOwner(source);
  source->kind = 12;
  for (int32_t i = 0; i < 3; ++i) {
    // Names S0 to S2 and kinds 1 to 3 differ per speaker, so a copy that repeats or reorders
    // speakers is noticed.
    Platform::Vst::CopyText(Platform::Vst::SpeakerAt(source, i)->name, ("S" + std::to_string(i)).c_str(), 64);
    Platform::Vst::SpeakerAt(source, i)->kind = i + 1;
  }
  ArrangementHeader* target = nullptr;
  // One channel against the source's three: the target is too small, so the copy has to replace it
  // and not just fill it.
  ASSERT_TRUE(AudioEffectX::allocateArrangement(&target, 1));
  ASSERT_TRUE(AudioEffectX::copyArrangement(&target, source));
  // Made after the copy, because the copy changes the target pointer; an owner made earlier would
  // be left with the old address.
  std::unique_ptr<ArrangementHeader, ArrangementDeleter> targetOwner(target);
  ASSERT_NE(target, source);
  EXPECT_EQ(target->kind, 12);
  EXPECT_EQ(target->channelCount, 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(Platform::Vst::SpeakerAt(target, i)->name, ("S" + std::to_string(i)).c_str());
    EXPECT_EQ(Platform::Vst::SpeakerAt(target, i)->kind, i + 1);
  }
  // A second pointer to the same arrangement. Freeing the target before copying would destroy the
  // source here, which is why this case needs its own check.
  ArrangementHeader* same = source;
  EXPECT_TRUE(AudioEffectX::copyArrangement(&same, source));  // onto itself: nothing freed
  EXPECT_EQ(same, source);
  EXPECT_EQ(source->channelCount, 3);
  EXPECT_FALSE(AudioEffectX::copyArrangement(&target, nullptr));
  // A refused copy must leave the target alone, since targetOwner still holds that address and
  // will free it.
  EXPECT_EQ(target, targetOwner.get());
}

}  // namespace
}  // namespace Kestrune::Vst
