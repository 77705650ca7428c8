#pragma once

#include <array>
#include <map>
#include <vector>

#include "core/dsp/afresponse.h"
#include "core/dsp/firdesigner.h"
#include "core/dsp/settings.h"

namespace Kestrune::DSP {

class CFirConfigurator;

// The correction one channel asks for, on the correction grid, with the data it was derived from.
struct ChannelCorrection {
  AFResponse correction;              // Hz -> dB
  std::map<float, float> measured;    // the response being corrected, Hz -> dB
  float levelling = 0.0f;             // dB added to the measured response to meet the target's level
  float lowHz = 0.0f, highHz = 0.0f;  // the measured data's range
  bool HasData() const { return !measured.empty(); }
};

// Everything a commit derives from the profile, targets, amount, limits, filter parameters and sample rate.
struct CorrectionDesign {
  std::array<ChannelCorrection, 2> channels;
  AFResponse limitCurve;                    // on the display grid
  std::array<FirKernel, 2> kernels;         // no taps for a channel without data
  std::array<KernelResponse, 2> responses;  // the kernels on the display grid
  bool HasKernels() const { return !kernels[0].taps.empty(); }
};

// Turns a profile, targets, amount and boost limits into the correction curves the FIR designer meets, and
// the curves the pages draw from a designed kernel.
class CorrectionDesigner {
 public:
  using Limits = Processor::CorrectionLimitsSetting;

  // 1/48-octave points from 10 Hz up to half the sample rate.
  static std::vector<float> CorrectionGrid(double sampleRate);
  // 256 points from 20 Hz to 22 kHz, those above half the sample rate left out.
  static std::vector<float> DisplayGrid(double sampleRate);

  // The boost ceiling: the low boost up to 60 Hz, the maximum from 120 Hz to 6 kHz, the high boost from 12 kHz.
  static float LimitAt(float hz, const Limits& limits);

  static std::array<ChannelCorrection, 2> Design(const CFirConfigurator& profile, const AFResponse& leftTarget,
                                                 const AFResponse& rightTarget, float amount, const Limits& limits,
                                                 double sampleRate);

  // The correction curves, the kernels that meet them and what the kernels do.
  static CorrectionDesign DesignFilters(const CFirConfigurator& profile, const AFResponse& leftTarget,
                                        const AFResponse& rightTarget, float amount, const Limits& limits,
                                        const FirDesignParameters& parameters, double sampleRate);

  // The limit curve on the display grid inside the channels' data ranges; empty without data.
  static AFResponse LimitCurve(const std::array<ChannelCorrection, 2>& channels, const Limits& limits,
                               double sampleRate);

  // The levelled measured response plus the filter's gain and the channel's level offset, on the filter's points.
  static AFResponse SimulatedResponse(const ChannelCorrection& channel, const AFResponse& filterDb, float offsetDb);

  // The largest output gain that keeps the corrected signal from clipping: 0 without kernels; the level
  // offsets count only while channel balance is on.
  static float HeadroomLimit(bool hasKernels, const std::array<float, 2>& maxBoostDb,
                             const std::array<float, 2>& offsetDb, bool balance);
};

}  // namespace Kestrune::DSP
