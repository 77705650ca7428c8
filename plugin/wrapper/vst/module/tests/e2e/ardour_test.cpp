// KestruneVST.so in a host no one here wrote: scanned by ardour-vst-scanner and rendered by ardour7-lua, a
// headless Ardour session on its Dummy back end, with a 1 kHz sine at -18 dB (Ardour's SinGen) before it on
// a stereo bus. Renders are 32-bit float WAV without dither. Skipped, saying why, where Ardour is not
// installed or cannot run on this machine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The profile writer first: the engine's cipher header names the platform's types before the plug-in's
// namespace of the same name is seen.
#include "plugin/source/tests/profilefiles.h"

#include "core/dsp/firconfigurator.h"
#include "core/dsp/streamprocessor.h"
#include "platform/crypto/profilekeytext.h"
#include "platform/vst/testhost/wavfile.h"
#include "platform/win32/scopedlocalappdata.h"
#include "plugin/source/configmanager.h"

namespace {

namespace fs = std::filesystem;
using Platform::Vst::WavAudio;

const fs::path kLua = "/usr/bin/ardour7-lua";
const fs::path kScanner = "/usr/lib/ardour7/ardour-vst-scanner";
constexpr int kRate = 48000;
constexpr int kArdourBlock = 1024;  // the Dummy back end's period
constexpr float kLsb = 1.0f / 32768.0f;
constexpr float kEngineTolerance = 1e-6f;

std::string ModulePath() {
  const char* path = std::getenv("KESTRUNE_VST_MODULE");
  return path && *path ? path : KESTRUNE_VST_MODULE;
}

struct ShellRun {
  int status = -1;
  std::string output;
};

ShellRun Shell(const std::string& command) {
  ShellRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Quoted(const fs::path& path) {
  std::string quoted(1, '\'');
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

// Ardour's own session script: a bus with the sine, the plug-in after it unless told otherwise, a parameter
// when given, exported for two seconds and saved; or the saved session loaded and exported again.
constexpr const char* kScript = R"lua(
AudioEngine:set_backend("None (Dummy)", "", "")
local dir = os.getenv("KESTRUNE_SESSION")
if os.getenv("KESTRUNE_LOAD") == "1" then
  assert(load_session(dir, "e2e"), "cannot load the session")
else
  assert(create_session(dir, "e2e", 48000), "cannot create the session")
  local r = Session:new_audio_route(2, 2, nil, 1, "b", ARDOUR.PresentationInfo.Flag.AudioBus,
                                    ARDOUR.PresentationInfo.max_order):front()
  r:add_processor_by_index(ARDOUR.LuaAPI.new_luaproc(Session, "SinGen"), 0, nil, true)
  if os.getenv("KESTRUNE_PLUGIN") == "1" then
    local p = ARDOUR.LuaAPI.new_plugin(Session, "Kestrune Aurelay 4", ARDOUR.PluginType.LXVST, "")
    assert(not p:isnil(), "the plug-in is not listed")
    r:add_processor_by_index(p, 1, nil, true)
    local bypass = os.getenv("KESTRUNE_BYPASS")
    if bypass then assert(ARDOUR.LuaAPI.set_processor_param(p, 0, tonumber(bypass)), "cannot set parameter 0") end
  end
end
local e = Session:simple_export()
e:set_folder(os.getenv("KESTRUNE_OUT"))
e:set_name(os.getenv("KESTRUNE_NAME"))
assert(e:set_preset("8d2e6f0a-3c4b-4e59-9a7d-4b6573747275"), "no float preset")
e:set_range(0, 96000)
assert(e:check_outputs(), "no export outputs")
assert(e:run_export(), "the export failed")
Session:save_state("")
print("rendered")
)lua";

// A float WAV format without dither, and its preset, in the user's export folder.
constexpr const char* kFormat = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="Kestrune float WAV" id="5f1c2a8e-9b1d-4c7e-8a40-4b6573747275" with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="1"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence>
      <Start><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></Start>
      <End><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></End>
    </Silence>
  </Processing>
</ExportFormatSpecification>
)xml";
constexpr const char* kPreset = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="8d2e6f0a-3c4b-4e59-9a7d-4b6573747275" name="Kestrune float WAV">
  <ExportFormat id="5f1c2a8e-9b1d-4c7e-8a40-4b6573747275"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
)xml";

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// The largest difference of `actual` from `expected` shifted by `lag`, over the second half of `actual` but
// its last four periods, so that every shift compared sees as much.
float LargestDifference(const std::vector<float>& expected, const std::vector<float>& actual, long lag) {
  float largest = 0.0f;
  for (size_t i = actual.size() / 2; i + 4 * kArdourBlock < actual.size(); ++i) {
    const long j = static_cast<long>(i) + lag;
    if (j < 0 || j >= static_cast<long>(expected.size())) return INFINITY;
    largest = std::max(largest, std::fabs(actual[i] - expected[static_cast<size_t>(j)]));
  }
  return largest;
}

// The export starts a whole number of the back end's periods into the generator's sine, and that number
// varies from run to run: renders are compared at the shift (within four periods) that fits best. The
// plug-in reports no latency with the settings used here, so that Ardour shifts nothing itself.
float DifferenceAtBestLag(const WavAudio& expected, const WavAudio& actual) {
  if (expected.channels.size() != 2 || actual.channels.size() != 2 || actual.Frames() < 2 * 4 * kArdourBlock)
    return INFINITY;
  float best = INFINITY;
  for (long lag = -4 * kArdourBlock; lag <= 4 * kArdourBlock; lag += kArdourBlock) {
    float worst = 0.0f;
    for (int c = 0; c < 2 && worst < best; ++c)
      worst = std::max(worst, LargestDifference(expected.channels[c], actual.channels[c], lag));
    best = std::min(best, worst);
  }
  return best;
}

class ArdourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kLua) || !fs::exists(kScanner))
      GTEST_SKIP() << "Ardour is not installed (apt-get install --no-install-recommends ardour): no " << kLua << " or "
                   << kScanner;
    fs::create_directories(home_);
    fs::create_directories(plugins_);
    // Ardour takes a scan as current only when its cache is newer than the module.
    fs::copy_file(ModulePath(), plugin_, fs::copy_options::overwrite_existing);
    fs::last_write_time(plugin_, fs::file_time_type::clock::now() - std::chrono::seconds(10));
    WriteText(folder_.path() / "render.lua", kScript);
    WriteText(home_ / ".config" / "ardour7" / "export" / "kestrune-float.format", kFormat);
    WriteText(home_ / ".config" / "ardour7" / "export" / "kestrune-float.preset", kPreset);
  }

  std::string Environment() const {
    return "env -u DISPLAY HOME=" + Quoted(home_) + " LXVST_PATH=" + Quoted(plugins_) + " ";
  }

  ShellRun Scan() const {
    return Shell(Environment() + "LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 " + Quoted(kScanner) + " -f " +
                 Quoted(plugin_));
  }

  fs::path SessionFolder(const std::string& name) const { return folder_.path() / "sessions" / name; }

  // The entry the scanner left in Ardour's cache.
  std::string CacheEntry() const {
    const fs::path cache = home_ / ".cache" / "ardour7" / "vst";
    if (!fs::exists(cache)) return {};
    for (const auto& file : fs::directory_iterator(cache)) {
      std::ifstream in(file.path());
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return {};
  }

  // One run of the script, rendering `name` in the session of that name (or of `session`); the rendered file,
  // or nothing with the run's output in `log`. Ardour's session teardown now and then crashes in its own
  // export objects after an export that finished and was saved (valgrind finds no access of the plug-in's
  // there): a run that died of a signal after its export is made again from the start, at most five times.
  std::optional<WavAudio> Render(const std::string& name, const std::string& settings, std::string& log,
                                 const std::string& session = {}) const {
    const fs::path out = folder_.path() / "out";
    const fs::path file = out / (name + ".wav");
    const fs::path sessionFolder = SessionFolder(session.empty() ? name : session);
    log.clear();
    for (int attempt = 0;; ++attempt) {
      if (session.empty()) fs::remove_all(sessionFolder);  // a session it creates starts afresh
      fs::remove(file);
      const ShellRun run = Shell(Environment() + "KESTRUNE_SESSION=" + Quoted(sessionFolder) + " KESTRUNE_OUT=" +
                                 Quoted(out) + " KESTRUNE_NAME=" + name + " " + settings + " timeout 300 " +
                                 Quoted(kLua) + " " + Quoted(folder_.path() / "render.lua"));
      log += run.output;
      const bool rendered = run.output.find("rendered") != std::string::npos && fs::exists(file);
      if (run.status == 0 && rendered) return Platform::Vst::ReadWavFile(file);
      // A signal, as the shell reports it; not a hang, which timeout ends with 124.
      const bool crashed = run.status == -1 || run.status > 128;
      if (!rendered || !crashed || attempt == 5) return std::nullopt;
      std::printf("%s: Ardour died after the export (status %d); rendering again\n", name.c_str(), run.status);
      log += "(Ardour died after the export, with status " + std::to_string(run.status) + "; made again)\n";
    }
  }

  // The correction engine itself, set up as the processor sets up headphone mode with `profile` and every
  // other setting at its default, over `input` in the back end's periods.
  static WavAudio EngineCorrection(const std::string& profile, const WavAudio& input) {
    Kestrune::DSP::StreamProcessor engine;
    engine.SetEnabled(true);
    engine.SetAvoidClipping(true);
    engine.SetChannelBalance(true);
    {
      auto scope = engine.OpenScope();
      engine.SetSampleRate(kRate);
      engine.SetBlockSize(kArdourBlock);
    }
    Kestrune::DSP::CFirConfigurator configurator;
    configurator.SetKeyText(Kestrune::Platform::GetProfileKeyText());
    EXPECT_EQ(configurator.LoadFile(profile, true), 0);
    engine.SetCalibrationProfile(configurator);
    engine.SetLeftTargetCurve(AFResponse());
    engine.SetRightTargetCurve(AFResponse());
    engine.SetFilterParameters({Kestrune::DSP::MinPhase, 0.0f, 2000});
    engine.SetCorrectionLimits(12.0f, 12.0f, 0.0f);
    engine.SetCorrectionAmount(1.0f);
    engine.SetOutputGain(0.0f);
    engine.SetBypass(false);
    WavAudio output = input;
    for (size_t at = 0; at < output.Frames(); at += kArdourBlock) {
      float* const channels[2] = {output.channels[0].data() + at, output.channels[1].data() + at};
      engine.GetProcessChain().Process(std::span<float* const>(channels, 2),
                                       std::min<size_t>(kArdourBlock, output.Frames() - at));
    }
    return output;
  }

  // Processes still running with this test's folder on their command line.
  std::vector<std::string> ProcessesLeft() const {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid())) continue;
      std::ifstream in(entry.path() / "cmdline");
      std::string line(std::istreambuf_iterator<char>(in), {});
      std::replace(line.begin(), line.end(), '\0', ' ');
      if (line.find(folder_.path().string()) != std::string::npos) left.push_back(pid + ": " + line);
    }
    return left;
  }

  Platform::CScopedLocalAppData root_;  // the plug-in's registry and lock file, for Ardour's processes too
  PluginTesting::CTestFolder folder_;
  const fs::path home_ = folder_.path() / "home";
  const fs::path plugins_ = folder_.path() / "plugins";
  const fs::path plugin_ = plugins_ / "KestruneVST.so";
};

TEST_F(ArdourTest, TheModuleIsScannedRendersAsTheEngineAndComesBackFromTheSession) {
  std::string log;
  const std::optional<WavAudio> plain = Render("plain", "KESTRUNE_PLUGIN=0", log);
  if (!plain) GTEST_SKIP() << "ardour7-lua cannot render on this machine, even without the plug-in:\n" << log;
  ASSERT_EQ(plain->rate, static_cast<uint32_t>(kRate));
  ASSERT_EQ(plain->Frames(), 96000u);
  float peak = 0.0f;
  for (float x : plain->channels[0]) peak = std::max(peak, std::fabs(x));
  EXPECT_NEAR(peak, 0.125893f, 1e-5f);  // -18 dB

  // 1. The scan's entry: names, category, channels, editor and replacing.
  const ShellRun scan = Scan();
  ASSERT_EQ(scan.status, 0) << scan.output;
  const std::string entry = CacheEntry();
  for (const char* field : {"name=\"Kestrune Aurelay 4\"", "creator=\"Kestrune\"", "category=\"Effect\"",
                            "n_inputs=\"2\"", "n_outputs=\"2\"", "is_instrument=\"0\"", "can_process_replace=\"1\"",
                            "has_editor=\"1\""})
    EXPECT_THAT(entry, ::testing::HasSubstr(field)) << scan.output;

  // 2. At its defaults (calibration bypassed) the plug-in passes the signal sample for sample.
  const std::optional<WavAudio> defaults = Render("defaults", "KESTRUNE_PLUGIN=1", log);
  ASSERT_TRUE(defaults) << log;
  EXPECT_EQ(DifferenceAtBestLag(*plain, *defaults), 0.0f);

  // 3. Default settings with a headphone profile, calibration on: the engine's own correction of the sine.
  const std::string profile = PluginTesting::WriteProfile(folder_.path() / "headphones.kshp", -6.0,
                                                          {{20, -3, 0}, {1000, 2, 0}, {20000, -6, 0}}, 0.0, 0.0);
  ConfigManager().SetDefaultSettings(
      "<state headphoneModeEnabled=\"1\"><settingsHP profile=\"" + profile +
      "\" avoidClippingEnabled=\"1\" eqLevel=\"1\" filterType=\"0\" outputGain=\"0\" targetType=\"0\" "
      "limitMaximum=\"0\" limitLowBoost=\"2\" limitHighBoost=\"0\"/><settingsLS/></state>");
  const std::optional<WavAudio> corrected = Render("corrected", "KESTRUNE_PLUGIN=1 KESTRUNE_BYPASS=0", log);
  ASSERT_TRUE(corrected) << log;
  const WavAudio expected = EngineCorrection(profile, *plain);
  const float correction = DifferenceAtBestLag(*plain, expected);
  EXPECT_GT(correction, 1e-3f) << "the profile corrects nothing at 1 kHz";
  const float fromEngine = DifferenceAtBestLag(expected, *corrected);
  EXPECT_LE(fromEngine, kLsb + kEngineTolerance);

  // 4. The saved session, loaded again without default settings to fall back on, renders the same.
  ConfigManager().SetDefaultSettings("");
  const std::optional<WavAudio> reloaded = Render("reloaded", "KESTRUNE_LOAD=1", log, "corrected");
  ASSERT_TRUE(reloaded) << log;
  const float reloadedFromEngine = DifferenceAtBestLag(expected, *reloaded);
  EXPECT_LE(reloadedFromEngine, kLsb + kEngineTolerance);
  std::printf("largest differences: the correction itself %g; Ardour's render from the engine's %g, after the "
              "reload %g (bound %g)\n",
              correction, fromEngine, reloadedFromEngine, kLsb + kEngineTolerance);
  std::ifstream session(SessionFolder("corrected") / "e2e.ardour");
  EXPECT_THAT(std::string(std::istreambuf_iterator<char>(session), {}), ::testing::HasSubstr("type=\"lxvst\""));

  // 5. Nothing is left behind: no lock file, no process.
  EXPECT_FALSE(fs::exists(root_.path() / "Kestrune" / "Aurelay 4" / "Kestrune Projects" / ".dawLock"));
  EXPECT_THAT(ProcessesLeft(), ::testing::IsEmpty());
}

}  // namespace
