#include "core/dsp/convolver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

#include "core/dsp/copyfloats.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

namespace Kestrune::DSP {

namespace {

constexpr std::size_t kMinPartition = 16;
constexpr std::size_t kMaxPartition = 8192;
constexpr std::size_t kMaxLevelPartition = 16384;
// A chunk whose frames times the partition stay within this many multiply-adds applies the first
// partition's taps directly (about what a transform pair of 128 points costs), so that a short call costs
// what its frames cost; longer ones take the transform pair.
constexpr std::size_t kDirectMultiplies = 64 * 64;
// Level 0 up to this many taps is applied directly in every call: 16 frames through 128 taps cost about half
// of what the level's transform pair of 32 points and its partitions' multiply-adds cost.
constexpr std::size_t kMaxDirectLevelTaps = 128;
// Runs of eight bins an upper level's slice of multiply-adds takes, where its slices allow (slices are grouped
// whole, so a share comes out up to a few runs shorter, and the last one takes what is left). A level
// whose spectra (input ring and kernel, one channel) pass kInnerCacheBytes streams them from the outer caches,
// faster the longer each run of a term; but such a share is most of a short call's work, so it takes at most
// kShareRunsPerFrame runs per frame of level 0 (in 16-frame calls, shares of 256 runs doubled the slowest
// call). A smaller level takes short shares, so that no single call of a few frames carries the whole of its
// multiply-adds.
constexpr std::size_t kMinShareRuns = 256;
constexpr std::size_t kShareRunsPerFrame = 4;
constexpr std::size_t kMinInnerShareRuns = 24;
constexpr std::size_t kInnerCacheBytes = 96 * 1024;

std::size_t NextPowerOfTwo(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p *= 2;
  return p;
}

// Bins of a partition rounded up to a whole 64-byte line, so that every partition's spectrum is aligned.
std::size_t BinStride(std::size_t partition) { return (partition + 1 + 15) / 16 * 16; }

// Calls run(at, from, count) for each contiguous run of ring positions holding samples [begin, begin + n):
// ring position `at` holds sample begin + from. ringSize is a power of two.
template <typename Run>
void ForRuns(uint64_t begin, std::size_t n, std::size_t ringSize, Run run) {
  const std::size_t at = static_cast<std::size_t>(begin & (ringSize - 1));
  const std::size_t head = std::min(n, ringSize - at);
  run(at, std::size_t{0}, head);
  if (head < n) run(std::size_t{0}, head, n - head);
}

void Zero(Fft::AlignedVector<float>& v) { std::fill(v.begin(), v.end(), 0.0f); }

// A spectrum in split form to runs of eight bins, the real parts then the imaginary ones (see
// Fft::MultiplyAccumulateRuns); the values of a last short run past `bins` are left as they are.
void ToRuns(const float* __restrict re, const float* __restrict im, std::size_t bins, float* __restrict out) {
  std::size_t b = 0;
  for (; b + 8 <= bins; b += 8) {
    for (std::size_t k = 0; k < 8; ++k) {
      out[2 * b + k] = re[b + k];
      out[2 * b + 8 + k] = im[b + k];
    }
  }
  for (; b < bins; ++b) {
    out[b / 8 * 16 + b % 8] = re[b];
    out[b / 8 * 16 + b % 8 + 8] = im[b];
  }
}

// The bins of each slice's multiply-accumulates for a level of `slices` ticks per block whose forward
// transform runs at slice `stagger` and its inverse `stagger` slices before the end: the slices between take
// shares of the bins in runs of eight (the last one short). Where those slices outnumber the runs, every
// group-th slice takes the shares of its group, so that no share but the last is so short that setting it up,
// or the start of each term's stream from memory, costs more than its multiply-adds.
std::vector<std::pair<std::size_t, std::size_t>> SliceBins(const ConvolverLevel& level, std::size_t slices,
                                                           std::size_t stagger) {
  const std::size_t partition = level.partition;
  std::vector<std::pair<std::size_t, std::size_t>> bins(slices);
  const std::size_t shares = slices - 2 * stagger - 2;
  const std::size_t runs = (partition + 1 + 7) / 8;
  const std::size_t spectraBytes = 2 * level.count * 2 * BinStride(partition) * sizeof(float);
  const std::size_t frames = partition / slices;  // of a level-0 partition
  const std::size_t minRuns =
      spectraBytes > kInnerCacheBytes ? std::min(kMinShareRuns, kShareRunsPerFrame * frames) : kMinInnerShareRuns;
  const std::size_t group = std::max<std::size_t>(1, minRuns * shares / runs);
  for (std::size_t share = 0; share < shares; ++share) {
    if ((share + 1) % group != 0 && share + 1 != shares) continue;
    bins[stagger + 1 + share] = {runs * (share / group * group) / shares * 8,
                                 std::min(partition + 1, runs * (share + 1) / shares * 8)};
  }
  return bins;
}

std::size_t HeadLengthOf(std::size_t partition) {
  constexpr std::size_t lanes = ConvolverKernel::HeadLanes;
  return (partition + lanes - 1) / lanes * lanes;
}

// The cheapest layout by the flops it costs per sample (ConvolverLayout::LevelFlops). A level after level 0
// takes partitions 4 to 16 times larger than the level before it and starts at least two of them into the
// filter, so that its work can be spread over the level-0 ticks of one of its partitions and still be done
// in time; a level ends where the next one can start, and the last one covers the rest of the capacity.
class LayoutSearch {
 public:
  explicit LayoutSearch(std::size_t capacity) : capacity_(capacity) {}

  // The cheapest level of partition q from tap `begin` and the levels after it, appended to `levels`.
  double From(std::size_t begin, std::size_t q, std::vector<ConvolverLevel>* levels) {
    const auto key = std::make_pair(begin, q);
    auto found = best_.find(key);
    if (found == best_.end()) {
      const std::size_t last = (capacity_ - begin + q - 1) / q;  // as the last level
      Choice best{ConvolverLayout::LevelFlops({q, begin, last}), last, 0};
      // At least 4 ticks per block: its forward transform, a share of the multiply-adds, its inverse.
      for (const std::size_t factor : {4, 8, 16}) {
        const std::size_t next = q * factor;
        if (next > kMaxLevelPartition || 2 * next >= capacity_) continue;
        const std::size_t count = 2 * next > begin ? (2 * next - begin + q - 1) / q : 1;
        const double cost = ConvolverLayout::LevelFlops({q, begin, count}) + From(begin + count * q, next, nullptr);
        if (cost < best.cost) best = {cost, count, next};
      }
      found = best_.emplace(key, best).first;
    }
    const Choice choice = found->second;
    if (levels != nullptr) {
      levels->push_back({q, begin, choice.count});
      if (choice.next != 0) From(begin + choice.count * q, choice.next, levels);
    }
    return choice.cost;
  }

 private:
  struct Choice {
    double cost;
    std::size_t count, next;  // next: the partition of the level after, 0 for the last level
  };
  std::size_t capacity_;
  std::map<std::pair<std::size_t, std::size_t>, Choice> best_;
};

}  // namespace

ConvolverLayout::ConvolverLayout(std::size_t partition, std::size_t capacity) : capacity_(capacity) {
  if (partition < kMinPartition || partition > kMaxPartition || !Fft::IsFftFriendly(partition)) {
    throw CException(FormatString("Convolver partition %zu is not an FFT-friendly size in %zu..%zu", partition,
                                  kMinPartition, kMaxPartition),
                     CErrorCode::InvalidArgument);
  }
  if (capacity == 0) throw CException("Convolver capacity is 0 taps", CErrorCode::InvalidArgument);
  LayoutSearch(capacity).From(0, partition, &levels_);
}

double ConvolverLayout::LevelFlops(const ConvolverLevel& level) {
  return 10.0 * std::log2(2.0 * static_cast<double>(level.partition)) + 8.0 * static_cast<double>(level.count);
}

bool ConvolverLayout::LevelZeroDirect() const {
  return levels_.front().partition * levels_.front().count <= kMaxDirectLevelTaps;
}

std::size_t ConvolverLayout::DirectTaps() const {
  return LevelZeroDirect() ? levels_.front().partition * levels_.front().count : levels_.front().partition;
}

double ConvolverLayout::FlopsPerSample() const {
  double flops = 0.0;
  for (const ConvolverLevel& level : levels_) flops += LevelFlops(level);
  return flops;
}

ConvolverKernel::ConvolverKernel(const ConvolverLayout& layout, std::span<const float> taps, std::size_t latency)
    : layout_(layout),
      latency_(latency),
      exactDelay_(latency < taps.size() && taps[latency] == 1.0f &&
                  std::count(taps.begin(), taps.end(), 0.0f) == static_cast<std::ptrdiff_t>(taps.size() - 1)) {
  if (taps.size() > layout.Capacity()) {
    throw CException(
        FormatString("Filter of %zu taps exceeds the convolver capacity of %zu", taps.size(), layout.Capacity()),
        CErrorCode::InvalidArgument);
  }
  if (latency > layout.Capacity()) {
    throw CException(
        FormatString("Filter latency of %zu samples exceeds the convolver capacity of %zu", latency, layout.Capacity()),
        CErrorCode::InvalidArgument);
  }
  head_.assign(HeadLengthOf(layout.DirectTaps()), 0.0f);
  for (std::size_t t = 0; t < std::min(taps.size(), layout.DirectTaps()); ++t) head_[head_.size() - 1 - t] = taps[t];
  for (const ConvolverLevel& level : layout.Levels()) {
    const bool zero = &level == &layout.Levels().front();
    runs_.emplace_back();
    partRuns_.emplace_back();
    if (zero && layout.LevelZeroDirect()) continue;
    const std::size_t q = level.partition;
    const std::size_t stride = BinStride(q);
    const auto plan = Fft::PlanCache<float>::Real(2 * q);
    const float scale = 1.0f / static_cast<float>(2 * q);
    Fft::AlignedVector<float> time(2 * q), work(plan->WorkSize());
    Fft::AlignedVector<float> re(level.count * stride, 0.0f), im(level.count * stride, 0.0f);
    for (std::size_t j = 0; j < level.count; ++j) {
      std::fill(time.begin(), time.end(), 0.0f);
      const std::size_t first = level.offset + j * q;
      for (std::size_t k = 0; k < q && first + k < taps.size(); ++k) time[k] = taps[first + k] * scale;
      plan->Forward(time.data(), re.data() + j * stride, im.data() + j * stride, work.data());
    }
    if (zero) {
      zeroRe_ = std::move(re);
      zeroIm_ = std::move(im);
      for (std::size_t j = 0; j < level.count; ++j) {
        zeroPartRe_.push_back(zeroRe_.data() + j * stride);
        zeroPartIm_.push_back(zeroIm_.data() + j * stride);
      }
      continue;
    }
    Fft::AlignedVector<float>& runs = runs_.back();
    runs.assign(level.count * 2 * stride, 0.0f);
    for (std::size_t j = 0; j < level.count; ++j) {
      ToRuns(re.data() + j * stride, im.data() + j * stride, q + 1, runs.data() + j * 2 * stride);
      partRuns_.back().push_back(runs.data() + j * 2 * stride);
    }
  }
}

Convolver::SpectrumRing::SpectrumRing(std::size_t count, std::size_t stride)
    : count_(count), stride_(stride), values_(count * stride, 0.0f) {
  for (std::size_t i = 0; i < 2 * count; ++i) pointers_.push_back(values_.data() + i % count * stride);
}

void Convolver::SpectrumRing::Clear() {
  Zero(values_);
  newest_ = 0;
}

Convolver::Convolver(const ConvolverLayout& layout, std::size_t lane)
    : layout_(layout),
      partition_(layout.Partition()),
      levelZeroDirect_(layout.LevelZeroDirect()),
      plan0_(Fft::PlanCache<float>::Real(2 * partition_)),
      stride0_(BinStride(partition_)),
      count0_(layout.Levels().front().count),
      fdl0Re_(count0_, stride0_),
      fdl0Im_(count0_, stride0_) {
  const std::size_t p = partition_;
  const std::size_t largest = layout.LargestPartition();
  std::size_t workSize = plan0_->WorkSize();
  std::size_t stagger = 0;
  const std::size_t upperLevels = layout.Levels().size() - 1;
  for (std::size_t l = 1; l <= upperLevels; ++l) {
    const ConvolverLevel& level = layout.Levels()[l];
    const std::size_t slices = level.partition / p;
    // The forward transforms of different levels and lanes fall on different ticks, and so do the inverse
    // ones, as far as the level's ticks allow: forward, at least one multiply-accumulate slice, inverse.
    const std::size_t levelStagger = std::min(l - 1 + lane * upperLevels, (slices - 3) / 2);
    levels_.push_back({level, Fft::PlanCache<float>::Real(2 * level.partition), slices, levelStagger,
                       SpectrumRing(level.count, 2 * BinStride(level.partition)),
                       SliceBins(level, slices, levelStagger)});
    workSize = std::max(workSize, levels_.back().plan->WorkSize());
    stagger = std::max(stagger, levelStagger);
  }

  // The ring holds what a level's delayed forward transform reads, the dry path's delay plus one chunk, and
  // the input of the directly applied taps.
  headLength_ = HeadLengthOf(layout.DirectTaps());
  history_.assign(NextPowerOfTwo(std::max({2 * largest + (stagger + 1) * p, layout.Capacity() + p, headLength_ + p})),
                  0.0f);
  historyMask_ = history_.size() - 1;
  const std::size_t accumulatorSize = levels_.empty() ? 0 : NextPowerOfTwo(4 * largest);

  for (Slot& slot : slots_) {
    slot.tailRe.assign(stride0_, 0.0f);
    slot.tailIm.assign(stride0_, 0.0f);
    slot.tailTime.assign(p, 0.0f);
    for (const LevelState& state : levels_) {
      slot.sumRe.emplace_back(BinStride(state.level.partition), 0.0f);
      slot.sumIm.emplace_back(BinStride(state.level.partition), 0.0f);
      slot.nextRe.emplace_back(BinStride(state.level.partition), 0.0f);
      slot.nextIm.emplace_back(BinStride(state.level.partition), 0.0f);
    }
    slot.accumulator.assign(accumulatorSize, 0.0f);
  }
  time_.assign(2 * largest, 0.0f);
  specRe_.assign(BinStride(largest), 0.0f);
  specIm_.assign(BinStride(largest), 0.0f);
  yRe_.assign(stride0_, 0.0f);
  yIm_.assign(stride0_, 0.0f);
  work_.assign(workSize, 0.0f);
  window_.assign(headLength_ + p, 0.0f);
  path_[0].assign(p, 0.0f);
  path_[1].assign(p, 0.0f);
}

bool Convolver::Accepts(const ConvolverKernel* kernel) const {
  return kernel == nullptr || kernel->Layout() == layout_;
}

bool Convolver::RunsDry(const ConvolverKernel* kernel, bool bypassed) {
  return bypassed || kernel == nullptr || kernel->IsExactDelay();
}

bool Convolver::Uses(const ConvolverKernel* kernel) const {
  return kernel != nullptr &&
         (slots_[current_].kernel == kernel || (changing_ && slots_[1 - current_].kernel == kernel));
}

void Convolver::ClearSlot(int index) {
  Slot& slot = slots_[index];
  slot.kernel = nullptr;
  slot.dry = true;
  Zero(slot.tailRe);
  Zero(slot.tailIm);
  slot.tailTimeReady = false;
  for (auto& v : slot.sumRe) Zero(v);
  for (auto& v : slot.sumIm) Zero(v);
  Zero(slot.accumulator);
  for (LevelState& state : levels_) {
    const auto keep = static_cast<uint8_t>(~(1u << index));
    state.slotMask &= keep;
    state.fromNext &= keep;
    state.nextMask &= keep;
  }
}

bool Convolver::Reset(const ConvolverKernel* kernel, bool bypassed) {
  if (!Accepts(kernel)) return false;
  Zero(history_);
  fdl0Re_.Clear();
  fdl0Im_.Clear();
  for (LevelState& state : levels_) state.fdl.Clear();
  ClearSlot(0);
  ClearSlot(1);
  for (auto& path : path_) Zero(path);  // a crossfade weighs the path it does not need by 0
  current_ = 0;
  slots_[0].kernel = kernel;
  slots_[0].dry = RunsDry(kernel, bypassed);
  changing_ = false;
  position_ = 0;
  ticks_ = 0;
  fill_ = 0;
  return true;
}

bool Convolver::Adopt(const ConvolverKernel* kernel, bool bypassed, std::size_t fadeFrames) {
  if (!CanAdopt(kernel)) return false;
  const bool dry = RunsDry(kernel, bypassed);
  const int next = 1 - current_;
  if (changing_) {  // priming: the new change replaces the one being primed
    if (slots_[next].kernel == kernel && slots_[next].dry == dry) return true;
    ClearSlot(next);
    changing_ = false;
  }
  Slot& now = slots_[current_];
  if (now.kernel == kernel && now.dry == dry) return true;
  const auto dryDelay = [](const ConvolverKernel* k) { return k == nullptr ? 0 : k->Latency(); };
  if (dry && now.dry && dryDelay(now.kernel) == dryDelay(kernel)) {  // the same output
    now.kernel = kernel;
    return true;
  }
  slots_[next].kernel = kernel;
  slots_[next].dry = dry;
  fadeStart_ = dry ? position_ : WetStart();
  fadeLength_ = fadeFrames;
  changing_ = true;
  return true;
}

// The first sample from which a kernel adopted now has every level's output: its level-0 tail starts at
// the next tick and each level takes part from the next block whose forward transform is still to come.
uint64_t Convolver::WetStart() const {
  const uint64_t partitionStart = position_ - fill_;
  uint64_t start = partitionStart + partition_;
  const uint64_t nextTick = partitionStart / partition_ + 1;
  for (const LevelState& state : levels_) {
    const uint64_t s = state.slices, o = state.stagger;
    const int64_t firstBlock = nextTick > o ? static_cast<int64_t>((nextTick - o + s - 1) / s) - 1 : -1;
    start = std::max(start, static_cast<uint64_t>(firstBlock + 2) * state.level.partition);
  }
  return start;
}

void Convolver::Process(const float* input, float* output, std::size_t frames) {
  while (frames > 0) {
    FinishChangeIfDone();
    const std::size_t n = std::min(frames, partition_ - fill_);
    ProcessChunk(input, output, n);
    input += n;
    output += n;
    frames -= n;
  }
  FinishChangeIfDone();
}

void Convolver::FinishChangeIfDone() {
  if (!changing_ || position_ < fadeStart_ + fadeLength_) return;
  ClearSlot(current_);
  current_ = 1 - current_;
  changing_ = false;
}

void Convolver::CopyHistory(uint64_t begin, std::size_t frames, float* out) const {
  const std::size_t first = static_cast<std::size_t>(begin & historyMask_);
  const std::size_t head = std::min(frames, history_.size() - first);
  CopyFloats(history_.data() + first, head, out);
  CopyFloats(history_.data(), frames - head, out + head);
}

const float* Convolver::HistoryRun(uint64_t begin, std::size_t frames, float* scratch) const {
  const std::size_t first = static_cast<std::size_t>(begin & historyMask_);
  if (first + frames <= history_.size()) return history_.data() + first;
  CopyHistory(begin, frames, scratch);
  return scratch;
}

void Convolver::ProcessChunk(const float* input, float* output, std::size_t frames) {
  const uint64_t begin = position_;
  {
    const std::size_t first = static_cast<std::size_t>(begin & historyMask_);
    const std::size_t head = std::min(frames, history_.size() - first);
    CopyFloats(input, head, history_.data() + first);
    CopyFloats(input + head, frames - head, history_.data());
  }

  const int a = current_, b = 1 - current_;
  const bool needA = !changing_ || begin < fadeStart_ + fadeLength_;  // some sample weighs A above 0
  const bool needB = changing_ && begin + frames > fadeStart_;        // some sample may weigh B above 0
  const bool completes = fill_ + frames == partition_;
  const bool wetOutput = (needA && IsWet(a)) || (needB && IsWet(b));
  const std::size_t p = partition_;
  const bool direct = levelZeroDirect_ || frames * p <= kDirectMultiplies;

  // Level-0 input spectrum of [previous partition, current partition so far, zeros]: always when the
  // partition completes (for the tail sums) unless level 0 is direct, else only when the output is not
  // computed directly.
  const uint64_t windowStart = begin - fill_ - p;
  const float* xRe = nullptr;
  const float* xIm = nullptr;
  if (completes && !levelZeroDirect_) {
    fdl0Re_.Advance();
    fdl0Im_.Advance();
    xRe = fdl0Re_.Newest();
    xIm = fdl0Im_.Newest();
    plan0_->Forward(HistoryRun(windowStart, 2 * p, time_.data()), fdl0Re_.Newest(), fdl0Im_.Newest(), work_.data());
    transformedPoints_ += 2 * p;
  } else if (wetOutput && !direct) {
    const std::size_t known = p + fill_ + frames;
    CopyHistory(windowStart, known, time_.data());
    std::fill(time_.begin() + known, time_.begin() + 2 * p, 0.0f);
    plan0_->Forward(time_.data(), specRe_.data(), specIm_.data(), work_.data());
    transformedPoints_ += 2 * p;
    xRe = specRe_.data();
    xIm = specIm_.data();
  }
  if (wetOutput && direct) {
    headInput_ = HistoryRun(begin - (headLength_ - 1), headLength_ - 1 + frames, window_.data());
  }

  if (!changing_) {
    PathOutput(a, true, xRe, xIm, direct, frames, output);
  } else {
    PathOutput(a, needA, xRe, xIm, direct, frames, path_[0].data());
    PathOutput(b, needB, xRe, xIm, direct, frames, path_[1].data());
    const double length = static_cast<double>(std::max<std::size_t>(fadeLength_, 1));
    for (std::size_t k = 0; k < frames; ++k) {
      const uint64_t n = begin + k;
      float w = 0.0f;
      if (n >= fadeStart_ + fadeLength_) {
        w = 1.0f;
      } else if (n > fadeStart_) {
        w = static_cast<float>(0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(n - fadeStart_) / length)));
      }
      output[k] = (1.0f - w) * path_[0][k] + w * path_[1][k];
    }
  }

  position_ += frames;
  fill_ += frames;
  if (fill_ == p) {
    fill_ = 0;
    ++ticks_;
    Tick();
  }
}

// Without a spectrum of the chunk (a short partial one) the output is direct; a short chunk that completes
// the partition is direct too when the tail's output was transformed already, else both take the spectrum.
void Convolver::PathOutput(int index, bool needed, const float* xRe, const float* xIm, bool direct,
                           std::size_t frames, float* out) {
  Slot& slot = slots_[index];
  if (slot.dry) {
    if (needed) CopyHistory(position_ - (slot.kernel == nullptr ? 0 : slot.kernel->Latency()), frames, out);
    return;
  }
  if (needed) {
    if (direct && (xRe == nullptr || slot.tailTimeReady)) {
      DirectLevelZeroOutput(index, out, frames);
    } else {
      LevelZeroOutput(index, xRe, xIm, out, fill_, frames);
    }
  }
  if (levels_.empty()) return;
  float* accumulator = slot.accumulator.data();
  ForRuns(position_, frames, slot.accumulator.size(), [&](std::size_t at, std::size_t from, std::size_t count) {
    if (needed) {
      for (std::size_t k = 0; k < count; ++k) out[from + k] += accumulator[at + k];
    }
    std::fill_n(accumulator + at, count, 0.0f);
  });
}

void Convolver::LevelZeroOutput(int index, const float* xRe, const float* xIm, float* out, std::size_t first,
                                std::size_t frames) {
  const Slot& slot = slots_[index];
  Fft::MultiplyAccumulate(1, &xRe, &xIm, slot.kernel->LevelZeroRe(), slot.kernel->LevelZeroIm(), 0, slot.tailRe.data(),
                          slot.tailIm.data(), yRe_.data(), yIm_.data(), partition_ + 1);
  plan0_->Inverse(yRe_.data(), yIm_.data(), time_.data(), work_.data());
  transformedPoints_ += 2 * partition_;
  CopyFloats(time_.data() + partition_ + first, frames, out);
}

// The partition's output from the tail sum's transform, taken once per partition, and the first partition's
// taps applied to the chunk's input; or all of level 0's taps applied when it is direct.
void Convolver::DirectLevelZeroOutput(int index, float* out, std::size_t frames) {
  Slot& slot = slots_[index];
  if (levelZeroDirect_) {
    Fft::ApplyTaps(slot.kernel->Head(), headLength_, headInput_, nullptr, out, frames);
    return;
  }
  const std::size_t p = partition_;
  if (!slot.tailTimeReady) {
    plan0_->Inverse(slot.tailRe.data(), slot.tailIm.data(), time_.data(), work_.data());
    transformedPoints_ += 2 * p;
    std::copy_n(time_.data() + p, p, slot.tailTime.data());
    slot.tailTimeReady = true;
  }
  Fft::ApplyTaps(slot.kernel->Head(), headLength_, headInput_, slot.tailTime.data() + fill_, out, frames);
}

void Convolver::Tick() {
  for (int index : {current_, 1 - current_}) {
    slots_[index].tailTimeReady = false;
    if (!IsWet(index) || levelZeroDirect_) continue;  // the slot not in use is always dry
    Slot& slot = slots_[index];
    // The tail for the next partition: the input spectra from the newest back, with the kernel's
    // partitions from 1 on.
    Fft::MultiplyAccumulate(count0_ - 1, fdl0Re_.Spectra(), fdl0Im_.Spectra(), slot.kernel->LevelZeroRe() + 1,
                            slot.kernel->LevelZeroIm() + 1, 0, nullptr, nullptr, slot.tailRe.data(),
                            slot.tailIm.data(), partition_ + 1);
  }
  for (LevelState& state : levels_) RunLevelSlice(state, ticks_);
}

// Block t of a level completes at tick (t + 1) S. Its forward transform runs `stagger` ticks later, its
// multiply-accumulates are shared out over the following ticks, and its inverse transform runs `stagger`
// ticks before (t + 2) S, ahead of the block's first output sample (t + 2) Q.
void Convolver::RunLevelSlice(LevelState& state, uint64_t tick) {
  const std::size_t s = state.slices;
  if (tick < s) return;
  const uint64_t block = (tick >> std::countr_zero(s)) - 1;
  const std::size_t slice = static_cast<std::size_t>(tick & (s - 1));
  const std::size_t o = state.stagger;
  const std::size_t q = state.level.partition;
  const std::size_t count = state.level.count;
  const std::size_t levelIndex = static_cast<std::size_t>(&state - levels_.data()) + 1;
  const std::size_t sumIndex = levelIndex - 1;
  const std::size_t inverseSlice = s - 1 - o;

  if (slice == o) {
    state.fdl.Advance();
    state.plan->Forward(HistoryRun(position_ - o * partition_ - 2 * q, 2 * q, time_.data()), specRe_.data(),
                        specIm_.data(), work_.data());
    ToRuns(specRe_.data(), specIm_.data(), q + 1, state.fdl.Newest());
    transformedPoints_ += 2 * q;
    state.slotMask = 0;
    for (int index : {0, 1}) {
      if (IsWet(index)) state.slotMask |= static_cast<uint8_t>(1u << index);
    }
    state.fromNext = state.nextMask & state.slotMask;
    state.nextMask = 0;
  } else if (slice > o && slice < inverseSlice) {
    // A share of the bins (see SliceBins), over every partition at once, so that each bin's sum is added up
    // in registers and written once. Every other block the pass also begins the next block's sum, which
    // then needs only the term of its own spectrum: each spectrum is read once for two blocks.
    const auto [binBegin, binEnd] = state.sliceBins[slice];
    if (binBegin == binEnd) return;
    const std::size_t bins = binEnd - binBegin;
    for (int index : {0, 1}) {
      if ((state.slotMask & (1u << index)) == 0) continue;
      Slot& slot = slots_[index];
      float* sumRe = slot.sumRe[sumIndex].data() + binBegin;
      float* sumIm = slot.sumIm[sumIndex].data() + binBegin;
      float* nextRe = slot.nextRe[sumIndex].data() + binBegin;
      float* nextIm = slot.nextIm[sumIndex].data() + binBegin;
      if ((state.fromNext & (1u << index)) != 0) {
        Fft::MultiplyAccumulateRuns(1, state.fdl.Spectra(), slot.kernel->Runs(levelIndex), binBegin, sumRe, sumIm,
                                    bins);
        for (std::size_t k = 0; k < bins; ++k) {
          sumRe[k] += nextRe[k];
          sumIm[k] += nextIm[k];
        }
      } else {
        Fft::MultiplyAccumulateRunsPair(count, state.fdl.Spectra(), slot.kernel->Runs(levelIndex), binBegin, sumRe,
                                        sumIm, nextRe, nextIm, bins);
      }
    }
  } else if (slice == inverseSlice) {
    for (int index : {0, 1}) {
      if ((state.slotMask & (1u << index)) == 0) continue;
      Slot& slot = slots_[index];
      state.plan->Inverse(slot.sumRe[sumIndex].data(), slot.sumIm[sumIndex].data(), time_.data(), work_.data());
      transformedPoints_ += 2 * q;
      // The level's sub-filter starts at tap 2Q, so block t lands on output samples [(t + 2) Q, (t + 3) Q).
      const uint64_t first = block * q + state.level.offset;
      float* accumulator = slot.accumulator.data();
      const float* levelOut = time_.data() + q;
      ForRuns(first, q, slot.accumulator.size(), [&](std::size_t at, std::size_t from, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) accumulator[at + k] += levelOut[from + k];
      });
    }
    state.nextMask = static_cast<uint8_t>(state.slotMask & ~state.fromNext);
    state.slotMask = 0;
  }
}

}  // namespace Kestrune::DSP
