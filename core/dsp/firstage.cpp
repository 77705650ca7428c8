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

FirStage::FirStage(const ConvolverLayout& layout, uint32_t channels, uint32_t kernelFade, uint32_t bypassFade)
    : m_kernelFade(kernelFade), m_bypassFade(bypassFade) {
  // Each channel gets its own lane so that the two channels' large transforms fall in different calls.
  for (uint32_t c = 0; c < channels; ++c) m_convolvers.push_back(std::make_unique<Convolver>(layout, c));
}

const ConvolverKernel* FirStage::KernelOf(const FirKernelSet* kernels, std::size_t channel) const {
  return kernels ? kernels->channel[channel].get() : nullptr;
}

// Whether every convolver would take the kernels: adopt them as a change, or reset to them.
bool FirStage::AllAccept(const FirKernelSet* kernels, bool change) const {
  for (std::size_t c = 0; c < m_convolvers.size(); ++c) {
    const Convolver& convolver = *m_convolvers[c];
    if (!(change ? convolver.CanAdopt(KernelOf(kernels, c)) : convolver.Accepts(KernelOf(kernels, c)))) return false;
  }
  return true;
}

bool FirStage::Configure(const FirKernelSet* kernels, bool bypassed) {
  m_waiting = Change{kernels, bypassed};
  const bool taken = TryChange();
  NoteChanging();
  return taken;
}

bool FirStage::TryChange() {
  const Change change = *m_waiting;
  if (change.kernels != m_kernels || change.bypassed != m_bypassed) {
    if (!AllAccept(change.kernels, true)) return false;
    const uint32_t fade = change.bypassed != m_bypassed ? m_bypassFade : m_kernelFade;
    for (std::size_t c = 0; c < m_convolvers.size(); ++c) {
      const ConvolverKernel* kernel = KernelOf(change.kernels, c);
      m_convolvers[c]->Adopt(kernel, change.bypassed || kernel == nullptr, fade);  // takes it: checked above
    }
    m_kernels = change.kernels;
    m_bypassed = change.bypassed;
  }
  m_waiting.reset();
  return true;
}

void FirStage::Reset() {
  for (std::size_t c = 0; c < m_convolvers.size(); ++c) {
    const ConvolverKernel* kernel = KernelOf(m_kernels, c);
    m_convolvers[c]->Reset(kernel, m_bypassed || kernel == nullptr);  // takes them: it has them
  }
  NoteChanging();
}

bool FirStage::Reset(const FirKernelSet* kernels, bool bypassed) {
  const bool taken = AllAccept(kernels, false);
  if (taken) {
    m_kernels = kernels;
    m_bypassed = bypassed;
    m_waiting.reset();
  } else {
    m_waiting = Change{kernels, bypassed};
  }
  Reset();
  return taken;
}

bool FirStage::IsCrossfading() const {
  return std::any_of(m_convolvers.begin(), m_convolvers.end(), [](const auto& c) { return c->IsCrossfading(); });
}

void FirStage::NoteChanging() {
  m_changing = m_waiting || std::any_of(m_convolvers.begin(), m_convolvers.end(), [](const auto& c) { return c->IsChanging(); });
}

bool FirStage::Uses(const FirKernelSet* kernels) const {
  if (kernels == nullptr) return false;
  for (std::size_t c = 0; c < m_convolvers.size(); ++c) {
    const ConvolverKernel* kernel = kernels->channel[c].get();
    if (kernel && m_convolvers[c]->Uses(kernel)) return true;
  }
  return false;
}

// Whether the stage is changing is noted as each convolver ends, while its state is still in the cache.
void FirStage::Process(float* const* channels, uint32_t channelCount, uint32_t frames) {
  if (m_waiting) TryChange();
  bool changing = m_waiting.has_value();
  for (uint32_t c = 0; c < channelCount; ++c) {
    m_convolvers[c]->Process(channels[c], channels[c], frames);
    changing = changing || m_convolvers[c]->IsChanging();
  }
  m_changing = changing;
}

}  // namespace Kestrune::DSP::Processor
