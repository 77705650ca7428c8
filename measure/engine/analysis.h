#pragma once

// Signal generation and analysis of the measurement tests: conversions to and from the audio server's 16-bit
// buffers, sines and exponential sweeps, fades, levels, resampling, the Hann window, cross-correlation and
// onset search, and the regularised spectral division that turns a recording into an impulse response.
// A signal is mono float samples, full scale 1.0; a planar signal one vector per channel. Every function is
// stateless and safe on any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/engine/fft.h"

namespace Kestrune::DSP::Analysis {

using Signal = std::vector<float>;
using PlanarSignal = std::vector<std::vector<float>>;

// Sample j of channel c goes to buffer[c + j * channels]: x >= 0 scaled by 32767, x < 0 by 32768, truncated.
// The buffer holds channels x length samples (the shortest channel's length). Beyond full scale the value
// saturates; NaN gives 0.
void PlanarFloatToInterleavedPcm16(const PlanarSignal& planar, int16_t* buffer);
// Appends `frames` frames of interleaved samples to channels 0 .. channels - 1 (s / 32767 for s >= 0, s / 32768
// below); `planar` grows to `channels` vectors when it holds fewer.
void InterleavedPcm16ToPlanarFloat(PlanarSignal& planar, const int16_t* samples, uint32_t channels, size_t frames);

// The samples' raw little-endian bytes, and back (length / 4 samples; empty for a null pointer).
std::vector<uint8_t> BytesFromFloatVector(const Signal& signal);
Signal FloatVectorFromBytes(const void* data, size_t length);

Signal GenerateSine(double frequency, size_t count, uint32_t sampleRate, double amplitude, double phase);
// duration x rate / 1000 samples rising exponentially from `start` Hz at sample 0 toward `end` Hz. Equal
// frequencies give a sine at that frequency.
Signal GenerateLogSweep(double start, double end, uint32_t durationMs, uint32_t sampleRate, double amplitude);

// Logistic (tanh) fades over rate x time / 1000 samples; a fade at least as long as the signal changes nothing.
Signal ApplyFadeIn(const Signal& signal, double timeMs, uint32_t sampleRate);
Signal ApplyFadeOut(const Signal& signal, double timeMs, uint32_t sampleRate);

// RMS of signal[start, start + count), clipped to the signal; 0 for an empty range.
double GetRms(const Signal& signal, size_t start, size_t count);
float GetPeak(const Signal& signal);
// signal / divisor; a divisor of 0 is replaced by the peak, and a peak of 0 gives zeros.
Signal Normalize(const Signal& signal, float divisor);
Signal ConcatenateChannels(const PlanarSignal& planar);

// Cubic Hermite interpolation on the time axis to length x target / source samples. Equal rates give a copy;
// a rate that is not above 0 gives an empty signal.
Signal Resample(const Signal& signal, double sourceRate, double targetRate);

// The signal times (1 - cos(2 pi i / N)) / 2; weightSum receives the sum of the weights.
Signal ApplyHannWindow(const Signal& signal, double& weightSum);

// ForwardFFT of the signal padded with zeros to the smallest power of two >= max(length, minimumLength).
Spectrum ForwardFFTPadded(const Signal& signal, size_t minimumLength);

// Value k is the sum over m of x[m] y[m - k], for k below length(x), computed through the FFT. The template
// is reversed in place (pass a copy you no longer need).
Signal CrossCorrelate(const Signal& x, Signal& templateSignal);
// The start of the template in recording[first, end): the first correlation above `fraction` of the maximum
// (half by default), climbed to its local peak. An empty window gives first.
size_t FindTemplateOnset(const Signal& recording, const Signal& templateSignal, size_t first, size_t end,
                         float fraction = 0.5f);
// FindTemplateOnset with 44 samples of a unit sine of `frequency`: the first cycle of a sine burst. Half a
// period before a burst that starts at phase 0 the correlation is half its maximum, so at the default
// fraction a little noise or ringing moves the onset half a period early; 0.75 leaves that margin.
size_t FindSineOnset(const Signal& recording, uint32_t sampleRate, double frequency, size_t first, size_t end,
                     float fraction = 0.5f);

// The impulse response of A relative to B (equal power-of-two lengths): A / B with a Wiener factor for strong
// bins of B, and magnitude |A| x threshold with the phase of A / B for weak ones.
Signal RegularizedSpectralDivision(Spectrum a, Spectrum b, float threshold);

}  // namespace Kestrune::DSP::Analysis
