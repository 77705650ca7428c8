/*
 * Plays the host's part against an effect: op-codes go in through Dispatch or the function
 * pointers of the effect's record, and the effect's answers and calls are compared with what is
 * expected. RecordingEffect writes the operations it receives into calls as text, and FakeHost
 * keeps the requests sent to it and returns preset answers. An empty calls list therefore proves
 * that an op-code was dropped before it reached a recorded operation. The last tests leave the
 * host aside and check the number formatting helpers directly.
 */
#include "plugin/source/vst/audioeffect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin/source/vst/tests/fakehost.h"

namespace Kestrune::Vst {
namespace {

using Platform::Vst::EffectOp;
using Platform::Vst::EffectRecord;
using Platform::Vst::HostOp;
using Testing::Dispatch;
using Testing::FakeHost;
using Testing::RecordingEffect;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(AudioEffect, NewEffectHasTheInterfacesDefaults) {
  RecordingEffect effect(&FakeHost::Callback, 3, 2);
  const EffectRecord& record = *effect.getRecord();
  EXPECT_EQ(record.magic, 1450406992);
  EXPECT_EQ(record.programCount, 3);
  EXPECT_EQ(record.parameterCount, 2);
  EXPECT_EQ(record.inputCount, 1);
  EXPECT_EQ(record.outputCount, 2);
  // 16 is the bit that setCanReplacing switches, so a new effect already reports replacing
  // processing without any setter having been called.
  EXPECT_EQ(record.flags, 16);
  EXPECT_EQ(record.uniqueId, 1315915110);
  EXPECT_EQ(record.version, 1);
  EXPECT_EQ(record.ioRatio, 1.0f);
  EXPECT_EQ(record.object, &effect);
  EXPECT_EQ(record.user, nullptr);
  EXPECT_EQ(record.initialDelay, 0);
  EXPECT_EQ(record.reservedA, 0);
  EXPECT_EQ(record.reservedB, 0);
  // ASSERT stops at the first non-zero byte instead of reporting every one of them.
  for (char byte : record.future) ASSERT_EQ(byte, 0);
  EXPECT_NE(record.dispatch, nullptr);
  EXPECT_NE(record.processAccumulating, nullptr);
  EXPECT_NE(record.processReplacing, nullptr);
  EXPECT_NE(record.processDoubleReplacing, nullptr);
  EXPECT_EQ(effect.getSampleRate(), 44100.0f);
  EXPECT_EQ(effect.getBlockSize(), 1024);
  EXPECT_EQ(effect.getProgram(), 0);
  EXPECT_EQ(effect.getEditor(), nullptr);
}

TEST(AudioEffect, FixedAnswersAndOpCodesOutsideTheInterface) {
  struct Case {
    int32_t op;
    intptr_t value;
    intptr_t expected;
  };
  RecordingEffect effect;
  // Op-code 73 hands its value back, and the row with -3 shows that it isn't clamped. The -1 of
  // op-code 63 differs from the 0 of an unhandled one, so that row also proves the op-code is
  // routed. The last three rows lie outside the range of op-codes.
  for (const Case& c : std::vector<Case>{{22, 0, 1316373862},
                                          {58, 0, 2400},
                                          {63, 0, -1},
                                          {73, 4096, 4096},
                                          {73, -3, -3},
                                          {35, 0, 0},
                                          {80, 1, 0},
                                          {-1, 1, 0},
                                          {1000, 1, 0}}) {
    EXPECT_EQ(Dispatch(effect, c.op, 0, c.value), c.expected) << "op " << c.op;
  }
  // These answers come from defaults that the recorder doesn't log, so the list has to stay empty.
  EXPECT_THAT(effect.calls, IsEmpty());
}

TEST(AudioEffect, UnroutedOpCodesAnswerZeroAndCallNothing) {
  RecordingEffect effect;
  char text[64] = "untouched";
  for (int32_t op : Platform::Vst::kUnroutedOps) {
    // Index, value, buffer and float are all set to something usable, so an op-code routed by
    // mistake would have what it needs to act and would show up in calls or in the text.
    EXPECT_EQ(Dispatch(effect, op, 1, 1, text, 1.0f), 0) << "op " << op;
  }
  EXPECT_THAT(effect.calls, IsEmpty());
  EXPECT_STREQ(text, "untouched");
}

TEST(AudioEffect, SetProgramOnlyWithinTheProgramCount) {
  RecordingEffect effect(nullptr, 3, 2);
  // The first two sit just outside the range 0 to 2. The third has 32 zero low bits, so narrowing
  // it before the range check would turn it into program 0.
  for (intptr_t outside : {intptr_t{3}, intptr_t{-1}, intptr_t{1} << 40}) {
    EXPECT_EQ(Dispatch(effect, EffectOp::SetProgram, 0, outside), 0);
    EXPECT_EQ(Dispatch(effect, EffectOp::GetProgram), 0) << outside;
  }
  // Needed besides the check of the current program: a wrongly accepted `1 << 40` would select
  // program 0, which is current anyway, and only the call would betray it.
  EXPECT_THAT(effect.calls, IsEmpty());
  // 2 is the last valid program of three.
  Dispatch(effect, EffectOp::SetProgram, 0, 2);
  EXPECT_EQ(Dispatch(effect, EffectOp::GetProgram), 2);
  EXPECT_THAT(effect.calls, ElementsAre("setProgram(2)"));
}

TEST(AudioEffect, BaseOpCodesReachTheirOperations) {
  struct Case {
    EffectOp op;
    int32_t index;
    intptr_t value;
    float opt;
    const char* call;
    const char* text;  // written into the host's buffer, or null
    intptr_t answer;
  };
  // The rows also fix which slot carries the argument: the sample rate comes in the float, the
  // block size in the value and the parameter in the index. SetActive picks its operation by
  // value, resume for 1 and suspend for 0.
  for (const Case& c : std::vector<Case>{
           {EffectOp::Open, 0, 0, 0, "open", nullptr, 0},
           {EffectOp::GetProgramName, 0, 0, 0, "getProgramName", "getProgramName", 0},
           {EffectOp::GetParameterLabel, 1, 0, 0, "getParameterLabel(1)", "getParameterLabel", 0},
           {EffectOp::GetParameterDisplay, 2, 0, 0, "getParameterDisplay(2)", "getParameterDisplay", 0},
           {EffectOp::GetParameterName, 0, 0, 0, "getParameterName(0)", "getParameterName", 0},
           {EffectOp::SetSampleRate, 0, 0, 48000.0f, "setSampleRate(48000.000000)", nullptr, 0},
           {EffectOp::SetBlockSize, 0, 512, 0, "setBlockSize(512)", nullptr, 0},
           {EffectOp::SetActive, 0, 1, 0, "resume", nullptr, 0},
           {EffectOp::SetActive, 0, 0, 0, "suspend", nullptr, 0},
       }) {
    // A fresh effect for each row, so that the first recorded call belongs to that row's op-code.
    RecordingEffect effect(nullptr, 3, 2);
    // Zero-filled, so a row that expects no text can compare with the empty string.
    char text[64] = {};
    EXPECT_EQ(Dispatch(effect, c.op, c.index, c.value, text, c.opt), c.answer) << c.call;
    // Must be an ASSERT, because front() on an empty vector is undefined. Only the first call is
    // compared, which leaves an operation free to trigger others after it.
    ASSERT_FALSE(effect.calls.empty()) << c.call;
    EXPECT_EQ(effect.calls.front(), c.call);
    EXPECT_STREQ(text, c.text ? c.text : "") << c.call;
  }
}

// Complements the table above, which only shows that the setters are called: here the values must
// also be readable afterwards.
TEST(AudioEffect, SampleRateAndBlockSizeAreKept) {
  RecordingEffect effect;
  Dispatch(effect, EffectOp::SetSampleRate, 0, 0, nullptr, 96000.0f);
  Dispatch(effect, EffectOp::SetBlockSize, 0, 64);
  EXPECT_EQ(effect.getSampleRate(), 96000.0f);
  EXPECT_EQ(effect.getBlockSize(), 64);
}

TEST(AudioEffect, ChunksPassThePresetFlagAndTheHostsData) {
  RecordingEffect effect;
  void* data = nullptr;
  // Index 1 asks for the preset and 0 for the bank. The answer is the size in bytes, and the
  // address of the chunk is written through the pointer to data.
  EXPECT_EQ(Dispatch(effect, EffectOp::GetChunk, 1, 0, &data), 4);
  ASSERT_NE(data, nullptr);
  // Reads the last of the four bytes, so the size and the address are shown to belong together.
  EXPECT_EQ(static_cast<const char*>(data)[3], 4);
  EXPECT_EQ(Dispatch(effect, EffectOp::GetChunk, 0, 0, &data), 4);
  char hostData[] = "abc";
  // The size of 3 leaves out the terminating zero of hostData, so the operation has to go by the
  // size it is given. The 7 is the recorder's own answer, which must reach the host unchanged.
  EXPECT_EQ(Dispatch(effect, EffectOp::SetChunk, 1, 3, hostData), 7);
  EXPECT_THAT(effect.calls, ElementsAre("getChunk(preset)", "getChunk(bank)", "setChunk(abc,3,preset)"));
}

// Closing ends the effect's life inside the dispatch call, so everything to be checked afterwards
// is kept in local flags that the editor and the effect point to.
TEST(AudioEffect, CloseAnswersOneAndDeletesTheEffectWithItsEditor) {
  struct Editor : EffectEditor {
    explicit Editor(bool* deleted) : deleted(deleted) {}
    ~Editor() override { *deleted = true; }
    bool getRect(Platform::Vst::EditorRect**) override { return false; }
    bool open(void*) override { return false; }
    void close() override {}
    void idle() override {}
    bool onKeyDown(const Platform::Vst::KeyRecord&) override { return false; }
    bool onKeyUp(const Platform::Vst::KeyRecord&) override { return false; }
    bool setKnobMode(int32_t) override { return false; }
    bool* deleted;
  };
  struct Closing : RecordingEffect {
    Closing(bool* destroyed, bool* closed)
        : RecordingEffect(nullptr, 1, 1, destroyed), destroyed(destroyed), closed(closed) {}
    // Notes whether the effect was still whole when close ran: if the destructor had gone first,
    // destroyed would already be true and closed would stay false.
    void close() override { *closed = !*destroyed; }
    bool* destroyed;
    bool* closed;
  };
  bool destroyed = false, closed = false, editorDeleted = false;
  // On the heap, because the close op-code deletes the effect; one on the stack would be destroyed
  // a second time at the end of the test. The pointer must not be used after the dispatch.
  auto* effect = new Closing(&destroyed, &closed);
  // Ownership moves to the effect, so the editor's flag can turn true only through the effect's
  // own destruction.
  effect->setEditor(std::make_unique<Editor>(&editorDeleted));
  EXPECT_EQ(Dispatch(*effect, EffectOp::Close), 1);
  EXPECT_TRUE(closed);  // before the effect went
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(editorDeleted);
}

// A null buffer from the host reaches no text operation.
TEST(AudioEffect, TextOpCodesWithoutABufferCallNothing) {
  RecordingEffect effect;
  // The list takes in op-codes of both dispatchers: those below 25 are answered by AudioEffect,
  // the others by AudioEffectX.
  for (int32_t op : {4, 5, 6, 7, 8, 13, 23, 27, 29, 45, 47, 48, 51, 70}) {
    EXPECT_EQ(Dispatch(effect, op, 0, 0, nullptr), 0) << "op " << op;
  }
  EXPECT_THAT(effect.calls, IsEmpty());
}

// Calls the entries as a host does, through the record and with the record as first argument, so
// each entry has to find its effect from that.
TEST(AudioEffect, RecordEntriesForwardProcessingAndParameters) {
  RecordingEffect effect;
  EffectRecord* record = effect.getRecord();
  float input[3] = {1.0f, 2.0f, 3.0f}, output[3] = {};
  float* inputs[] = {input};
  float* outputs[] = {output};
  record->processReplacing(record, inputs, outputs, 3);
  // The recorder doubles its input here, so 3.0 gives 6.0. It is checked before the accumulating
  // call, which gets the same output buffer.
  EXPECT_EQ(output[2], 6.0f);
  record->processAccumulating(record, inputs, outputs, 3);
  // Null buffers will do, since this call is only expected to pass on its frame count.
  record->processDoubleReplacing(record, nullptr, nullptr, 5);
  record->setParameter(record, 1, 0.25f);
  // The recorder adds the index to the stored value, 1 + 0.25, so an entry that dropped or changed
  // the index would give another number.
  EXPECT_EQ(record->getParameter(record, 1), 1.25f);
  EXPECT_THAT(effect.calls, ElementsAre("processReplacing(3)", "processAccumulating(3)", "processDoubleReplacing(5)",
                                        "setParameter(1,0.250000)"));
}

TEST(AudioEffect, FlagSettersSetAndClearTheirBits) {
  struct Case {
    // Takes AudioEffectX because some of the setters, such as setIsSynth, exist only there.
    std::function<void(AudioEffectX&, bool)> set;
    int32_t bit;
  };
  for (const Case& c : std::vector<Case>{
           {[](AudioEffectX& e, bool on) { e.setHasClip(on); }, 2},
           {[](AudioEffectX& e, bool on) { e.setHasMeter(on); }, 4},
           {[](AudioEffectX& e, bool on) { e.setCanMono(on); }, 8},
           {[](AudioEffectX& e, bool on) { e.setCanReplacing(on); }, 16},
           {[](AudioEffectX& e, bool on) { e.setProgramsAreChunks(on); }, 32},
           {[](AudioEffectX& e, bool on) { e.setIsSynth(on); }, 256},
           {[](AudioEffectX& e, bool on) { e.setNoSoundInStop(on); }, 512},
           {[](AudioEffectX& e, bool on) { e.setFurtherFlag1024(on); }, 1024},
           {[](AudioEffectX& e, bool on) { e.setFurtherFlag2048(on); }, 2048},
           {[](AudioEffectX& e, bool on) { e.setCanDoubleReplacing(on); }, 4096},
       }) {
    RecordingEffect effect;
    // Compared with the flags found at the start rather than with the bit alone, so a setter that
    // disturbs other bits fails. From the initial 16, bit 32 gives 48 and then 16 again; bit 16
    // itself stays at 16 and then gives 0.
    const int32_t before = effect.getRecord()->flags;
    c.set(effect, true);
    EXPECT_EQ(effect.getRecord()->flags, before | c.bit) << c.bit;
    c.set(effect, false);
    EXPECT_EQ(effect.getRecord()->flags, before & ~c.bit) << c.bit;
  }
}

// The integer fields get values that differ from one another, so a setter writing into a
// neighbouring field is noticed.
TEST(AudioEffect, SettersFillTheRecord) {
  RecordingEffect effect;
  effect.setUniqueId(Platform::Vst::FourCC("KsA4"));
  effect.setInputCount(2);
  effect.setOutputCount(4);
  effect.setInitialDelay(128);
  effect.setRealtimeQualities(3);
  effect.setOfflineQualities(5);
  const EffectRecord& record = *effect.getRecord();
  EXPECT_EQ(record.uniqueId, Platform::Vst::FourCC("KsA4"));
  EXPECT_EQ(record.inputCount, 2);
  EXPECT_EQ(record.outputCount, 4);
  EXPECT_EQ(record.initialDelay, 128);
  EXPECT_EQ(record.realtimeQualities, 3);
  EXPECT_EQ(record.offlineQualities, 5);
}

TEST(AudioEffect, BasicHostRequests) {
  // Declared before the effect, so it is destroyed after it and is there for the effect's whole
  // life.
  FakeHost host;
  RecordingEffect effect(&FakeHost::Callback);
  // One call does two things: it sets the parameter on the effect and sends request 0 with the
  // parameter in the index and the new value in the float slot.
  effect.setParameterAndNotifyHost(1, 0.75f);
  EXPECT_THAT(effect.calls, ElementsAre("setParameter(1,0.750000)"));
  // ASSERT, since the lines below index the first request.
  ASSERT_EQ(host.requests.size(), 1u);
  EXPECT_EQ(host.requests[0].effect, effect.getRecord());
  EXPECT_EQ(host.requests[0].op, 0);
  EXPECT_EQ(host.requests[0].index, 1);
  EXPECT_EQ(host.requests[0].value, 0);
  EXPECT_EQ(host.requests[0].opt, 0.75f);

  EXPECT_EQ(effect.getHostVersion(), 1);  // a host answering 0
  host.Answer(HostOp::Version, 2400);
  EXPECT_EQ(effect.getHostVersion(), 2400);
  host.Answer(HostOp::CurrentId, 77);
  EXPECT_EQ(effect.getHostCurrentId(), 77);
  effect.giveHostIdle();
  EXPECT_EQ(host.requests.back().op, 3);

  // The answer is inverted: 0 from the host means that the pin is connected, so a host that
  // doesn't know the request leaves every pin in use. The value slot tells the direction, 0 for an
  // input and 1 for an output.
  EXPECT_TRUE(effect.isInputConnected(1));
  EXPECT_EQ(host.requests.back().op, 4);
  EXPECT_EQ(host.requests.back().index, 1);
  EXPECT_EQ(host.requests.back().value, 0);
  EXPECT_TRUE(effect.isOutputConnected(0));
  EXPECT_EQ(host.requests.back().value, 1);
  // Any pin now gets a non-zero answer, which reads as not connected for both directions.
  host.Answer(HostOp::PinConnected, 1);
  EXPECT_FALSE(effect.isInputConnected(0));
  EXPECT_FALSE(effect.isOutputConnected(0));
}

// No callback has the same effect as a host that answers 0: version 1, pins connected, identifier
// 0. Setting a parameter must still work, as the effect keeps the value itself.
TEST(AudioEffect, WithoutAHostVersionIsOneAndPinsAreConnected) {
  RecordingEffect effect(nullptr);
  EXPECT_EQ(effect.getHostVersion(), 1);
  EXPECT_TRUE(effect.isInputConnected(0));
  EXPECT_TRUE(effect.isOutputConnected(1));
  EXPECT_EQ(effect.getHostCurrentId(), 0);
  effect.setParameterAndNotifyHost(0, 0.5f);
  EXPECT_EQ(effect.getParameter(0), 0.5f);
}

std::string IntegerText(int32_t value, int32_t maxLength = 16) {
  char text[64];
  // Filler instead of zeros, so a helper that forgot the terminating zero would return the filler
  // behind its text and fail the comparison.
  std::memset(text, 0x5A, sizeof text);
  AudioEffect::integerText(value, text, maxLength);
  return text;
}

std::string NumberText(float value, int32_t maxLength = 16) {
  char text[64];
  std::memset(text, 0x5A, sizeof text);
  AudioEffect::numberText(value, text, maxLength);
  return text;
}

TEST(AudioEffect, IntegerText) {
  struct Case {
    int32_t value;
    const char* text;
  };
  // The limits aren't symmetric: eight digits are the most for a positive number, nine plus the
  // sign for a negative one. The smallest int32_t is written as a subtraction because its positive
  // counterpart doesn't fit the type, and for the same reason the helper can't simply negate it.
  for (const Case& c : std::vector<Case>{{0, "0"},
                                          {7, "7"},
                                          {-42, "-42"},
                                          {1000, "1000"},
                                          {99999999, "99999999"},
                                          {100000000, "Huge!"},
                                          {2147483647, "Huge!"},
                                          {-999999999, "-999999999"},
                                          {-1000000000, "Huge!"},
                                          {-2147483647 - 1, "Huge!"}}) {
    EXPECT_EQ(IntegerText(c.value), c.text) << c.value;
  }
}

TEST(AudioEffect, NumberText) {
  struct Case {
    float value;
    const char* text;
  };
  // Texts fill eight characters, sign and point included, so the number of decimals shrinks as the
  // whole part grows: 0.5 gets six and -12.5 gets four. A whole part that needs nine characters,
  // such as -10000000, becomes "Huge!". 99999992 is the largest float below 100000000, as floats
  // of that size lie 8 apart.
  for (const Case& c : std::vector<Case>{{0.5f, "0.500000"},
                                          {123.456f, "123.4560"},
                                          {-12.5f, "-12.5000"},
                                          {0.0f, "0.000000"},
                                          {0.05f, "0.050000"},
                                          {1.0f, "1.000000"},
                                          {-0.25f, "-0.25000"},
                                          {1234567.0f, "1234567."},
                                          {-123456.0f, "-123456."},
                                          {12345678.0f, "12345678"},  // no room for the point
                                          {-1234567.0f, "-1234567"},
                                          {99999992.0f, "99999992"},
                                          {-9999999.0f, "-9999999"},
                                          {123456789.0f, "Huge!"},
                                          {-10000000.0f, "Huge!"},
                                          {1e30f, "Huge!"}}) {
    EXPECT_EQ(NumberText(c.value), c.text) << c.value;
  }
  // Kept out of the table because NaN compares false with every limit, so a range test alone
  // wouldn't sort it out.
  EXPECT_EQ(NumberText(std::numeric_limits<float>::quiet_NaN()), "NaN");
}

TEST(AudioEffect, TextsStopAtTheirMaximumLength) {
  // The maximum counts characters without the terminating zero, so a buffer needs one more than
  // that. Longer texts are cut at the end, and "Huge!" is cut like any other.
  EXPECT_EQ(NumberText(123.456f, 4), "123.");
  EXPECT_EQ(IntegerText(-123456, 3), "-12");
  EXPECT_EQ(IntegerText(100000000, 2), "Hu");
  // A maximum of 0 still writes the terminating zero, whereas the negative one below writes
  // nothing at all.
  EXPECT_EQ(NumberText(0.5f, 0), "");
  char untouched[2] = {'x', 0};
  AudioEffect::integerText(5, untouched, -1);
  EXPECT_EQ(untouched[0], 'x');
}

TEST(AudioEffect, DecibelFrequencyAndMillisecondTexts) {
  RecordingEffect effect;
  // Needed by the frequency and millisecond texts, which is why they are called on an effect while
  // decibelText is static.
  effect.setSampleRate(48000.0f);
  char text[32];
  AudioEffect::decibelText(0.0f, text, 16);
  EXPECT_STREQ(text, "-oo");
  // Zero and negative levels have no logarithm and share the text for minus infinity.
  AudioEffect::decibelText(-1.0f, text, 16);
  EXPECT_STREQ(text, "-oo");
  AudioEffect::decibelText(1.0f, text, 16);
  EXPECT_STREQ(text, "0.000000");
  AudioEffect::decibelText(0.5f, text, 16);
  // 20 * log10(0.5) is -6.0205999, cut to eight characters and not rounded, since rounding would
  // give -6.02060.
  EXPECT_STREQ(text, "-6.02059");
  // A period of 480 samples at 48000 per second is 48000 / 480 = 100 hertz. A period of 0 gives 0
  // below instead of a division by zero.
  effect.frequencyText(480.0f, text, 16);
  EXPECT_STREQ(text, "100.0000");
  effect.frequencyText(0.0f, text, 16);
  EXPECT_STREQ(text, "0.000000");
  // 480 samples last 480 * 1000 / 48000 = 10 milliseconds.
  effect.millisecondsText(480.0f, text, 16);
  EXPECT_STREQ(text, "10.00000");
}

}  // namespace
}  // namespace Kestrune::Vst
