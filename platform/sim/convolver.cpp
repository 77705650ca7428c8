/*
 * Filters a stream block by block with a fixed impulse response. The constructor chooses between a
 * direct sum for short responses and FFT partitions for longer ones, and a null window_ tells
 * Process and the destructor that the direct form is in use. Both forms carry earlier input over
 * between calls, so one object serves one stream, with its blocks in order.
 */
#include "platform/sim/convolver.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Platform::Sim {
namespace {

// FFTW's planner is not thread-safe; executing distinct plans is.
std::mutex& PlannerMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

CPartitionedConvolver::CPartitionedConvolver(std::vector<double> impulse, uint32_t block)
    : block_(block ? block : 1), impulse_(std::move(impulse)) {
  // An empty response becomes a single 1.0, which passes the signal unchanged.
  if (impulse_.empty()) impulse_.push_back(1.0);
  if (impulse_.size() <= kDirectLimit) {
    history_.assign(impulse_.size() - 1, 0.0);
    return;
  }
  const size_t n = 2 * block_;
  const size_t bins = block_ + 1;
  // Rounded up: 1000 taps in blocks of 480 make 3 partitions, the last with 40 taps.
  partitions_ = (impulse_.size() + block_ - 1) / block_;
  window_ = fftw_alloc_real(n);
  output_ = fftw_alloc_real(n);
  spectrum_ = reinterpret_cast<std::complex<double>*>(fftw_alloc_complex(bins));
  std::fill_n(window_, n, 0.0);
  {
    std::lock_guard lock(PlannerMutex());
    forward_ = fftw_plan_dft_r2c_1d(static_cast<int>(n), window_, reinterpret_cast<fftw_complex*>(spectrum_),
                                    FFTW_ESTIMATE);
    inverse_ = fftw_plan_dft_c2r_1d(static_cast<int>(n), reinterpret_cast<fftw_complex*>(spectrum_), output_,
                                    FFTW_ESTIMATE);
  }
  // Each partition, zero-padded to 2 × block, scaled for the unnormalised inverse.
  for (size_t p = 0; p < partitions_; ++p) {
    std::fill_n(window_, n, 0.0);
    const size_t first = p * block_;
    const size_t count = std::min<size_t>(block_, impulse_.size() - first);
    for (size_t i = 0; i < count; ++i) window_[i] = impulse_[first + i] / static_cast<double>(n);
    fftw_execute(static_cast<fftw_plan>(forward_));
    filter_.emplace_back(spectrum_, spectrum_ + bins);
  }
  inputs_.assign(partitions_, std::vector<std::complex<double>>(bins));
  std::fill_n(window_, n, 0.0);
}

CPartitionedConvolver::~CPartitionedConvolver() {
  if (!window_) return;
  {
    std::lock_guard lock(PlannerMutex());
    fftw_destroy_plan(static_cast<fftw_plan>(forward_));
    fftw_destroy_plan(static_cast<fftw_plan>(inverse_));
  }
  fftw_free(window_);
  fftw_free(output_);
  fftw_free(spectrum_);
}

void CPartitionedConvolver::Process(double* samples) {
  if (!window_) {
    // Direct form over the history and the block.
    const size_t taps = impulse_.size();
    std::vector<double> x(history_);
    x.insert(x.end(), samples, samples + block_);
    for (uint32_t i = 0; i < block_; ++i) {
      double sum = 0;
      // The current sample sits at i + taps - 1, after the history: with 3 taps and i = 0,
      // impulse_[0] meets x[2].
      for (size_t k = 0; k < taps; ++k) sum += impulse_[k] * x[i + taps - 1 - k];
      samples[i] = sum;
    }
    // Taken from history and block together, so it also holds when the block is shorter than the
    // history.
    if (taps > 1) std::copy(x.end() - static_cast<std::ptrdiff_t>(taps - 1), x.end(), history_.begin());
    return;
  }
  const size_t bins = block_ + 1;
  // Slide the window: the previous block moves down, the new one follows it.
  std::memmove(window_, window_ + block_, block_ * sizeof(double));
  std::memcpy(window_ + block_, samples, block_ * sizeof(double));
  fftw_execute(static_cast<fftw_plan>(forward_));
  // The ring is filled backwards, so that newest_ + p is the input of p blocks ago, the one
  // partition p needs.
  newest_ = (newest_ + partitions_ - 1) % partitions_;
  std::copy(spectrum_, spectrum_ + bins, inputs_[newest_].begin());
  // The sum over partitions of the delayed input spectra times the partitions' spectra.
  std::fill_n(spectrum_, bins, std::complex<double>());
  for (size_t p = 0; p < partitions_; ++p) {
    const auto& x = inputs_[(newest_ + p) % partitions_];
    const auto& h = filter_[p];
    for (size_t b = 0; b < bins; ++b) spectrum_[b] += x[b] * h[b];
  }
  fftw_execute(static_cast<fftw_plan>(inverse_));
  // The first half of the circular result is spoiled by wrap-around; only the second half is the
  // true output.
  std::memcpy(samples, output_ + block_, block_ * sizeof(double));
}

}  // namespace Platform::Sim
