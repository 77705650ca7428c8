#pragma once

#include <vector>

#include "measure/engine/fft.h"

// The frequency response of one spectrum: its bins, their frequencies and a magnitude computed on first use.
// Not guarded: one thread at a time, since the first GetMagnitude fills the cache.
struct SFrequencyResponseData {
  double StartFrequency = 0.0;  // of bin 0, always 0
  double EndFrequency = 0.0;    // sample rate / 2
  double BinWidth = 0.0;        // sample rate / number of bins
  // Divisor of the group-delay series. The group-delay fields are carried along; no producer fills them.
  double GroupDelayScale = 0.0;
  // The creator's weight: the sum of the window's weights for a windowed signal.
  double NormalizationWeight = 0.0;
  std::vector<double> Magnitude;
  std::vector<double> GroupDelay;
  Kestrune::DSP::Analysis::Spectrum Spectrum;
  Kestrune::DSP::Analysis::Spectrum AuxiliarySpectrum;

  SFrequencyResponseData() = default;
  SFrequencyResponseData(Kestrune::DSP::Analysis::Spectrum spectrum, double normalizationWeight, double sampleRate);

  // |X_k| / sqrt(N * weight) for the first N / 2 bins (linear, not dB); a filled cache is returned as it is.
  std::vector<double> GetMagnitude();
  std::vector<double> GetGroupDelay() const { return GroupDelay; }

  // Ramp-weighted sums over the bins from frequency a to b: the weight rises from 0 at a to 1 at b (b may lie
  // below a), and only bins with 0 < weight <= 1 count. S sums weight x magnitude, G weight x group delay and
  // W the weights; all 0 when a equals b.
  void SumBand(double a, double b, double& S, double& G, double& W);

 private:
  void FillMagnitude();
};

namespace Kestrune::DSP::Analysis {

// A relative to B: magnitudes MA / (MB + 0.000001) on A's frequencies. Magnitudes of different lengths throw
// CException "FFT magnitude data must be equally sized" (InvalidArgument).
SFrequencyResponseData GetFFTResponse(SFrequencyResponseData a, SFrequencyResponseData b);

}  // namespace Kestrune::DSP::Analysis
