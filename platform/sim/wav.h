#pragma once

#include <filesystem>
#include <vector>

#include "platform/sim/format.h"

namespace Platform::Sim {

// A WAV file's format and its sample bytes, interleaved.
struct WavData {
  Format format;
  std::vector<BYTE> bytes;

  size_t Frames() const { return format.BlockAlign() ? bytes.size() / format.BlockAlign() : 0; }
  // The samples as float, interleaved.
  std::vector<float> ToFloat() const;
};

// Reads PCM 8, 16, 24 and 32 bits and float 32, in the plain and the extensible form. Anything else, and a
// file that is not a WAV file or is cut short, throws CSimError naming the file and the fault.
WavData ReadWav(const std::filesystem::path& path);
// The same for a file's content; `name` names it in messages.
WavData ParseWav(const std::vector<BYTE>& content, const std::string& name);
// Writes the plain form for PCM up to 16 bits and float 32 with one or two channels and no valid-bits
// difference, else the extensible form. The file appears whole or not at all (written aside, then renamed).
void WriteWav(const std::filesystem::path& path, const WavData& wav);

}  // namespace Platform::Sim
