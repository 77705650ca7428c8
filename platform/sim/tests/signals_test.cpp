/*
 * Checks the signal code against values worked out by hand or by a slower direct sum: sample
 * formats, WAV files, sources, the interpolator and the convolver. Sources are pulled through
 * Render into an interleaved float buffer, which is then measured with Rms or compared sample by
 * sample. The WAV tests use real files in a TempFolder, and WriteWav makes both the input for
 * ReadWav and the bytes that are then damaged.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "platform/sim/convolver.h"
#include "platform/sim/error.h"
#include "platform/sim/random.h"
#include "platform/sim/sinc.h"
#include "platform/sim/source.h"
#include "platform/sim/wav.h"

namespace Platform::Sim {
namespace {

// The process id keeps test programs that run at once apart. Within one process the path is the
// same each time, so two of these must not be alive together: the first one destroyed removes the
// other's files.
class TempFolder {
 public:
  TempFolder() : path_(std::filesystem::temp_directory_path() / ("kestrune-sim-signals-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Takes every `channels`-th sample from `channel` on, so Rms(s, 2, 1) reads indices 1, 3, 5. An
// empty selection would divide zero by zero.
double Rms(const std::vector<float>& x, size_t channels = 1, size_t channel = 0) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = channel; i < x.size(); i += channels, ++n) sum += double(x[i]) * x[i];
  return std::sqrt(sum / n);
}

std::vector<float> Render(Source& source, uint32_t frames, uint32_t rate, uint16_t channels) {
  std::vector<float> out(static_cast<size_t>(frames) * channels);
  source.Render(out.data(), frames, rate, channels);
  return out;
}

TEST(Format, ConversionsAndQuantisation) {
  // 2.0 must clip and NaN must become 0. The seventh value is three quarters of a 16-bit step: it
  // rounds to 1 in 16 bits and is 0.75 * 256 = 192 in 24 bits. With 24 valid bits in 32, the same
  // integers sit in the top bits, hence the factor 256.
  const float in[] = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.0f, 0.25f / 32768.0f * 3, NAN};
  const struct {
    Format format;
    std::vector<int64_t> expected;  // the stored integers
  } cases[] = {
      {Format::Pcm(48000, 1, 16), {0, 16384, -16384, 32767, -32768, 32767, 1, 0}},
      {Format::Pcm(48000, 1, 24), {0, 4194304, -4194304, 8388607, -8388608, 8388607, 192, 0}},
      {Format::Pcm(48000, 1, 32, 24), {0, 4194304 << 8, -4194304 * 256, 8388607 * 256, -8388608 * 256, 8388607 * 256, 192 * 256, 0}},
  };
  for (const auto& c : cases) {
    std::vector<BYTE> bytes(std::size(in) * c.format.BlockAlign());
    FromFloat(c.format, in, std::size(in), bytes.data());
    const size_t step = c.format.containerBits / 8u;
    for (size_t i = 0; i < std::size(in); ++i) {
      int64_t v = 0;
      std::memcpy(&v, &bytes[i * step], step);
      // The copy fills only the low bytes of v, so the sign must be restored: 24-bit -0.5 is
      // stored as 0xC00000 = 12582912, and subtracting 2^24 gives -4194304.
      if (v & (int64_t{1} << (step * 8 - 1))) v -= int64_t{1} << (step * 8);
      EXPECT_EQ(v, c.expected[i]) << c.format.Text() << " sample " << i;
    }
    std::vector<float> back(std::size(in));
    ToFloat(c.format, bytes.data(), std::size(in), back.data());
    EXPECT_FLOAT_EQ(back[1], 0.5f);
    EXPECT_FLOAT_EQ(back[4], -1.0f);
  }
  EXPECT_EQ(Format::Pcm(44100, 2, 32, 24).Text(), "44100 Hz, 2 ch, 24/32-bit PCM");
  EXPECT_FALSE(Format::Pcm(44100, 2, 20).IsUsable());
  EXPECT_FALSE((Format{44100, 2, 16, 16, true, 0}).IsUsable()) << "float is 32-bit only";
}

TEST(Format, ReadFromBothWaveFormatForms) {
  WAVEFORMATEX plain{WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 384000, 8, 32, 0};
  EXPECT_EQ(Format::FromWaveFormat(&plain), Format::Float(48000, 2));
  const WAVEFORMATEXTENSIBLE extensible = Format::Pcm(44100, 2, 32, 24).ToWaveFormatExtensible();
  const auto read = Format::FromWaveFormat(&extensible.Format);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->validBits, 24);
  EXPECT_EQ(read->channelMask, 3u);
  WAVEFORMATEXTENSIBLE cut = extensible;
  // An extensible header needs 22 extra bytes after the basic part, so a claim of 10 must be
  // refused.
  cut.Format.cbSize = 10;
  EXPECT_FALSE(Format::FromWaveFormat(&cut.Format));
  EXPECT_FALSE(Format::FromWaveFormat(nullptr));
}

TEST(Wav, EveryFormatRoundTripsPlainAndExtensible) {
  TempFolder folder;
  // The 8-bit mono case gives 37 data bytes, an odd count that needs a pad byte. The last entry is
  // 16-bit stereo, which only its channel mask forces into the extensible form.
  const Format formats[] = {Format::Pcm(44100, 1, 16),     Format::Pcm(48000, 2, 24), Format::Pcm(48000, 2, 32),
                            Format::Pcm(48000, 2, 32, 24), Format::Float(96000, 2),   Format::Float(48000, 6),
                            Format::Pcm(8000, 1, 8),       {48000, 2, 16, 16, false, 3}};
  for (const Format& f : formats) {
    WavData wav{f, std::vector<BYTE>(f.BlockAlign() * 37)};
    for (size_t i = 0; i < wav.bytes.size(); ++i) wav.bytes[i] = static_cast<BYTE>(i * 7 + 3);
    if (f.isFloat) {
      std::vector<float> samples(37 * f.channels);
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(std::sin(i * 0.3));
      std::memcpy(wav.bytes.data(), samples.data(), wav.bytes.size());
    } else if (f.validBits < f.containerBits) {
      for (size_t i = 0; i < wav.bytes.size(); i += 4) wav.bytes[i] = 0;  // the unused low byte
    }
    WriteWav(folder / "t.wav", wav);
    const WavData back = ReadWav(folder / "t.wav");
    EXPECT_EQ(back.format.rate, f.rate) << f.Text();
    EXPECT_EQ(back.format.channels, f.channels) << f.Text();
    EXPECT_EQ(back.format.validBits, f.validBits) << f.Text();
    EXPECT_EQ(back.format.isFloat, f.isFloat) << f.Text();
    EXPECT_EQ(back.bytes, wav.bytes) << f.Text();
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "t.wav.partial"));
}

TEST(Wav, WhatIsNotAWavFileIsRefusedClearly) {
  TempFolder folder;
  WriteWav(folder / "good.wav", {Format::Pcm(48000, 1, 16), std::vector<BYTE>(200)});
  std::ifstream in(folder / "good.wav", std::ios::binary);
  const std::vector<char> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto write = [&](const std::vector<char>& bytes) {
    std::ofstream(folder / "bad.wav", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  // The plain header puts the fmt body at 12 + 8 = 20 and the samples at 20 + 18 + 8 = 46. Cutting
  // at 60 leaves 14 of the 200 bytes the data chunk claims; bits per sample lie 14 bytes into the
  // fmt body, at 34.
  auto cut = good;
  cut.resize(60);
  auto tag = good;
  tag[20] = 0x55;  // the format tag
  auto bits = good;
  bits[34] = 12;  // bits per sample
  const struct {
    std::vector<char> bytes;
    const char* message;
  } cases[] = {
      {{'h', 'e', 'l', 'l', 'o'}, "not a WAV file (no RIFF/WAVE header)"},
      {cut, "a chunk runs past the end of the file"},
      {tag, "unsupported sample format (tag 85)"},
      {bits, "unsupported sample format"},
      {std::vector<char>(good.begin(), good.begin() + 12), "no fmt chunk"},
  };
  for (const auto& c : cases) {
    write(c.bytes);
    try {
      ReadWav(folder / "bad.wav");
      ADD_FAILURE() << c.message;
    } catch (const CSimError& e) {
      // A substring search, because some messages go on to describe the format after the expected
      // text.
      EXPECT_NE(std::string(e.what()).find((folder / "bad.wav").string() + ": " + c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(ReadWav(folder / "missing.wav"), CSimError);
}

TEST(Sources, LevelsFrequenciesAndPositions) {
  // -6.0206 dB is an amplitude of 0.5. At 48 kHz a 1 kHz period is 48 frames, so frame 12 is the
  // positive peak.
  SineSource sine(1000, -6.0206, 0, 1);
  const auto s = Render(sine, 48000, 48000, 2);
  EXPECT_NEAR(Rms(s, 2, 1), 0.5 / std::sqrt(2.0), 1e-4);
  EXPECT_FLOAT_EQ(s[2 * 12], static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * 12 / 48000)));
  EXPECT_EQ(s[0], s[1]) << "a mono source on both channels";

  // The first click falls at 0.01 s * 48000 = 480 and the next 960 frames later; a third, at 2400,
  // would lie beyond the 2000 rendered.
  ClickSource clicks(0.01, 0.02, 0, 1);
  const auto c = Render(clicks, 2000, 48000, 1);
  std::vector<size_t> at;
  for (size_t i = 0; i < c.size(); ++i)
    if (c[i] != 0) at.push_back(i);
  EXPECT_EQ(at, (std::vector<size_t>{480, 1440}));

  for (auto colour : {NoiseSource::Colour::White, NoiseSource::Colour::Pink}) {
    NoiseSource a(colour, -20, 9, 2), b(colour, -20, 9, 2);
    const auto na = Render(a, 200000, 48000, 2), nb = Render(b, 200000, 48000, 2);
    EXPECT_EQ(na, nb) << "the same seed, the same samples";
    EXPECT_NEAR(20 * std::log10(Rms(na, 2, 0)), -20, 0.3);
    EXPECT_NE(na[0], na[1]) << "each channel has its own generator";
  }

  // Folding two equal channels into one must keep the level, not double it.
  SineSource stereoToMono(440, 0, 0, 2);
  const auto m = Render(stereoToMono, 10, 48000, 1);
  EXPECT_FLOAT_EQ(m[5], static_cast<float>(std::sin(2 * std::numbers::pi * 440 * 5 / 48000)));
}

TEST(Sources, ABufferIsResampledWhenTheRateDiffers) {
  // 1 kHz at 44.1 kHz read at 48 kHz: the same tone, at the same level.
  std::vector<float> tone(44100);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * i / 44100.0));
  BufferSource buffer(tone, 44100, 1);
  const auto out = Render(buffer, 48000, 48000, 1);
  double worst = 0;
  // The edges are left out because the tone has no neighbouring samples on one side there.
  for (size_t i = 100; i < 47900; ++i)
    worst = std::max(worst, std::abs(out[i] - 0.5 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0)));
  EXPECT_LT(worst, 1e-3);
  EXPECT_FALSE(buffer.Ended());
  // 48000 output frames use up exactly the 44100 input samples, yet the source must not count as
  // ended until it has been read a little further.
  Render(buffer, 40, 48000, 1);
  EXPECT_TRUE(buffer.Ended());
  const auto after = Render(buffer, 100, 48000, 1);
  EXPECT_EQ(Rms(after), 0.0);
}

TEST(Sinc, WholeSamplesAreExactAndFractionsAreBandLimited) {
  const auto sinc = CSincInterpolator::ForCutoff(1);
  // A sawtooth that drops from 56 to -40, so any leakage from neighbouring samples would break the
  // exact comparison.
  auto ramp = [](int64_t n) { return static_cast<double>(n % 97) - 40; };
  for (int64_t n : {0, 5, 1000}) EXPECT_EQ(sinc->At(static_cast<double>(n), ramp), ramp(n));
  // A tone well inside the band, read halfway between samples.
  auto tone = [](int64_t n) { return std::sin(0.3 * static_cast<double>(n)); };
  for (double p : {100.5, 200.25, 333.125}) EXPECT_NEAR(sinc->At(p, tone), std::sin(0.3 * p), 1e-4) << p;
  EXPECT_EQ(CSincInterpolator::ForCutoff(1), sinc) << "tables are shared";
}

TEST(Convolver, BothFormsEqualTheDirectSum) {
  CRandom random(3);
  // One tap, fewer taps than the 441-sample block, and an impulse spanning many blocks, longer
  // even than the input.
  for (size_t taps : {1u, 40u, 5000u}) {
    std::vector<double> impulse(taps), input(4410), direct(4410, 0.0);
    for (auto& v : impulse) v = random.Gaussian() * 0.1;
    for (auto& v : input) v = random.Gaussian();
    for (size_t i = 0; i < input.size(); ++i)
      for (size_t k = 0; k < taps && k <= i; ++k) direct[i] += impulse[k] * input[i - k];
    CPartitionedConvolver convolver(impulse, 441);
    std::vector<double> out = input;
    // Process works in place on 441 samples a call, so the input length must be a multiple of that
    // (4410 is ten blocks).
    for (size_t b = 0; b < out.size(); b += 441) convolver.Process(&out[b]);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], direct[i], 1e-9) << taps << " taps, sample " << i;
  }
}

}  // namespace
}  // namespace Platform::Sim
