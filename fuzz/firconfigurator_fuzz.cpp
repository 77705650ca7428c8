// The profile reader on arbitrary files, read both as a calibration project and as a profile stream.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/dsp/firconfigurator.h"
#include "platform/crypto/profilekeytext.h"

namespace {

// The folder of this process for the input files, removed when it ends.
const std::filesystem::path& Folder() {
  static const struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("firconfigurator_fuzz_" + std::to_string(getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } folder;
  return folder.path;
}

std::string WriteInput(const std::string& extension, const uint8_t* data, size_t size) {
  const std::filesystem::path path = Folder() / ("input" + extension);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  return path.string();
}

void Load(const std::string& path) {
  Kestrune::DSP::CFirConfigurator reader;
  reader.SetKeyText(Kestrune::Platform::GetProfileKeyText());
  const int result = reader.LoadFile(path, false);
  if (result != 0 && result != 1) std::abort();        // the file exists, so it is always readable
  if (result == 1 && !reader.IsEmpty()) std::abort();  // a failed load keeps the (empty) previous profile
  const float offset = reader.GetLeftBalanceOffset() + reader.GetRightBalanceOffset();
  if (!(offset <= 0.0f)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Load(WriteInput(".ksproj", data, size));
  Load(WriteInput(".kshp", data, size));
  return 0;
}
