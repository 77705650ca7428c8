/*
 * Drives the effect-parameters object through a test host, mostly by the interface the host itself
 * uses. The fixture's stub effect has four parameters: the bypass at index 0 and the floats "0",
 * "1" and "2" after it. A set value travels through the host's automation and comes back as an
 * update; the bypass then reaches the processing side when dirty packets are posted, and the
 * floats are saved, compared and restored as one controls chunk. Reading a chunk takes a size
 * query first, then the get.
 */
#include "plugin/aax/aax_ceffectparameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/aax/testhost/aaxtesthost.h"
#include "plugin/aax/aax_cparameter.h"
#include "plugin/aax/tests/stubplugin.h"

namespace Kestrune::Aax {
namespace {

using Bytes = std::vector<uint8_t>;
using Testing::CStubEffect;

constexpr uint32_t kElck = FourCC("elck");

// The stub effect, registered and initialised through the test host.
class EffectParametersTest : public ::testing::Test {
 protected:
  void SetUp() override { effect = Create(); }
  // The result starts as an error, so a creation that never writes it fails. EXPECT is used
  // because the ASSERT macros cannot stand in a function that returns a value.
  int Create() {
    Result result = kErrorMissing;
    int index = host.CreateEffect(&CStubEffect::Create, &result);
    EXPECT_EQ(result, kSuccess);
    return index;
  }
  // The default 0 relies on the effect made in SetUp being the host's first.
  AAX_IACFEffectParameters_V2& Effect(int index = 0) { return *host.Effect(index); }
  // Starts at -1, outside the range 0 to 1, so an output left unwritten cannot pass for a real
  // value.
  double Normalized(const char* id, int index = 0) {
    double value = -1;
    EXPECT_EQ(Effect(index).GetParameterNormalizedValue(id, &value), kSuccess);
    return value;
  }
  // Takes the getter as a member pointer so that one helper serves the getters of this shape. The
  // "stale" text shows whether a getter clears its output for an unknown identifier.
  std::string Texts(Result (AAX_IACFEffectParameters_V2::*get)(const char*, AAX_IString*) const, const char* id) {
    AAX_CString text("stale");
    EXPECT_EQ((Effect().*get)(id, &text), kSuccess);
    return text.StdString();
  }
  // A controls chunk record with the given data area.
  static Bytes Record(const Bytes& data, uint32_t id = kElck) {
    Bytes record(sizeof(ChunkHeader), 0);
    record.insert(record.end(), data.begin(), data.end());
    auto* header = reinterpret_cast<ChunkHeader*>(record.data());
    // The size leaves out the header, and the version stays 0 from the fill.
    header->size = static_cast<int32_t>(data.size());
    header->id = id;
    return record;
  }

  CAaxTestHost host;
  int effect = -1;
};

// Unknown identifiers also fix what happens to the output: the index becomes -1, the automatable
// flag false and the parameter pointer null, but the number of steps keeps its old 77. A missing
// name is answered with success and an empty text, not with an error.
TEST_F(EffectParametersTest, AnswersForItsFourParameters) {
  int32_t count = 0;
  EXPECT_EQ(Effect().GetNumberOfParameters(&count), kSuccess);
  EXPECT_EQ(count, 4);
  AAX_CString id("stale");
  // 4 is one past the last index, since the four parameters stand at 0 to 3.
  EXPECT_EQ(Effect().GetParameterIDFromIndex(4, &id), kErrorNoParameter);
  EXPECT_STREQ(id.Get(), "");
  EXPECT_EQ(Effect().GetParameterIDFromIndex(1, &id), kSuccess);
  EXPECT_STREQ(id.Get(), "0");
  EXPECT_EQ(Texts(&AAX_IACFEffectParameters_V2::GetParameterName, "0"), "Calibration bypass");
  EXPECT_EQ(Texts(&AAX_IACFEffectParameters_V2::GetParameterName, "nothing"), "");
  AAX_CString bypass;
  EXPECT_EQ(Effect().GetMasterBypassParameter(&bypass), kSuccess);
  EXPECT_STREQ(bypass.Get(), "MasterBypassID");
  AAX_CString shortName;
  EXPECT_EQ(Effect().GetParameterNameOfLength("0", &shortName, 4), kSuccess);
  EXPECT_STREQ(shortName.Get(), "Cali");

  int32_t steps = 0, type = -1, orientation = -1, index = -1;
  EXPECT_EQ(Effect().GetParameterNumberOfSteps("MasterBypassID", &steps), kSuccess);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(Effect().GetParameterType("MasterBypassID", &type), kSuccess);
  // The bypass with its 2 steps is of type 0; "0", with 0x7FFFFFFF steps, is of type 1.
  EXPECT_EQ(type, 0);
  EXPECT_EQ(Effect().GetParameterNumberOfSteps("0", &steps), kSuccess);
  EXPECT_EQ(steps, 0x7FFFFFFF);
  EXPECT_EQ(Effect().GetParameterType("0", &type), kSuccess);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(Effect().GetParameterOrientation("2", &orientation), kSuccess);
  EXPECT_EQ(orientation, 19);
  EXPECT_EQ(Effect().GetParameterIndex("2", &index), kSuccess);
  // Identifier and index differ by one because the bypass stands ahead of the floats.
  EXPECT_EQ(index, 3);
  EXPECT_EQ(Effect().GetParameterIndex("9", &index), kErrorNoParameter);
  EXPECT_EQ(index, -1);
  bool automatable = true;
  EXPECT_EQ(Effect().GetParameterIsAutomatable("9", &automatable), kErrorNoParameter);
  EXPECT_FALSE(automatable);
  steps = 77;
  EXPECT_EQ(Effect().GetParameterNumberOfSteps("9", &steps), kErrorNoParameter);
  EXPECT_EQ(steps, 77);
  AAX_IParameter* parameter = nullptr;
  EXPECT_EQ(Effect().GetParameter("9", &parameter), kErrorNoParameter);
  EXPECT_EQ(parameter, nullptr);
  double normalized = 0;
  EXPECT_EQ(Effect().GetParameterDefaultNormalizedValue("0", &normalized), kSuccess);
  EXPECT_EQ(normalized, 1.0);
}

// The bypass texts ignore the length asked for: even a length of 1 gives the full "bypass". A
// float's text can be shortened: 0.5 at length 3 gives "0.5", not "0.500", though the value string
// for length 2 keeps all of "1.000".
TEST_F(EffectParametersTest, TextsOfTheBypassAndTheFloats) {
  AAX_CString text;
  for (int32_t length : {1, 6, 31}) {
    EXPECT_EQ(Effect().GetParameterStringFromValue("MasterBypassID", 0.0, &text, length), kSuccess);
    EXPECT_STREQ(text.Get(), "bypass");
    EXPECT_EQ(Effect().GetParameterStringFromValue("MasterBypassID", 1.0, &text, length), kSuccess);
    EXPECT_STREQ(text.Get(), "on");
  }
  double value = 5;
  const AAX_CString on("On");
  // Text matching is case-sensitive: "On" is refused where "on" converts to 1.0.
  EXPECT_EQ(Effect().GetParameterValueFromString("MasterBypassID", &value, &on), kErrorConversion);
  const AAX_CString lower("on");
  EXPECT_EQ(Effect().GetParameterValueFromString("MasterBypassID", &value, &lower), kSuccess);
  EXPECT_EQ(value, 1.0);
  EXPECT_EQ(Effect().GetParameterValueFromString("9", &value, &lower), kErrorNoParameter);
  EXPECT_EQ(Effect().GetParameterValueString("0", &text, 2), kSuccess);
  EXPECT_STREQ(text.Get(), "1.000");
  EXPECT_EQ(Effect().GetParameterStringFromValue("0", 0.5, &text, 3), kSuccess);
  EXPECT_STREQ(text.Get(), "0.5");
  EXPECT_EQ(Effect().GetParameterStringFromValue("9", 0.5, &text, 3), kErrorNoParameter);
  EXPECT_EQ(Effect().GetParameterValueString("9", &text, 3), kErrorNoParameter);
}

// Setting a value is a conversation with the host: slots 7 and 8, which carry just the identifier,
// enclose slots 5 and 6, which carry the value as well. The order of the four calls is part of
// what is checked.
TEST_F(EffectParametersTest, SettingGoesThroughTheHostsAutomation) {
  // Drops the calls made while the effect was created, so the list holds those of this one set.
  host.Journal().Clear();
  EXPECT_EQ(Effect().SetParameterNormalizedValue("2", 0.2), kSuccess);
  std::vector<std::string> automation;
  for (const auto& call : host.Journal().Calls("", "automation")) {
    automation.push_back(std::to_string(call.slot) + " " + call.arguments);
  }
  EXPECT_EQ(automation, (std::vector<std::string>{"7 \"2\"", "5 \"2\",0.2", "6 \"2\",0.2", "8 \"2\""}));
  // The parameter stores a float, which cannot hold 0.2 exactly, hence the tolerance.
  EXPECT_NEAR(Normalized("2"), 0.2, 1e-7);
  int32_t changes = 0;
  EXPECT_EQ(Effect().GetNumberOfChanges(&changes), kSuccess);
  EXPECT_EQ(changes, 1);
  // Updates are counted, not differences: the first of the four writes 0.0 over 0.0 and still
  // counts, so 1 + 4 gives 5.
  for (int i = 0; i < 4; ++i) Effect().UpdateParameterNormalizedValue("1", 0.1 * i, 0);
  Effect().GetNumberOfChanges(&changes);
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(Effect().UpdateParameterNormalizedValue("9", 0.5, 0), kErrorNoParameter);
  EXPECT_EQ(Effect().SetParameterNormalizedValue("9", 0.5), kErrorNoParameter);
}

// The set call only asks the host; the parameter stores nothing until the host's update comes.
// With delivery held back to the next tick the old 0.0 stays readable, and the tick then delivers
// the one pending update.
TEST_F(EffectParametersTest, AValueChangesOnlyWhenTheHostsUpdateArrives) {
  host.Switches().automationAtNextTick = true;
  Effect().SetParameterNormalizedValue("1", 0.75);
  EXPECT_EQ(Normalized("1"), 0.0);
  EXPECT_EQ(host.Tick(), 1u);
  EXPECT_EQ(Normalized("1"), 0.75);
}

TEST_F(EffectParametersTest, RelativeChangesAreLimitedToTheRange) {
  struct Case {
    double start, delta, result;
  } cases[] = {{0.9, 0.3, 1.0}, {0.1, -0.3, 0.0}, {0.25, 0.5, 0.75}};
  for (const auto& c : cases) {
    Effect().SetParameterNormalizedValue("1", c.start);
    EXPECT_EQ(Effect().SetParameterNormalizedRelative("1", c.delta), kSuccess);
    EXPECT_NEAR(Normalized("1"), c.result, 1e-7) << c.start << c.delta;
    // Back to the start value, since the relative set has already moved the parameter and the
    // relative update must begin from the same place.
    Effect().SetParameterNormalizedValue("1", c.start);
    EXPECT_EQ(Effect().UpdateParameterNormalizedRelative("1", c.delta), kSuccess);
    EXPECT_NEAR(Normalized("1"), c.result, 1e-7) << c.start << c.delta;
  }
  EXPECT_EQ(Effect().SetParameterNormalizedRelative("9", 0.1), kErrorNoParameter);
}

// The outputs start at 5 to show that they are set to 0 whether the slot answers success or an
// error.
TEST_F(EffectParametersTest, UnnamedSlotsGiveTheirDefaultAnswers) {
  int32_t out = 5;
  EXPECT_EQ(Effect().Slot19(1, 2, &out), kErrorNotProvided);
  EXPECT_EQ(out, 0);
  out = 5;
  EXPECT_EQ(Effect().Slot42(1, 2, 3, &out), kSuccess);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(Effect().Slot28(1, 2), kSuccess);
  EXPECT_EQ(Effect().Slot40(), kSuccess);
  EXPECT_EQ(Effect().Slot41(1, 2, 3, 4), kErrorNotProvided);
  EXPECT_EQ(Effect().Slot43(1, 2, 3), kSuccess);
  EXPECT_EQ(Effect().Slot44(), kSuccess);
  EXPECT_EQ(Effect().Slot45(1), kErrorNotProvided);
  EXPECT_EQ(Effect().Slot46(1, 2), kSuccess);
  EXPECT_EQ(Effect().Slot47(1, 2), kSuccess);
  EXPECT_EQ(Effect().TouchParameter("9"), kErrorNoParameter);
  EXPECT_EQ(Effect().TouchParameter("0"), kSuccess);
  EXPECT_EQ(Effect().ReleaseParameter("0"), kSuccess);
}

// The bypass reaches the processing side as a packet on port 3.
TEST_F(EffectParametersTest, PostsTheBypassPacket) {
  // The first post sends a packet though nobody has touched the bypass, so the processing side
  // gets the starting value. The second finds nothing dirty and the count stays at 1.
  EXPECT_EQ(Effect().PostDirtyPackets(), kSuccess);
  EXPECT_EQ(host.Controller(effect).LastPacket(3), (Bytes{0, 0, 0, 0}));
  Effect().PostDirtyPackets();
  EXPECT_EQ(host.Controller(effect).Packets().size(), 1u);
  Effect().SetParameterNormalizedValue("MasterBypassID", 1.0);
  Effect().PostDirtyPackets();
  ASSERT_EQ(host.Controller(effect).Packets().size(), 2u);
  // The value 1 goes out as four bytes with the lowest first, the opposite of the order used for
  // values inside a chunk.
  EXPECT_EQ(host.Controller(effect).LastPacket(3), (Bytes{1, 0, 0, 0}));
}

// The data is 40 bytes: 4 of marker and 12 for each of three floats, 4 of tag and name plus an
// 8-byte double. The bypass has no entry, so it is neither saved nor restored with the rest.
TEST_F(EffectParametersTest, TheControlsChunkHoldsTheFloatsButNotTheBypass) {
  int32_t chunks = 0;
  uint32_t id = 7;
  EXPECT_EQ(Effect().GetNumberOfChunks(&chunks), kSuccess);
  EXPECT_EQ(chunks, 1);
  EXPECT_EQ(Effect().GetChunkIDFromIndex(0, &id), kSuccess);
  EXPECT_EQ(id, kElck);
  for (int32_t index : {1, 2, -1}) {
    id = 7;
    EXPECT_EQ(Effect().GetChunkIDFromIndex(index, &id), kErrorChunkIndex);
    EXPECT_EQ(id, 0u);
  }
  Bytes record(sizeof(ChunkHeader) + 64, 0xEE);
  auto* header = reinterpret_cast<ChunkHeader*>(record.data());
  EXPECT_EQ(Effect().GetChunk(kElck, header), kErrorChunkSize);  // before any size
  // Still the fill pattern: the refused get has not written to the header.
  EXPECT_EQ(header->size, static_cast<int32_t>(0xEEEEEEEE));

  Bytes chunk;
  ASSERT_EQ(host.GetChunk(effect, kElck, &chunk), kSuccess);
  header = reinterpret_cast<ChunkHeader*>(chunk.data());
  EXPECT_EQ(header->size, 40);
  EXPECT_EQ(header->version, -1);
  // The name field is 32 bytes: 23 characters and 9 zeros, so the rest of the field has to be
  // cleared too.
  EXPECT_EQ(std::string(header->name, 32), std::string("Complete Controls State") + std::string(9, '\0'));
  const Bytes data(chunk.begin() + sizeof(ChunkHeader), chunk.end());
  const Bytes expected = {1, 1, 1, 1, 'd', '_', '0', 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0,
                          'd', '_', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          'd', '_', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(data, expected);

  uint32_t size = 9;
  EXPECT_EQ(Effect().GetChunkSize(FourCC("abcd"), &size), kErrorUnknownChunk);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(Effect().GetChunk(FourCC("abcd"), header), kErrorUnknownChunk);
  EXPECT_EQ(Effect().SetChunk(FourCC("abcd"), header), kErrorUnknownChunk);
}

// The get is checked against the size last answered, because the caller sized its buffer from that
// answer. Here it was 4, the marker alone; the added "extra" takes 8 bytes of tag and name and 8
// of value, which makes 20.
TEST_F(EffectParametersTest, AChangedSizeSinceTheLastSizeQueryIsRefused) {
  // An effect whose parameter set grows between the size query and the get.
  struct CGrowing : CStubEffect {
    void AddOne() {
      parameterManager_.AddParameter(std::make_unique<AAX_CParameter<float>>(
          "extra", AAX_CString("Extra"), 0.0f, AAX_CLinearTaperDelegate<float, 0>(0, 1),
          AAX_CNumberDisplayDelegate<float, 3, 0>(), true));
    }
  };
  auto* growing = new CGrowing;
  // A new object has a use count of 0, so one use is added by hand; the Release at the end then
  // deletes it.
  growing->AddRef();
  uint32_t size = 0;
  EXPECT_EQ(growing->GetChunkSize(kElck, &size), kSuccess);
  EXPECT_EQ(size, 4u);
  growing->AddOne();
  // Has room for the 20 bytes, so the refusal comes from the changed size and not from a short
  // buffer.
  Bytes record(sizeof(ChunkHeader) + 64, 0);
  EXPECT_EQ(growing->GetChunk(kElck, reinterpret_cast<ChunkHeader*>(record.data())), kErrorChunkSize);
  growing->Release();
}

// Both floats are moved off their defaults, 1.0 and 0.0, so a restore that did nothing would show.
// 0.625 is exact in binary and can be compared without tolerance after passing through float and
// double.
TEST_F(EffectParametersTest, TheControlsChunkRestoresAnotherInstance) {
  Effect().SetParameterNormalizedValue("0", 0.0);
  Effect().SetParameterNormalizedValue("1", 0.625);
  Effect().SetParameterNormalizedValue("MasterBypassID", 1.0);
  Bytes chunk;
  ASSERT_EQ(host.GetChunk(effect, kElck, &chunk), kSuccess);
  const int second = Create();
  // Starts as the opposite of the expected answer, so a comparison that writes nothing fails.
  bool equal = true;
  EXPECT_EQ(host.CompareChunk(second, chunk, &equal), kSuccess);
  EXPECT_FALSE(equal);
  EXPECT_EQ(host.SetChunk(second, chunk), kSuccess);
  EXPECT_EQ(Normalized("0", second), 0.0);
  EXPECT_EQ(Normalized("1", second), 0.625);
  EXPECT_EQ(Normalized("MasterBypassID", second), 0.0);  // not in the chunk
  EXPECT_EQ(host.CompareChunk(second, chunk, &equal), kSuccess);
  EXPECT_TRUE(equal);
}

// Comparison looks at what the chunk would restore, so a changed bypass does not count but a
// changed float does. A chunk under another identifier compares equal whatever its bytes, while a
// controls chunk with a bad marker compares unequal.
TEST_F(EffectParametersTest, ComparesEqualAfterAGetAndNotAfterAChange) {
  Bytes chunk;
  ASSERT_EQ(host.GetChunk(effect, kElck, &chunk), kSuccess);
  bool equal = false;
  EXPECT_EQ(host.CompareChunk(effect, chunk, &equal), kSuccess);
  EXPECT_TRUE(equal);
  Effect().SetParameterNormalizedValue("MasterBypassID", 1.0);  // filtered: still equal
  host.CompareChunk(effect, chunk, &equal);
  EXPECT_TRUE(equal);
  Effect().SetParameterNormalizedValue("2", 0.5);
  host.CompareChunk(effect, chunk, &equal);
  EXPECT_FALSE(equal);
  equal = false;
  EXPECT_EQ(host.CompareChunk(effect, Record({9, 9, 9}, FourCC("juce")), &equal), kSuccess);
  EXPECT_TRUE(equal);
  equal = true;
  host.CompareChunk(effect, Record({2, 1, 1, 1}), &equal);
  EXPECT_FALSE(equal);
}

// Entries that do not fit are skipped one by one and do not spoil the chunk: "0" keeps its default
// 1.0 although an integer 0 bears its name, and "1" after them still becomes 0.5.
TEST_F(EffectParametersTest, EntriesOfAnotherTypeOrNameAreIgnored) {
  const Bytes data = {1, 1, 1, 1, 'l', '_', '0', 0, 0, 0, 0, 0,               // "0" as an integer
                      'd', '_', 'x', 0, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0,           // no parameter "x"
                      'd', '_', '1', 0, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0};          // "1" = 0.5
  EXPECT_EQ(host.SetChunk(effect, Record(data)), kSuccess);
  EXPECT_EQ(Normalized("0"), 1.0);
  EXPECT_EQ(Normalized("1"), 0.5);
}

// A chunk that is not whole and valid changes nothing.
TEST_F(EffectParametersTest, ADamagedChunkChangesNothing) {
  const Bytes whole = {1, 1, 1, 1, 'd', '_', '1', 0, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0};
  Bytes nan = whole;
  const double notANumber = std::numeric_limits<double>::quiet_NaN();
  uint64_t bits;
  std::memcpy(&bits, &notANumber, sizeof bits);
  // Puts the bits where the first entry's value lies, after 4 bytes of marker and 4 of tag and
  // name, highest byte first: shifts of 56, 48 and so on down to 0.
  for (int i = 0; i < 8; ++i) nan[8 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  // A valid entry after the bad one: "2" must stay 0.0 as well, which shows that the values are
  // checked before the first of them is applied.
  nan.insert(nan.end(), {'d', '_', '2', 0, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0});
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"cut short", Bytes(whole.begin(), whole.end() - 3)},
      {"another marker", {0, 1, 1, 1, 'd', '_', '1', 0, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0}},
      {"a name without its end", {1, 1, 1, 1, 'd', '_', '1', '1'}},
      {"not a number", nan},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    // A damaged chunk is still answered with success, so the result code tells nothing and the
    // values have to be read.
    EXPECT_EQ(host.SetChunk(effect, Record(c.data)), kSuccess) << c.what;
    EXPECT_EQ(Normalized("1"), 0.0) << c.what;
    EXPECT_EQ(Normalized("2"), 0.0) << c.what;
  }
  // The same bytes undamaged do take effect, which shows that the cases above failed for their
  // damage alone.
  EXPECT_EQ(host.SetChunk(effect, Record(whole)), kSuccess);
  EXPECT_EQ(Normalized("1"), 0.5);
}

// Two instances run side by side, one bypassed, to show that their buffers and their packets are
// kept apart. Audio passes unchanged in either state, so the bypass can only be seen in the flag
// the stub records.
TEST_F(EffectParametersTest, TheStubPassesAudioThroughForEachInstance) {
  const int second = Create();
  // No module: the host learns the component's fields as a registration would have told them.
  auto& descriptor = host.Objects().Make<CHostEffectDescriptor>("effect-descriptor");
  auto& component = host.Objects().Make<CHostComponentDescriptor>("component-descriptor");
  static_cast<IHostComponentDescriptor&>(component).AddAudioIn(kFieldInputs);
  component.AddAudioOut(kFieldOutputs);
  component.AddAudioBufferLength(kFieldBufferLength);
  component.AddDataInPort(kFieldBypass, kBypassPacketSize, 1);
  component.AddPrivateData(kFieldPrivate, kPrivateFieldSize, 0);
  component.AddProcessProc(&Testing::StubProcess, nullptr, 0, 0, 0);
  descriptor.AddComponent(&component);
  host.Objects().Make<CHostCollection>("collection").AddEffect("stub", &descriptor);

  // Set before the packets are posted, because the processing procedure learns of the bypass from
  // the packet and not from the parameter.
  Effect(second).SetParameterNormalizedValue("MasterBypassID", 1.0);
  Effect(effect).PostDirtyPackets();
  Effect(second).PostDirtyPackets();
  for (int32_t frames : {64, 512, 4096}) {
    ASSERT_TRUE(host.ProcessOnAudioThread({effect, second}, frames));
    for (int index : {effect, second}) {
      EXPECT_EQ(host.Outputs(index), host.Inputs(index)) << frames;
      // Holds the frames of the latest block, not a running total: it is 512 after the second
      // round, not 576.
      EXPECT_EQ(static_cast<CStubEffect&>(Effect(index)).processedFrames, frames);
    }
    // The inputs have to differ, or outputs swapped between the instances would go unnoticed.
    EXPECT_NE(host.Inputs(effect), host.Inputs(second));
  }
  EXPECT_FALSE(static_cast<CStubEffect&>(Effect(effect)).hostBypassed);
  EXPECT_TRUE(static_cast<CStubEffect&>(Effect(second)).hostBypassed);
}

// An effect with the plug-in's parameters and a preview switch and a two-line name.
class CPreviewEffect : public AAX_CEffectParameters {
 public:
  // Adds just these two parameters and no bypass, so the lookup of the master bypass has an effect
  // on which to come back empty.
  Result InitializeEffect() override {
    parameterManager_.AddParameter(std::make_unique<AAX_CParameter<bool>>(
        kPreviewId, AAX_CString("Preview"), false, AAX_CBinaryTaperDelegate<bool>(),
        AAX_CBinaryDisplayDelegate<bool>("off", "on"), true));
    parameterManager_.AddParameter(std::make_unique<AAX_CParameter<float>>(
        "lines", AAX_CString("Thirteen char\nSix ch"), 0.0f, AAX_CLinearTaperDelegate<float, 0>(0, 1),
        AAX_CNumberDisplayDelegate<float, 3, 0>(), true));
    return kSuccess;
  }
  // Handed out with the count still at 0, so the receiver has to add the first use.
  static IACFUnknown* Create() { return (new CPreviewEffect)->GetPrivateUnknown(); }
};

// The preview notification carries a 32-bit integer that sets the switch: 1 gives 1.0 and 0 gives
// 0.0. Another notification answers success and leaves the switch alone, and so does the preview
// one on an effect without a switch.
TEST_F(EffectParametersTest, ThePreviewNotificationSetsThePreviewSwitch) {
  const int preview = host.CreateEffect(&CPreviewEffect::Create);
  const int32_t on = 1, off = 0;
  EXPECT_EQ(Effect(preview).NotificationReceived(FourCC("ASPv"), &on, sizeof on), kSuccess);
  EXPECT_EQ(Normalized("PreviewID", preview), 1.0);
  EXPECT_EQ(Effect(preview).NotificationReceived(FourCC("xxxx"), &off, sizeof off), kSuccess);
  EXPECT_EQ(Normalized("PreviewID", preview), 1.0);
  EXPECT_EQ(Effect(preview).NotificationReceived(FourCC("ASPv"), &off, sizeof off), kSuccess);
  EXPECT_EQ(Normalized("PreviewID", preview), 0.0);
  EXPECT_EQ(Effect(effect).NotificationReceived(FourCC("ASPv"), &on, sizeof on), kSuccess);  // no preview switch
  AAX_CString bypass("stale");
  Effect(preview).GetMasterBypassParameter(&bypass);
  EXPECT_STREQ(bypass.Get(), "");
}

// The name's lines are 13 and 6 characters long, and the longest that fits is chosen: a length of
// 8 leaves just "Six ch", while 13 and 30 give the first line. At 3 neither fits and the whole
// name comes back, line break included.
TEST_F(EffectParametersTest, NamesOfALengthTakeTheLongestLineThatFits) {
  const int lines = host.CreateEffect(&CPreviewEffect::Create);
  struct Case {
    int32_t length;
    const char* name;
  } cases[] = {{8, "Six ch"}, {13, "Thirteen char"}, {30, "Thirteen char"}, {3, "Thirteen char\nSix ch"}};
  for (const auto& c : cases) {
    AAX_CString name;
    EXPECT_EQ(Effect(lines).GetParameterNameOfLength("lines", &name, c.length), kSuccess);
    EXPECT_STREQ(name.Get(), c.name) << c.length;
  }
  AAX_CString unknown("stale");
  EXPECT_EQ(Effect(lines).GetParameterNameOfLength("nothing", &unknown, 8), kSuccess);
  EXPECT_STREQ(unknown.Get(), "");
}

// Uses the base class on its own, with no host behind it, which is why its controller is null. The
// block starts as 0xAB so that a byte left out of the fill would show.
TEST(EffectParametersBaseTest, ResetFieldDataZeroFills) {
  auto* effect = new AAX_CEffectParameters;
  effect->AddRef();
  uint8_t block[8];
  std::memset(block, 0xAB, sizeof block);
  EXPECT_EQ(effect->ResetFieldData(4, block, sizeof block), kSuccess);
  EXPECT_EQ(Bytes(block, block + 8), Bytes(8, 0));
  EXPECT_EQ(effect->Controller(), nullptr);
  effect->Release();
}

}  // namespace
}  // namespace Kestrune::Aax
