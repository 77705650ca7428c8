/*
 * Checks the run from the command line to the written file. Bad arguments and bad files must give
 * a CRunError and leave no output, or leave the existing files as they were. The main test plays a
 * short signal through the whole engine and compares the recording with Offline, which sends the
 * same input through the same correction chain without the engine. The fixture gives each test its
 * own folder for these files.
 */
#include "ambivox/audio/run/correctionrun.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "ambivox/audio/bufferconversion.h"
#include "ambivox/audio/run/correctionhook.h"
#include "ambivox/audio/run/runinput.h"
#include "core/audio/audiosamplebufferfactory.h"
#include "platform/sim/source.h"
#include "platform/sim/wav.h"

namespace Kestrune::Audio {
namespace {

namespace fs = std::filesystem;
namespace Sim = Platform::Sim;

class CorrectionRunTest : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folders.
    folder = fs::temp_directory_path() / ("run-" + std::to_string(getpid()) + "-" +
                                          testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Half a second of a sine and pink noise, stereo float at 48 kHz.
  fs::path WriteInput() {
    Sim::WavData wav{Sim::Format::Float(48000, 2), {}};
    std::vector<float> samples(24000 * 2);
    Sim::NoiseSource noise(Sim::NoiseSource::Colour::Pink, -20, 3, 2);
    noise.Render(samples.data(), 24000, 48000, 2);
    // The sine goes only into the even samples, the left channel, so that the two channels differ
    // and a swap would show in the comparison.
    for (size_t i = 0; i < 24000; ++i) samples[2 * i] += 0.3f * float(std::sin(2 * 3.14159265 * 440 * double(i) / 48000));
    wav.bytes.resize(samples.size() * 4);
    std::memcpy(wav.bytes.data(), samples.data(), wav.bytes.size());
    const fs::path path = folder / "in.wav";
    Sim::WriteWav(path, wav);
    return path;
  }

  // Without an input the run plays the demonstration signal. Tests then change just the field they
  // are about.
  SRunArguments Arguments(std::optional<fs::path> input) {
    SRunArguments a;
    a.input = std::move(input);
    a.profile = KESTRUNE_DEMO_PROFILE;
    a.output = folder / "corrected.wav";
    return a;
  }

  fs::path folder;
};

TEST(RunArguments, ParsesTheCommandLine) {
  const SRunArguments none = SRunArguments::Parse({}, "demo.ksproj");
  EXPECT_FALSE(none.input);
  EXPECT_EQ(none.profile, "demo.ksproj");
  EXPECT_EQ(none.output, "corrected.wav");
  // Options and input may come in any order: here the input stands between two options.
  const SRunArguments all = SRunArguments::Parse({"--out", "o.wav", "in.wav", "--profile", "p.ksproj"}, "demo.ksproj");
  EXPECT_EQ(*all.input, "in.wav");
  EXPECT_EQ(all.profile, "p.ksproj");
  EXPECT_EQ(all.output, "o.wav");

  // Each list fails for one reason: a missing or empty value, an unknown option, a second input or
  // an empty name. None is an empty list, as the failure text reads the first element.
  const std::vector<std::vector<std::string>> bad = {
      {"--profile"}, {"--out"}, {"--out", ""}, {"--gain", "3"}, {"a.wav", "b.wav"}, {""}, {"-x"}};
  for (const auto& arguments : bad) EXPECT_THROW(SRunArguments::Parse(arguments, "demo.ksproj"), CRunError) << arguments[0];
}

// A WAV file's bytes: a fmt chunk of `channels` 16-bit channels, and a data chunk that claims `claimed` bytes
// and holds `held`.
std::string WavBytes(uint16_t channels, uint32_t claimed, uint32_t held) {
  std::string b = "RIFF";
  // Appends the low n bytes of v, lowest first, as RIFF needs: put(16, 4) gives 16, 0, 0, 0.
  const auto put = [&b](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
  };
  // The size of all that follows this field: 4 for "WAVE", 24 for the fmt chunk, 8 for the data
  // header, and the bytes held. It stays true to the file even when the data chunk claims another
  // size.
  put(36 + held, 4);
  b += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(channels, 2);
  put(48000, 4);
  put(48000u * 2 * channels, 4);
  put(2u * channels, 2);
  put(16, 2);
  b += "data";
  put(claimed, 4);
  b.append(held, '\0');
  return b;
}

TEST_F(CorrectionRunTest, BadInputsGiveOneLineAndNoOutputFile) {
  std::ofstream(folder / "noise.wav") << "RIFF....not a wave file at all";
  std::ofstream(folder / "damaged.ksproj") << "not a calibration project";
  // Claims almost 4 GiB of data but holds 4800 bytes, so the reader has to reject the size it is
  // told.
  std::ofstream(folder / "huge.wav", std::ios::binary) << WavBytes(2, 0xFFFFFFF0u, 4800);
  std::ofstream(folder / "nochannels.wav", std::ios::binary) << WavBytes(0, 4800, 4800);
  // 30 bytes end inside the fmt chunk, whose 16-byte body starts at byte 20.
  std::ofstream(folder / "truncated.wav", std::ios::binary) << WavBytes(2, 4800, 4800).substr(0, 30);
  // A folder with a file's name, used both as profile and as input: it exists but is not a regular
  // file.
  fs::create_directories(folder / "profile.ksproj");
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture; the test folder comes in as the
    // second parameter.
    void (*change)(SRunArguments&, const fs::path&);
    const char* message;
  };
  const Case cases[] = {
      {"missing input", [](SRunArguments& a, const fs::path& f) { a.input = f / "none.wav"; }, "input file not found"},
      {"damaged input", [](SRunArguments& a, const fs::path& f) { a.input = f / "noise.wav"; }, "input file unusable"},
      {"missing profile", [](SRunArguments& a, const fs::path& f) { a.profile = f / "none.ksproj"; }, "profile not found"},
      {"damaged profile", [](SRunArguments& a, const fs::path& f) { a.profile = f / "damaged.ksproj"; },
       "profile damaged or unreadable"},
      {"missing output folder", [](SRunArguments& a, const fs::path& f) { a.output = f / "none" / "o.wav"; },
       "output folder not found"},
      {"huge data size", [](SRunArguments& a, const fs::path& f) { a.input = f / "huge.wav"; }, "input file unusable"},
      {"no channels", [](SRunArguments& a, const fs::path& f) { a.input = f / "nochannels.wav"; }, "input file unusable"},
      {"truncated header", [](SRunArguments& a, const fs::path& f) { a.input = f / "truncated.wav"; },
       "input file unusable"},
      {"profile is a folder", [](SRunArguments& a, const fs::path& f) { a.profile = f / "profile.ksproj"; },
       "profile not found"},
      {"input is a folder", [](SRunArguments& a, const fs::path& f) { a.input = f / "profile.ksproj"; },
       "input file not found"},
  };
  for (const Case& c : cases) {
    SRunArguments arguments = Arguments(std::nullopt);
    c.change(arguments, folder);
    try {
      CCorrectionRun::Run(arguments, nullptr);
      ADD_FAILURE() << c.name;
    } catch (const CRunError& e) {
      // The message must name the right fault, so a case that fails for another reason does not
      // pass. An exception of another type is not caught here and fails the test.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << c.name;
    }
    EXPECT_FALSE(fs::exists(arguments.output)) << c.name;
  }
}

// An output that names the input or the profile, under any spelling, is refused before anything is written:
// both files stay as they were.
TEST_F(CorrectionRunTest, TheOutputNeverReplacesTheInputOrTheProfile) {
  const fs::path input = WriteInput();
  const fs::path profile = folder / "profile.ksproj";
  fs::copy_file(KESTRUNE_DEMO_PROFILE, profile);
  const auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string inputBytes = read(input), profileBytes = read(profile);
  // The second entry is the input spelled differently, which a comparison of path strings would
  // miss.
  const fs::path outputs[] = {input, folder / "." / "in.wav", profile};
  for (const fs::path& output : outputs) {
    SRunArguments arguments = Arguments(input);
    arguments.profile = profile;
    arguments.output = output;
    try {
      CCorrectionRun::Run(arguments, nullptr);
      ADD_FAILURE() << output;
    } catch (const CRunError& e) {
      EXPECT_NE(std::string(e.what()).find("would replace"), std::string::npos) << output << ": " << e.what();
    }
    EXPECT_TRUE(read(input) == inputBytes) << "the input changed: " << output;
    EXPECT_TRUE(read(profile) == profileBytes) << "the profile changed: " << output;
  }
}

// The whole input is held in memory at the engine's rate: a file too large or too long to play is refused
// before it is read or resampled.
TEST_F(CorrectionRunTest, AnInputTooLargeOrTooLongIsRefused) {
  const fs::path large = folder / "large.wav";
  // The file is stretched to 300 MiB, above the limit of 256 MiB. Its size alone must get it
  // refused, so the contents need not be valid.
  std::ofstream(large, std::ios::binary) << WavBytes(2, 0xFFFFFF00u, 0);
  fs::resize_file(large, 300ull << 20);  // sparse: nothing is written
  // 8-bit mono at 8 kHz: 601 s in under 5 MB.
  Sim::WavData longWav{Sim::Format::Pcm(8000, 1, 8), std::vector<Platform::BYTE>(601 * 8000, 128)};
  // 601 × 8000 = 4,808,000 frames against the 4,800,000 that 600 s allow: small in bytes, yet one
  // second too long.
  Sim::WriteWav(folder / "long.wav", longWav);
  const std::pair<fs::path, const char*> cases[] = {{large, "too large"}, {folder / "long.wav", "too long"}};
  for (const auto& [path, message] : cases) {
    try {
      LoadRunInput(path, 48000, 2);
      ADD_FAILURE() << path;
    } catch (const CRunError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << path << ": " << e.what();
    }
  }
}

// The correction engine's own result on the same input: captured in the virtual device's format as the Windows
// engine quantises, the chain over 480-frame planar blocks, converted to the writer's format, heard as float.
std::vector<float> Offline(const SRunInput& input, const SRunSummary& run) {
  // Set up through the run's own Configure, so both results come from the same settings. The rate
  // is the input's, which must match the device's.
  DSP::CDspController controller(1);
  CCorrectionRun::Configure(controller, KESTRUNE_DEMO_PROFILE, input.rate);
  // The formats the run negotiated are reused, so that rounding happens at the same places and to
  // the same depth.
  const CAudioStreamFormat& in = run.captureFormat;
  const CAudioStreamFormat& out = run.outputFormat;
  constexpr uint64_t n = CCorrectionRun::kBufferFrames;
  std::unique_ptr<IAudioSampleBuffer> captured = CreateTimestampedInterleavedAudioSampleBuffer(in, n);
  std::unique_ptr<IAudioSampleBuffer> planar = CreatePlanarAudioSampleBuffer(32, 2, n, true);
  std::unique_ptr<IAudioSampleBuffer> played = CreateInterleavedAudioSampleBuffer(out.bitsPerSample, 2, n, out.isFloat);
  const Sim::Format heardAs = out.isFloat ? Sim::Format::Float(out.sampleRate, 2)
                                          : Sim::Format::Pcm(uint32_t(out.sampleRate), 2, uint16_t(out.bitsPerSample));
  std::vector<float> result;
  // Whole blocks only; a shorter rest is left out. The test's 24000 frames make exactly 50 blocks,
  // or 48000 samples.
  for (uint64_t start = 0; start + n <= input.Frames(); start += n) {
    captured->SetLength(n);
    // Quantises the float input to the capture depth. The cast to a reference throws if the
    // factory returns another kind of buffer, instead of giving a null pointer.
    Sim::FromFloat(Sim::Format::Pcm(input.rate, 2, uint16_t(in.bitsPerSample)), input.samples.data() + start * 2, n,
                   static_cast<Platform::BYTE*>(dynamic_cast<CInterleavedAudioSampleBufferBase&>(*captured).GetData()));
    ConvertBuffer(captured.get(), planar.get());
    CCorrectionHook::Correct(controller, *planar);
    ConvertBuffer(planar.get(), played.get());
    const auto* bytes = static_cast<const Platform::BYTE*>(dynamic_cast<CInterleavedAudioSampleBufferBase&>(*played).GetData());
    // Read back through the WAV conversion, so that samples in the writer's format become float
    // the way the recorded file does.
    Sim::WavData block{heardAs, std::vector<Platform::BYTE>(bytes, bytes + n * heardAs.BlockAlign())};
    for (float v : block.ToFloat()) result.push_back(v);
  }
  return result;
}

TEST_F(CorrectionRunTest, TheOutputIsTheCorrectionEnginesOwnResult) {
  const SRunArguments arguments = Arguments(WriteInput());
  double lastProgress = 0;
  const SRunSummary summary = CCorrectionRun::Run(arguments, [&](double f) {
    // Progress may stand still but must not go back, and has to end at exactly 1, which the cap in
    // Run gives.
    EXPECT_GE(f, lastProgress);
    lastProgress = f;
  });
  EXPECT_DOUBLE_EQ(lastProgress, 1.0);
  EXPECT_EQ(summary.glitches, 0u);
  EXPECT_EQ(summary.flushes, 0u);
  EXPECT_GT(summary.filterLatencyFrames, 0);
  EXPECT_TRUE(std::isfinite(summary.engineLatencyMs));
  EXPECT_GT(summary.cpuShare, 0.0);

  const SRunInput input = LoadRunInput(arguments.input, 48000, 2);
  const std::vector<float> expected = Offline(input, summary);
  // The correction changes the signal: far from the input at the filter's delay.
  double change = 0;
  // Samples are interleaved in stereo, so a delay of L frames is an offset of 2 × L samples. The
  // bound keeps that index inside the result.
  for (size_t i = 0; i + 2 * size_t(summary.filterLatencyFrames) < expected.size(); ++i)
    change = std::max(change, double(std::fabs(expected[i + 2 * size_t(summary.filterLatencyFrames)] - input.samples[i])));
  EXPECT_GT(change, 1e-2);
  const Sim::WavData wav = Sim::ReadWav(arguments.output);
  ASSERT_TRUE(wav.format.isFloat);
  const std::vector<float> heard = wav.ToFloat();
  // The recording also holds start-up and tail, and the search below needs this room to slide.
  ASSERT_GT(heard.size(), expected.size());
  // Where `expected[from, from + count)` lies in what was heard, and the worst difference there.
  const auto find = [&](size_t from, size_t count) {
    size_t best = 0;
    double bestError = 1e30;
    // Steps by two samples, one stereo frame, so left is never matched with right. The inner loop
    // gives up once a position is no better than the best so far, which keeps the search short; of
    // equal fits the earliest stays.
    for (size_t d = 0; d + count <= heard.size(); d += 2) {
      double e = 0;
      for (size_t i = 0; i < count && e < bestError; ++i) e += std::fabs(heard[d + i] - expected[from + i]);
      if (e < bestError) bestError = e, best = d;
    }
    // The position is chosen by the summed error, but judged by its largest single difference, so
    // one wrong sample cannot hide in a good average.
    double worst = 0;
    for (size_t i = 0; i < count; ++i) worst = std::max(worst, double(std::fabs(heard[best + i] - expected[from + i])));
    return std::make_pair(best, worst);
  };
  // The first buffer plays at once and the writer then runs dry for one buffer before the steady state: the
  // first block, and everything after it at one constant delay, are the offline result.
  constexpr size_t block = 2 * CCorrectionRun::kBufferFrames;
  // One block is 960 samples. The remaining 47040 are searched as one piece, so a dropped or
  // repeated buffer among them would break the match.
  const auto [firstAt, firstWorst] = find(0, block);
  EXPECT_LT(firstWorst, 1e-5);
  const auto [restAt, restWorst] = find(block, expected.size() - block);
  EXPECT_LT(restWorst, 1e-5);
  // The rest may start right after the first block or later, but must not overlap it.
  EXPECT_GE(restAt, firstAt + block);
}

}  // namespace
}  // namespace Kestrune::Audio
