#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace Platform::Vst {

// Audio of a WAV file as the render command reads and writes it: float samples, one vector a channel (the
// simulation's WAV files, taken apart by channel).
struct WavAudio {
  uint32_t rate = 0;
  uint16_t bits = 16;  // 16 or 24 (PCM), or 32 (float)
  bool isFloat = false;
  std::vector<std::vector<float>> channels;

  size_t Frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Reads PCM 16 and 24 bits and float 32, plain or extensible. Integers are scaled by 2^-(bits-1). Another
// format, a file that is not a WAV file or one cut short throws std::runtime_error naming the file.
WavAudio ReadWavFile(const std::filesystem::path& path);
// Writes the plain form in the audio's format: PCM clipped to [-1, 1], scaled by 2^(bits-1), rounded half away
// from zero and clamped; float as it is. The file appears whole or not at all (written aside, then renamed);
// throws std::runtime_error when it cannot be written, the format is none of the three or the channels'
// lengths differ.
void WriteWavFile(const std::filesystem::path& path, const WavAudio& audio);

}  // namespace Platform::Vst
