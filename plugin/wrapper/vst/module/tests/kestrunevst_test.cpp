// KestruneVST.so loaded by the test host as a host loads it: the record, the op-codes' answers, texts within
// their bounds, chunks, processing, the editor's rectangle, the lock file, and loading it again.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/shared/tests/support/uniformnoise.h"
#include "platform/vst/testhost/vstinstance.h"
#include "platform/vst/testhost/vstmodule.h"
#include "platform/vst/testhost/watchdog.h"
#include "platform/win32/scopedenvironmentvariable.h"
#include "platform/win32/scopedlocalappdata.h"
#include "plugin/source/tests/profilefiles.h"
#include "plugin/wrapper/common/tests/threadcount.h"

namespace Platform::Vst {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An environment variable of this name, read at run time, wins over the path compiled in under the
// same name, so another build of the module can be tested without rebuilding the tests. A variable
// that is set but empty counts as unset.
std::string ModulePath() {
  const char* path = std::getenv("KESTRUNE_VST_MODULE");
  return path && *path ? path : KESTRUNE_VST_MODULE;
}

// Callers give the two channels different seeds, so an output whose channels were swapped or mixed
// would not compare equal to its input. The same seed is passed again where two runs must see the
// same signal.
std::vector<float> Noise(size_t frames, unsigned seed) { return Kestrune::Testing::UniformNoise(frames, seed, 0.5f); }

// A chunk as the plug-in writes one: its magic number, the text's length, the text and a zero.
std::vector<uint8_t> Chunk(const std::string& xml) {
  std::vector<uint8_t> chunk = {0x56, 0x43, 0x32, 0x21};
  const auto length = static_cast<uint32_t>(xml.size());
  // The length goes out lowest byte first, whatever the machine's own order: 300, which is
  // 0x0000012C, becomes 2C 01 00 00. It counts the text alone, not the zero pushed after it, so a
  // chunk is 9 bytes longer than its text.
  for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<uint8_t>(length >> (8 * i)));
  chunk.insert(chunk.end(), xml.begin(), xml.end());
  chunk.push_back(0);
  return chunk;
}

// Reads back what Chunk() lays out. The length field is taken at its word, so the argument has to
// be a chunk whose length matches the text it carries; anything under 9 bytes, the size of a chunk
// with an empty text, gives an empty string.
std::string TextOf(const std::vector<uint8_t>& chunk) {
  if (chunk.size() < 9) return {};
  uint32_t length = 0;
  // The four bytes are copied in the machine's own order, which agrees with the lowest-byte-first
  // layout on a little-endian machine.
  std::memcpy(&length, chunk.data() + 4, 4);
  return std::string(reinterpret_cast<const char*>(chunk.data()) + 8, length);
}

// The names of the symbols the module defines for others, as the dynamic linker sees them.
std::set<std::string> ExportedSymbols(const std::string& path) {
  std::set<std::string> names;
  // The option -D reads the dynamic symbol table and --defined-only drops the symbols the module
  // merely imports. The quotes keep a path with blanks in one piece. If the pipe cannot be opened
  // the set stays empty, which fails the caller's comparison instead of passing it.
  FILE* nm = popen(("nm -D --defined-only '" + path + "'").c_str(), "r");
  if (!nm) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, nm)) {
    std::string text(line);
    const auto last = text.find_last_of(' ');
    // The name is what follows the line's last blank, without the line end. In "0000000000001139 T
    // VSTPluginMain" the last blank is at 18 and the last letter at 31, so 31 - 18 = 13 characters
    // are taken from position 19.
    if (last != std::string::npos) names.insert(text.substr(last + 1, text.find_last_not_of("\r\n") - last));
  }
  pclose(nm);
  return names;
}

// GoogleTest builds a new fixture for each test, so each starts with its own application-data
// folder, its own profile folder and its own hold on the module. The effects are locals of the
// test bodies and are gone before the fixture's members are.
class KestruneVstTest : public ::testing::Test {
 protected:
  std::unique_ptr<VstInstance> Make() { return module_->Instantiate(); }

  // Open and resumed at 48 kHz for blocks of `block` frames.
  std::unique_ptr<VstInstance> Running(int32_t block) {
    // The rate and the block size are set between open and resume, because a host is to change
    // them only while the effect is suspended. Tests that need another order start from Make() and
    // take the steps themselves.
    auto effect = Make();
    effect->Open();
    effect->SetSampleRate(48000.0f);
    effect->SetBlockSize(block);
    effect->Resume();
    return effect;
  }

  // Headphone mode with a loaded profile, correcting with the mixed-phase filter, which has a latency.
  std::vector<uint8_t> ProfileChunk() {
    // The chunk carries the profile's path, not its contents, so the file has to exist when the
    // chunk is set. It lies in folder_, which lives as long as the fixture, and an effect can thus
    // take the same chunk again later in the test.
    const std::string profile = PluginTesting::WriteProfile(folder_.path() / "profile.kshp");
    return Chunk("<state headphoneModeEnabled=\"1\"><settingsHP profile=\"" + profile +
                 "\" bypassEnabled=\"0\" filterType=\"1\"/><settingsLS/></state>");
  }

  std::filesystem::path LockFile() const {
    return root_.path() / "Kestrune" / "Aurelay 4" / "Kestrune Projects" / ".dawLock";
  }

  static std::string Display(VstInstance& effect, int32_t index) {
    return effect.Text(EffectOp::GetParameterDisplay, index).text;
  }

  // Every block of `in`, in blocks of `block` frames, out of place.
  static AudioChannels ProcessInBlocks(VstInstance& effect, const AudioChannels& in, size_t block) {
    // The last block is shorter when the length is no multiple of `block`: 1000 frames in blocks
    // of 256 go out as 256, 256, 256 and 232. The first channel's length steers the loop, so all
    // channels must be equally long and there must be at least one.
    AudioChannels out(in.size());
    for (size_t at = 0; at < in[0].size(); at += block) {
      AudioChannels part(in.size()), result;
      for (size_t c = 0; c < in.size(); ++c)
        part[c].assign(in[c].begin() + at, in[c].begin() + std::min(at + block, in[c].size()));
      effect.Process(part, result, false);
      for (size_t c = 0; c < in.size(); ++c) out[c].insert(out[c].end(), result[c].begin(), result[c].end());
    }
    return out;
  }

  // The order of these four members matters. They are built from top to bottom, so DISPLAY and the
  // application-data folder are already changed when module_ loads the module, and they are
  // destroyed from bottom to top, so module_ gives up its hold while both are still in place.
  CScopedEnvironmentVariable noDisplay_{"DISPLAY", nullptr};
  CScopedLocalAppData root_;
  PluginTesting::CTestFolder folder_;
  // Tests that watch the module unload reset this pointer first. The dynamic loader counts the
  // holds on a library, and with this one left, dropping another would not unload it.
  std::shared_ptr<VstModule> module_ = VstModule::Load(ModulePath());
};

// The whole set of exported names is compared, so a symbol that leaks out of the module fails the
// test just as a missing entry does. The flags are compared the same way, as one value: one flag
// too many is as wrong as one too few.
TEST_F(KestruneVstTest, TheRecordCarriesTheEffectsIdentityAndTheModuleExportsOnlyItsEntry) {
  EXPECT_EQ(module_->EntryName(), kEntryName);
  EXPECT_THAT(ExportedSymbols(ModulePath()), ElementsAre("VSTPluginMain"));

  auto effect = Make();
  const EffectRecord& record = *effect->Record();
  EXPECT_EQ(record.magic, 1450406992);
  EXPECT_EQ(record.inputCount, 2);
  EXPECT_EQ(record.outputCount, 2);
  EXPECT_EQ(record.parameterCount, 3);
  EXPECT_EQ(record.programCount, 1);
  EXPECT_EQ(record.flags, CanReplacing | ProgramChunks | HasEditor);
  EXPECT_EQ(record.version, 0x0004040A);
  EXPECT_EQ(record.uniqueId, FourCC("KsA4"));
  // No profile is loaded yet, so there is no filter whose latency the host would have to make up
  // for.
  EXPECT_EQ(record.initialDelay, 0);

  effect->Open();
  EXPECT_EQ(effect->Text(EffectOp::EffectName).text, "Kestrune Aurelay 4");
  EXPECT_EQ(effect->Text(EffectOp::VendorText).text, "Kestrune");
  EXPECT_EQ(effect->Text(EffectOp::ProductText).text, "Kestrune Aurelay 4");
  // The same number as in the record's version field above; the two answers have to change
  // together.
  EXPECT_EQ(effect->VendorVersion(), 0x0004040A);
  EXPECT_EQ(effect->Category(), kCategoryEffect);
  EXPECT_EQ(effect->InterfaceVersion(), 2400);
  EXPECT_EQ(effect->Identify(), kIdentifyAnswer);
  EXPECT_EQ(effect->TailSize(), 0);
  EXPECT_EQ(effect->CanDo("bypass"), kCanDoYes);
  for (const char* events : {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents", "sendVstMidiEvent"})
    EXPECT_EQ(effect->CanDo(events), kCanDoNo) << events;
  // "bypassing" and "byp" would get a yes from a comparison that looks at a prefix only, in one
  // direction or the other. The question has to match in full, and one the effect does not know is
  // answered with unknown, which differs from the plain no for events.
  for (const char* other : {"offline", "bypassing", "byp", ""}) EXPECT_EQ(effect->CanDo(other), kCanDoUnknown) << other;
  effect->Resume();
  // Asking for events on resume would contradict the refusals given above for receiving them.
  EXPECT_EQ(effect->Journal().CountOf(HostOp::WantEvents), 0u);
  EXPECT_TRUE(effect->Close());
  EXPECT_THAT(effect->Faults(), IsEmpty());  // among them: the record's user field left alone
}

TEST_F(KestruneVstTest, ParameterAndProgramTextsAreTerminatedWithinTheirBounds) {
  auto effect = Make();
  effect->Open();
  // The indices 3 and -1 lie just outside the three parameters on either side. They must still
  // yield a proper text, an empty one, because a host may show its buffer whatever the answer was.
  const struct {
    int32_t index;
    const char* name;
  } names[] = {{0, "Calibration bypass"}, {1, "Mono monitoring"}, {2, "Plugin mode"}, {3, ""}, {-1, ""}};
  for (const auto& c : names) {
    const TextResult name = effect->Text(EffectOp::GetParameterName, c.index);
    EXPECT_TRUE(name.ok()) << c.index;
    EXPECT_EQ(name.text, c.name);
    const TextResult label = effect->Text(EffectOp::GetParameterLabel, c.index);
    EXPECT_TRUE(label.ok()) << c.index;
    EXPECT_EQ(label.text, "");
    EXPECT_TRUE(effect->Text(EffectOp::GetParameterDisplay, c.index).ok()) << c.index;
  }
  EXPECT_EQ(Display(*effect, 3), "");
  const TextResult program = effect->Text(EffectOp::GetProgramName);
  EXPECT_TRUE(program.ok());
  EXPECT_EQ(program.text, "default");
  const TextResult first = effect->Text(EffectOp::ProgramNameByIndex, 0);
  // With a single program, index 0 is answered with 1 and a name, and index 1, the first that does
  // not exist, with 0.
  EXPECT_EQ(first.answer, 1);
  EXPECT_EQ(first.text, "default");
  EXPECT_EQ(effect->Text(EffectOp::ProgramNameByIndex, 1).answer, 0);
  for (EffectOp op : {EffectOp::EffectName, EffectOp::VendorText, EffectOp::ProductText})
    EXPECT_TRUE(effect->Text(op).ok()) << static_cast<int>(op);

  // A name longer than the program-name bound, unterminated in the host's buffer, is cut there.
  char longName[40];
  // The buffer is filled to its end with no zero in it, so the effect must stop at its own bound
  // and not look for a terminator. One place of the bound goes to the zero, which leaves
  // kProgramNameBound - 1 letters. The buffer has to stay longer than that bound for the test to
  // mean anything.
  std::memset(longName, 'n', sizeof longName);
  effect->Dispatch(EffectOp::SetProgramName, 0, 0, longName);
  const TextResult renamed = effect->Text(EffectOp::GetProgramName);
  EXPECT_TRUE(renamed.ok());
  EXPECT_EQ(renamed.text, std::string(kProgramNameBound - 1, 'n'));
  // Program 5 does not exist, so the request is dropped and the current program stays 0.
  effect->SetProgram(5);
  EXPECT_EQ(effect->GetProgram(), 0);
}

TEST_F(KestruneVstTest, ParameterValuesFollowTheirThresholdsAndOnlyALatencyChangeIsReported) {
  auto effect = Running(512);
  EXPECT_EQ(Display(*effect, 0), "On");
  EXPECT_EQ(effect->GetParameter(0), 1.0f);
  // The threshold belongs to the upper state: 0.5 still reads "On" and 0.49 reads "Off". What is
  // kept is the state and not the number sent, so after 0.49 the parameter reads back as 0
  // exactly.
  effect->SetParameter(0, 0.5f);
  EXPECT_EQ(Display(*effect, 0), "On");
  effect->SetParameter(0, 0.49f);
  EXPECT_EQ(Display(*effect, 0), "Off");
  EXPECT_EQ(effect->GetParameter(0), 0.0f);
  EXPECT_EQ(Display(*effect, 1), "Off");
  EXPECT_EQ(Display(*effect, 2), "Headphone");
  EXPECT_EQ(effect->Dispatch(EffectOp::CanBeAutomated, 2), 1);
  EXPECT_EQ(effect->Dispatch(EffectOp::ParameterFromText, 2, 0, const_cast<char*>("Speaker")), 0);

  // The chunk turns bypass off and loads a profile, which gives headphone mode a latency. Without
  // it both modes might have the same latency, and the mode switch below would have nothing to
  // report.
  ASSERT_EQ(effect->SetChunk(ProfileChunk(), false), 0);
  const int32_t headphoneLatency = effect->Record()->initialDelay;
  ASSERT_GT(headphoneLatency, 0);

  // A mark taken just before the step keeps the calls made by opening, resuming and setting the
  // chunk out of the count.
  uint64_t mark = effect->Journal().Mark();
  effect->SetParameter(2, 0.2f);
  EXPECT_EQ(Display(*effect, 2), "Speaker");
  EXPECT_EQ(effect->GetParameter(2), 0.0f);
  auto calls = effect->Journal().CallsSince(mark);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].request, static_cast<int32_t>(HostOp::IoChanged));
  EXPECT_NE(effect->Record()->initialDelay, headphoneLatency);

  mark = effect->Journal().Mark();
  // None of these changes a latency: the mode is already speaker, 0.3 keeps mono monitoring off,
  // and 0.9 asks for a bypass that is on. The host should hear nothing, since a report of changed
  // latency can make it rearrange its whole processing.
  effect->SetParameter(2, 0.2f);
  effect->SetParameter(1, 0.3f);
  effect->SetParameter(0, 0.9f);  // speaker mode's bypass is on already
  EXPECT_THAT(effect->Journal().CallsSince(mark), IsEmpty());

  effect->SetParameter(2, 0.5f);
  EXPECT_EQ(Display(*effect, 2), "Headphone");
  // The mark is still the one from before the three silent calls. As they left no entry, the
  // single call found here must come from the switch back to headphone mode.
  calls = effect->Journal().CallsSince(mark);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].request, static_cast<int32_t>(HostOp::IoChanged));
  EXPECT_EQ(effect->Record()->initialDelay, headphoneLatency);
  EXPECT_TRUE(effect->Close());
}

TEST_F(KestruneVstTest, EachBlockAsksTheProcessLevelOnce) {
  // A block size of 0 is announced and blocks of 64 frames are then processed, so the count also
  // holds for blocks larger than the effect was told to expect.
  auto effect = Running(0);
  const uint64_t mark = effect->Journal().Mark();
  AudioChannels in(2, std::vector<float>(64, 0.1f)), out;
  for (int block = 0; block < 10; ++block) effect->Process(in, out, true);
  const auto calls = effect->Journal().CallsSince(mark);
  // The total is checked beside the count for ProcessLevel, so any other host call made from
  // within a block would show up as an eleventh entry.
  EXPECT_EQ(calls.size(), 10u);
  EXPECT_EQ(effect->Journal().CountOf(HostOp::ProcessLevel), 10u);
  EXPECT_TRUE(effect->Close());
}

TEST_F(KestruneVstTest, DefaultsPassTheSignalBitForBitAndAnEmptyBlockTouchesNothing) {
  auto effect = Running(4096);
  // The sizes run from a single frame through an odd one to the full 4096 that was announced.
  // Samples are compared for equality, not within a tolerance, since the default state must not
  // even round the signal.
  for (size_t frames : {1, 64, 511, 4096}) {
    for (bool inPlace : {true, false}) {
      const AudioChannels in = {Noise(frames, 1), Noise(frames, 2)};
      AudioChannels out;
      effect->Process(in, out, inPlace);
      EXPECT_EQ(out, in) << frames << (inPlace ? " in place" : " out of place");
    }
  }
  const uint64_t mark = effect->Journal().Mark();
  float left[4] = {1, 2, 3, 4}, right[4] = {5, 6, 7, 8}, outLeft[4], outRight[4];
  // The outputs are filled with a pattern no silent or copied block would leave, so a write of
  // zeros shows as well. They are compared as 32-bit words, which tests the bits themselves and
  // not their value as floats.
  std::memset(outLeft, 0xA5, sizeof outLeft);
  std::memset(outRight, 0xA5, sizeof outRight);
  float* inputs[2] = {left, right};
  float* outputs[2] = {outLeft, outRight};
  EffectRecord* record = effect->Record();
  // The record's function is called directly, so the effect gets exactly these prepared buffers
  // and a frame count of 0.
  record->processReplacing(record, inputs, outputs, 0);
  for (const float* channel : {outLeft, outRight})
    for (int i = 0; i < 4; ++i) EXPECT_EQ(reinterpret_cast<const uint32_t*>(channel)[i], 0xA5A5A5A5u);
  // Not even the process level is asked for, although a block with frames in it asks once.
  EXPECT_THAT(effect->Journal().CallsSince(mark), IsEmpty());
  EXPECT_TRUE(effect->Close());
}

TEST_F(KestruneVstTest, ChunksHoldTheStateDocumentAndRestoreItInAnotherEffect) {
  auto effect = Make();
  effect->Open();
  effect->SetParameter(1, 1.0f);
  const std::vector<uint8_t> chunk = effect->GetChunk(false);
  ASSERT_GT(chunk.size(), 9u);
  EXPECT_THAT(std::vector<uint8_t>(chunk.begin(), chunk.begin() + 4), ElementsAre(0x56, 0x43, 0x32, 0x21));
  EXPECT_EQ(TextOf(chunk).size(), chunk.size() - 9);
  EXPECT_EQ(chunk.back(), 0);
  const std::string xml = TextOf(chunk);
  EXPECT_EQ(xml.find('\n'), std::string::npos);
  EXPECT_EQ(xml.rfind("<state headphoneModeEnabled=\"1\"><settingsHP ", 0), 0u) << xml;
  // The flag makes no difference to the contents: both kinds of chunk hold the same bytes.
  EXPECT_EQ(effect->GetChunk(true), chunk);

  auto other = Make();
  other->Open();
  EXPECT_EQ(Display(*other, 1), "Off");
  EXPECT_EQ(other->SetChunk(chunk, false), 0);
  EXPECT_EQ(Display(*other, 1), "On");
  // Writing the restored state again gives the same bytes, so nothing is lost or reordered on the
  // way through the second effect.
  EXPECT_EQ(other->GetChunk(false), chunk);

  std::vector<uint8_t> badNumber = chunk;
  badNumber[0] = 0x57;
  const std::vector<uint8_t> refused[] = {{0x56, 0x43, 0x32, 0x21}, badNumber, {}};
  // Mono monitoring is turned off after the chunk was taken with it on. Should the copy with the
  // altered first byte be accepted after all, the state would visibly change.
  effect->SetParameter(1, 0.0f);
  const std::vector<uint8_t> before = effect->GetChunk(false);
  for (const auto& bad : refused) {
    // SetChunk answers 0 for a good chunk and for a refused one alike, so the answer cannot tell
    // them apart. Only the state read before and after can.
    EXPECT_EQ(effect->SetChunk(bad, false), 0);
    EXPECT_EQ(effect->GetChunk(false), before);
  }

  effect->SetParameter(2, 0.0f);
  const std::string speaker = TextOf(effect->GetChunk(false));
  EXPECT_EQ(speaker.rfind("<state headphoneModeEnabled=\"0\">", 0), 0u) << speaker;
  // The cut runs from the start of settingsHP to the first "/>" in the document, which relies on
  // that element being the first one to close itself.
  const std::string element = speaker.substr(speaker.find("<settingsHP "), speaker.find("/>") - speaker.find("<settingsHP "));
  std::vector<std::string> attributes;  // each name stands between a blank and '="'
  // In `<settingsHP profile="..."` the first '="' is at 19 and the blank before it at 11, so the
  // name is the 7 characters from 12. The search goes on 2 characters further, behind the opening
  // quote.
  for (size_t end = element.find("=\""); end != std::string::npos; end = element.find("=\"", end + 2)) {
    const size_t start = element.rfind(' ', end) + 1;
    attributes.push_back(element.substr(start, end - start));
  }
  // Both the names and their order are fixed here. Adding, dropping or moving an attribute in the
  // state document has to be matched in this list.
  EXPECT_THAT(attributes,
              ElementsAre("profile", "bypassEnabled", "balanceEQEnabled", "monoMixEnabled", "avoidClippingEnabled",
                          "enableRenderBypassNotification", "eqLevel", "filterType", "outputGain", "targetType",
                          "customBassBoost", "customTilt", "limitMaximum", "limitLowBoost", "limitHighBoost",
                          "predefinedPresetID", "targetVisible", "beforeVisible", "afterVisible", "correctionVisible",
                          "phaseVisible", "limitVisible", "leftVisible", "rightVisible"));
  EXPECT_TRUE(effect->Close());
  EXPECT_TRUE(other->Close());
}

// Chunks set from the host's thread while its audio thread runs: every block comes out, unharmed.
TEST_F(KestruneVstTest, ChunksSetWhileAudioRunsLoseNoBlock) {
  auto effect = Running(256);
  // The chunks switch the mode back and forth and change a level, but neither names a profile or
  // turns bypass off. The output must therefore equal the input under either one, and also during
  // the change from one to the other.
  const std::vector<uint8_t> chunks[2] = {
      Chunk("<state headphoneModeEnabled=\"1\"><settingsHP eqLevel=\"0.5\"/><settingsLS/></state>"),
      Chunk("<state headphoneModeEnabled=\"0\"><settingsHP/><settingsLS eqLevel=\"0.25\"/></state>")};
  const AudioChannels in = {Noise(256, 3), Noise(256, 4)};
  std::atomic<int> blocks{0}, changed{0};
  std::atomic<bool> stop{false};
  effect->ProcessOnAudioThread([&] {
    AudioChannels out;
    // The loop goes on until it has been told to stop and has also done 200 blocks. If the 40
    // chunks are through after 30 blocks, 170 more still run, so a fast main thread cannot leave
    // the test with hardly any audio.
    while (!stop || blocks < 200) {
      effect->Process(in, out, false);
      if (out != in) ++changed;
      ++blocks;
    }
  });
  for (int i = 0; i < 40; ++i) EXPECT_EQ(effect->SetChunk(chunks[i % 2], false), 0);
  // The flag must be set before joining, or the audio loop would never end. The counters are
  // judged after the join, when no block can still be under way.
  stop = true;
  effect->JoinAudioThread();
  EXPECT_GE(blocks.load(), 200);
  EXPECT_EQ(changed.load(), 0);
  EXPECT_TRUE(effect->Close());
}

TEST_F(KestruneVstTest, TheEditorsRectangleComesWithoutADisplayButItDoesNotOpen) {
  auto effect = Make();
  effect->Open();
  // The rectangle starts at -1 on each side, so the two zeros expected below must have been
  // written by the effect.
  EditorRect rect{-1, -1, -1, -1};
  ASSERT_TRUE(effect->EditorGetRect(rect));
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.bottom, 600);
  EXPECT_EQ(rect.right, 900);
  // The parent window is a made-up number. Without a display the effect has to refuse before it
  // makes any use of it, and the idle, key and close calls that follow must cope with an editor
  // that never opened.
  EXPECT_FALSE(effect->EditorOpen(reinterpret_cast<void*>(0x1234)));
  effect->EditorIdle();
  EXPECT_EQ(effect->Dispatch(EffectOp::EditorKeyDown, 'a', 0), 0);
  EXPECT_EQ(effect->Dispatch(EffectOp::EditorKeyUp, 'a', 0), 0);
  effect->EditorClose();
  EXPECT_TRUE(effect->Close());
}

TEST_F(KestruneVstTest, TheLockFileLivesFromTheFirstInstanceToTheLast) {
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
  auto first = Make();
  // Making the effect is enough for the file to appear; it has not been opened yet.
  EXPECT_TRUE(std::filesystem::is_regular_file(LockFile()));
  auto second = Make();
  EXPECT_TRUE(first->Close());
  // The first instance is closed while the second still lives, so the file must not belong to
  // whichever instance created it. It goes only when the last one closes.
  EXPECT_TRUE(std::filesystem::is_regular_file(LockFile()));
  EXPECT_TRUE(second->Close());
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
}

TEST_F(KestruneVstTest, TheModuleLoadsAgainAfterAnUnloadAndLeavesNoThreadBehind) {
  // The fixture's hold is dropped first, so each round below really loads the module and unloads
  // it again, and the baseline holds no thread of a loaded module.
  module_.reset();
  const int baseline = WrapperTesting::ThreadCount();
  for (int round = 0; round < 2; ++round) {
    {
      auto module = VstModule::Load(ModulePath());
      auto effect = module->Instantiate();
      effect->Open();
      effect->SetSampleRate(44100.0f);
      effect->SetBlockSize(128);
      effect->Resume();
      const AudioChannels in = {Noise(128, 5), Noise(128, 6)};
      AudioChannels out;
      effect->Process(in, out, false);
      EXPECT_EQ(out, in) << "round " << round;
      effect->Suspend();
      EXPECT_TRUE(effect->Close()) << "round " << round;
      EXPECT_THAT(effect->Faults(), IsEmpty());
    }
    // The count is taken after the inner block has ended, where the effect goes first and the
    // module after it, as locals are destroyed in reverse order. The lock file is looked for at
    // the same point.
    EXPECT_EQ(WrapperTesting::ThreadCountSettledAt(baseline), baseline)
        << "round " << round << ", threads " << WrapperTesting::ThreadNames();
    EXPECT_FALSE(std::filesystem::exists(LockFile()));
  }
}

// A scanner's round: load, make an effect, close it and unload at once. The unload's destructors join the
// module's threads, which must not be left waiting for the dynamic loader's lock that the unload holds.
TEST_F(KestruneVstTest, AModuleUnloadedAsSoonAsItsEffectClosesUnloadsEveryTime) {
  module_.reset();
  // A hang inside the unload would never return to the test, so no expectation could report it.
  // The watchdog names the call that got stuck and aborts the whole process instead.
  Watchdog watchdog(std::chrono::seconds(20), [](const char* call, int32_t) {
    std::fprintf(stderr, "the module's %s hangs\n", call);
    std::abort();
  });
  for (int round = 0; round < 20; ++round) {
    auto module = VstModule::Load(ModulePath());
    auto effect = module->Instantiate();
    effect->Open();
    ASSERT_TRUE(effect->Close()) << "round " << round;
    effect.reset();
    // The guard is made after the effect is gone, so the 20 seconds cover the unload alone. Being
    // the last local of the loop body it is destroyed first, but only once module.reset() has
    // returned.
    const auto guard = watchdog.Watch("unload");
    module.reset();
  }
}

// The host's bypass passes the input delayed by the latency the host compensates for; closing right after an
// offline block returns (under the watchdog).
TEST_F(KestruneVstTest, TheHostsBypassDelaysTheInputByTheLatency) {
  auto effect = Running(256);
  ASSERT_EQ(effect->SetChunk(ProfileChunk(), false), 0);
  const auto latency = static_cast<size_t>(effect->Record()->initialDelay);
  ASSERT_GT(latency, 0u);
  EXPECT_TRUE(effect->SetBypass(true));
  // The first `latency` frames of the output are silence, so 3000 more are added to let that much
  // of the input come out. With a latency of 100, output frame 100 would have to equal input frame
  // 0.
  const size_t frames = latency + 3000;
  const AudioChannels in = {Noise(frames, 7), Noise(frames, 8)};
  const AudioChannels out = ProcessInBlocks(*effect, in, 256);
  for (size_t c = 0; c < 2; ++c) {
    ASSERT_EQ(out[c].size(), frames);
    for (size_t i = 0; i < frames; ++i)
      ASSERT_EQ(out[c][i], i < latency ? 0.0f : in[c][i - latency]) << "channel " << c << " frame " << i;
  }
  EXPECT_TRUE(effect->SetBypass(false));
  // This second run is there for what happens after it. Its output is not looked at; the effect is
  // closed straight after its last offline block, and that must neither hang nor leave a fault.
  effect->SetProcessLevel(ProcessLevel::Offline);
  ProcessInBlocks(*effect, in, 256);
  EXPECT_TRUE(effect->Close());
  EXPECT_THAT(effect->Faults(), IsEmpty());
}


// The correction's output is the same however the host cuts its blocks: sizes above and below the one it
// prepared for, odd ones, and empty blocks between them.
TEST_F(KestruneVstTest, TheCorrectedOutputDoesNotDependOnHowTheHostCutsItsBlocks) {
  const std::vector<uint8_t> profile = ProfileChunk();
  const size_t frames = 12000;
  const AudioChannels in = {Noise(frames, 9), Noise(frames, 10)};
  // Each call makes an effect of its own, so no run inherits filter history from the one before.
  // The lambda returns a value, which is why its checks are EXPECT: a failing ASSERT returns
  // without one.
  auto Corrected = [&](const std::vector<size_t>& sizes) {
    auto effect = Running(256);
    EXPECT_EQ(effect->SetChunk(profile, false), 0);
    AudioChannels out(2);
    // `next` walks through the sizes and moves on after an empty block too, while `at` stays put
    // then. {7, 0} thus alternates 7 frames and none. Each list needs at least one size above 0,
    // or the loop would not end.
    for (size_t at = 0, next = 0; at < frames; ++next) {
      // The last block takes what is left: blocks of 5000 come out as 5000, 5000 and 2000.
      const size_t block = std::min(sizes[next % sizes.size()], frames - at);
      AudioChannels part(2), result;
      for (size_t c = 0; c < 2; ++c) part[c].assign(in[c].begin() + at, in[c].begin() + at + block);
      // Even-numbered blocks are processed in place and odd ones out of place, so the result must
      // not depend on that either.
      effect->Process(part, result, next % 2 == 0);
      for (size_t c = 0; c < 2; ++c) out[c].insert(out[c].end(), result[c].begin(), result[c].end());
      at += block;
    }
    EXPECT_TRUE(effect->Close());
    EXPECT_THAT(effect->Faults(), IsEmpty());
    return out;
  };
  const AudioChannels reference = Corrected({256});
  // If the profile left the signal alone, the comparisons below would hold for a chain that does
  // nothing, so this has to be ruled out first.
  ASSERT_NE(reference, in) << "the profile corrects nothing";
  const std::vector<size_t> cuts[] = {{1}, {7, 0}, {255}, {257}, {1000}, {4096}, {5000}, {3, 256, 0, 511, 2048, 1}};
  for (const auto& sizes : cuts) {
    const AudioChannels out = Corrected(sizes);
    ASSERT_EQ(out[0].size(), frames);
    float largest = 0.0f;
    for (size_t c = 0; c < 2; ++c)
      for (size_t i = 0; i < frames; ++i) largest = std::max(largest, std::fabs(out[c][i] - reference[c][i]));
    // Differently cut blocks may round differently, hence a small tolerance on the largest
    // deviation over both channels in place of exact equality.
    EXPECT_LE(largest, 1e-6f) << "blocks of " << ::testing::PrintToString(sizes);
  }
}

// Hosts call open, resume, suspend, process and close in orders of their own; each order leaves an effect
// that passes the signal at its defaults, corrects once a profile is set, and closes cleanly.
TEST_F(KestruneVstTest, AnyOrderOfOpenResumeSuspendAndProcessLeavesAWorkingEffect) {
  enum Step { Open, Resume, Suspend, Process, Rate96k, Block0, Block5000, Profile };
  // Each order runs on a fresh effect, and the loop adds the close at its end. The empty list
  // therefore tests an effect that is made and closed without ever being opened.
  const struct {
    const char* name;
    std::vector<Step> steps;
  } orders[] = {
      {"closed unopened", {}},
      {"processed before it was resumed", {Process}},
      {"processed before it was opened or resumed", {Process, Open, Process}},
      {"suspended before it was resumed", {Open, Suspend, Process, Resume, Process}},
      {"resumed twice", {Open, Resume, Resume, Process}},
      {"suspended twice", {Open, Resume, Process, Suspend, Suspend, Process}},
      {"processed after suspend", {Open, Resume, Suspend, Process}},
      {"closed while resumed", {Open, Resume, Process}},
      {"new rate and block while resumed", {Open, Resume, Process, Rate96k, Block0, Resume, Process, Block5000,
                                            Resume, Process}},
      {"profile before resume", {Open, Profile, Process, Resume, Process}},
      {"profile, then suspended and resumed at another rate", {Open, Resume, Profile, Process, Suspend, Rate96k,
                                                               Resume, Process, Suspend}},
  };
  const std::vector<uint8_t> profile = ProfileChunk();
  // 96 kHz is the highest rate set in this test, so 960 frames also cover the fade at a lower one,
  // which takes 480 at 48 kHz. Of the 2000 frames in a block, 1040 are left to be compared
  // exactly.
  constexpr size_t kFadeFrames = 960;  // 10 ms at 96 kHz
  const AudioChannels in = {Noise(2000, 11), Noise(2000, 12)};
  for (const auto& order : orders) {
    SCOPED_TRACE(order.name);
    auto effect = Make();
    bool corrected = false;
    for (Step step : order.steps) {
      switch (step) {
        case Open: effect->Open(); break;
        case Resume: effect->Resume(); break;
        case Suspend: effect->Suspend(); break;
        case Rate96k: effect->SetSampleRate(96000.0f); break;
        case Block0: effect->SetBlockSize(0); break;
        case Block5000: effect->SetBlockSize(5000); break;
        case Profile:
          EXPECT_EQ(effect->SetChunk(profile, false), 0);
          corrected = true;
          break;
        case Process: {
          AudioChannels out;
          effect->Process(in, out, false);
          ASSERT_EQ(out.size(), 2u);
          if (!corrected) {
            // A resume after audio has run clears the chain, whose output fades in again over 10 ms.
            for (size_t c = 0; c < 2; ++c) {
              for (size_t i = 0; i < in[c].size(); ++i) {
                // During a fade the output is the input times a gain from 0 to 1. That is checked
                // without knowing the gain: no sample may be larger than its input, and none may
                // have the opposite sign. A block that does not fade passes as well.
                if (i >= kFadeFrames) {
                  ASSERT_EQ(out[c][i], in[c][i]) << "channel " << c << " frame " << i;
                } else {
                  ASSERT_LE(std::fabs(out[c][i]), std::fabs(in[c][i])) << "channel " << c << " frame " << i;
                  ASSERT_GE(out[c][i] * in[c][i], 0.0f) << "channel " << c << " frame " << i;
                }
              }
            }
          } else {
            // Once a profile is set the output is meant to differ from the input, so only its
            // being finite can be asked for here.
            for (const auto& channel : out)
              for (float x : channel) ASSERT_TRUE(std::isfinite(x));
          }
          break;
        }
      }
    }
    EXPECT_TRUE(effect->Close());
    EXPECT_THAT(effect->Faults(), IsEmpty());
  }
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
}

// Bytes a host may hand over as a chunk, none of them a state the plug-in wrote: each is refused and the
// state stays as it was.
TEST_F(KestruneVstTest, ChunksOfAnyOtherBytesChangeNothing) {
  auto effect = Running(256);
  effect->SetParameter(1, 1.0f);
  const std::vector<uint8_t> before = effect->GetChunk(false);
  // Unlike Chunk(), this takes the length apart from the text and adds no closing zero, so the two
  // can be made to disagree.
  auto WithLength = [](uint32_t length, const std::string& text) {
    std::vector<uint8_t> chunk = {0x56, 0x43, 0x32, 0x21};
    for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<uint8_t>(length >> (8 * i)));
    chunk.insert(chunk.end(), text.begin(), text.end());
    return chunk;
  };
  // This text asks for speaker mode while the effect is in headphone mode, so a chunk accepted by
  // mistake would show in the state.
  const std::string valid = "<state headphoneModeEnabled=\"0\"><settingsHP/><settingsLS/></state>";
  std::vector<std::vector<uint8_t>> chunks = {
      {0x56},
      {0x56, 0x43, 0x32, 0x21, 0, 0, 0, 0},
      WithLength(0, valid),
      WithLength(0xFFFFFFFFu, valid),
      WithLength(static_cast<uint32_t>(valid.size()) + 1, valid),  // longer than what follows
      WithLength(20, valid),                                       // cut inside a tag
      Chunk("<state headphoneModeEnabled=\"0\">"),
      Chunk("<!DOCTYPE state><state headphoneModeEnabled=\"0\"/>"),
      Chunk("<state headphoneModeEnabled=\"\xff\xfe\"><settingsHP/><settingsLS/></state>"),
      Chunk(std::string(100000, '<') + ">"),
  };
  // The seed is fixed and the generator's sequence is laid down by the standard, so a failing
  // chunk number refers to the same bytes on the next run.
  std::mt19937 rng(13);
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> bytes(1 + rng() % 300);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    // Bytes that are random from the start would mostly fail on the magic number. Every other
    // chunk of more than 8 bytes gets the head of a real one, so it gets past that check and its
    // random text is put to the test.
    if (i % 2 == 0 && bytes.size() > 8) std::copy_n(before.begin(), 8, bytes.begin());  // a valid head
    chunks.push_back(bytes);
  }
  const AudioChannels in = {Noise(256, 14), Noise(256, 15)};
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(effect->SetChunk(chunks[i], i % 2 == 0), 0) << "chunk " << i;
    // A chunk that changes the state ends the test at once, because each later comparison would
    // fail as well and hide which one did it.
    ASSERT_EQ(effect->GetChunk(false), before) << "chunk " << i;
  }
  // The audio is that of an effect that was never handed those bytes.
  auto untouched = Running(256);
  untouched->SetParameter(1, 1.0f);
  AudioChannels out, expected;
  effect->Process(in, out, false);
  untouched->Process(in, expected, false);
  EXPECT_EQ(out, expected);
  // The two channels carry different noise, so mixing them to mono must alter the signal. Without
  // this check, two effects that both ignored the parameter would pass.
  EXPECT_NE(out, in) << "mono monitoring is on";
  EXPECT_TRUE(untouched->Close());
  // No buffer, or a size that is not one, reaches nothing.
  std::vector<uint8_t> good = before;
  // These go through Dispatch with the pointer and the size given separately: a good buffer with a
  // size of 0 or -5, then no buffer with a size of 100. The last one asks for a chunk with nowhere
  // to put its address.
  EXPECT_EQ(effect->Dispatch(EffectOp::SetChunk, 0, 0, good.data()), 0);
  EXPECT_EQ(effect->Dispatch(EffectOp::SetChunk, 0, -5, good.data()), 0);
  EXPECT_EQ(effect->Dispatch(EffectOp::SetChunk, 0, 100, nullptr), 0);
  EXPECT_EQ(effect->Dispatch(EffectOp::GetChunk, 0, 0, nullptr), 0);
  EXPECT_EQ(effect->GetChunk(false), before);
  EXPECT_TRUE(effect->Close());
  EXPECT_THAT(effect->Faults(), IsEmpty());
}

// Parameter calls with indices no host should send change nothing and read back as 0; values outside 0 to 1
// (and NaN) for the effect's parameters still leave each at one of its two states, and the audio sound.
TEST_F(KestruneVstTest, ParametersOutOfRangeChangeNothingOrStayInTheirStates) {
  auto effect = Running(256);
  const std::vector<uint8_t> before = effect->GetChunk(false);
  // 3 is the first index past the last parameter and -1 the one before the first; the other two
  // lie far enough out to reach foreign memory if they were used unchecked.
  for (int32_t index : {3, -1, 1000000, INT32_MIN}) {
    for (float value : {0.0f, 1.0f, 0.5f}) effect->SetParameter(index, value);
    EXPECT_EQ(effect->GetParameter(index), 0.0f) << index;
    EXPECT_TRUE(effect->Text(EffectOp::GetParameterDisplay, index).ok()) << index;
    EXPECT_TRUE(effect->Text(EffectOp::GetParameterName, index).ok()) << index;
  }
  EXPECT_EQ(effect->GetChunk(false), before);

  const AudioChannels in = {Noise(256, 18), Noise(256, 19)};
  for (float value : {-5.0f, 7.0f, std::nanf(""), INFINITY, -INFINITY}) {
    for (int32_t index = 0; index < 3; ++index) {
      effect->SetParameter(index, value);
      const float back = effect->GetParameter(index);
      // NaN compares false with any threshold, so which state it ends in depends on how the
      // comparison is written. The test leaves that open and asks only for one of the two states.
      EXPECT_TRUE(back == 0.0f || back == 1.0f) << index << " set to " << value << " reads " << back;
      EXPECT_TRUE(effect->Text(EffectOp::GetParameterDisplay, index).ok()) << index;
    }
    AudioChannels out;
    effect->Process(in, out, false);
    for (const auto& channel : out)
      for (float x : channel) ASSERT_TRUE(std::isfinite(x)) << value;
  }
  EXPECT_TRUE(effect->Close());
  EXPECT_THAT(effect->Faults(), IsEmpty());
}

// A module unloaded while its effect's work was still fresh (a profile just loaded, audio just run, the
// effect closed at once) unloads, every round, and leaves no thread.
TEST_F(KestruneVstTest, AModuleUnloadedRightAfterABusyEffectClosesLeavesNothingRunning) {
  module_.reset();
  // The chunk and the profile file are made once, before any module is loaded, and serve both
  // effects in all five rounds.
  const std::vector<uint8_t> profile = ProfileChunk();
  Watchdog watchdog(std::chrono::seconds(20), [](const char* call, int32_t) {
    std::fprintf(stderr, "the module's %s hangs\n", call);
    std::abort();
  });
  const int baseline = WrapperTesting::ThreadCount();  // the watchdog's thread among them
  for (int round = 0; round < 5; ++round) {
    auto module = VstModule::Load(ModulePath());
    auto first = module->Instantiate();
    auto second = module->Instantiate();
    for (auto* effect : {first.get(), second.get()}) {
      effect->Open();
      effect->SetSampleRate(48000.0f);
      effect->SetBlockSize(64);
      effect->Resume();
      ASSERT_EQ(effect->SetChunk(profile, false), 0);
      AudioChannels in = {Noise(64, 16), Noise(64, 17)}, out;
      effect->Process(in, out, true);
    }
    // Asking for the rectangle is enough to make the first effect's editor. It is never closed by
    // the host, so closing the effect has to clear it away before the module goes.
    EditorRect rect{};
    EXPECT_TRUE(first->EditorGetRect(rect));
    ASSERT_TRUE(second->Close()) << "round " << round;
    ASSERT_TRUE(first->Close()) << "round " << round;  // the editor still made
    first.reset();
    second.reset();
    const auto guard = watchdog.Watch("unload");
    module.reset();
  }
  // The count is taken after all five rounds, so a thread left behind in each would have added up
  // to five over the baseline.
  EXPECT_EQ(WrapperTesting::ThreadCountSettledAt(baseline), baseline) << WrapperTesting::ThreadNames();
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
}

// Rates and block sizes no engine runs with, from a host's op-codes 10 and 11: the effect resumes, passes the
// signal at its defaults, and closes.
TEST_F(KestruneVstTest, RatesAndBlockSizesTheEngineCannotRunWithStillPassTheSignal) {
  const AudioChannels in = {Noise(300, 24), Noise(300, 25)};
  // The six rates and four block sizes give 24 combinations, each on an effect of its own. The
  // block sent has 300 frames, more than three of the four announced sizes.
  for (float rate : {0.0f, -48000.0f, std::nanf(""), INFINITY, 1.0f, 1e9f}) {
    for (int32_t block : {-1, 0, 1, INT32_MAX}) {
      SCOPED_TRACE(::testing::Message() << "rate " << rate << ", block " << block);
      auto effect = Make();
      effect->Open();
      effect->SetSampleRate(rate);
      effect->SetBlockSize(block);
      effect->Resume();
      // Bypass is on by default and would pass the signal without touching the engine. It is
      // turned off here so the signal takes the longer way, which must still return it unchanged
      // as no profile is loaded.
      effect->SetParameter(0, 0.0f);  // the correction runs
      AudioChannels out;
      effect->Process(in, out, false);
      EXPECT_EQ(out, in);
      EXPECT_TRUE(effect->Close());
      EXPECT_THAT(effect->Faults(), IsEmpty());
    }
  }
}

// Hosts that scan or build sessions on several threads make and close effects at once: each one works, and
// the last close leaves no thread and no lock file.
TEST_F(KestruneVstTest, EffectsMadeAndClosedOnManyThreadsAtOnceEachWork) {
  // One effect first starts the module's process-wide services, which stay while it is loaded; its own
  // threads (the message thread, the host's watchdog) leave the list a moment after they are joined.
  ASSERT_TRUE(Make()->Close());
  // The baseline is the count that comes back, not the number asked for, since it need not have
  // been reached.
  const int baseline = WrapperTesting::ThreadCountSettledAt(WrapperTesting::ThreadCount() - 1);
  const AudioChannels in = {Noise(64, 20), Noise(64, 21)};
  std::atomic<int> working{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 4; ++round) {
        auto effect = Running(64);
        AudioChannels out;
        effect->Process(in, out, false);
        // The order matters: Close comes before Faults so that a fault raised while closing is
        // counted too. The threads only add to an atomic counter, and 4 threads with 4 rounds each
        // must bring it to 16.
        if (out == in && effect->Close() && effect->Faults().empty()) ++working;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(working.load(), 16);
  EXPECT_EQ(WrapperTesting::ThreadCountSettledAt(baseline), baseline) << WrapperTesting::ThreadNames();
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
}

// A host that changes the rate and block size (suspend, set, resume) from its own thread while its audio
// thread keeps processing, and switches the mode meanwhile: every block comes out whole and sound.
TEST_F(KestruneVstTest, ARateChangeWhileTheAudioThreadRunsKeepsEveryBlockSound) {
  auto effect = Running(64);
  ASSERT_EQ(effect->SetChunk(ProfileChunk(), false), 0);
  const AudioChannels in = {Noise(64, 22), Noise(64, 23)};
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0}, unsound{0};
  effect->ProcessOnAudioThread([&] {
    AudioChannels out;
    while (!stop) {
      effect->Process(in, out, false);
      for (const auto& channel : out)
        for (float x : channel)
          if (!std::isfinite(x) || std::fabs(x) > 8.0f) ++unsound;
      ++blocks;
    }
  });
  // Three rates and four sizes have no common divisor, so the 60 rounds go through all 12 pairs
  // five times. The mode alternates as well, which ties sizes 32 and 0 to speaker mode and 512 and
  // 4096 to headphone mode.
  const float rates[] = {44100.0f, 96000.0f, 48000.0f};
  const int32_t sizes[] = {32, 512, 0, 4096};
  for (int i = 0; i < 60; ++i) {
    // The suspend follows at once, so the effect may be stopped and given a new rate before the
    // switch of modes has finished.
    effect->SetParameter(2, i % 2 == 0 ? 0.2f : 0.8f);  // speaker, then headphone: a switch under way
    effect->Suspend();
    effect->SetSampleRate(rates[i % 3]);
    effect->SetBlockSize(sizes[i % 4]);
    effect->Resume();
  }
  stop = true;
  effect->JoinAudioThread();
  // This loop has no minimum number of blocks, so the check makes sure that some audio ran at all;
  // with none, the zero below would prove nothing.
  EXPECT_GT(blocks.load(), 0);
  EXPECT_EQ(unsound.load(), 0);
  EXPECT_TRUE(effect->Close());
  EXPECT_THAT(effect->Faults(), IsEmpty());
}

}  // namespace
}  // namespace Platform::Vst
