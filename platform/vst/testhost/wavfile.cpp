/*
 * Converts between the simulation's interleaved WAV data and one float vector per channel. Reading
 * checks the format before it converts the samples and takes them apart. Writing checks the format
 * and the channels' shape first, then interleaves, encodes into a byte buffer and hands that over
 * to be written, so audio that fails a check never reaches the file.
 */
#include "platform/vst/testhost/wavfile.h"

#include <stdexcept>
#include <string>

#include "platform/sim/wav.h"

namespace Platform::Vst {

namespace {

bool Usable(uint16_t bits, bool isFloat) { return isFloat ? bits == 32 : bits == 16 || bits == 24; }

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& fault) {
  throw std::runtime_error(path.string() + ": " + fault);
}

}  // namespace

WavAudio ReadWavFile(const std::filesystem::path& path) {
  const Sim::WavData wav = Sim::ReadWav(path);
  const Sim::Format& format = wav.format;
  // Padded samples are refused too: 24 valid bits in a 32-bit container fail here.
  if (!Usable(format.containerBits, format.isFloat) || format.validBits != format.containerBits)
    Fail(path, "neither 16- or 24-bit PCM nor 32-bit float");
  WavAudio audio{format.rate, format.containerBits, format.isFloat, {}};
  const size_t frames = wav.Frames();
  audio.channels.assign(format.channels, std::vector<float>(frames));
  const std::vector<float> samples = wav.ToFloat();
  // Samples are interleaved by frame: in stereo, frame 3 of channel 1 is samples[3 * 2 + 1], that
  // is samples[7].
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < format.channels; ++c) audio.channels[c][i] = samples[i * format.channels + c];
  return audio;
}

void WriteWavFile(const std::filesystem::path& path, const WavAudio& audio) {
  if (!Usable(audio.bits, audio.isFloat)) Fail(path, "neither 16- or 24-bit PCM nor 32-bit float");
  // The count is narrowed to 16 bits below, where 65536 channels would turn into 0.
  if (audio.channels.empty() || audio.channels.size() > 0xFFFF) Fail(path, "no channels, or too many");
  const size_t frames = audio.Frames();
  // Frames() reports the first channel's length only, and the interleaving loop indexes every
  // channel up to it, so a shorter one would be read past its end.
  for (const auto& channel : audio.channels)
    if (channel.size() != frames) Fail(path, "channels of different lengths");
  const auto channels = static_cast<uint16_t>(audio.channels.size());
  Sim::WavData wav;
  wav.format = audio.isFloat ? Sim::Format::Float(audio.rate, channels) : Sim::Format::Pcm(audio.rate, channels, audio.bits);
  std::vector<float> samples(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < channels; ++c) samples[i * channels + c] = audio.channels[c][i];
  // FromFloat writes through a bare pointer, so the buffer must have its full size beforehand.
  wav.bytes.resize(frames * wav.format.BlockAlign());
  Sim::FromFloat(wav.format, samples.data(), frames, wav.bytes.data());
  Sim::WriteWav(path, wav);
}

}  // namespace Platform::Vst
