// The microphone calibration file reader on arbitrary bytes, as text and as an encrypted file (decrypted with
// the built-in key, so that seeds encrypted with it reach the parser). A read either fails with an exception
// or gives at least two points with finite values above 0 Hz, which resample onto the default grid.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "measure/engine/aflfile.h"
#include "platform/crypto/microphonekey.h"

namespace {

void Check(const std::string& text) {
  SAflFile file;
  try {
    file = ParseAflFileText(text);
  } catch (const std::exception&) {
    return;
  }
  if (file.Points.size() < 2) std::abort();
  for (const SAflPoint& point : file.Points) {
    if (!(point.Frequency > 0.0) || !std::isfinite(point.Frequency) || !std::isfinite(point.Response) ||
        !std::isfinite(point.GroupDelay))
      std::abort();
  }
  static const SAflDataDescription grid = CreateDefaultFrequencyCollection();
  if (CreateAflDataFromFile(file)->GetPoints().size() != file.Points.size()) std::abort();
  file.Header["InterpolationType"] = "Cubic";
  file.Header["EndCondition"] = "RollOff";
  if (CreateAflDataFromFile(file, grid)->GetPoints().size() != grid.Frequencies.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(std::string(reinterpret_cast<const char*>(data), size));
  static const auto key = Kestrune::Platform::GetMicrophoneKey();
  try {
    Check(DecryptAflFile(std::vector<uint8_t>(data, data + size), *key));
  } catch (const std::exception&) {
  }
  return 0;
}
