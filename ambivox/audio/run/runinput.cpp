/*
 * Produces the samples a run plays, either from a WAV file or from two generated signals. A file
 * is checked for kind and size before it is read, and for length before it is resampled. Both ways
 * end in Append, which renders a source at the wanted rate and channel count.
 */
#include "ambivox/audio/run/runinput.h"

#include <memory>

#include "ambivox/audio/run/runarguments.h"
#include "platform/sim/error.h"
#include "platform/sim/source.h"
#include "platform/sim/wav.h"

namespace Kestrune::Audio {

namespace Sim = Platform::Sim;

namespace {

// Renders behind what is already there, so calls for several sources play one after the other. The
// source must carry on where its last chunk stopped, as no position is passed: 5000 frames are
// asked for as 4800 and 200.
void Append(SRunInput& input, Sim::Source& source, uint64_t frames) {
  const size_t start = input.samples.size();
  input.samples.resize(start + frames * input.channels);
  constexpr uint32_t kChunk = 4800;
  for (uint64_t done = 0; done < frames; done += kChunk) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, frames - done));
    source.Render(input.samples.data() + start + done * input.channels, n, input.rate, input.channels);
  }
}

}  // namespace

SRunInput LoadRunInput(const std::optional<std::filesystem::path>& path, uint32_t rate, uint16_t channels) {
  SRunInput input{{}, rate, channels, {}};
  if (!path) {
    input.description = "10 s demonstration: pink noise, then a log sweep";
    Sim::NoiseSource noise(Sim::NoiseSource::Colour::Pink, -20, 20, 2);
    Sim::SweepSource sweep(20, 20000, 5, -12, 2);
    Append(input, noise, 5 * uint64_t(rate));
    Append(input, sweep, 5 * uint64_t(rate));
    return input;
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(*path, error)) throw CRunError("input file not found: " + path->string());
  // The whole input is held in memory, as read and again at the engine's rate: both are bounded.
  if (std::filesystem::file_size(*path, error) > kMaxRunInputBytes)
    throw CRunError("input file too large (over " + std::to_string(kMaxRunInputBytes >> 20) + " MiB): " + path->string());
  Sim::WavData wav;
  try {
    wav = Sim::ReadWav(*path);
  } catch (const std::exception& e) {
    throw CRunError(std::string("input file unusable: ") + e.what());
  }
  if (wav.Frames() == 0) throw CRunError("input file has no audio: " + path->string());
  if (wav.Frames() > uint64_t(kMaxRunInputSeconds) * wav.format.rate)
    throw CRunError("input file too long (over " + std::to_string(kMaxRunInputSeconds) + " s): " + path->string());
  input.description = path->filename().string() + ": " + std::to_string(wav.format.channels) + " channels, " +
                      std::to_string(wav.format.rate) + " Hz, " + std::to_string(wav.format.validBits) + " bits" +
                      (wav.format.isFloat ? " float" : "");
  // Multiplied before dividing to keep precision, and rounded down: 441 frames at 44100 Hz become
  // 480 at 48000 Hz, and 100 become 108.
  const uint64_t frames = wav.Frames() * rate / wav.format.rate;
  Sim::BufferSource source(wav.ToFloat(), wav.format.rate, wav.format.channels);
  Append(input, source, frames);
  return input;
}

}  // namespace Kestrune::Audio
