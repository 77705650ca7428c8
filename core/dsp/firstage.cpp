#include "core/dsp/firstage.h"

#include <algorithm>
#include <cmath>

namespace Kestrune::DSP::Processor {

ConvolverLayout MakeConvolverLayout(uint64_t blockSize, uint64_t sampleRate, std::size_t longestKernel) {
  // Hosts may call with fewer frames than they declared: a first partition of at most 64 keeps the cost of
  // a call near what its frames cost, whatever the block, and the upper levels take the filter's tail.
  std::size_t partition = 16;
  for (std::size_t p = std::clamp<std::size_t>(blockSize, 16, MaxFirstPartition); p >= 16; --p) {
    if (Fft::IsFftFriendly(p)) {
      partition = p;
      break;
    }
  }
  // Every filter the default design lengths give at this rate fits, so a new kernel keeps the layout.
  const auto defaultLength = static_cast<std::size_t>(std::ceil(4000.0 * static_cast<double>(sampleRate) / 44100.0));
  const std::size_t capacity = std::max(longestKernel, Fft::NextFftFriendly(defaultLength));
  return ConvolverLayout(partition, capacity);
}

FirStage::FirStage(const ConvolverLayout& layout, uint32_t channels) {
  // Each channel gets its own lane so that the two channels' large transforms fall in different calls.
  for (uint32_t c = 0; c < channels; ++c) m_convolvers.push_back(std::make_unique<Convolver>(layout, c));
}

bool FirStage::Configure(const FirKernelSet* kernels, bool bypassed, uint32_t kernelFade, uint32_t bypassFade) {
  if (kernels == m_kernels && bypassed == m_bypassed) return true;
  if (IsCrossfading()) return false;
  const uint32_t fade = bypassed != m_bypassed ? bypassFade : kernelFade;
  for (std::size_t c = 0; c < m_convolvers.size(); ++c) {
    const ConvolverKernel* kernel = kernels ? kernels->channel[c].get() : nullptr;
    m_convolvers[c]->Adopt(kernel, bypassed || kernel == nullptr, fade);
  }
  m_kernels = kernels;
  m_bypassed = bypassed;
  return true;
}

void FirStage::Reset() { Reset(m_kernels, m_bypassed); }

void FirStage::Reset(const FirKernelSet* kernels, bool bypassed) {
  m_kernels = kernels;
  m_bypassed = bypassed;
  for (std::size_t c = 0; c < m_convolvers.size(); ++c) {
    const ConvolverKernel* kernel = kernels ? kernels->channel[c].get() : nullptr;
    m_convolvers[c]->Reset(kernel, bypassed || kernel == nullptr);
  }
}

bool FirStage::IsCrossfading() const {
  return std::any_of(m_convolvers.begin(), m_convolvers.end(), [](const auto& c) { return c->IsCrossfading(); });
}

bool FirStage::Uses(const FirKernelSet* kernels) const {
  if (kernels == nullptr) return false;
  for (std::size_t c = 0; c < m_convolvers.size(); ++c) {
    const ConvolverKernel* kernel = kernels->channel[c].get();
    if (kernel && m_convolvers[c]->Uses(kernel)) return true;
  }
  return false;
}

void FirStage::Process(float* const* channels, uint32_t channelCount, uint32_t frames) {
  for (uint32_t c = 0; c < channelCount; ++c) m_convolvers[c]->Process(channels[c], channels[c], frames);
}

}  // namespace Kestrune::DSP::Processor
