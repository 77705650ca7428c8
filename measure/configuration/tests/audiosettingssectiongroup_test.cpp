/*
 * Checks how the audio settings file becomes members and getter results, from a complete file down
 * to unreadable ones. The fixture writes small documents into a temporary folder, and each test
 * loads one through LoadFromFile. Members are given a recognizable value before loading wherever a
 * test has to tell "not touched" from "set to the default". The return code alone proves little,
 * because a document without any settings also loads with 0, so the tests look at the members as
 * well.
 */
#include "measure/configuration/audiosettingssectiongroup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/shared/tests/patterns.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/loggedby.h"
#include "platform/win32/scopedlocalappdata.h"

namespace Kestrune::Configuration {
namespace {

namespace fs = std::filesystem;
using namespace TestScenarioProperties;

// The shared test file is read from the source tree and never written, unlike the documents the
// fixture creates.
const fs::path kFullFile = fs::path(KESTRUNE_CONFIGURATION_SOURCE) / "tests" / "data" / "audiosettings.config";

class AudioSettings : public ::testing::Test {
 protected:
  // Returns the full path so that a call can be nested in LoadFromFile. With the default name,
  // each call replaces the document written before it.
  fs::path Write(const std::string& text, const fs::path& name = "audiosettings.config") {
    const fs::path path = folder_.path() / name;
    // Needed when the name itself contains a folder, as in NonAsciiPath.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  Platform::CScopedLocalAppData folder_;
};

// Every getter and every directly read value of the test file, whose values all differ.
TEST_F(AudioSettings, FullFileFillsEveryGetterAndSection) {
  CAudioSettingsSectionGroup settings;
  ASSERT_EQ(settings.LoadFromFile(kFullFile), 0);
  // Calling through the interface proves that each getter overrides the virtual one, which is how
  // the users of ISettings reach it.
  const ISettings& s = settings;

  // One double column serves integers, flags and levels alike, since a double holds every 32-bit
  // integer exactly and true becomes 1. Because the values differ, a getter that returns a
  // neighbouring member is caught.
  const struct {
    const char* getter;
    double value;
    double expected;
  } scalars[] = {
      {"GetAmpOutVolume", s.GetAmpOutVolume(), -20},
      {"GetLeftRightOutVolume", s.GetLeftRightOutVolume(), -23.5},
      {"GetAmpSilence", double(s.GetAmpSilence()), 300},
      {"GetLeftRightDeltaWarningDb", s.GetLeftRightDeltaWarningDb(), 3},
      {"GetSNFrequencyStart", s.GetSNFrequencyStart(), 100},
      {"GetSNFrequencyEnd", s.GetSNFrequencyEnd(), 5000},
      {"GetSNRatioDB", s.GetSNRatioDB(), 25},
      {"GetRoomReverberationThresholdDB", s.GetRoomReverberationThresholdDB(), -60},
      {"GetDistanceSilence", double(s.GetDistanceSilence()), 500},
      {"GetDistanceInterSignalSilence", double(s.GetDistanceInterSignalSilence()), 250},
      {"GetAutoLevelStepDb", s.GetAutoLevelStepDb(), 3.5},
      {"GetParasiteSignalSafetyDistance", s.GetParasiteSignalSafetyDistance(), 0.25},
      {"GetPeakDetectSearchFactor", s.GetPeakDetectSearchFactor(), 0.45},
      {"GetDetectionTrials", double(s.GetDetectionTrials()), 12},
      {"GetLevelingTrials", double(s.GetLevelingTrials()), 8},
      {"GetDetectionTrialsAFR", double(s.GetDetectionTrialsAFR()), 6},
      {"GetLevelingTrialsAFR", double(s.GetLevelingTrialsAFR()), 4},
      {"GetCoordinateOutOfBoundsCountLimit", double(s.GetCoordinateOutOfBoundsCountLimit()), 3},
      {"GetDetectionSequenceErrorDeltaPerc", s.GetDetectionSequenceErrorDeltaPerc(), 2.5},
      {"GetDetectionAbsoluteErrorDeltaMeters", s.GetDetectionAbsoluteErrorDeltaMeters(), 0.02},
      {"GetAutoLevelLowerLimitDb", s.GetAutoLevelLowerLimitDb(), -45},
      {"GetNewPointThresholdPerc", double(s.GetNewPointThresholdPerc()), 15},
      {"GetSimpleModeLookAroundWindowMs", double(s.GetSimpleModeLookAroundWindowMs()), 40},
      {"GetSeekBeforePeakMs", double(s.GetSeekBeforePeakMs()), 2},
      {"GetDeltDelayThrowAwayLimitMs", s.GetDeltDelayThrowAwayLimitMs(), 0.75},
      {"GetUseDistanceDeltaCorrection", double(s.GetUseDistanceDeltaCorrection()), 1},
      {"GetSimpleModePeakTargetLevelDb", s.GetSimpleModePeakTargetLevelDb(), -6},
      {"GetPinkLevel", s.GetPinkLevel(), 0.125},
      {"GetPinkDelaySamples", double(s.GetPinkDelaySamples()), 4410},
      {"GetSineSearchBeforeDBSSamples", double(s.GetSineSearchBeforeDBSSamples()), -128},
      {"GetSineSearchBeforeDBSAfrSamples", double(s.GetSineSearchBeforeDBSAfrSamples()), 256},
      {"GetSineSearchBeforeDBSLoopbackSamples", double(s.GetSineSearchBeforeDBSLoopbackSamples()), 64},
      {"GetSineSearchAfterDBSSamples", double(s.GetSineSearchAfterDBSSamples()), 512},
      {"GetSimpleSineFixingError", s.GetSimpleSineFixingError(), 0.05},
      {"GetSimplePinkFixingError", s.GetSimplePinkFixingError(), 0.08},
      {"GetSimpleErrorCount", double(s.GetSimpleErrorCount()), 5},
      {"GetFixingDerivation", double(s.GetFixingDerivation()), 20},
      {"GetOutputLeftChannel", double(s.GetOutputLeftChannel()), 0},
      {"GetOutputRightChannel", double(s.GetOutputRightChannel()), 1},
      {"GetSilenceThreshold", s.GetSilenceThreshold(), -70},
  };
  // A failed row does not end the loop, and its message names the getter, so one run shows all the
  // wrong ones.
  for (const auto& c : scalars) EXPECT_EQ(c.value, c.expected) << c.getter;

  // The first Sweep counts; levels come back good, high, low; the loopback levels carry only the low one.
  EXPECT_EQ(s.GetAmpSweep(), (SSweepProperties{20, 20000, -12, 4000}));
  // Close to the Sweep values but different in each member, so a mix-up of the two elements would
  // show.
  EXPECT_EQ(s.GetFFTSweep(), (SSweepProperties{10, 22000, -14, 6000}));
  EXPECT_EQ(s.GetSignalLevelsMic(), (SSignalLevelProperties{0.3, 0.9, 0.01}));
  EXPECT_EQ(s.GetSignalLevelsMicAutoLevel(), (SSignalLevelProperties{0.2, 0.8, 0.02}));
  EXPECT_EQ(s.GetDistanceSignalLevelsLoopback(), (SSignalLevelProperties{0, 0, 0.004}));
  EXPECT_EQ(s.GetAutoLevelingSine(), (SSineProperties{-30, 1000, 200}));
  // The nested sweep and the loopback levels come last and belong to this section. Their numbers
  // differ from those of the same kinds of element elsewhere, which shows that they are not looked
  // up in another section.
  EXPECT_EQ(s.GetFFTSetup(), (SFFTSetupProperties{1000, 10, 11, 12, 13, -0.5, 30, 20, 150, -3, -40, -18,
                                                  {15, 21000, -10, 8000}, {0, 0, 0.003}}));
  EXPECT_EQ(s.GetSubSweep(), (SSubSweepProperties{700, 20, 21, 160, -1, -16, -9}));

  EXPECT_EQ(settings.BehaviourSetup, (SBehaviourSetup{"https://analysis.example.invalid/api?a=1&b=2",
                                                      "https://analytics.example.invalid/",
                                                      "https://updates.example.invalid/", true}));
  EXPECT_EQ(settings.RoomModel, (SRoomModel{0.6, 0.35, 0.1, 0.05, 0.7, {0.4, 0.8, 5}}));
  // Loopback is channel 1 and the microphone channel 0, so swapped channels would fail here.
  EXPECT_EQ(settings.InputSetup, (SInputSetup{1, 0, -70, 3000}));
  EXPECT_EQ(settings.ProcessingSetup, (SProcessingSetup{64, 500, 4000, true}));
  // Run-time values that no file holds.
  EXPECT_FALSE(s.DebugMode);
  // A default of the interface itself, which loading a complete file must leave alone.
  EXPECT_EQ(s.SignalType, 0);
}

// How an attribute's text becomes its member, each case on a member that held another value before.
TEST_F(AudioSettings, AttributeTextRules) {
  CAudioSettingsSectionGroup settings;
  // The reference aims at the member inside settings, so the lambdas below see each reload.
  auto& detector = settings.DistanceDetectorSetup;
  // Each row names an attribute, its raw text, the value to set first and the expected outcome.
  // For numbers the earlier value 7 tells a refused text from one that was read: "12 trials" must
  // give 12, "many" must leave 7. Flags start from the opposite of the expected result, because
  // any text at all decides them.
  const struct {
    const char* attribute;
    std::string text;
    std::function<void()> set;  // the value before reading
    std::function<bool()> check;
  } cases[] = {
      {"DetectionTrials", "12 trials", [&] { detector.DetectionTrials = 7; }, [&] { return detector.DetectionTrials == 12; }},
      {"DetectionTrials", "  +12", [&] { detector.DetectionTrials = 7; }, [&] { return detector.DetectionTrials == 12; }},
      {"DetectionTrials", "", [&] { detector.DetectionTrials = 7; }, [&] { return detector.DetectionTrials == 7; }},
      {"DetectionTrials", "many", [&] { detector.DetectionTrials = 7; }, [&] { return detector.DetectionTrials == 7; }},
      // An unsigned member takes the whole 32-bit range and never a negative number.
      {"DetectionTrials", "-1", [&] { detector.DetectionTrials = 7; }, [&] { return detector.DetectionTrials == 7; }},
      {"DetectionTrials", "2147483648", [&] { detector.DetectionTrials = 7; },
       [&] { return detector.DetectionTrials == 2147483648u; }},
      {"DetectionTrials", "4294967295", [&] { detector.DetectionTrials = 7; },
       [&] { return detector.DetectionTrials == 4294967295u; }},
      {"DetectionTrials", "4294967296", [&] { detector.DetectionTrials = 7; }, [&] { return detector.DetectionTrials == 7; }},
      {"DetectionTrials", "99999999999999999999999", [&] { detector.DetectionTrials = 7; },
       [&] { return detector.DetectionTrials == 7; }},
      {"SineSearchBeforeDBSSamples", "\t-2147483648x", [&] { detector.SineSearchBeforeDBSSamples = 7; },
       [&] { return detector.SineSearchBeforeDBSSamples == INT32_MIN; }},
      {"SineSearchBeforeDBSSamples", "2147483647", [&] { detector.SineSearchBeforeDBSSamples = 7; },
       [&] { return detector.SineSearchBeforeDBSSamples == INT32_MAX; }},
      {"SineSearchBeforeDBSSamples", "2147483648", [&] { detector.SineSearchBeforeDBSSamples = 7; },
       [&] { return detector.SineSearchBeforeDBSSamples == 7; }},
      {"SineSearchBeforeDBSSamples", "+-5", [&] { detector.SineSearchBeforeDBSSamples = 7; },
       [&] { return detector.SineSearchBeforeDBSSamples == 7; }},
      {"UseDistanceDeltaCorrection", "TRUE", [&] { detector.UseDistanceDeltaCorrection = false; },
       [&] { return detector.UseDistanceDeltaCorrection; }},
      {"UseDistanceDeltaCorrection", "1", [&] { detector.UseDistanceDeltaCorrection = false; },
       [&] { return detector.UseDistanceDeltaCorrection; }},
      {"UseDistanceDeltaCorrection", "yes", [&] { detector.UseDistanceDeltaCorrection = true; },
       [&] { return !detector.UseDistanceDeltaCorrection; }},
      {"UseDistanceDeltaCorrection", "0", [&] { detector.UseDistanceDeltaCorrection = true; },
       [&] { return !detector.UseDistanceDeltaCorrection; }},
      {"UseDistanceDeltaCorrection", "", [&] { detector.UseDistanceDeltaCorrection = true; },
       [&] { return !detector.UseDistanceDeltaCorrection; }},
      {"UseDistanceDeltaCorrection", "01", [&] { detector.UseDistanceDeltaCorrection = true; },
       [&] { return !detector.UseDistanceDeltaCorrection; }},
      {"PinkLevel", " -0.25dB", [&] { detector.PinkLevel = 7; }, [&] { return detector.PinkLevel == -0.25; }},
      {"PinkLevel", "1e3", [&] { detector.PinkLevel = 7; }, [&] { return detector.PinkLevel == 1000; }},
      {"PinkLevel", "", [&] { detector.PinkLevel = 7; }, [&] { return detector.PinkLevel == 7; }},
      {"PinkLevel", "abc", [&] { detector.PinkLevel = 7; }, [&] { return detector.PinkLevel == 7; }},
      {"PinkLevel", "1e999", [&] { detector.PinkLevel = 7; }, [&] { return detector.PinkLevel == 7; }},
  };
  for (const auto& c : cases) {
    // All rows share one settings object, so the earlier value must be set right before the load;
    // otherwise a result of the previous row could pass for this one.
    c.set();
    // The text goes into the document as it is, between double quotes, so a row may hold entities
    // but no bare double quote.
    const fs::path path = Write("<c><AudioSystem><DistanceDetectorSetup " + std::string(c.attribute) + "=\"" + c.text +
                                "\"/></AudioSystem></c>");
    // Zero is expected even for refused text: an attribute that does not convert is no error of
    // the document.
    ASSERT_EQ(settings.LoadFromFile(path), 0);
    EXPECT_TRUE(c.check()) << c.attribute << "=\"" << c.text << "\"";
  }

  // Text attributes follow another rule than numbers: an empty one is a value too and replaces the
  // old text.
  const struct {
    std::string text;
    std::string expected;
  } texts[] = {
      {"a &amp; b &lt;c&gt; &quot;d&quot; &#233;", "a & b <c> \"d\" \xc3\xa9"},
      {"", ""},
      {"cut&#0;here", "cut"},  // a text ends at a zero byte
  };
  for (const auto& c : texts) {
    // Without this, the empty case could not show that the old text is really replaced.
    settings.BehaviourSetup.UpdatesService = "before";
    // The attribute appears twice on purpose: the parser accepts that, and the first one has to
    // win over "second".
    ASSERT_EQ(settings.LoadFromFile(Write("<c><AudioSystem><BehaviourSetup UpdatesService=\"" + c.text +
                                          "\" UpdatesService=\"second\"/></AudioSystem></c>")),
              0);
    EXPECT_EQ(settings.BehaviourSetup.UpdatesService, c.expected) << c.text;
  }
}

// Documents that hold nothing for the settings load and change nothing.
TEST_F(AudioSettings, DocumentsWithoutSettingsChangeNothing) {
  // In turn: no content, only a byte order mark, an empty root, the attribute in a foreign
  // element, AudioSystem one level too deep, and a section name in the wrong letter case. The last
  // two show that the lookup covers only direct children of the root and that element names must
  // match exactly.
  const std::string documents[] = {
      "",
      "\xef\xbb\xbf",
      "<configuration/>",
      "<configuration><Other AmpOutVolume=\"1\"/></configuration>",
      "<configuration><Nested><AudioSystem><AmpLevelAdjustment AmpOutVolume=\"1\"/></AudioSystem></Nested>"
      "</configuration>",
      "<configuration><AudioSystem><ampleveladjustment AmpOutVolume=\"1\"/></AudioSystem></configuration>",
  };
  for (const std::string& text : documents) {
    // A new object for each document, so that no result depends on the one before.
    CAudioSettingsSectionGroup settings;
    // Differs from both the default 0 and the 1 in the documents, so a reset and a wrong read
    // would both be noticed.
    settings.AmpLevelAdjustment.AmpOutVolume = -7;
    EXPECT_EQ(settings.LoadFromFile(Write(text)), 0) << text;
    EXPECT_EQ(settings.AmpLevelAdjustment.AmpOutVolume, -7) << text;
  }
}

TEST_F(AudioSettings, MalformedDocumentIsLoggedAndChangesNothing) {
  // Only the closing tag of the root is missing. OutputSetup is complete before the parser meets
  // the error, so a loader that assigned while parsing would already have stored the 3.
  const fs::path path = Write("<configuration><AudioSystem><OutputSetup LeftChannel=\"3\"/></AudioSystem>");
  CAudioSettingsSectionGroup settings;
  // Neither the default nor the 3 in the document, so staying at 5 means the member was not
  // touched.
  settings.OutputSetup.LeftChannel = 5;
  int result = 0;
  // LoggedBy returns the captured log, so the return code has to leave the lambda through a
  // captured variable.
  const std::string log = Testing::LoggedBy(LogLevel::Error, [&] { result = settings.LoadFromFile(path); });
  EXPECT_EQ(result, 3);
  EXPECT_EQ(settings.OutputSetup.LeftChannel, 5);
  EXPECT_NE(log.find("Error while deserializing " + path.string() + "\n"), std::string::npos) << log;
  // The source line and the parse offset are matched as any digits, so that edits to the loader do
  // not break the test.
  EXPECT_TRUE(Testing::ContainsPattern(log, R"(\] audiosettingssectiongroup\(\d+\): Caught exception:\n\tXML parse )"
                                                R"(error: .* at offset \d+\n)"))
      << log;
  // Level 1 writes no error lines.
  EXPECT_EQ(Testing::LoggedBy(1, [&] { result = settings.LoadFromFile(path); }), "");
  EXPECT_EQ(result, 3);
}

TEST_F(AudioSettings, UnreadableFilesThrow) {
  const fs::path missing = folder_.path() / "missing.config";
  const fs::path folder = folder_.path() / "folder.config";
  // A directory exists but is no regular file, so this covers the second half of the message and
  // the missing path the first.
  fs::create_directory(folder);
  CAudioSettingsSectionGroup settings;
  // Both paths must give the same message and the same exception kind, here thrown and not
  // returned as a code like a parse error.
  for (const fs::path& path : {missing, folder}) {
    ExpectException([&] { settings.LoadFromFile(path); },
                    "File " + Literal(path.string()) + " does not exist or is not a regular file", FileNotFound);
  }
}

TEST_F(AudioSettings, NonAsciiPath) {
  // The folder name mixes umlauts with a snowman, given as UTF-8 bytes. The snowman is in no
  // Western single-byte code page, so a detour through one would lose it.
  const fs::path path =
      Write("<c><AudioSystem><InputSetup NotifySilcenceTime=\"42\"/></AudioSystem></c>",
            fs::path("Einstellungen \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x98\x83") / "audiosettings.config");
  CAudioSettingsSectionGroup settings;
  ASSERT_EQ(settings.LoadFromFile(path), 0);
  // The default is 0, so 42 shows that the file in this folder was really opened and read.
  EXPECT_EQ(settings.InputSetup.NotifySilcenceTime, 42u);
}

}  // namespace
}  // namespace Kestrune::Configuration
