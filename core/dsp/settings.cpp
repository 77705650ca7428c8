/*
 * Computes linear gain from decibels and range-checks settings. ValidateSetting finds which
 * alternative the variant holds and tests only that one. A bad value leaves through Refuse as an
 * InvalidArgument exception, so a normal return means no check failed.
 */
#include "core/dsp/settings.h"

#include <cmath>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

namespace Kestrune::DSP::Processor {

// Amplitude scale: 20 dB gives 10, 0 dB gives 1 and -20 dB gives 0.1. Both forms are kept, and
// validation looks at both.
OutputGainSetting OutputGainSetting::FromDecibels(float db) {
  return OutputGainSetting{static_cast<float>(std::pow(10.0, db / 20.0)), db};
}

namespace {

void Refuse(const char* what, double value) {
  throw CException(FormatString("Invalid %s setting: %g", what, value), InvalidArgument);
}

}  // namespace

void ValidateSetting(const Setting& setting) {
  if (const auto* s = std::get_if<ChannelCountSetting>(&setting)) {
    if (s->value < 1 || s->value > 2) Refuse("channel count", s->value);
  } else if (const auto* s = std::get_if<SampleRateSetting>(&setting)) {
    if (s->value == 0 || s->value > 768000) Refuse("sample rate", static_cast<double>(s->value));
  } else if (const auto* s = std::get_if<BlockSizeSetting>(&setting)) {
    if (s->value < 1 || s->value > MaxBlockSize) Refuse("block size", static_cast<double>(s->value));
  } else if (const auto* s = std::get_if<CorrectionAmountSetting>(&setting)) {
    if (!std::isfinite(s->value)) Refuse("correction amount", s->value);
  } else if (const auto* s = std::get_if<OutputGainSetting>(&setting)) {
    // NaN compares false with everything, so the sign test alone would let it through. A gain of
    // zero is accepted, but only with finite decibels.
    if (!std::isfinite(s->value) || !std::isfinite(s->decibels) || s->value < 0.0f) Refuse("output gain", s->decibels);
  } else if (const auto* s = std::get_if<CorrectionLimitsSetting>(&setting)) {
    // The message carries maxBoostDb whichever of the three limits failed.
    if (!std::isfinite(s->maxBoostDb) || !std::isfinite(s->lowBoostDb) || !std::isfinite(s->highBoostDb))
      Refuse("correction limits", s->maxBoostDb);
  } else if (const auto* s = std::get_if<FilterParametersSetting>(&setting)) {
    const FilterType t = s->value.type;
    if (t != MinPhase && t != LinearPhase && t != MixedPhase) Refuse("filter type", t);
  }
}

}  // namespace Kestrune::DSP::Processor
