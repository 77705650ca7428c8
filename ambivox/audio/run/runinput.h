#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Kestrune::Audio {

// What the run plays as "what Windows plays": interleaved float at the engine's rate and channel count.
struct SRunInput {
  std::string description;  // the file's format, or the demonstration signal's
  uint32_t rate = 0;
  uint16_t channels = 0;
  std::vector<float> samples;

  uint64_t Frames() const { return channels ? samples.size() / channels : 0; }
};

// The longest and the largest input file a run takes.
constexpr uint32_t kMaxRunInputSeconds = 600;
constexpr uint64_t kMaxRunInputBytes = uint64_t(256) << 20;

// The WAV file rendered at `rate` over `channels` (resampled, channels copied or mixed as the machine plays
// them), or without a file ten seconds of pink noise (-20 dBFS RMS) and a log sweep (20 Hz to 20 kHz,
// -12 dBFS). A missing, damaged, empty, too large or too long file throws CRunError naming it.
SRunInput LoadRunInput(const std::optional<std::filesystem::path>& path, uint32_t rate, uint16_t channels);

}  // namespace Kestrune::Audio
