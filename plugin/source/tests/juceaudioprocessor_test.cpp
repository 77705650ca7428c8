/*
 * Drives the plug-in's processor the way a host, the editor and other processes do, and checks
 * what reaches its two correction engines, the registry, the saved state and the samples. Settings
 * enter as parameters, whole records, restored chunks or messages, and are read back through
 * getters or through an engine's queued configuration while a scope on that engine is open. The
 * sound tests feed repeatable noise or a continuous sine block by block and compare the output
 * with the input, another engine or another processor. Mode switches take time, so those tests
 * first run enough frames for earlier fades to end.
 */
#include "plugin/source/juceaudioprocessor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "core/dsp/firconfigurator.h"
#include "core/dsp/targetcurves.h"
#include "core/shared/tests/loggedby.h"
#include "core/shared/tests/support/uniformnoise.h"
#include "platform/crypto/profilekeytext.h"
#include "platform/win32/registry.h"
#include "platform/win32/scopedlocalappdata.h"
#include "plugin/source/dawlockfile.h"
#include "plugin/source/statechunk.h"
#include "plugin/source/tests/profilefiles.h"

namespace {

using Kestrune::DSP::CFirConfigurator;
using Kestrune::DSP::FirDesignParameters;
using Kestrune::DSP::StreamProcessor;
using PluginTesting::WriteProfile;

// Each test gets a fresh fixture, and with it its own local app data root and profile folder. The
// static helpers keep no state. Tests rely on noise of the same length and seed being identical:
// they rebuild a rendering's input as Noise(frames, 1) for the left channel and Noise(frames, 2)
// for the right.
class ProcessorTest : public ::testing::Test {
 protected:
  static std::vector<float> Noise(std::size_t n, unsigned seed) {
    return Kestrune::Testing::UniformNoise(n, seed, 0.5f);
  }

  // Runs `frames` of noise through the processor in blocks of `block`, returning both channels.
  static std::array<std::vector<float>, 2> Render(JuceAudioProcessor& processor, std::size_t frames, int block) {
    std::array<std::vector<float>, 2> out = {Noise(frames, 1), Noise(frames, 2)};
    juce::MidiBuffer midi;
    for (std::size_t at = 0; at < frames; at += block) {
      // The buffer refers to these pointers without copying, so processBlock overwrites `out` in
      // place. The last block is shortened to what is left: 24000 frames in blocks of 256 are 93
      // full blocks and one of 192.
      float* channels[2] = {out[0].data() + at, out[1].data() + at};
      juce::AudioBuffer<float> buffer(channels, 2, static_cast<int>(std::min<std::size_t>(block, frames - at)));
      processor.processBlock(buffer, midi);
    }
    return out;
  }

  // The same through an engine of the correction engine itself.
  static std::array<std::vector<float>, 2> Render(StreamProcessor& engine, std::size_t frames, int block) {
    std::array<std::vector<float>, 2> out = {Noise(frames, 1), Noise(frames, 2)};
    for (std::size_t at = 0; at < frames; at += block) {
      float* const channels[2] = {out[0].data() + at, out[1].data() + at};
      engine.GetProcessChain().Process(std::span<float* const>(channels, 2), std::min<std::size_t>(block, frames - at));
    }
    return out;
  }

  // Returns the whole binary chunk, header and final zero byte included. The string is built from
  // pointer and size, since the length field contains zero bytes that would end a C string early.
  static std::string Chunk(JuceAudioProcessor& processor) {
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
  }

  // Wraps the document in the binary layout before handing it over, so the text passes the same
  // checks as a chunk from a host. The text must be well-formed, because the parsed document is
  // dereferenced directly.
  static void Restore(JuceAudioProcessor& processor, const std::string& xml) {
    juce::MemoryBlock chunk;
    WriteStateChunk(*juce::parseXML(xml), chunk);
    processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
  }

  Platform::CScopedLocalAppData root_;
  PluginTesting::CTestFolder folder_;
};

TEST_F(ProcessorTest, NamesTextsAndFixedAnswers) {
  JuceAudioProcessor processor;
  EXPECT_EQ(processor.getName(), "Kestrune Aurelay 4");
  EXPECT_EQ(processor.getInputChannelName(0), "Ch1");
  EXPECT_EQ(processor.getOutputChannelName(1), "Ch2");
  EXPECT_TRUE(processor.isInputChannelStereoPair(0));
  EXPECT_TRUE(processor.isOutputChannelStereoPair(3));
  EXPECT_FALSE(processor.silenceInProducesSilenceOut());
  EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
  EXPECT_FALSE(processor.acceptsMidi());
  EXPECT_FALSE(processor.producesMidi());
  EXPECT_TRUE(processor.hasEditor());
  EXPECT_EQ(processor.getNumParameters(), 3);
  // Indices 3 and -1 lie outside the three parameters on either side and must answer with an empty
  // name. Of the indices tried, only the mode, index 2, reports itself as a meta parameter.
  const char* names[] = {"Calibration bypass", "Mono monitoring", "Plugin mode", "", ""};
  const int indices[] = {0, 1, 2, 3, -1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(processor.getParameterName(indices[i]), names[i]);
    EXPECT_EQ(processor.isMetaParameter(indices[i]), indices[i] == 2);
  }
  EXPECT_EQ(processor.getParameter(7), 0.0f);
  EXPECT_EQ(processor.getParameterText(7), "");

  struct Text {
    int index;
    float value;
    const char* text;
  };
  // The text turns to "On" or "Headphone" only above 0.5, so 0.5 itself reads "Off" or "Speaker".
  // Setting a parameter draws the line differently: there 0.5 already counts as on.
  const Text texts[] = {{0, 0.5f, "Off"}, {0, 0.51f, "On"},     {1, 1.0f, "On"},     {1, 0.0f, "Off"},
                        {2, 0.6f, "Headphone"}, {2, 0.5f, "Speaker"}, {3, 1.0f, ""}};
  for (const Text& t : texts) EXPECT_EQ(JuceAudioProcessor::GetParameterTextForValue(t.index, t.value), t.text);
  EXPECT_EQ(processor.getParameterText(0), "On");  // bypassed by default
  EXPECT_EQ(processor.getParameterText(2), "Headphone");

  EXPECT_EQ(processor.getNumPrograms(), 1);
  EXPECT_EQ(processor.getCurrentProgram(), 0);
  EXPECT_EQ(processor.getProgramName(5), "default");
  processor.changeProgramName(3, "mine");
  EXPECT_EQ(processor.getProgramName(0), "mine");
}

TEST_F(ProcessorTest, ConstructionSetsUpEnginesModesRegistryAndLockFile) {
  std::string log;
  std::unique_ptr<JuceAudioProcessor> processor;
  // LoggedBy collects what the construction logs at the given level. The version line appears at 5
  // and is absent at 3, which the end of this test checks. With no wrapper type set, the line says
  // VST.
  log = Kestrune::Testing::LoggedBy(5, [&] { processor = std::make_unique<JuceAudioProcessor>(); });
  EXPECT_NE(log.find("Software version VST 4.4.10.11 6d0ccd3253c0765ee7dfe4e35430144e171a44c9"), std::string::npos);
  EXPECT_TRUE(processor->IsHeadphoneMode());
  EXPECT_TRUE(processor->GetConfigManager().IsHeadphoneMode());
  const UISettings& headphone = processor->GetModeSettings(true);
  EXPECT_TRUE(headphone.bypassEnabled);
  EXPECT_TRUE(headphone.balanceEQEnabled);
  EXPECT_FALSE(processor->GetModeSettings(false).balanceEQEnabled);
  for (bool mode : {true, false}) {
    auto& engine = processor->GetEngine(mode);
    auto scope = engine.OpenScope();
    // What an engine has been told is read from its queued configuration, with the scope held for
    // as long as the reference is used. Both engines must be set up at construction, not just the
    // active one; they differ only in `balance`, which is on for the headphone engine.
    const auto& queued = engine.GetImplementation().Queued();
    EXPECT_TRUE(queued.enabled);
    EXPECT_TRUE(queued.bypass);
    EXPECT_EQ(queued.balance, mode);
    EXPECT_TRUE(queued.avoidClipping);
    EXPECT_EQ(queued.filter, (FirDesignParameters{Kestrune::DSP::MinPhase, 0.0f, 2000}));
    EXPECT_EQ(queued.limits.maxBoostDb, 12.0f);
    EXPECT_EQ(queued.limits.lowBoostDb, 12.0f);
    EXPECT_EQ(queued.limits.highBoostDb, 0.0f);
  }
  const std::wstring window = processor->GetReceiverWindow().GetName();
  EXPECT_EQ(window.substr(0, 22), L"PluginIPCMessageWindow");
  // The fixed prefix takes 22 characters and 32 more follow it, 54 in all.
  EXPECT_EQ(window.size(), 22u + 32u);
  EXPECT_EQ(DawLockFile::GetInstanceCount(), 1);
  std::ifstream lock(DawLockFile::GetPath());
  std::string text((std::istreambuf_iterator<char>(lock)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "locked");
  // Destroying the only processor takes the instance count from 1 to 0, and with the last instance
  // the lock file goes too.
  processor.reset();
  EXPECT_EQ(DawLockFile::GetInstanceCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(DawLockFile::GetPath()));
  EXPECT_FALSE(ConfigManager().GetFirstRun());

  // JUCE hands this type to the processors constructed next, so it must be set before the
  // construction and put back to undefined afterwards, or later processors in this test program
  // would report themselves as AAX.
  juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_AAX);
  log = Kestrune::Testing::LoggedBy(5, [&] { processor = std::make_unique<JuceAudioProcessor>(); });
  juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
  EXPECT_NE(log.find("Software version AAX 4.4.10.11 "), std::string::npos);
  log = Kestrune::Testing::LoggedBy(3, [&] { processor = std::make_unique<JuceAudioProcessor>(); });
  EXPECT_EQ(log.find("Software version"), std::string::npos);  // an information line
}

TEST_F(ProcessorTest, TheFirstRunFlagAndTheSharedPresetsComeFromTheRegistry) {
  {
    // RegOpenKeyExW opens existing keys only, so the settings are written through ConfigManager
    // before the key is opened directly below.
    const ConfigManager config;
    config.SetFirstRun(true);
  }
  Platform::HKEY key = nullptr;
  ASSERT_EQ(Platform::RegOpenKeyExW(Platform::HKEY_CURRENT_USER, L"Software\\Kestrune\\Aurelay 4 Plugin", 0,
                                    Platform::KEY_ALL_ACCESS, &key),
            Platform::ERROR_SUCCESS);
  // Entries are separated by semicolons and their fields by commas. "Warm" has a name and five
  // numbers and is taken; "Broken" has a single number and is dropped without affecting its
  // neighbour, which leaves a list of one.
  const std::string shared = "Warm,3,-2,1,0,0;Broken,1";
  Platform::RegSetValueExA(key, "SharedSettings", 0, Platform::REG_SZ, reinterpret_cast<const uint8_t*>(shared.data()),
                           static_cast<Platform::DWORD>(shared.size()));
  JuceAudioProcessor processor;
  EXPECT_TRUE(processor.IsFirstRun());
  ASSERT_EQ(processor.GetSharedPresets().size(), 1u);
  EXPECT_EQ(processor.GetSharedPresets()[0].name, "Warm");
  Platform::RegSetValueExA(key, "SharedSettings", 0, Platform::REG_SZ, reinterpret_cast<const uint8_t*>(""), 0);
  Platform::RegCloseKey(key);
  processor.LoadSharedSettings();  // an empty value leaves the list
  EXPECT_EQ(processor.GetSharedPresets().size(), 1u);
}

TEST_F(ProcessorTest, TheTourProgressIsReadAtConstructionAndSavedAtDestruction) {
  // State 3 with window 0 is read as the pop-up pages at step 0. The test moves the step to 2 and
  // expects exactly that one number to differ in the stored text.
  ConfigManager().SetOnboardingData(R"({"OnboardingState":3,"OnboardingWindow":0,"BlackTooltipStep":9999})");
  std::shared_ptr<OnboardingManager> kept;
  {
    JuceAudioProcessor processor;
    kept = processor.GetOnboardingManager();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->GetState(), OnboardingManager::PopupPages);
    EXPECT_EQ(kept->GetPopupStep(), 0);
    kept->SetPopupStep(2);  // as the pop-up does when it shows a page
  }
  // Saved when the processor goes, though an editor still holds the tour.
  EXPECT_EQ(ConfigManager().GetOnboardingData(),
            R"({"OnboardingState":3,"OnboardingWindow":2,"BlackTooltipStep":9999})");
  // The tour object is let go before the next processor is built, so what that one shows can come
  // only from the stored text.
  kept.reset();
  {
    JuceAudioProcessor next;
    EXPECT_EQ(next.GetOnboardingManager()->GetState(), OnboardingManager::PopupPages);
    EXPECT_EQ(next.GetOnboardingManager()->GetPopupStep(), 2);
  }
  // A finished tour stores nothing.
  ConfigManager().SetOnboardingData(R"({"OnboardingState":1,"OnboardingWindow":3,"BlackTooltipStep":6})");
  {
    // A stored state of 1 yields a tour that is not running. The check after this scope finds an
    // empty text, so the old progress is erased at destruction and not written back.
    JuceAudioProcessor processor;
    EXPECT_FALSE(processor.GetOnboardingManager()->IsRunning());
  }
  EXPECT_EQ(ConfigManager().GetOnboardingData(), "");
}

TEST_F(ProcessorTest, ADamagedTourProgressStartsTheTourAfresh) {
  // Four ways for the text to be damaged: JSON cut off after a comma, a whole document whose state
  // 7 is refused, bytes that are not text, and a valid document padded with blanks beyond
  // OnboardingDataLimit. The last would parse if it were cut at the limit, so the length itself
  // has to be the reason for refusing it.
  const std::string damaged[] = {
      R"({"OnboardingState":4,"OnboardingWindow":3,)",
      R"({"OnboardingState":7,"OnboardingWindow":3,"BlackTooltipStep":5})",
      std::string("\xff\xfe\x01{", 4),
      // Longer than a stored tour is ever read.
      R"({"OnboardingState":4,"OnboardingWindow":3,"BlackTooltipStep":5})" +
          std::string(ConfigManager::OnboardingDataLimit, ' '),
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text.substr(0, 80));
    {
      // Constructed first so that the key exists when it is opened. The value is then written
      // straight into the registry, going round SetOnboardingData, to get bytes there exactly as
      // listed.
      const ConfigManager config;
      Platform::HKEY key = nullptr;
      ASSERT_EQ(Platform::RegOpenKeyExW(Platform::HKEY_CURRENT_USER, L"Software\\Kestrune\\Aurelay 4 Plugin", 0,
                                        Platform::KEY_ALL_ACCESS, &key),
                Platform::ERROR_SUCCESS);
      Platform::RegSetValueExA(key, "OnboardingData", 0, Platform::REG_SZ,
                               reinterpret_cast<const uint8_t*>(text.data()), static_cast<Platform::DWORD>(text.size()));
      Platform::RegCloseKey(key);
    }
    {
      // The inner scope matters: the processor replaces the stored text when it is destroyed, so
      // the check for an empty text has to come after the closing brace.
      JuceAudioProcessor processor;
      const OnboardingManager& tour = *processor.GetOnboardingManager();
      EXPECT_EQ(tour.GetState(), OnboardingManager::NotStarted);
      EXPECT_EQ(tour.GetPopupStep(), OnboardingManager::NoStep);
      EXPECT_EQ(tour.GetTooltipStep(), OnboardingManager::NoStep);
    }
    EXPECT_EQ(ConfigManager().GetOnboardingData(), "");  // the damaged text is replaced
  }
}

TEST_F(ProcessorTest, BlockSizesBecomePowersOfTwoWithinTheEnginesRange) {
  struct Case {
    int host;
    uint64_t engine;
  };
  // The engine gets the largest power of two not above the host's size, kept between 16 and 16384:
  // 100 becomes 64, 3000 becomes 2048, 8 is raised to 16. Zero and negative sizes give 32. So does
  // 2147483647, the largest int, while one less still gives 16384.
  const Case cases[] = {{0, 32},    {-5, 32},       {8, 16},           {16, 16},      {100, 64},
                        {512, 512}, {3000, 2048},   {16384, 16384},    {100000, 16384},
                        {2147483646, 16384},        {2147483647, 32}};
  for (const Case& c : cases) EXPECT_EQ(JuceAudioProcessor::EngineBlockSize(c.host), c.engine) << c.host;

  JuceAudioProcessor processor;
  // The engine takes whole rates, so 44100.7 is cut to 44100, not rounded up to 44101. The
  // processor's own GetSampleRate returns a double.
  processor.prepareToPlay(44100.7, 0);
  for (bool mode : {true, false}) {
    auto& engine = processor.GetEngine(mode);
    auto scope = engine.OpenScope();
    EXPECT_EQ(engine.GetImplementation().Queued().sampleRate, 44100u);
    EXPECT_EQ(engine.GetImplementation().Queued().blockSize, 32u);
  }
  processor.prepareToPlay(96000, 3000);
  auto scope = processor.GetEngine(false).OpenScope();
  EXPECT_EQ(processor.GetEngine(false).GetImplementation().Queued().blockSize, 2048u);
  EXPECT_EQ(processor.GetSampleRate(), 96000.0);
}

TEST_F(ProcessorTest, ARateTheEngineCannotRunWithIsNotPassedOn) {
  JuceAudioProcessor processor;
  // Leaves a valid rate of 48000 and a block of 512 behind. Each bad rate then comes with a block
  // of 256: the engine must keep the old rate but still take the new block size, so the two are
  // judged separately.
  processor.prepareToPlay(48000, 512);
  for (double rate : {0.0, -1.0, 1.0e9, std::nan("")}) {
    processor.prepareToPlay(rate, 256);
    auto& engine = processor.GetEngine(true);
    auto scope = engine.OpenScope();
    EXPECT_EQ(engine.GetImplementation().Queued().sampleRate, 48000u) << rate;
    EXPECT_EQ(engine.GetImplementation().Queued().blockSize, 256u);
  }
}

TEST_F(ProcessorTest, BlocksOutsideAStereoPairPassUntouchedAndExtraOutputsAreSilenced) {
  const std::string profile = WriteProfile(folder_.path() / "p.kshp");
  JuceAudioProcessor processor;
  UISettings record = processor.GetCurrentSettings();
  record.profile = profile;
  record.bypassEnabled = false;
  processor.ApplySettings(record);
  processor.prepareToPlay(48000, 64);
  juce::MidiBuffer midi;

  struct Case {
    int inputs, outputs;
    bool processed;
  };
  // Correction needs two inputs and at least two outputs. With one input, one output or no input
  // the samples must come back bit for bit; with four outputs the first two are corrected and the
  // other two cleared.
  const Case cases[] = {{1, 1, false}, {2, 1, false}, {0, 2, false}, {2, 4, true}, {2, 2, true}};
  for (const Case& c : cases) {
    processor.setPlayConfigDetails(c.inputs, c.outputs, 48000, 64);
    // JUCE processes in place, so the buffer needs room for the larger of the two channel counts.
    const int channels = std::max(c.inputs, c.outputs);
    juce::AudioBuffer<float> buffer(channels, 64);
    for (int ch = 0; ch < channels; ++ch)
      for (int i = 0; i < 64; ++i) buffer.setSample(ch, i, 0.25f);
    // The same buffer goes round 40 times, 2560 frames in all, and each pass starts from the
    // previous one's output. That is of no matter to the check, which only asks whether the
    // samples are still exactly 0.25.
    for (int repeat = 0; repeat < 40; ++repeat) processor.processBlock(buffer, midi);  // past the fade-in
    bool untouched = true;
    for (int ch = 0; ch < channels; ++ch)
      for (int i = 0; i < 64; ++i) untouched = untouched && buffer.getSample(ch, i) == 0.25f;
    EXPECT_EQ(untouched, !c.processed) << c.inputs << " in, " << c.outputs << " out";
    for (int ch = 2; ch < c.outputs && c.processed; ++ch)
      EXPECT_EQ(buffer.getMagnitude(ch, 0, 64), 0.0f) << ch;
  }
  processor.setPlayConfigDetails(2, 2, 48000, 64);
  juce::AudioBuffer<float> empty(2, 0);
  processor.processBlock(empty, midi);  // no samples: nothing to do
}

TEST_F(ProcessorTest, UnchangedParametersDoNothing) {
  JuceAudioProcessor processor;
  StreamProcessor& engine = processor.GetEngine(true);
  // This plants a value in the engine that disagrees with the record. Any application of the
  // settings would pass the record's mono again and wipe it out, so finding it intact proves that
  // the four calls below stopped early.
  engine.SetMonoMix(true);  // behind the processor's back: only an application would undo it
  processor.setParameter(0, 0.7f);  // bypass is already on
  processor.setParameter(1, 0.2f);  // mono is already off
  processor.setParameter(2, 0.9f);  // already headphone mode
  processor.setParameter(5, 1.0f);
  {
    auto scope = engine.OpenScope();
    EXPECT_TRUE(engine.GetImplementation().Queued().mono);
  }
  processor.setParameter(0, 0.5f);  // 0.5 counts as on: still unchanged
  EXPECT_TRUE(processor.GetCurrentSettings().bypassEnabled);
  // The first real change: 0.49 falls just below the threshold and turns bypass off. The whole
  // record is applied with it, which is why the planted mono disappears as well.
  processor.setParameter(0, 0.49f);
  EXPECT_FALSE(processor.GetCurrentSettings().bypassEnabled);
  EXPECT_EQ(processor.getParameter(0), 0.0f);
  EXPECT_EQ(processor.getParameterText(0), "Off");
  auto scope = engine.OpenScope();
  EXPECT_FALSE(engine.GetImplementation().Queued().bypass);
  EXPECT_FALSE(engine.GetImplementation().Queued().mono);  // the application passed the record's mono again
  processor.setParameter(1, 0.5f);
  EXPECT_TRUE(processor.GetCurrentSettings().monoMixEnabled);
  EXPECT_EQ(processor.getParameter(1), 1.0f);
}

TEST_F(ProcessorTest, ParameterTwoSwitchesTheEngineAndTheLatency) {
  const std::string profile = WriteProfile(folder_.path() / "speaker.ksproj.kshp");
  JuceAudioProcessor processor;
  processor.prepareToPlay(48000, 256);
  UISettings speaker = processor.GetModeSettings(false);
  speaker.profile = profile;
  speaker.bypassEnabled = false;
  speaker.filterType = 2;  // linear phase: a latency of its own
  // The second argument names the record to change, here the speaker's, while the processor stays
  // in headphone mode.
  processor.ApplyModeSettings(speaker, false, false);
  const int headphoneLatency = processor.GetEngine(true).GetLatency();
  const int speakerLatency = processor.GetEngine(false).GetLatency();
  // Without different latencies the checks that follow could not tell which engine's latency the
  // host was given.
  ASSERT_NE(headphoneLatency, speakerLatency);
  EXPECT_EQ(processor.getLatencySamples(), headphoneLatency);  // loading the inactive mode leaves the host's latency

  processor.setParameter(2, 0.2f);
  EXPECT_FALSE(processor.IsHeadphoneMode());
  EXPECT_FALSE(processor.GetConfigManager().IsHeadphoneMode());
  EXPECT_EQ(processor.getParameter(2), 0.0f);
  EXPECT_EQ(processor.getParameterText(2), "Speaker");
  EXPECT_EQ(processor.getLatencySamples(), speakerLatency);

  // The next blocks go through the speaker engine, which corrects: the bypassed headphone engine did not. Once
  // a switch back has crossfaded (in 20 ms, the bypassed engine having no latency), only the headphone engine
  // sounds.
  const auto speakerOutput = Render(processor, 24000, 256);
  EXPECT_NE(speakerOutput[0], Noise(24000, 1));
  processor.setParameter(2, 0.9f);
  const auto headphoneOutput = Render(processor, 24000, 256);
  const std::vector<float> input = Noise(24000, 1);
  // 960 frames are 20 ms at 48 kHz. Render starts again from the first noise sample, so before
  // this point the output still contains the speaker engine and must differ from the input, and
  // from here on the bypassed headphone engine must give the input back exactly.
  const auto switched = std::ptrdiff_t(960);
  EXPECT_NE(std::vector<float>(headphoneOutput[0].begin(), headphoneOutput[0].begin() + switched),
            std::vector<float>(input.begin(), input.begin() + switched));
  EXPECT_EQ(std::vector<float>(headphoneOutput[0].begin() + switched, headphoneOutput[0].end()),
            std::vector<float>(input.begin() + switched, input.end()));
  // Goes to speaker mode and returns with exactly 0.5, which counts as headphone.
  processor.setParameter(2, 0.3f);
  processor.setParameter(2, 0.5f);
  EXPECT_TRUE(processor.IsHeadphoneMode());
  EXPECT_EQ(processor.getLatencySamples(), headphoneLatency);
}

TEST_F(ProcessorTest, IndexSettingsMapThroughTheModeTables) {
  JuceAudioProcessor processor;
  struct Limits {
    int maximum, low, high;
    float maxDb, lowDb, highDb;
  };
  // Valid indices run from 0 to 2 for the maximum and the high boost and from 0 to 3 for the low
  // boost. Anything else maps to 12, 0 and 0 dB respectively. The row {3, 3, 3} mixes both kinds:
  // the low boost gets its own 24 dB, while the other two fall back.
  const Limits limits[] = {{0, 0, 0, 12, -12, 0}, {1, 1, 1, 6, 0, 6},  {2, 2, 2, 0, 12, 12},
                           {3, 3, 3, 12, 24, 0},  {9, -1, 7, 12, 0, 0}, {-1, 4, -2, 12, 0, 0}};
  for (const Limits& l : limits) {
    UISettings record = processor.GetCurrentSettings();
    record.limitMaximum = l.maximum;
    record.limitLowBoost = l.low;
    record.limitHighBoost = l.high;
    processor.ApplySettings(record);
    auto& engine = processor.GetActiveEngine();
    auto scope = engine.OpenScope();
    const auto& set = engine.GetImplementation().Queued().limits;
    EXPECT_EQ(set.maxBoostDb, l.maxDb) << l.maximum;
    EXPECT_EQ(set.lowBoostDb, l.lowDb) << l.low;
    EXPECT_EQ(set.highBoostDb, l.highDb) << l.high;
  }
  struct Filter {
    int type;
    FirDesignParameters expected;
  };
  // An unknown type such as 7 means mixed phase. It follows the linear-phase row on purpose, since
  // after row 1 the result could be left over from the row before. The table ends with 0, which is
  // not one of the unknown values but minimum phase.
  const Filter filters[] = {{1, {Kestrune::DSP::MixedPhase, 0.38f, 4000}},
                            {2, {Kestrune::DSP::LinearPhase, 1.0f, 4000}},
                            {7, {Kestrune::DSP::MixedPhase, 0.38f, 4000}},
                            {0, {Kestrune::DSP::MinPhase, 0.0f, 2000}}};
  for (const Filter& f : filters) {
    UISettings record = processor.GetCurrentSettings();
    record.filterType = f.type;
    processor.ApplySettings(record);
    auto& engine = processor.GetActiveEngine();
    auto scope = engine.OpenScope();
    EXPECT_EQ(engine.GetImplementation().Queued().filter, f.expected) << f.type;
  }
  struct Target {
    int type;
    const char* id;
    float boost, tilt;
    AFResponse expected;
  };
  // Only type 1 uses the two custom numbers and only type 2 uses the id, which must match in case
  // too. All other combinations must give an empty curve. They come after rows that set one, so an
  // application that merely skipped the target would be noticed.
  const Target targets[] = {
      {1, "", 6.0f, 2.0f, Kestrune::DSP::MakeBoostAndTiltTarget(6.0f, 2.0f)},
      {2, "HARMAN", 0, 0, Kestrune::DSP::FindPredefinedTarget("HARMAN")},
      {2, "harman", 0, 0, AFResponse()},
      {2, "Harman speaker target", 0, 0, AFResponse()},  // ids only, not display names
      {0, "HARMAN", 3, 3, AFResponse()},
      {5, "", 3, 3, AFResponse()},
  };
  for (const Target& t : targets) {
    UISettings record = processor.GetCurrentSettings();
    record.targetType = t.type;
    record.predefinedPresetID = t.id;
    record.customBassBoost = t.boost;
    record.customTilt = t.tilt;
    processor.ApplySettings(record);
    auto& engine = processor.GetActiveEngine();
    auto scope = engine.OpenScope();
    EXPECT_EQ(engine.GetImplementation().Queued().target[0], t.expected) << t.type << " " << t.id;
    EXPECT_EQ(engine.GetImplementation().Queued().target[1], t.expected) << t.type << " " << t.id;
  }
  // Bass boost 6 is +6 dB at 10 Hz and 0 dB from 1 kHz; tilt 2 is +1 dB to 20 Hz and -1 dB from 20 kHz.
  const AFResponse custom = Kestrune::DSP::MakeBoostAndTiltTarget(6.0f, 2.0f);
  // Boost and tilt add up in decibels: 6 and 1 give 7 at 10 Hz, and at 20 kHz only the tilt's -1
  // is left. The map's at() also demands that each of these frequencies is a point of the curve,
  // as it throws otherwise.
  EXPECT_FLOAT_EQ(custom.amplitude.at(10.0f), 7.0f);
  EXPECT_FLOAT_EQ(custom.amplitude.at(1000.0f), 0.0f);
  EXPECT_FLOAT_EQ(custom.amplitude.at(20000.0f), -1.0f);
}

TEST_F(ProcessorTest, ForcedApplicationRebuildsWithoutReloadingTheProfile) {
  const std::filesystem::path file = folder_.path() / "same.kshp";
  const std::string path = WriteProfile(file, -6.0);
  JuceAudioProcessor processor;
  ASSERT_TRUE(processor.LoadProfile(juce::String(path)));
  StreamProcessor& engine = processor.GetActiveEngine();
  const AFResponse measured = engine.GetBalancedLeftMeasuredResponse();
  // The file now holds a flat 9 dB under the same path. If the restore read it again, the measured
  // response would no longer equal the copy taken above.
  WriteProfile(file, -6.0, {{20, 9, 0}, {20000, 9, 0}});  // the same path now holds another profile
  // These three calls put the engine out of step with the record. A forced application has to
  // bring the target, the filter and the limits back to the record's values, although none of them
  // differs between the old record and the restored one.
  engine.SetLeftTargetCurve(AFResponse::FromPoints({100}, {3}));
  engine.SetFilterParameters({Kestrune::DSP::LinearPhase, 1.0f, 4000});
  engine.SetCorrectionLimits(1, 2, 3);

  // Differs only in a curve-display switch: the restore applies it, forced.
  std::string xml = juce::String(Chunk(processor).c_str() + 8).toStdString();
  // The first match lies in the headphone record, which is written first and is the active one
  // here. The replacement has the same 16 characters with another digit.
  const auto at = xml.find("phaseVisible=\"0\"");
  ASSERT_NE(at, std::string::npos);
  xml.replace(at, 16, "phaseVisible=\"1\"");
  Restore(processor, xml);
  EXPECT_TRUE(processor.GetCurrentSettings().phaseVisible);
  EXPECT_EQ(engine.GetBalancedLeftMeasuredResponse(), measured);  // not reloaded
  auto scope = engine.OpenScope();
  const auto& queued = engine.GetImplementation().Queued();
  EXPECT_TRUE(queued.target[0].IsEmpty());
  EXPECT_EQ(queued.filter, (FirDesignParameters{Kestrune::DSP::MinPhase, 0.0f, 2000}));
  EXPECT_EQ(queued.limits.maxBoostDb, 12.0f);
  EXPECT_EQ(queued.limits.lowBoostDb, 12.0f);
}

TEST_F(ProcessorTest, AProfileThatCannotBeLoadedLeavesTheModeWithout) {
  const std::filesystem::path garbage = folder_.path() / "garbage.kshp";
  PluginTesting::WriteBytes(garbage, {1, 2, 3, 4, 5});
  const std::filesystem::path pipe = folder_.path() / "pipe.kshp";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);  // opening it for reading would wait for a writer
  const std::string good = WriteProfile(folder_.path() / "good.kshp");
  // Covers a missing file, a folder, a file too short to be a profile, a named pipe, no path and
  // bytes that are not valid text. A load that opened the pipe would hang the test instead of
  // failing it.
  const std::string paths[] = {(folder_.path() / "missing.kshp").string(), folder_.path().string(), garbage.string(),
                               pipe.string(), "", "\xFF\xFE not text"};
  JuceAudioProcessor processor;
  for (const std::string& path : paths) {
    // The good profile is loaded anew in every round, so that the emptied path and response are
    // the doing of the bad path and not of the round before.
    ASSERT_TRUE(processor.LoadProfile(juce::String(good)));
    EXPECT_FALSE(processor.GetActiveEngine().GetBalancedLeftMeasuredResponse().IsEmpty());
    // The empty path alone reports success: it asks for no profile, and that is what results. In
    // every case the mode ends up without a profile and does not keep the previous one.
    EXPECT_EQ(processor.LoadProfile(juce::String::fromUTF8(path.c_str())), path.empty()) << path;
    EXPECT_TRUE(processor.GetCurrentSettings().profile.isEmpty()) << path;
    EXPECT_TRUE(processor.GetActiveEngine().GetBalancedLeftMeasuredResponse().IsEmpty()) << path;
  }
  ASSERT_TRUE(processor.LoadProfile(juce::String(good)));
  EXPECT_TRUE(processor.LoadProfile(juce::String(good)));  // the same path: success without a new load
}

TEST_F(ProcessorTest, AProfilePathFromAnotherProcessIsLoadedIntoTheActiveMode) {
  const std::string good = WriteProfile(folder_.path() / "from ambivox.kshp");
  JuceAudioProcessor processor;
  // A path that cannot be loaded leaves the time at 0, so a positive time means that a message
  // really brought a profile in.
  processor.OnProfilePathMessage((folder_.path() / "nothing here").string());
  EXPECT_EQ(processor.GetLastIpcProfileTime(), 0);
  processor.OnProfilePathMessage(good);
  EXPECT_EQ(processor.GetProfilePath(), juce::String(good));
  EXPECT_GT(processor.GetLastIpcProfileTime(), 0);
  processor.OnProfileFileMessage(good);  // no editor: dropped
}

TEST_F(ProcessorTest, ACustomTargetFitsTheMeasuredResponseInQuantisedSteps) {
  // Measured responses that are exactly x times the bass-boost shape plus y times the tilt shape at the points
  // the fit samples.
  const AFResponse bass = [] {
    std::istringstream s(Kestrune::DSP::BassBoostShapeText);
    return Kestrune::DSP::ParseCurveStream(s);
  }();
  const AFResponse tilt = [] {
    std::istringstream s(Kestrune::DSP::TiltShapeText);
    return Kestrune::DSP::ParseCurveStream(s);
  }();
  auto measured = [&](double x, double y) {
    std::vector<PluginTesting::EqbPoint> points;
    // Steps evenly in the logarithm of the frequency from 18 Hz to 15 kHz, with 99 steps between
    // the ends. The fit compares levels at its own sample points, so the synthetic response has to
    // be exact at those.
    const float first = std::log(18.0f), last = std::log(15000.0f), step = (last - first) / 99.0f;
    for (float v = first; v <= last; v += step) {
      const float hz = std::exp(v);
      points.push_back({hz, x * Kestrune::DSP::InterpolateCurve(bass.amplitude, hz) +
                                y * Kestrune::DSP::InterpolateCurve(tilt.amplitude, hz),
                        0.0});
    }
    return points;
  };
  struct Case {
    double x, y;
    float bass, tilt;
  };
  // The fitted bass is rounded to a whole number and the tilt is then also taken down to an even
  // one, both within -6 and 6. A tilt of 1.4 becomes 1 and then 0, 2.9 becomes 3 and then 2, -3.1
  // becomes -3 and then -4. A bass of 7.3 stops at 6, and -9 with 9 stops at -6 and 6.
  const Case cases[] = {{0, 0, 0, 0},     {3.2, 1.4, 3, 0},  {-2.6, 1.6, -3, 2}, {7.3, -1.6, 6, -2},
                        {-9, 9, -6, 6},   {0.6, 2.9, 1, 2},  {1.49, -3.1, 1, -4}};
  JuceAudioProcessor processor;
  int n = 0;
  for (const Case& c : cases) {
    // Every case writes to a path of its own. Loading the path that is already set succeeds
    // without reading the file, so a shared name would keep the first case's response.
    const std::string path = WriteProfile(folder_.path() / ("fit" + std::to_string(n++) + ".kshp"), -6.0,
                                          measured(c.x, c.y));
    ASSERT_TRUE(processor.LoadProfile(juce::String(path)));
    processor.FitCustomTarget();
    EXPECT_EQ(processor.GetCurrentSettings().customBassBoost, c.bass) << c.x;
    EXPECT_EQ(processor.GetCurrentSettings().customTilt, c.tilt) << c.y;
    EXPECT_EQ(processor.GetCurrentSettings().targetType, 0);  // the target type is the editor's choice
  }
}

TEST_F(ProcessorTest, TheChunkIsTheOneLineDocumentInItsBinaryLayout) {
  JuceAudioProcessor processor;
  processor.setParameter(2, 0.0f);
  const std::string chunk = Chunk(processor);
  // The frame takes nine bytes: four of magic, four of length and one zero byte at the end. The
  // length counts the text alone, hence the size minus 9. The chunk must be longer than the frame
  // for the text not to be empty.
  ASSERT_GT(chunk.size(), 9u);
  EXPECT_EQ(chunk.substr(0, 4), std::string("\x56\x43\x32\x21", 4));
  uint32_t length = 0;
  // Copied with memcpy because the field need not be aligned for a uint32_t inside the string's
  // bytes.
  std::memcpy(&length, chunk.data() + 4, 4);
  EXPECT_EQ(length, chunk.size() - 9);
  EXPECT_EQ(chunk.back(), '\0');
  const std::string xml = chunk.substr(8, length);
  EXPECT_EQ(xml.find('\n'), std::string::npos);
  EXPECT_EQ(xml.find("<?xml"), std::string::npos);
  const std::string attributes =
      "profile=\"\" bypassEnabled=\"1\" balanceEQEnabled=\"%\" monoMixEnabled=\"0\" avoidClippingEnabled=\"1\" "
      "enableRenderBypassNotification=\"0\" eqLevel=\"1\" filterType=\"0\" outputGain=\"0\" targetType=\"0\" "
      "customBassBoost=\"0\" customTilt=\"0\" limitMaximum=\"0\" limitLowBoost=\"2\" limitHighBoost=\"0\" "
      "predefinedPresetID=\"\" targetVisible=\"1\" beforeVisible=\"0\" afterVisible=\"1\" correctionVisible=\"0\" "
      "phaseVisible=\"0\" limitVisible=\"0\" leftVisible=\"1\" rightVisible=\"1\"";
  // Both records hold the same defaults except for the balance, so one template with a single '%'
  // serves for both. The headphone record is written first, whichever mode is active.
  auto with = [&](char balance) {
    std::string a = attributes;
    a[a.find('%')] = balance;
    return a;
  };
  EXPECT_EQ(xml, "<state headphoneModeEnabled=\"0\"><settingsHP " + with('1') + "/><settingsLS " + with('0') +
                     "/></state>");
}

TEST_F(ProcessorTest, RealNumbersAreWrittenInTheirShortestForm) {
  JuceAudioProcessor processor;
  UISettings record = processor.GetCurrentSettings();
  record.eqLevel = 0.5f;
  record.outputGain = -2.5f;
  // 0.1 has no exact float, so a writer that printed every digit would produce something like
  // 0.100000001 and fail the search below.
  record.customTilt = 0.1f;
  const std::string profile = WriteProfile(folder_.path() / "\"K\xC3\xB6nig\" & <Co>.kshp");
  record.profile = juce::String::fromUTF8(profile.c_str());
  processor.ApplySettings(record);
  const std::string xml = Chunk(processor);
  EXPECT_NE(xml.find("&quot;K&#246;nig&quot; &amp; &lt;Co&gt;.kshp"), std::string::npos) << xml;  // JUCE escapes
  EXPECT_NE(xml.find("eqLevel=\"0.5\""), std::string::npos);
  EXPECT_NE(xml.find("outputGain=\"-2.5\""), std::string::npos);
  EXPECT_NE(xml.find("customTilt=\"0.1\""), std::string::npos);
  JuceAudioProcessor restored;
  // Despite its name, `xml` holds the complete chunk with its header, so it can be restored as it
  // is. The path comes back with its quotes, ampersand and umlaut unescaped.
  restored.setStateInformation(xml.data(), static_cast<int>(xml.size()));
  EXPECT_EQ(restored.GetProfilePath(), record.profile);
}

TEST_F(ProcessorTest, ARestoreReadsWhatIsThereAndDefaultsTheRest) {
  JuceAudioProcessor processor;
  // Element names are matched without regard to case, and a number is read as far as it goes, so
  // "5 and more" gives 5. What a missing attribute reads as is not always what a new record holds:
  // clipping protection reads as off though a new record has it on, and the render notice reads as
  // on though a new record has it off.
  Restore(processor,
          "<state headphoneModeEnabled=\"true\"><SETTINGShp eqLevel=\"0.25\" balanceEQEnabled=\"0\" limitMaximum=\"9\" "
          "filterType=\"5 and more\" targetType=\"-7\" predefinedPresetID=\"X-Curve\"/>"
          "<settingsls monoMixEnabled=\"yes\" outputGain=\"-3\" customBassBoost=\"2\" customTilt=\"-0.0\"/></state>");
  EXPECT_TRUE(processor.IsHeadphoneMode());
  const UISettings& headphone = processor.GetModeSettings(true);
  EXPECT_EQ(headphone.eqLevel, 0.25f);
  EXPECT_TRUE(headphone.balanceEQEnabled);       // always, in the headphone record
  EXPECT_FALSE(headphone.avoidClippingEnabled);  // missing reads as false
  EXPECT_TRUE(headphone.bypassEnabled);
  EXPECT_EQ(headphone.limitMaximum, 9);  // stored as read, mapped at application
  EXPECT_EQ(headphone.filterType, 5);
  EXPECT_EQ(headphone.targetType, -7);
  EXPECT_EQ(headphone.predefinedPresetID, "X-Curve");
  EXPECT_EQ(headphone.limitLowBoost, 2);  // missing: the default
  const UISettings& speaker = processor.GetModeSettings(false);
  EXPECT_TRUE(speaker.monoMixEnabled);
  EXPECT_EQ(speaker.outputGain, -3.0f);
  EXPECT_EQ(speaker.customBassBoost, 2.0f);
  EXPECT_FALSE(std::signbit(speaker.customTilt));  // -0 is 0, and is written so
  EXPECT_EQ(speaker.eqLevel, 1.0f);
  EXPECT_TRUE(speaker.enableRenderBypassNotification);  // missing reads as true

  struct Mode {
    const char* attribute;
    bool headphone;
  };
  // The first character after any blanks decides: 1, t and y in either case mean headphone,
  // anything else speaker, and so does a missing attribute. The root element's name is not
  // checked.
  const Mode modes[] = {{" headphoneModeEnabled=\"1\"", true},    {" headphoneModeEnabled=\"false\"", false},
                        {" headphoneModeEnabled=\"Yes\"", true},  {" headphoneModeEnabled=\"no\"", false},
                        {" headphoneModeEnabled=\" t\"", true},   {"", false}};
  for (const Mode& m : modes) {
    // Starting from the opposite mode makes every restore a real change; otherwise a row could
    // pass without the attribute being read.
    processor.SetHeadphoneMode(!m.headphone);
    Restore(processor, std::string("<anything") + m.attribute + "/>");
    EXPECT_EQ(processor.IsHeadphoneMode(), m.headphone) << m.attribute;
    EXPECT_EQ(processor.GetConfigManager().IsHeadphoneMode(), m.headphone);
  }
  EXPECT_EQ(processor.GetModeSettings(false), UISettings());  // missing children: the defaults
}

TEST_F(ProcessorTest, ARestoreThatDiffersOnlyInTheRenderNoticeChangesNothing) {
  JuceAudioProcessor processor;
  std::string xml = juce::String(Chunk(processor).c_str() + 8).toStdString();
  StreamProcessor& engine = processor.GetEngine(true);
  // Serves as a marker: the record has no target, so any application of the settings would clear
  // this curve.
  engine.SetLeftTargetCurve(AFResponse::FromPoints({100}, {3}));
  const std::string off = "enableRenderBypassNotification=\"0\"", on = "enableRenderBypassNotification=\"1\"";
  // Changes the attribute in both records. The loop ends because the replacement no longer
  // contains the text searched for.
  for (std::size_t at; (at = xml.find(off)) != std::string::npos;) xml.replace(at, off.size(), on);
  Restore(processor, xml);
  EXPECT_FALSE(processor.GetModeSettings(true).enableRenderBypassNotification);  // not applied at all
  auto scope = engine.OpenScope();
  EXPECT_FALSE(engine.GetImplementation().Queued().target[0].IsEmpty());
}

TEST_F(ProcessorTest, ChunksThatAreNotWholeAndValidLeaveEverythingAsItWas) {
  JuceAudioProcessor processor;
  // Moves the state away from the defaults, so that a chunk which reset the processor would show
  // up in the comparison as well.
  processor.setParameter(0, 0.0f);
  const std::string before = Chunk(processor);
  auto valid = [](const std::string& xml) {
    juce::MemoryBlock chunk;
    WriteStateChunk(*juce::parseXML(xml), chunk);
    return std::string(static_cast<const char*>(chunk.getData()), chunk.getSize());
  };
  const std::string good = valid("<state headphoneModeEnabled=\"0\"><settingsLS monoMixEnabled=\"1\"/></state>");
  std::string badMagic = good;
  badMagic[0] = 0x57;
  std::string longer = good;
  // The true length is the size minus 9. With the size minus 7, the text would start at byte 8 and
  // end one byte past the chunk.
  const uint32_t past = static_cast<uint32_t>(good.size() - 7);  // a declared length past the chunk's end
  std::memcpy(longer.data() + 4, &past, 4);
  // All of these must be refused as a whole. They include cut-off chunks, a declared length of 0,
  // and numbers beyond the float range, whose limit is about 3.4e38. An output gain of 1e30 does
  // fit a float and is refused all the same. Several are otherwise valid and ask for speaker mode,
  // so applying even a part of them would change the state.
  const std::string chunks[] = {
      good.substr(0, 4),
      good.substr(0, 8),
      badMagic,
      longer,
      good.substr(0, good.size() / 2),
      std::string("\x56\x43\x32\x21\x00\x00\x00\x00", 8) + "<state/>",
      valid("<state headphoneModeEnabled=\"0\"><settingsLS eqLevel=\"-1e39\"/></state>"),
      valid("<state headphoneModeEnabled=\"0\"><settingsLS eqLevel=\"1e39\"/></state>"),
      valid("<state headphoneModeEnabled=\"0\"><settingsHP outputGain=\"1e30\" avoidClippingEnabled=\"0\"/></state>"),
      valid("<state headphoneModeEnabled=\"0\"><settingsHP customTilt=\"4e38\"/></state>"),
      std::string("\x56\x43\x32\x21\x05\x00\x00\x00", 8) + "<st a",
  };
  for (const std::string& chunk : chunks) {
    processor.setStateInformation(chunk.data(), static_cast<int>(chunk.size()));
    EXPECT_EQ(Chunk(processor), before) << chunk.size();
  }
  processor.setStateInformation(nullptr, 0);
  // The data is good but the size is negative, so the call must stop at the size. The same data
  // with its true size is accepted two lines further on, which shows that the document was not the
  // obstacle.
  processor.setStateInformation(good.data(), -5);
  EXPECT_EQ(Chunk(processor), before);
  processor.setStateInformation(good.data(), static_cast<int>(good.size()));
  EXPECT_TRUE(processor.GetModeSettings(false).monoMixEnabled);
  EXPECT_FALSE(processor.IsHeadphoneMode());
}

TEST_F(ProcessorTest, AStateRestoredInAnotherProcessorGivesTheSameSettings) {
  const std::string profile = WriteProfile(folder_.path() / "round trip.kshp");
  std::string chunk;
  {
    JuceAudioProcessor processor;
    UISettings record = processor.GetModeSettings(false);
    record.profile = profile;
    record.bypassEnabled = false;
    record.targetType = 2;
    record.predefinedPresetID = "BK1974";
    record.limitHighBoost = 2;
    record.outputGain = -1.5f;
    record.leftVisible = false;
    processor.ApplyModeSettings(record, false, false);
    processor.SetHeadphoneMode(false);
    chunk = Chunk(processor);
  }
  JuceAudioProcessor restored;
  restored.setStateInformation(chunk.data(), static_cast<int>(chunk.size()));
  EXPECT_FALSE(restored.IsHeadphoneMode());
  EXPECT_EQ(restored.GetModeSettings(false).profile, juce::String(profile));
  EXPECT_EQ(restored.GetModeSettings(false).predefinedPresetID, "BK1974");
  // Comparing the bytes covers all the fields at once, including those not checked singly, and
  // shows that writing what was read loses nothing.
  EXPECT_EQ(Chunk(restored), chunk);
}

TEST_F(ProcessorTest, PathsThatDifferInCaseAreTwoProfilesWhereTheFileSystemSaysSo) {
  const std::string lower = WriteProfile(folder_.path() / "profile.kshp", -6.0, {{20, 1, 0}, {20000, 1, 0}});
  // The two profiles are flat at 1 dB and 5 dB, so the level of the first curve point tells which
  // file was loaded.
  const std::string upper = WriteProfile(folder_.path() / "PROFILE.kshp", -6.0, {{20, 5, 0}, {20000, 5, 0}});
  JuceAudioProcessor processor;
  ASSERT_TRUE(processor.LoadProfile(juce::String(lower)));
  std::string xml = juce::String(Chunk(processor).c_str() + 8).toStdString();
  xml.replace(xml.find("profile.kshp"), 12, "PROFILE.kshp");
  Restore(processor, xml);
  EXPECT_EQ(processor.GetProfilePath(), juce::String(upper));
  EXPECT_EQ(processor.GetActiveEngine().GetBalancedLeftMeasuredResponse().amplitude.begin()->second, 5.0f);

  UISettings a, b;
  a.profile = juce::String(lower);
  b.profile = juce::String(upper);
  EXPECT_FALSE(a == b);
  std::filesystem::remove(upper);
  // Once one name is a link to the other, the records compare equal although their texts differ:
  // equality asks whether the two paths lead to the same file, not how they are spelled.
  std::filesystem::create_symlink(lower, upper);  // two spellings of one file
  EXPECT_TRUE(a == b);
}

TEST_F(ProcessorTest, DefaultSettingsAreSavedAsADocumentAndAppliedToFactorySettingsOnly) {
  const std::string profile = WriteProfile(folder_.path() / "default.kshp");
  {
    JuceAudioProcessor processor;
    UISettings record = processor.GetModeSettings(false);
    record.profile = profile;
    record.monoMixEnabled = true;
    processor.ApplyModeSettings(record, false, false);
    processor.SetHeadphoneMode(false);
    processor.SaveDefaultSettings();
  }
  // Read back after the first processor is gone. The text is the state document in one line with
  // an XML declaration in front, which the binary chunk leaves out.
  const std::string text = ConfigManager().GetDefaultSettings();
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state headphoneModeEnabled=\"0\"><settingsHP ", 0),
            0u);
  EXPECT_EQ(text.find('\n'), std::string::npos);

  JuceAudioProcessor processor;  // factory settings: the defaults apply
  EXPECT_FALSE(processor.IsHeadphoneMode());
  EXPECT_TRUE(processor.GetModeSettings(false).monoMixEnabled);
  EXPECT_EQ(processor.GetModeSettings(false).profile, juce::String(profile));

  // The speaker record still carries the profile and mono, so the settings are not the factory
  // ones even in headphone mode. Loading the defaults now would switch back to speaker mode, which
  // the next check rules out.
  processor.SetHeadphoneMode(true);
  processor.LoadDefaultSettings();  // no longer factory settings: nothing changes
  EXPECT_TRUE(processor.IsHeadphoneMode());

  ConfigManager().SetDefaultSettings("<state headphoneModeEnabled=\"1\"><settingsHP eqLevel=\"");
  JuceAudioProcessor damaged;  // a text that is not XML changes nothing
  EXPECT_TRUE(damaged.IsHeadphoneMode());
  EXPECT_EQ(damaged.GetModeSettings(false), UISettings());
}

TEST_F(ProcessorTest, ACorrectedBlockEqualsTheEnginesOwnResult) {
  const std::string path = WriteProfile(folder_.path() / "reference.kshp", -9.0);
  constexpr int kBlock = 256;
  constexpr std::size_t kFrames = 48000;
  JuceAudioProcessor processor;
  processor.prepareToPlay(48000, kBlock);
  UISettings record = processor.GetCurrentSettings();
  record.profile = path;
  record.bypassEnabled = false;
  record.filterType = 1;
  record.targetType = 1;
  record.customBassBoost = 3;
  record.customTilt = -2;
  record.limitMaximum = 1;
  record.eqLevel = 0.75f;
  record.outputGain = -2.0f;
  processor.ApplySettings(record);
  const auto processed = Render(processor, kFrames, kBlock);

  // The engine given the same profile and settings directly.
  StreamProcessor engine;
  engine.SetEnabled(true);
  engine.SetAvoidClipping(true);
  engine.SetChannelBalance(true);
  CFirConfigurator profile;
  profile.SetKeyText(Kestrune::Platform::GetProfileKeyText());
  ASSERT_EQ(profile.LoadFile(path, true), 0);
  {
    auto scope = engine.OpenScope();
    engine.SetSampleRate(48000);
    engine.SetBlockSize(kBlock);
  }
  engine.SetCalibrationProfile(profile);
  const AFResponse target = Kestrune::DSP::MakeBoostAndTiltTarget(3, -2);
  engine.SetLeftTargetCurve(target);
  engine.SetRightTargetCurve(target);
  // These are the values the indices map to: filter type 1 is mixed phase with 0.38 and 4000, and
  // maximum index 1 is 6 dB. The limits left alone in the record, indices 2 and 0, give 12 and 0
  // dB.
  engine.SetFilterParameters({Kestrune::DSP::MixedPhase, 0.38f, 4000});
  engine.SetCorrectionLimits(6, 12, 0);
  engine.SetCorrectionAmount(0.75f);
  engine.SetOutputGain(-2.0f);
  const auto expected = Render(engine, kFrames, kBlock);

  ASSERT_NE(processed[0], Noise(kFrames, 1));  // corrected indeed
  // The two start their fades at different moments, so only the second half, 24000 frames, is
  // compared. There the floats must be identical, which leaves no room for any extra gain or
  // rounding in the processor.
  const std::size_t settled = kFrames / 2;  // past the fades of both
  for (int c = 0; c < 2; ++c) {
    const std::vector<float> a(processed[c].begin() + settled, processed[c].end());
    const std::vector<float> b(expected[c].begin() + settled, expected[c].end());
    EXPECT_EQ(a, b) << "channel " << c;
  }
  EXPECT_EQ(processor.getLatencySamples(), engine.GetLatency());
}

// Both modes correct with the profile at `path`.
void CorrectBothModes(JuceAudioProcessor& processor, const std::string& path) {
  // Both engines need a profile and must be out of bypass, since an engine without correction
  // would pass the signal and hide gaps and steps at a switch.
  for (bool mode : {true, false}) {
    UISettings record = processor.GetModeSettings(mode);
    record.profile = path;
    record.bypassEnabled = false;
    processor.ApplyModeSettings(record, mode, false);
  }
}

// Speaker settings whose channel delays lie 60 ms apart, the left channel the later one, with a profile loaded in
// both modes; linear phase, for a latency of its own before the delays.
UISettings ApartSpeakerSettings(JuceAudioProcessor& processor, const std::filesystem::path& folder, bool bypassed) {
  const std::string profile =
      WriteProfile(folder / "apart.kshp", -6.0, {{20, -3, 0}, {1000, 2, 0}, {20000, -6, 0}}, 60.0, 0.0);
  CorrectBothModes(processor, profile);
  UISettings delayed = processor.GetModeSettings(false);
  // The balance is off by default in the speaker record, and without it the 60 ms between the
  // channels would not be applied.
  delayed.balanceEQEnabled = true;  // the channels' levels and delays
  delayed.filterType = 2;
  delayed.bypassEnabled = bypassed;
  return delayed;
}

// Every 5 ms (about five periods of the sine) of what a switch played reaches at least half `level`, the level
// before it.
void ExpectKeepsSounding(const std::vector<float>& around, float level) {
  // 240 frames are 5 ms at 48 kHz and 4.985 periods of 997 Hz, so every window holds several peaks
  // and its maximum is a fair measure of the level. A remainder shorter than a window is not
  // looked at.
  for (std::size_t at = 0; at + 240 <= around.size(); at += 240)
    EXPECT_GT(*std::max_element(around.begin() + std::ptrdiff_t(at), around.begin() + std::ptrdiff_t(at + 240)),
              0.5f * level)
        << "at " << at;
}

// A sine of its own phase on each channel, continued across calls, run through a processor block by block.
class SineFeed {
 public:
  explicit SineFeed(JuceAudioProcessor& processor) : processor_(processor) {}

  // Renders `frames` more of the sine (or of silence) and returns the left channel.
  std::vector<float> Next(std::size_t frames, int block, bool silent = false) {
    std::array<std::vector<float>, 2> out = {std::vector<float>(frames), std::vector<float>(frames)};
    // The position advances during silence too, so a sine that follows comes in with the phase it
    // would have had anyway.
    for (std::size_t i = 0; i < frames; ++i, ++position_) {
      const double t = static_cast<double>(position_) / 48000.0;
      out[0][i] = silent ? 0.0f : static_cast<float>(0.25 * std::sin(2 * M_PI * 997.0 * t));
      out[1][i] = silent ? 0.0f : static_cast<float>(0.25 * std::sin(2 * M_PI * 997.0 * t + 1.0));
    }
    juce::MidiBuffer midi;
    for (std::size_t at = 0; at < frames; at += block) {
      float* channels[2] = {out[0].data() + at, out[1].data() + at};
      juce::AudioBuffer<float> buffer(channels, 2, static_cast<int>(std::min<std::size_t>(block, frames - at)));
      processor_.processBlock(buffer, midi);
    }
    return out[0];
  }

  // Half a second in each mode and then in headphone mode again, so that the speaker engine has run and comes
  // back from silence (one that never ran passes the dry input while it fills); returns the steady level after.
  float RunBothModes(int block) {
    // Expects headphone mode at the start: half a second there, a switch to speaker, half a second
    // there, and a switch back. The half second after the loop lets that last switch finish before
    // the level is taken from the next 100 ms.
    for (float mode : {0.0f, 1.0f}) {
      Next(24000, block);
      processor_.setParameter(2, mode);
    }
    Next(24000, block);
    const std::vector<float> steady = Next(4800, block);
    return *std::max_element(steady.begin(), steady.end());
  }

  // The largest step from one sample to the next.
  static float LargestStep(const std::vector<float>& samples) {
    // For a sine the largest step follows from its amplitude and frequency: 0.25 at 997 Hz and 48
    // kHz gives about 0.033. A click stands out against that, while a change of level by itself
    // only scales it.
    float step = 0.0f;
    for (std::size_t i = 1; i < samples.size(); ++i) step = std::max(step, std::abs(samples[i] - samples[i - 1]));
    return step;
  }

 private:
  JuceAudioProcessor& processor_;
  std::size_t position_ = 0;
};

TEST_F(ProcessorTest, NoChangeAUserCanMakeStepsTheOutput) {
  const std::string first = WriteProfile(folder_.path() / "first.kshp", -6.0);
  const std::string second = WriteProfile(folder_.path() / "second.kshp", 4.0, {{20, 2, 0}, {20000, -4, 0}}, 3.0, 1.0);
  struct Case {
    const char* change;
    std::function<void(JuceAudioProcessor&, SineFeed&)> setUp;  // after both modes are corrected
    std::function<void(JuceAudioProcessor&, int block)> make;    // before each of the first `blocks` blocks
    int blocks;
  };
  // A change of the active record, as the editor makes it.
  auto edit = [](void (*change)(UISettings&)) {
    // The settings change is captured as a plain function pointer, copied into the returned
    // closure, so that it stays valid after `edit` has returned. The block number is ignored.
    return [change](JuceAudioProcessor& p, int) {
      UISettings record = p.GetCurrentSettings();
      change(record);
      p.ApplySettings(record);
    };
  };
  auto mode = [](float value) { return [value](JuceAudioProcessor& p, int) { p.setParameter(2, value); }; };
  auto speakerFor = [](std::size_t frames) {
    return [frames](JuceAudioProcessor& p, SineFeed& feed) {
      p.setParameter(2, 0.0f);
      feed.Next(frames, 256);
    };
  };
  // The repeated cases alternate by block number. Bypass and mono are off at first, so block 0
  // changes nothing and 12 blocks make 11 changes. The mode starts as headphone, so there block 0
  // is a change already. Changing every third block over 30 blocks gives ten switches.
  const Case cases[] = {
      {"a profile load", nullptr,
       [&](JuceAudioProcessor& p, int) { ASSERT_TRUE(p.LoadProfile(juce::String(second))); }, 1},
      {"bypass on", nullptr, [](JuceAudioProcessor& p, int) { p.setParameter(0, 1.0f); }, 1},
      {"mono on", nullptr, [](JuceAudioProcessor& p, int) { p.setParameter(1, 1.0f); }, 1},
      {"another filter type", nullptr, edit([](UISettings& r) { r.filterType = 2; }), 1},
      {"a custom target", nullptr, edit([](UISettings& r) {
         r.targetType = 1;
         r.customBassBoost = 6;
         r.customTilt = -4;
       }), 1},
      {"the output gain", nullptr, edit([](UISettings& r) { r.outputGain = -9; }), 1},
      {"the correction amount", nullptr, edit([](UISettings& r) { r.eqLevel = 0.3f; }), 1},
      {"the limits", nullptr, edit([](UISettings& r) {
         r.limitMaximum = 2;
         r.limitLowBoost = 0;
       }), 1},
      {"the first switch to speaker mode", nullptr, mode(0.0f), 1},
      {"a switch back to headphone mode", speakerFor(12345), mode(1.0f), 1},
      {"a switch back while the switch fades", speakerFor(256), mode(1.0f), 1},
      {"a switch back as the switch crossfades", speakerFor(768), mode(1.0f), 1},
      {"bypass every block", nullptr, [](JuceAudioProcessor& p, int block) { p.setParameter(0, block % 2); }, 12},
      {"mono every block", nullptr, [](JuceAudioProcessor& p, int block) { p.setParameter(1, block % 2); }, 12},
      {"a switch every block", nullptr, [](JuceAudioProcessor& p, int block) { p.setParameter(2, block % 2); }, 12},
      {"a switch every third block", nullptr,
       [](JuceAudioProcessor& p, int block) { p.setParameter(2, block / 3 % 2); }, 30},
  };
  for (const Case& c : cases) {
    JuceAudioProcessor processor;
    processor.prepareToPlay(48000, 256);
    CorrectBothModes(processor, first);
    SineFeed feed(processor);
    feed.Next(24000, 256);  // past the fades
    if (c.setUp) c.setUp(processor, feed);
    const float steady = SineFeed::LargestStep(feed.Next(4800, 256));
    std::vector<float> around;
    // 40 blocks of 256 are 10240 frames, about 213 ms, enough to take in the changes and the fades
    // that follow them. All blocks are joined first so that a step at a block boundary is seen as
    // well.
    for (int block = 0; block < 40; ++block) {
      if (block < c.blocks) c.make(processor, block);
      const std::vector<float> next = feed.Next(256, 256);
      around.insert(around.end(), next.begin(), next.end());
    }
    EXPECT_LT(SineFeed::LargestStep(around), 2.0f * steady) << c.change;
  }
}

TEST_F(ProcessorTest, HostBlocksOfAnySizeGiveTheSameCorrection) {
  const std::string profile = WriteProfile(folder_.path() / "odd.kshp");
  auto make = [&](JuceAudioProcessor& processor) {
    processor.prepareToPlay(48000, 512);
    UISettings record = processor.GetCurrentSettings();
    record.profile = profile;
    record.bypassEnabled = false;
    record.filterType = 2;
    processor.ApplySettings(record);
  };
  JuceAudioProcessor regular, odd;
  make(regular);
  make(odd);
  constexpr std::size_t kFrames = 96000;
  const auto expected = Render(regular, kFrames, 512);
  // Sizes a host may send whatever it announced: single frames, none, odd counts, more than the engine's block.
  const int sizes[] = {1, 3, 0, 511, 513, 4096, 20000, 7, 100, 16384, 17000};
  std::array<std::vector<float>, 2> out = {Noise(kFrames, 1), Noise(kFrames, 2)};
  juce::MidiBuffer midi;
  // A size of 0 leaves `at` where it is but still moves on in the table, so the loop ends. One
  // round of the table is 58615 frames; the second reaches 83846 before the 16384 entry, which is
  // cut to the 12154 frames left.
  for (std::size_t at = 0, k = 0; at < kFrames; ++k) {
    const int n = static_cast<int>(std::min<std::size_t>(sizes[k % std::size(sizes)], kFrames - at));
    float* channels[2] = {out[0].data() + at, out[1].data() + at};
    juce::AudioBuffer<float> buffer(channels, 2, n);
    odd.processBlock(buffer, midi);
    at += static_cast<std::size_t>(n);
  }
  ASSERT_NE(expected[0], Noise(kFrames, 1));
  for (int c = 0; c < 2; ++c) {
    float largest = 0.0f;
    // The comparison starts at one second, after the fades, whose course may depend on how the
    // frames were divided.
    for (std::size_t i = kFrames / 2; i < kFrames; ++i)
      largest = std::max(largest, std::abs(expected[c][i] - out[c][i]));
    EXPECT_LT(largest, 1e-6f) << "channel " << c;  // the convolution's rounding only
  }
}

TEST_F(ProcessorTest, AModeSwitchKeepsSoundingWhileTheNewEngineFills) {
  const std::string profile = WriteProfile(folder_.path() / "fill.kshp");
  JuceAudioProcessor processor;
  processor.prepareToPlay(48000, 256);
  CorrectBothModes(processor, profile);
  UISettings speaker = processor.GetModeSettings(false);
  // The speaker engine alone gets the long filter, so the wait for its fill is much longer than
  // that for the headphone engine. The assertion below makes sure there is a gap to cover.
  speaker.filterType = 2;  // linear phase: the speaker engine needs its latency to fill after a clear
  processor.ApplyModeSettings(speaker, false, false);
  ASSERT_GT(processor.GetEngine(false).GetLatency(), 1000);
  SineFeed feed(processor);
  feed.Next(24000, 256);
  for (float mode : {0.0f, 1.0f, 0.0f}) {  // the speaker engine comes back running, cleared, the second time
    // Lets the previous round's switch end before the level is taken, since the level must be that
    // of one engine alone.
    feed.Next(12000, 256);
    std::vector<float> steady = feed.Next(4800, 256);
    const float level = *std::max_element(steady.begin(), steady.end());
    processor.setParameter(2, mode);
    const std::vector<float> around = feed.Next(9600, 256);
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    ExpectKeepsSounding(around, level);
  }
}

TEST_F(ProcessorTest, AModeComingBackPlaysNothingOfWhatItHeardBefore) {
  const std::string profile = WriteProfile(folder_.path() / "both.kshp");
  // One frame at a time, an ordinary block, and a block that is not a power of two and so cannot
  // equal an engine block.
  for (int block : {1, 256, 3000}) {
    JuceAudioProcessor processor;
    processor.prepareToPlay(48000, block);
    CorrectBothModes(processor, profile);
    SineFeed feed(processor);
    const std::vector<float> heard = feed.Next(24000, block);
    // Makes sure the headphone engine had sound in its history. Without that, the silence demanded
    // below would prove nothing.
    ASSERT_GT(*std::max_element(heard.begin() + 12000, heard.end()), 0.1f);
    processor.setParameter(2, 0.0f);
    feed.Next(24000, block, true);  // the speaker engine hears silence
    processor.setParameter(2, 1.0f);
    const std::vector<float> after = feed.Next(9600, block, true);
    // Both ends of the range are needed: a leftover could be negative only, which the maximum
    // alone would miss. The zero is exact, since the smallest remainder of the old sine would be
    // audible history.
    EXPECT_EQ(*std::max_element(after.begin(), after.end()), 0.0f) << block;
    EXPECT_EQ(*std::min_element(after.begin(), after.end()), 0.0f) << block;
  }
}

// An engine left at a switch stops being processed once the crossfade ends, part-way through a block longer
// than the switch's chunk, or at a block's end. A switch back after that starts it from silence, as a cleared
// engine: its history misses what it did not hear, which would come out as it fades in. The decision is the
// audio thread's, at the block that takes the switch back, however soon or long after the crossfade ended.
TEST_F(ProcessorTest, ASwitchBackAfterTheCrossfadeEndedStartsTheEngineFromSilence) {
  const std::string profile = WriteProfile(folder_.path() / "back.kshp");
  struct Case {
    int block;
    int blocksAfter;  // blocks after the one in which the crossfade ended
  };
  const Case cases[] = {{3000, 0}, {3000, 4}, {256, 0}, {256, 7}, {1, 0}, {1, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "blocks of " << c.block << ", " << c.blocksAfter << " after");
    std::vector<float> played[2];  // as it is, and with the headphone engine cleared before the switch back
    float steady = 0.0f;
    // The second run clears the headphone engine by hand just before the switch back. Equal output
    // shows that the processor does the same by itself. All else in the two runs is identical,
    // down to the number of frames and so the phase of the sine.
    for (int cleared = 0; cleared < 2; ++cleared) {
      JuceAudioProcessor processor;
      processor.prepareToPlay(48000, c.block);
      CorrectBothModes(processor, profile);
      SineFeed feed(processor);
      feed.Next(24000, c.block);
      steady = SineFeed::LargestStep(feed.Next(4800, c.block));
      processor.setParameter(2, 0.0f);
      // The speaker engine fills and fades in, then the two crossfade over 10 ms.
      const std::size_t ended = std::size_t(processor.GetEngine(false).GetLatency()) + 2 * 480;
      const std::size_t block = std::size_t(c.block);
      if (block > 1024) {
        // With no latency the crossfade ends at frame 960. In a block of 3000 that lies before
        // 1976, the start of the last 1024 frames, so the headphone engine misses part of that
        // very block.
        ASSERT_LT(ended % block, block - 1024) << "the crossfade ends before the block's last chunk";
      }
      // Rounds up to the block in which the crossfade ends and adds the extra ones. With no
      // latency and blocks of 256 that is 4 blocks or 1024 frames, and with 7 more it is 2816.
      feed.Next((ended / block + 1 + std::size_t(c.blocksAfter)) * block, c.block);
      if (cleared) processor.GetEngine(true).Reset();
      processor.setParameter(2, 1.0f);
      played[cleared] = feed.Next(19200, c.block);
    }
    EXPECT_EQ(played[0], played[1]);
    EXPECT_LT(SineFeed::LargestStep(played[0]), 2.0f * steady);
    EXPECT_GT(*std::max_element(played[0].end() - 4800, played[0].end()), 0.1f) << "the headphone engine sounds";
  }
}

// A prepare starts both engines afresh and ends a switch under way: the engine of the mode it found plays on
// alone, as if the switch had ended long before; a switch asked for after it, before the next block, is a switch
// from that engine.
TEST_F(ProcessorTest, APrepareDuringASwitchEndsItWithBothEnginesAfresh) {
  const std::string profile = WriteProfile(folder_.path() / "prepare.kshp");
  struct Case {
    const char* name;
    std::size_t intoSwitch;  // frames of the switch to speaker mode before the prepare: it holds for 480 (the
                             // speaker engine's fade-in, its fill being 0), then crossfades over 480
    bool backFirst;          // a switch back to headphone mode reverses it 128 frames before the prepare
    bool switchAfter;        // a switch to headphone mode follows the prepare
  };
  // Frame 256 falls into the hold, and 720 is halfway through the crossfade. The reversed case
  // asks for headphone mode again there and runs 128 more frames before the prepare.
  const Case cases[] = {
      {"while the switch holds", 256, false, false},
      {"as the engines crossfade", 720, false, false},
      {"while a switch back reverses it", 720, true, false},
      {"followed by a switch back", 720, false, true},
  };
  for (const int block : {256, 3000}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << block);
      // The switch under way at the prepare, or long over; `after`: the switch back after the prepare.
      auto play = [&](bool over, bool after) {
        JuceAudioProcessor processor;
        processor.prepareToPlay(48000, block);
        CorrectBothModes(processor, profile);
        SineFeed feed(processor);
        // In the reference run the mode is chosen before the first block, so its switch is long
        // over by the prepare. It feeds the same number of frames in total as the other run, so
        // the sine has the same phase and the outputs can be compared sample by sample.
        if (over) {
          // With a switch back first, the mode the prepare finds is headphone, which is where the
          // processor starts, so this call then changes nothing.
          processor.setParameter(2, c.backFirst ? 1.0f : 0.0f);
          feed.Next(24000 + c.intoSwitch + (c.backFirst ? 128 : 0), block);
        } else {
          feed.Next(24000, block);
          processor.setParameter(2, 0.0f);
          feed.Next(c.intoSwitch, block);
          if (c.backFirst) {
            processor.setParameter(2, 1.0f);
            feed.Next(128, block);
          }
        }
        processor.prepareToPlay(48000, block);
        if (after) processor.setParameter(2, 1.0f);
        return feed.Next(19200, block);
      };
      const std::vector<float> played = play(false, c.switchAfter);
      EXPECT_EQ(played, play(true, c.switchAfter));
      EXPECT_GT(*std::max_element(played.end() - 4800, played.end()), 0.1f) << "the output came back";
      if (c.switchAfter) {
        // The speaker engine alone, until the headphone engine has filled and faded in.
        const std::vector<float> speaker = play(true, false);
        // 480 frames are the shortest hold, the time the headphone engine needs to fade in when it
        // has no fill. Within them the output must be the speaker engine's alone, sample for
        // sample.
        EXPECT_EQ(std::vector<float>(played.begin(), played.begin() + 480),
                  std::vector<float>(speaker.begin(), speaker.begin() + 480));
      }
    }
  }
}

// The fill the switch waits for is the new engine's, known before the mode changes: while a commit holds that
// engine's settings (so that its latency cannot be asked for), the audio thread already switches, and the
// output keeps sounding while the new engine fills.
TEST_F(ProcessorTest, ASwitchWaitsForTheNewEnginesFillWhileItsSettingsAreHeld) {
  const std::string profile = WriteProfile(folder_.path() / "held.kshp");
  JuceAudioProcessor processor;
  processor.prepareToPlay(48000, 256);
  CorrectBothModes(processor, profile);
  UISettings speaker = processor.GetModeSettings(false);
  speaker.filterType = 2;  // linear phase: a fill far longer than the headphone engine's
  processor.ApplyModeSettings(speaker, false, false);
  // The margin of 960 frames covers a whole hold and crossfade. If the switch went by the
  // headphone engine's shorter fill, it would be over before the speaker engine gave any sound,
  // and the gap would show.
  ASSERT_GT(processor.GetEngine(false).GetLatency(), processor.GetEngine(true).GetLatency() + 960);
  SineFeed feed(processor);
  const float level = feed.RunBothModes(256);
  std::vector<float> around;
  // Declared outside the scope because it can be joined only after that has closed: setParameter
  // may be waiting for the engine settings held there, and joining it inside would never return.
  std::thread host;
  {
    auto held = processor.GetEngine(false).OpenScope();
    host = std::thread([&processor] { processor.setParameter(2, 0.0f); });
    // The mode must change although the host thread cannot finish yet. The deadline turns a mode
    // that never changes into a failure instead of an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (processor.IsHeadphoneMode() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (!processor.IsHeadphoneMode()) around = feed.Next(9600, 256);
  }
  host.join();
  // Asserted only after the join, since an early return with the thread still running would end
  // the whole test program.
  ASSERT_FALSE(around.empty()) << "the mode did not change while the speaker engine's settings were held";
  ExpectKeepsSounding(around, level);
  EXPECT_EQ(processor.getLatencySamples(), processor.GetEngine(false).GetLatency());
}

// Channel delays far apart: the switch holds until the new engine's later channel has filled too, though the
// latency reported stays the earlier one's.
TEST_F(ProcessorTest, ASwitchWaitsForTheFillOfTheLaterChannel) {
  JuceAudioProcessor processor;
  processor.prepareToPlay(48000, 256);
  processor.ApplyModeSettings(ApartSpeakerSettings(processor, folder_.path(), false), false, false);
  const Kestrune::DSP::SLatencyInfo speaker = processor.GetEngine(false).GetLatencyInfo();
  ASSERT_GT(speaker.rightTotalSamples, 1000u);
  // 2880 frames are 60 ms at 48 kHz. The host is told the right channel's smaller figure, so a
  // switch that waited only that long would leave the left channel silent for the 2880 frames
  // after it.
  ASSERT_EQ(speaker.leftTotalSamples, speaker.rightTotalSamples + 2880);  // 60 ms apart
  SineFeed feed(processor);  // the left channel, the later one
  const float level = feed.RunBothModes(256);
  for (float mode : {0.0f, 1.0f}) {
    processor.setParameter(2, mode);
    const std::vector<float> around = feed.Next(9600, 256);
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    ExpectKeepsSounding(around, level);
    feed.Next(24000, 256);
  }
  // The loop ended in headphone mode, so this switch makes the speaker engine's latency the
  // reported one again.
  processor.setParameter(2, 0.0f);
  EXPECT_EQ(processor.getLatencySamples(), processor.GetEngine(false).GetLatency());
  EXPECT_EQ(processor.getLatencySamples(), static_cast<int>(speaker.rightTotalSamples));
}

// Bypass left right after a switch, as automation might: the new engine's later channel must not wait for its
// longer delay in silence.
TEST_F(ProcessorTest, BypassLeftRightAfterASwitchKeepsTheLaterChannelSounding) {
  // Tries the bypass change at three distances from the switch, the first of them after a single
  // block.
  for (const std::size_t after : {256, 1024, 2048}) {
    SCOPED_TRACE(testing::Message() << after << " frames after the switch");
    JuceAudioProcessor processor;
    processor.prepareToPlay(48000, 256);
    UISettings delayed = ApartSpeakerSettings(processor, folder_.path(), true);
    processor.ApplyModeSettings(delayed, false, false);
    SineFeed feed(processor);  // the left channel, the later one
    const float level = feed.RunBothModes(256);
    processor.setParameter(2, 0.0f);
    std::vector<float> around = feed.Next(after, 256);
    delayed.bypassEnabled = false;
    processor.ApplyModeSettings(delayed, false, false);
    const std::vector<float> rest = feed.Next(19200, 256);
    // Both parts are checked as one stretch. With 256 frames in the first, the window from 240 to
    // 480 lies across the moment bypass was left.
    around.insert(around.end(), rest.begin(), rest.end());
    ExpectKeepsSounding(around, level);
  }
}

// A restored state that changes the mode and the new mode's filter: the switch waits for that engine's fill under
// the restored settings, though a block of the audio thread may come while they are handed to the engine.
TEST_F(ProcessorTest, ARestoredStateSwitchesWithTheFillOfTheSettingsItRestores) {
  const std::string profile = WriteProfile(folder_.path() / "restored.kshp");
  JuceAudioProcessor processor;
  processor.prepareToPlay(48000, 256);
  CorrectBothModes(processor, profile);
  SineFeed feed(processor);
  const float level = feed.RunBothModes(256);
  // Starting from the processor's own document keeps every other setting as it is, so that the
  // restore changes only the mode and the two speaker attributes.
  const auto document = processor.CreateStateDocument();
  document->setAttribute("headphoneModeEnabled", "0");
  juce::XmlElement* speaker = document->getChildByName("settingsLS");
  speaker->setAttribute("filterType", 2);  // linear phase: a far longer fill
  // A second change, which replaces the config the filter's brought while the speaker engine has not taken it.
  speaker->setAttribute("monoMixEnabled", "1");
  juce::MemoryBlock chunk;
  WriteStateChunk(*document, chunk);
  const int headphoneFill = processor.GetEngine(true).GetLatency();
  std::vector<float> around;
  auto& speakerChain = processor.GetEngine(false).GetProcessChain();
  // The hook runs blocks on this thread while the speaker engine's configuration is being
  // replaced, which stands for an audio thread that comes in at that moment. It renders only on
  // its first call; 2560 frames are ten blocks.
  speakerChain.SetReplacingHook([&] {
    if (around.empty()) around = feed.Next(2560, 256);
  });
  processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
  // Removed before any further blocks, because it refers to local variables and must not fire
  // outside the restore.
  speakerChain.SetReplacingHook(nullptr);
  ASSERT_FALSE(around.empty()) << "no block came while the speaker engine took its settings";
  ASSERT_FALSE(processor.IsHeadphoneMode());
  // The new fill must exceed the headphone engine's by more than a hold and a crossfade, or a
  // switch that used the old fill would pass unnoticed.
  ASSERT_GT(processor.GetEngine(false).GetLatency(), headphoneFill + 960);
  const std::vector<float> after = feed.Next(9600, 256);
  around.insert(around.end(), after.begin(), after.end());
  ExpectKeepsSounding(around, level);
}

// Where both engines pass the signal (the defaults), a mode switch, or one reversed before its crossfade ends,
// passes it exactly: the crossfade between equal samples gives that sample.
TEST_F(ProcessorTest, ModeSwitchesBetweenEnginesThatBothPassTheSignalPassItExactly) {
  JuceAudioProcessor processor;
  processor.prepareToPlay(48000, 256);
  // The gaps are chosen against a switch of 960 frames, 480 of hold and 480 of crossfade. Block 14
  // comes 256 frames after block 13 and reverses it during the hold; block 32 comes 512 frames
  // after block 30 and reverses it during the crossfade. The others leave time to finish.
  const int switches[] = {3, 13, 14, 30, 32, 60};  // blocks before which the mode flips
  juce::MidiBuffer midi;
  bool headphone = true;
  for (int block = 0; block < 80; ++block) {
    if (std::find(std::begin(switches), std::end(switches), block) != std::end(switches)) {
      headphone = !headphone;
      processor.setParameter(2, headphone ? 1.0f : 0.0f);
    }
    // Every block and channel has a seed of its own, 1 and 2 for block 0, 3 and 4 for block 1.
    // Samples that were delayed, repeated or swapped between the channels could therefore not
    // match.
    const std::array<std::vector<float>, 2> in = {Noise(256, 2 * block + 1), Noise(256, 2 * block + 2)};
    std::array<std::vector<float>, 2> out = in;
    float* channels[2] = {out[0].data(), out[1].data()};
    juce::AudioBuffer<float> buffer(channels, 2, 256);
    processor.processBlock(buffer, midi);
    ASSERT_EQ(out, in) << "block " << block;
  }
}

TEST_F(ProcessorTest, LeavingOfflineRenderingIsTakenWhateverTheHost) {
  JuceAudioProcessor processor;
  // Both directions are tried, since taking only the entry into offline rendering would leave the
  // processor in it.
  processor.setNonRealtime(true);
  EXPECT_TRUE(processor.isNonRealtime());
  processor.setNonRealtime(false);
  EXPECT_FALSE(processor.isNonRealtime());
  processor.SetHostBypassed(true);
  EXPECT_TRUE(processor.IsHostBypassed());
}

TEST_F(ProcessorTest, TheFactoryMakesAProcessor) {
  // JUCE's wrappers obtain the plug-in through this function. It returns a plain pointer that the
  // caller owns, so the test takes it into a unique_ptr at once.
  std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
  EXPECT_EQ(processor->getName(), "Kestrune Aurelay 4");
  EXPECT_NE(dynamic_cast<JuceAudioProcessor*>(processor.get()), nullptr);
}

}  // namespace
