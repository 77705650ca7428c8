// Curve text: any bytes give a response whose points are finite, whose limits agree with them, and which
// interpolates to finite values everywhere.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/dsp/afresponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  const AFResponse curve = Kestrune::DSP::ParseCurveStream(in);
  if (curve.IsEmpty()) {
    if (curve.maximum != 0.0f || curve.minimum != 0.0f) std::abort();
    return 0;
  }
  // The limits start from -120 and 120 dB.
  float highest = -120.0f, lowest = 120.0f;
  for (const auto& [hz, db] : curve.amplitude) {
    if (!std::isfinite(hz) || !std::isfinite(db)) std::abort();
    highest = std::max(highest, db);
    lowest = std::min(lowest, db);
  }
  if (curve.maximum != highest || curve.minimum != lowest) std::abort();
  for (const float hz : {0.0f, 1.0f, 20.0f, 1000.0f, 20000.0f, curve.LowestFrequency(), curve.HighestFrequency()}) {
    if (!std::isfinite(Kestrune::DSP::InterpolateCurve(curve.amplitude, hz))) std::abort();
  }
  return 0;
}
