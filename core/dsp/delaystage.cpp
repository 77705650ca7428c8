#include "core/dsp/delaystage.h"

#include <algorithm>
#include <bit>

#include "core/dsp/copyfloats.h"
#include "core/dsp/vectorclones.h"

namespace Kestrune::DSP::Processor {

namespace {

constexpr uint32_t FloatsPerLine = 16;  // in a 64-byte cache line

}  // namespace

DelayStage::DelayStage(uint64_t sampleRate, uint32_t maxBlock) : m_maxBlock(maxBlock) {
  const uint64_t size = std::bit_ceil(sampleRate / 2 + maxBlock + 1);
  m_mask = size - 1;
  for (Line& line : m_lines) line.ring.assign(size, 0.0f);
}

void DelayStage::Configure(const uint64_t delaySamples[2], uint32_t rampFrames) {
  m_rampFrames = std::max<uint32_t>(rampFrames, 1);
  for (int c = 0; c < 2; ++c) m_target[c] = std::min(delaySamples[c], MaxDelay());
}

void DelayStage::Reset(uint64_t silentFrames) {
  m_writePosition = 0;
  m_heardFrom = silentFrames;
  for (int c = 0; c < 2; ++c) {
    Line& line = m_lines[c];
    std::fill(line.ring.begin(), line.ring.end(), 0.0f);
    line.current = line.next = m_target[c];
    line.fade.Jump(0.0f);
  }
}

[[gnu::always_inline]] inline void DelayStage::Write(Line& line, const float* in, uint32_t frames) const {
  const std::size_t first = static_cast<std::size_t>(m_writePosition & m_mask);
  const std::size_t head = std::min<std::size_t>(frames, line.ring.size() - first);
  CopyFloats(in, head, line.ring.data() + first);
  CopyFloats(in + head, frames - head, line.ring.data());
  // The lines the next call writes were last written a ring ago and have left the caches: fetched now, its
  // writes need not wait on memory. A line at a time, and the last sample's, wherever the lines begin.
  if (frames == 0) return;
  const uint64_t next = m_writePosition + frames;
  for (uint32_t k = 0; k < frames; k += FloatsPerLine) __builtin_prefetch(&line.ring[(next + k) & m_mask]);
  __builtin_prefetch(&line.ring[(next + frames - 1) & m_mask]);
}

[[gnu::always_inline]] inline void DelayStage::Read(const Line& line, uint64_t delay, float* out,
                                                   uint32_t frames) const {
  const std::size_t first = static_cast<std::size_t>((m_writePosition - delay) & m_mask);
  const std::size_t head = std::min<std::size_t>(frames, line.ring.size() - first);
  CopyFloats(line.ring.data() + first, head, out);
  CopyFloats(line.ring.data(), frames - head, out + head);
}

KESTRUNE_VECTOR_CLONES void DelayStage::RecordChannels(float* const* channels, uint32_t channelCount, uint32_t frames) {
  for (uint32_t c = 0; c < channelCount; ++c) Write(m_lines[c], channels[c], frames);
  m_writePosition += frames;
}

KESTRUNE_VECTOR_CLONES void DelayStage::ProcessChannels(float* const* channels, uint32_t channelCount,
                                                       uint32_t frames) {
  for (uint32_t c = 0; c < channelCount; ++c) {
    Line& line = m_lines[c];
    float* io = channels[c];
    Write(line, io, frames);
    if (line.next == line.current && line.current == m_target[c]) {  // steady: one delayed copy
      if (line.current != 0) Read(line, line.current, io, frames);
      continue;
    }
    for (uint32_t i = 0; i < frames; ++i) {
      const uint64_t position = m_writePosition + i;
      // Soon after a reset, a longer delay would read silence from before it: it waits for the history.
      if (line.fade.IsAt(0.0f) && line.next == line.current && line.current != m_target[c] &&
          (m_target[c] < line.current || position >= m_heardFrom + m_target[c])) {
        line.next = m_target[c];
        line.fade.Jump(0.0f);
        line.fade.MoveTo(1.0f, m_rampFrames);
      }
      const float a = line.ring[(position - line.current) & m_mask];
      if (line.next == line.current) {
        io[i] = a;
        continue;
      }
      const float b = line.ring[(position - line.next) & m_mask];
      const float w = line.fade.NextWeight();
      io[i] = a + w * (b - a);
      if (line.fade.IsAt(1.0f)) {
        line.current = line.next;
        line.fade.Jump(0.0f);
      }
    }
  }
  m_writePosition += frames;
}

// After the copies, which clang wants defined before their first call; only calls in this file reach them.
void DelayStage::Record(float* const* channels, uint32_t channelCount, uint32_t frames) {
  RecordChannels(channels, channelCount, frames);
}

void DelayStage::Process(float* const* channels, uint32_t channelCount, uint32_t frames) {
  ProcessChannels(channels, channelCount, frames);
}

}  // namespace Kestrune::DSP::Processor
