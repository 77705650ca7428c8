#pragma once

// Non-uniformly partitioned overlap-save convolution with no added latency.
//
// Level 0 is a uniform partition of P taps whose partial partitions are output at once: a few frames
// through the first partition's taps applied directly, more through one transform pair; a level 0 of a few
// small partitions is applied directly in every call, without transforms. Longer filters add levels of
// partitions 4, 8 or 16 times the one before, each spread over the level-0 ticks (completed level-0
// partitions) so that no call carries a burst. A kernel change primes the new kernel from the shared input
// spectra and then crossfades; the dry path (bypass) crossfades the same way.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/dsp/fft.h"

namespace Kestrune::DSP {

struct ConvolverLevel {
  std::size_t partition = 0;  // Q: taps per partition, also the level's block of input
  std::size_t offset = 0;     // first tap of the level
  std::size_t count = 0;      // partitions of the level
  bool operator==(const ConvolverLevel&) const = default;
};

// Level sizes and tap offsets, which depend only on the level-0 partition and the capacity in taps.
class ConvolverLayout {
 public:
  // partition: FFT-friendly, 16..8192; capacity >= 1. Throws CException (InvalidArgument) otherwise.
  ConvolverLayout(std::size_t partition, std::size_t capacity);

  std::size_t Partition() const { return levels_.front().partition; }
  std::size_t Capacity() const { return capacity_; }
  const std::vector<ConvolverLevel>& Levels() const { return levels_; }  // [0] is level 0
  std::size_t LargestPartition() const { return levels_.back().partition; }
  // The cost model the layout is chosen by: per sample, a forward and an inverse real transform of 2Q
  // points per Q samples (2.5 N log2 N flops each) and a complex multiply-add (8 flops) per partition, summed
  // over the levels.
  static double LevelFlops(const ConvolverLevel& level);
  double FlopsPerSample() const;
  // Whether the convolver applies all of level 0 directly, without its transforms: when it is short enough
  // that the direct sum costs less than a pair of small transforms and their multiply-adds.
  bool LevelZeroDirect() const;
  // The taps applied directly: all of level 0 when LevelZeroDirect, else its first partition.
  std::size_t DirectTaps() const;
  bool operator==(const ConvolverLayout&) const = default;

 private:
  std::size_t capacity_;
  std::vector<ConvolverLevel> levels_;
};

// The partition spectra of one filter for one layout, with 1/N folded in. Immutable once built; built on a
// control thread and handed to the audio thread, which never frees it.
class ConvolverKernel {
 public:
  // taps.size() <= capacity; latency (the delay of the dry path while bypassed) <= capacity.
  // Throws CException (InvalidArgument) otherwise.
  ConvolverKernel(const ConvolverLayout& layout, std::span<const float> taps, std::size_t latency);
  ConvolverKernel(const ConvolverKernel&) = delete;  // its partition pointers point into its own storage

  const ConvolverLayout& Layout() const { return layout_; }
  std::size_t Latency() const { return latency_; }
  // A single tap of exactly 1.0 at the latency: the convolver runs it as the exact delay of its dry path.
  bool IsExactDelay() const { return exactDelay_; }
  // The directly applied taps (ConvolverLayout::DirectTaps) in reverse order, HeadLength() of them with zeros
  // in front, which the convolver applies to the frames of a short call, or of every call when level 0 is
  // direct: y[n] = sum Head()[i] x[n - HeadLength() + 1 + i].
  const float* Head() const { return head_.data(); }
  std::size_t HeadLength() const { return head_.size(); }
  static constexpr std::size_t HeadLanes = 8;  // HeadLength() is a multiple of this

  // The bins of level 0's partitions, partition j at [j], padded with zeros to a multiple of 16; none when
  // level 0 is direct.
  const float* const* LevelZeroRe() const { return zeroPartRe_.data(); }
  const float* const* LevelZeroIm() const { return zeroPartIm_.data(); }
  // The bins of the partitions of level l >= 1 in runs of eight, the real parts then the imaginary ones (as
  // Fft::MultiplyAccumulateRuns reads them), partition j at [j].
  const float* const* Runs(std::size_t level) const { return partRuns_[level].data(); }

 private:
  ConvolverLayout layout_;
  std::size_t latency_;
  bool exactDelay_;
  Fft::AlignedVector<float> head_;
  Fft::AlignedVector<float> zeroRe_, zeroIm_;
  std::vector<const float*> zeroPartRe_, zeroPartIm_;
  std::vector<Fft::AlignedVector<float>> runs_;        // per level, [0] empty
  std::vector<std::vector<const float*>> partRuns_;
};

// One channel's convolver. Construction allocates everything; Reset, Adopt and Process never allocate,
// lock or call the system, and run on the audio thread only. Kernels are owned by the caller and must
// outlive their use (see Uses).
class Convolver {
 public:
  static constexpr std::size_t AddedLatency = 0;

  // The convolvers of one stream's channels take lanes 0, 1, ... so that their largest transforms run in
  // different calls.
  explicit Convolver(const ConvolverLayout& layout, std::size_t lane = 0);
  Convolver(const Convolver&) = delete;
  Convolver& operator=(const Convolver&) = delete;

  const ConvolverLayout& Layout() const { return layout_; }

  // Whether Reset and Adopt take the kernel: one of this layout, or none; Adopt not during a crossfade.
  bool Accepts(const ConvolverKernel* kernel) const;
  bool CanAdopt(const ConvolverKernel* kernel) const { return Accepts(kernel) && !IsCrossfading(); }

  // Clears all history and sets the path at once: the kernel (wet) or, when bypassed, without a kernel
  // or with an exact-delay kernel, the dry input delayed by the kernel's latency (0 without one). False,
  // with nothing changed, for a kernel it does not accept.
  bool Reset(const ConvolverKernel* kernel, bool bypassed);

  // Starts a click-free change to a new path. A wet target is primed first (about three of the largest
  // partitions), then the output crossfades over fadeFrames samples with raised-cosine weights; a dry
  // target crossfades at once. A change asked for while priming replaces the one being primed.
  // False, with nothing changed, when CanAdopt is false.
  bool Adopt(const ConvolverKernel* kernel, bool bypassed, std::size_t fadeFrames);

  // Any number of frames; output may be the input.
  void Process(const float* input, float* output, std::size_t frames);

  bool IsChanging() const { return changing_; }                                // priming or crossfading
  bool IsCrossfading() const { return changing_ && position_ >= fadeStart_; }  // a change waits for this end
  // Whether the kernel may still be read by a later call.
  bool Uses(const ConvolverKernel* kernel) const;
  // The points of every transform run so far: a measure of the work that does not depend on timing.
  uint64_t TransformedPoints() const { return transformedPoints_; }

 private:
  // One path: a kernel applied (wet) or the delayed input (dry), with the kernel-dependent state.
  struct Slot {
    const ConvolverKernel* kernel = nullptr;
    bool dry = true;
    Fft::AlignedVector<float> tailRe, tailIm;             // level-0 sum of the older partitions for the next partition
    Fft::AlignedVector<float> tailTime;                   // that sum's output over the partition, once transformed
    bool tailTimeReady = false;
    std::vector<Fft::AlignedVector<float>> sumRe, sumIm;  // per level >= 1: the block being accumulated
    std::vector<Fft::AlignedVector<float>> nextRe, nextIm;  // and the next block's, but for its newest term
    Fft::AlignedVector<float> accumulator;                // output of levels >= 1, by sample
  };
  // The input spectra (or one part of them) of the last `count` blocks of a level, its frequency-domain
  // delay line, with pointers to them that run from the newest to the oldest, as the kernel's partitions do.
  class SpectrumRing {
   public:
    SpectrumRing(std::size_t count, std::size_t stride);
    SpectrumRing(SpectrumRing&&) = default;  // the pointers stay with the moved storage
    SpectrumRing(const SpectrumRing&) = delete;
    void Clear();
    // The slot of the next block, which becomes the newest.
    void Advance() { newest_ = newest_ == 0 ? count_ - 1 : newest_ - 1; }
    float* Newest() { return values_.data() + newest_ * stride_; }
    // The spectra from the newest back: [j] is block j before the newest.
    const float* const* Spectra() const { return pointers_.data() + newest_; }

   private:
    std::size_t count_, stride_, newest_ = 0;
    Fft::AlignedVector<float> values_;
    std::vector<const float*> pointers_;  // twice round the ring
  };
  struct LevelState {
    ConvolverLevel level;
    std::shared_ptr<const Fft::RealPlan<float>> plan;
    std::size_t slices = 0;   // level-0 ticks per block, a power of two
    std::size_t stagger = 0;  // ticks between a block's completion and its forward transform
    SpectrumRing fdl;  // in runs of eight bins
    // Per slice, the bins [first, second) of its multiply-accumulates (none when equal).
    std::vector<std::pair<std::size_t, std::size_t>> sliceBins;
    uint8_t slotMask = 0;     // slots the block in flight is computed for
    uint8_t fromNext = 0;     // of those, the slots whose sum the block before began (Slot::nextRe)
    uint8_t nextMask = 0;     // slots whose sum of the next block is begun
  };

  static bool RunsDry(const ConvolverKernel* kernel, bool bypassed);
  void ClearSlot(int slot);
  bool IsWet(int slot) const { return slots_[slot].kernel != nullptr && !slots_[slot].dry; }
  uint64_t WetStart() const;
  void ProcessChunk(const float* input, float* output, std::size_t frames);
  void LevelZeroOutput(int slot, const float* xRe, const float* xIm, float* out, std::size_t first, std::size_t frames);
  void DirectLevelZeroOutput(int slot, float* out, std::size_t frames);
  void PathOutput(int slot, bool needed, const float* xRe, const float* xIm, bool direct, std::size_t frames,
                  float* out);
  void Tick();
  void RunLevelSlice(LevelState& state, uint64_t tick);
  void CopyHistory(uint64_t begin, std::size_t frames, float* out) const;
  // The input samples from `begin` on, in the ring when they lie there in one run, else copied to scratch.
  const float* HistoryRun(uint64_t begin, std::size_t frames, float* scratch) const;
  void FinishChangeIfDone();

  ConvolverLayout layout_;
  std::size_t partition_;
  bool levelZeroDirect_;
  std::shared_ptr<const Fft::RealPlan<float>> plan0_;
  std::size_t stride0_;
  std::size_t count0_;
  SpectrumRing fdl0Re_, fdl0Im_;  // level-0 input spectra
  std::vector<LevelState> levels_;  // levels >= 1

  Fft::AlignedVector<float> history_;  // input ring
  std::size_t historyMask_;

  Slot slots_[2];
  int current_ = 0;
  bool changing_ = false;
  uint64_t fadeStart_ = 0;
  std::size_t fadeLength_ = 0;

  uint64_t position_ = 0;  // samples processed
  uint64_t transformedPoints_ = 0;
  uint64_t ticks_ = 0;     // level-0 partitions completed
  std::size_t fill_ = 0;   // samples of the current level-0 partition

  Fft::AlignedVector<float> time_, specRe_, specIm_, yRe_, yIm_, work_;
  std::size_t headLength_;            // taps applied directly, with the zeros in front
  Fft::AlignedVector<float> window_;  // the input they read, when it wraps round the ring
  const float* headInput_ = nullptr;  // the chunk's input from HeadLength() - 1 samples back
  Fft::AlignedVector<float> path_[2];  // one chunk of each path's output
};

}  // namespace Kestrune::DSP
