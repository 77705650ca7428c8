#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/dsp/convolver.h"

namespace Kestrune::DSP::Processor {

// The correction kernels of one config, built for one convolver layout on a control thread.
struct FirKernelSet {
  std::unique_ptr<ConvolverKernel> channel[2];
  std::size_t latency = 0;
};

// The convolver layout for an engine block size, sample rate and longest kernel: its first partition is the
// largest FFT-friendly size not above the block, within 16..MaxFirstPartition.
inline constexpr std::size_t MaxFirstPartition = 64;
ConvolverLayout MakeConvolverLayout(uint64_t blockSize, uint64_t sampleRate, std::size_t longestKernel);

// Stage 3: FIR correction of each channel. Without a kernel, while bypassed, or with a kernel that is an
// exact delay, it passes its input delayed by the kernel's latency; changes of kernel or bypass crossfade
// inside the convolvers, over kernelFade frames or over bypassFade when the bypass state changes. It runs
// in every call so the convolvers' input history stays current.
//
// The stage holds the kernels and bypass state every convolver took. A change that some convolver
// refuses (during a crossfade, or with a kernel of another layout) changes no convolver; it is kept and
// tried again at each call until taken or replaced.
class FirStage {
 public:
  FirStage(const ConvolverLayout& layout, uint32_t channels, uint32_t kernelFade, uint32_t bypassFade);

  // Starts the change to the set's kernels; false when it must wait.
  bool Configure(const FirKernelSet* kernels, bool bypassed);
  // Clears the history, keeping the kernels and bypass state.
  void Reset();
  // Clears the history and takes the kernels and bypass state at once, ending any change under way; false
  // when a convolver refuses them, and then the stage clears the history of the kernels it has and goes
  // on trying the change as with Configure.
  bool Reset(const FirKernelSet* kernels, bool bypassed);
  bool IsCrossfading() const;
  // Priming, crossfading or waiting to take a change.
  bool IsChanging() const { return m_changing; }
  bool Uses(const FirKernelSet* kernels) const;
  void Process(float* const* channels, uint32_t channelCount, uint32_t frames);

 private:
  struct Change {
    const FirKernelSet* kernels;
    bool bypassed;
  };
  const ConvolverKernel* KernelOf(const FirKernelSet* kernels, std::size_t channel) const;
  bool AllAccept(const FirKernelSet* kernels, bool change) const;
  bool TryChange();
  void NoteChanging();

  std::vector<std::unique_ptr<Convolver>> m_convolvers;
  uint32_t m_kernelFade;
  uint32_t m_bypassFade;
  const FirKernelSet* m_kernels = nullptr;
  bool m_bypassed = false;
  std::optional<Change> m_waiting;
  bool m_changing = false;
};

}  // namespace Kestrune::DSP::Processor
