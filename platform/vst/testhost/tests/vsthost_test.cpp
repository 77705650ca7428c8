// The program kestrune-vsthost, run as a child process.

#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/vst/testhost/wavfile.h"

namespace {

using ::testing::HasSubstr;

// Runs the built program through a shell and judges it from outside, by its exit status, its
// printed text and the files it leaves. Host does the running and returns status and text
// together; the render tests add a folder of their own for WAV, state and journal files. The
// modules it loads contain the fake gain effect, so the expected samples can be worked out by
// hand.
struct ProgramRun {
  int status;
  std::string output;
};

ProgramRun Host(const std::string& arguments) {
  // The shell splits the arguments, so paths must hold no spaces. Errors and usage go to stderr,
  // which popen does not read, hence the redirection.
  const std::string command = std::string(KESTRUNE_VSTHOST) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ProgramRun run{-1, {}};
  if (!pipe) return run;
  char buffer[512];
  // Reads to the end before pclose, so a child with much output is not cut off by a closed pipe.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = pclose(pipe);
  // A program killed by a signal shows as -1 or as the shell's 128 plus the signal number, neither
  // of which is a status the tests expect.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(VstHostProgram, InfoReportsTheEffectAndWritesTheJournal) {
  // The process id keeps test runs at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kestrune-vsthost-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path journal = folder / "journal.jsonl";
  const ProgramRun run = Host(std::string("info ") + KESTRUNE_FAKE_LEGACY_MODULE + " --journal " + journal.string());
  EXPECT_EQ(run.status, 0) << run.output;
  // The fake repeats the vendor text it fetched from the host while opening, and has "Kestrune
  // Tests" to fall back on. The vendor line therefore also shows that Info opened the effect
  // before asking.
  for (const char* line : {"entry: main\n", "magic: VstP\n", "unique id: FkGn (", "inputs: 2\n", "outputs: 2\n",
                           "flags: 0x30\n", "effect name: \"Fake Gain\"\n", "vendor: \"Kestrune Test Host\"\n",
                           "vendor version: 0x00010002\n", "category: 1\n", "interface version: 2400\n",
                           "parameter 0: name \"Gain\", display \"1.00\", label \"x\", value 1\n"}) {
    EXPECT_THAT(run.output, HasSubstr(line));
  }
  std::ifstream in(journal);
  std::string first;
  std::getline(in, first);
  // The fake's first request, sent before its entry has returned, must already be in the journal.
  EXPECT_THAT(first, HasSubstr("\"request\":1"));
  std::filesystem::remove_all(folder);
}

class VstHostRender : public ::testing::Test {
 protected:
  // folder_ is declared last but is initialised before this body runs.
  VstHostRender() { std::filesystem::create_directories(folder_); }
  ~VstHostRender() override { std::filesystem::remove_all(folder_); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  const std::filesystem::path folder_ =
      std::filesystem::temp_directory_path() / ("kestrune-vsthost-render-" + std::to_string(getpid()));
};

// The fake module scales by its gain, parameter 0, which is also its whole chunk.
TEST_F(VstHostRender, RendersEveryBlockInTheInputsFormatWithParametersAndState) {
  std::vector<float> ramp(1000);
  // Climbs from -0.5 to 0.499 with a different value in each frame, so a lost, repeated or swapped
  // block would show.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0f - 0.5f;
  Platform::Vst::WriteWavFile(Path("in.wav"), {44100, 24, false, {ramp}});  // mono: the second input is silent
  const ProgramRun run = Host(std::string("render ") + KESTRUNE_FAKE_MODULE + " " + Path("in.wav") + " " +
                              Path("out.wav") + " --block 300 --param 0=0.5 --state-out " + Path("state") +
                              " --offline --journal " + Path("journal.jsonl"));
  ASSERT_EQ(run.status, 0) << run.output;
  const Platform::Vst::WavAudio out = Platform::Vst::ReadWavFile(Path("out.wav"));
  EXPECT_EQ(out.rate, 44100u);
  EXPECT_EQ(out.bits, 24);
  ASSERT_EQ(out.channels.size(), 2u);
  ASSERT_EQ(out.Frames(), ramp.size());
  // Writing 24 bits has already rounded the ramp, so the output is compared with the input as read
  // back. The tolerance is 1/8388608, one 24-bit step, because half of an odd sample falls between
  // two steps.
  const Platform::Vst::WavAudio in = Platform::Vst::ReadWavFile(Path("in.wav"));
  for (size_t i = 0; i < ramp.size(); ++i) {
    ASSERT_NEAR(out.channels[0][i], in.channels[0][i] * 0.5f, 1.0f / 8388608.0f) << i;
    ASSERT_EQ(out.channels[1][i], 0.0f) << i;
  }
  std::ifstream state(Path("state"), std::ios::binary);
  float gain = 0.0f;
  state.read(reinterpret_cast<char*>(&gain), sizeof gain);
  // The state file is the raw float, and 0.5 shows it was taken with the --param value in force.
  EXPECT_EQ(gain, 0.5f);
  std::ifstream journal(Path("journal.jsonl"));
  int levels = 0;
  // The comma keeps longer numbers such as 230 from matching.
  for (std::string line; std::getline(journal, line);) levels += line.find("\"request\":23,") != std::string::npos;
  EXPECT_EQ(levels, 4);  // one a block: 300, 300, 300, 100 frames

  // A state given in, at another rate, in float.
  const float quarter = 0.25f;
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // program starts.
  std::ofstream(Path("quarter"), std::ios::binary).write(reinterpret_cast<const char*>(&quarter), sizeof quarter);
  Platform::Vst::WriteWavFile(Path("float.wav"), {48000, 32, true, {ramp, ramp}});
  const ProgramRun again = Host(std::string("render ") + KESTRUNE_FAKE_MODULE + " " + Path("float.wav") + " " +
                                Path("quarter.wav") + " --rate 96000 --state-in " + Path("quarter"));
  ASSERT_EQ(again.status, 0) << again.output;
  const Platform::Vst::WavAudio quartered = Platform::Vst::ReadWavFile(Path("quarter.wav"));
  // The rate changes but the frame count does not: the samples are processed at the new rate, not
  // resampled.
  EXPECT_EQ(quartered.rate, 96000u);
  EXPECT_TRUE(quartered.isFloat);
  ASSERT_EQ(quartered.Frames(), ramp.size());
  // Exact equality holds because float files need no rounding and a factor of 0.25 only shifts the
  // exponent.
  for (size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(quartered.channels[1][i], ramp[i] * 0.25f) << i;
}

TEST_F(VstHostRender, RefusesWhatItCannotRender) {
  const std::string plugin = KESTRUNE_FAKE_MODULE;
  // No in.wav is needed, as the command line is refused before a file is opened. "--rate" and
  // "--loud" already fail for want of a value.
  for (const char* options : {"--block 0", "--block 2.5", "--rate -1", "--param 0", "--param x=1", "--rate", "--loud"}) {
    const ProgramRun run = Host("render " + plugin + " in.wav out.wav " + options);
    EXPECT_EQ(run.status, 2) << options;
    EXPECT_THAT(run.output, HasSubstr("usage:")) << options;
  }
  std::ofstream(Path("text.wav")) << "not audio";
  const ProgramRun bad = Host("render " + plugin + " " + Path("text.wav") + " " + Path("out.wav"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.output, HasSubstr(Path("text.wav") + ": not a WAV file"));
  // The input is read before anything is written, so a refused one leaves no output behind.
  EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
}

TEST(VstHostProgram, ErrorsAndUsage) {
  const ProgramRun missing = Host("info /nonexistent/kestrune-test.so");
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.output, HasSubstr("cannot load /nonexistent/kestrune-test.so"));
  const ProgramRun usage = Host("play something");
  EXPECT_EQ(usage.status, 2);
  EXPECT_THAT(usage.output, HasSubstr("usage: kestrune-vsthost info PLUGIN"));
}

}  // namespace
