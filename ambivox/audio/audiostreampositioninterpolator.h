#pragma once

#include <cstdint>
#include <mutex>

#include "core/audio/audiostreampositionlistener.h"
#include "core/shared/thread.h"
#include "platform/win32/types.h"

namespace Kestrune::Audio {

// Between a writer that reports its position once per (long) buffer and the virtual device: every period
// it sends the last reported position advanced by the time since that report. What it sends never goes
// backwards while reports move forwards, also across the 32-bit wrap of the reported position.
class CAudioStreamPositionInterpolator : public ITimestampedAudioStreamPositionListener {
 public:
  // `listener` is not owned and must outlive this object. Throws CException (kind 3) for a null listener
  // or when the thread cannot start.
  CAudioStreamPositionInterpolator(int32_t periodMs, int32_t sampleRate, IAudioStreamPositionListener* listener);
  ~CAudioStreamPositionInterpolator() override;
  CAudioStreamPositionInterpolator(const CAudioStreamPositionInterpolator&) = delete;
  CAudioStreamPositionInterpolator& operator=(const CAudioStreamPositionInterpolator&) = delete;

  // `time` in nanoseconds of the performance counter; 0 when the writer has none.
  void OnStreamPosition(uint32_t position, uint64_t time) override;

 private:
  static void ThreadProcedure(void* self, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent);
  void Run(Platform::HANDLE startedEvent, Platform::HANDLE stopEvent);

  const int32_t periodMs;
  const int32_t sampleRate;
  IAudioStreamPositionListener* const listener;
  Platform::HANDLE updateEvent = nullptr;
  std::mutex mutex;
  uint32_t reportedPosition = 0;
  uint64_t reportedTime = 0;
  CThread thread;
};

}  // namespace Kestrune::Audio
