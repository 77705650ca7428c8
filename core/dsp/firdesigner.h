#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/dsp/afresponse.h"
#include "core/dsp/settings.h"

namespace Kestrune::DSP {

struct FirKernel {
  std::vector<float> taps;
  std::size_t latency = 0;  // samples the kernel delays its input by, as reported to hosts
};

// What a kernel does, read back from its spectrum on a set of frequencies.
struct KernelResponse {
  AFResponse response;      // amplitude in dB (floored at -120), phase in radians relative to the latency
  float maxBoostDb = 0.0f;  // the largest gain over every bin of the spectrum
};

// One cepstral design for the three filter types: minimum phase, linear phase and a blend of the two.
class FirDesigner {
 public:
  static constexpr uint64_t MinBaseLength = 16;
  static constexpr std::size_t MaxLength = 262144;

  // Taps for `baseLength` at 44.1 kHz scaled to the sample rate and rounded up to an FFT-friendly size.
  static std::size_t FilterLength(uint64_t baseLength, double sampleRate);
  // 0 for minimum phase, 1 for linear phase, the clamped phase fraction for mixed phase.
  static float PhaseFraction(const FirDesignParameters& parameters);
  static std::size_t Latency(const FirDesignParameters& parameters, std::size_t length);
  static bool IsValidFilterType(int32_t type);

  // A kernel whose magnitude follows the amplitude curve `correctionDb` (Hz -> dB). A curve within 1e-6 dB
  // of 0 everywhere gives an exact delay of the reported latency.
  static FirKernel Design(const AFResponse& correctionDb, const FirDesignParameters& parameters, double sampleRate);

  // The kernel's response at each of `frequencies` (Hz, at most half the sample rate).
  static KernelResponse Evaluate(const FirKernel& kernel, double sampleRate, const std::vector<float>& frequencies);
};

}  // namespace Kestrune::DSP
