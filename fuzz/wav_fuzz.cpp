// WAV files: any bytes either are refused with CSimError or read into a format and samples that write out
// and read back the same.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/sim/error.h"
#include "platform/sim/wav.h"

using namespace Platform::Sim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WavData wav;
  try {
    wav = ParseWav(std::vector<Platform::BYTE>(data, data + size), "input");
  } catch (const CSimError&) {
    return 0;
  }
  const std::vector<float> samples = wav.ToFloat();
  if (samples.size() != wav.Frames() * wav.format.channels) std::abort();
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kestrune-wav-fuzz-" + std::to_string(getpid()) + ".wav");
  WriteWav(file, wav);
  const WavData back = ReadWav(file);
  std::filesystem::remove(file);
  if (back.bytes != wav.bytes || back.format.rate != wav.format.rate || back.format.channels != wav.format.channels ||
      back.format.validBits != wav.format.validBits || back.format.isFloat != wav.format.isFloat)
    std::abort();
  return 0;
}
