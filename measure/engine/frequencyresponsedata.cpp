/*
 * Turns a spectrum into a normalised magnitude series, sums it over weighted bands and divides one
 * response by another. The magnitudes are computed on first use and then kept, so a later change
 * to Spectrum does not reach them. GetFFTResponse returns data with magnitudes but no spectrum,
 * which the other methods accept.
 */
#include "measure/engine/frequencyresponsedata.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "core/shared/exception.h"

SFrequencyResponseData::SFrequencyResponseData(Kestrune::DSP::Analysis::Spectrum spectrum, double normalizationWeight,
                                               double sampleRate)
    : EndFrequency(sampleRate * 0.5),
      BinWidth(spectrum.empty() ? 0.0 : sampleRate / static_cast<double>(spectrum.size())),
      NormalizationWeight(normalizationWeight),
      Spectrum(std::move(spectrum)) {}

void SFrequencyResponseData::FillMagnitude() {
  if (!Magnitude.empty() || Spectrum.empty()) return;
  const double scale = std::sqrt(static_cast<double>(Spectrum.size()) * NormalizationWeight);
  Magnitude.resize(Spectrum.size() / 2);
  for (size_t k = 0; k < Magnitude.size(); ++k) Magnitude[k] = std::abs(Spectrum[k]) / scale;
}

std::vector<double> SFrequencyResponseData::GetMagnitude() {
  FillMagnitude();
  return Magnitude;
}

// The weight rises linearly from 0 at a to 1 at b, and b may lie below a. With bins 10 Hz apart
// from 0 Hz, a = 100 and b = 130, bins 11, 12 and 13 weigh 1/3, 2/3 and 1, so W is 2. S and G are
// plain weighted sums, not divided by W.
void SFrequencyResponseData::SumBand(double a, double b, double& S, double& G, double& W) {
  S = G = W = 0.0;
  FillMagnitude();
  if (a == b || Magnitude.empty() || !(BinWidth > 0.0)) return;
  const double x = (a - StartFrequency) / BinWidth;
  const double y = (b - StartFrequency) / BinWidth;
  double first = b > a ? std::ceil(x) : std::floor(x);
  double last = b > a ? std::floor(y) : std::ceil(y);
  if (first > last) std::swap(first, last);
  // Only bins that exist: either end may lie outside the magnitude series (or be NaN).
  const double top = static_cast<double>(Magnitude.size() - 1);
  if (!(first <= top) || !(last >= 0.0)) return;
  const size_t begin = static_cast<size_t>(std::max(first, 0.0));
  const size_t end = static_cast<size_t>(std::min(last, top));
  const bool withGroupDelay = GroupDelay.size() == Magnitude.size();
  for (size_t k = begin; k <= end; ++k) {
    const double w = (static_cast<double>(k) * BinWidth + StartFrequency - a) / (b - a);
    // Also drops the bins that the swap above lets in when the band holds none: for 101 to 104 Hz
    // at 10 Hz spacing, bins 10 and 11 get weights of -1/3 and 3.
    if (w > 0.0 && w <= 1.0) {
      S += w * Magnitude[k];
      if (withGroupDelay) G += w * GroupDelay[k];
      W += w;
    }
  }
}

namespace Kestrune::DSP::Analysis {

// The frequency axis is taken from a; only the number of magnitudes is compared, so the caller
// must pass responses with the same bin width.
SFrequencyResponseData GetFFTResponse(SFrequencyResponseData a, SFrequencyResponseData b) {
  const std::vector<double> ma = a.GetMagnitude();
  const std::vector<double> mb = b.GetMagnitude();
  if (ma.size() != mb.size()) throw CException("FFT magnitude data must be equally sized", InvalidArgument);
  SFrequencyResponseData result;
  result.StartFrequency = a.StartFrequency;
  result.EndFrequency = a.EndFrequency;
  result.BinWidth = a.BinWidth;
  result.GroupDelayScale = a.GroupDelayScale;
  result.Magnitude.resize(ma.size());
  // The small addend keeps the quotient finite where b has a zero bin: 1 / 0 becomes 1000000.
  for (size_t k = 0; k < ma.size(); ++k) result.Magnitude[k] = ma[k] / (mb[k] + 0.000001);
  return result;
}

}  // namespace Kestrune::DSP::Analysis
