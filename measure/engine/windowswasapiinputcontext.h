#pragma once

#include <cstdint>
#include <memory>

#include "core/audio/audiodevice.h"
#include "core/audio/audioevent.h"
#include "core/audio/windowswasapiinputstream.h"
#include "core/shared/thread.h"
#include "measure/engine/inputcontextbase.h"

namespace Kestrune::Audio {

// Captures one WASAPI endpoint into a history of the server's history length and fills recording tasks from
// it by the clock times of the captured packets. Every channel of the format is recorded, interleaved.
class CWindowsWasapiInputContext final : public CInputContextBase {
 public:
  // Opens the stream and starts the capture thread; nothing is left behind when it throws.
  CWindowsWasapiInputContext(CAudioServer& server, uint64_t historyMicroseconds, const std::shared_ptr<CAudioDevice>& device,
                             const CAudioStreamFormat& format, uint32_t channel);
  ~CWindowsWasapiInputContext() override;

  // The peak of the measured channel.
  bool GetPeakLevel(float& level) override;
  // Replaces the pending recording. Once the capture thread has failed the task is reported failed at once.
  void Schedule(const std::shared_ptr<CAudioServer::CTask>& task) override;

 private:
  static void InputThreadProcedure(void* context, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent);
  void Capture(Platform::HANDLE startedEvent, Platform::HANDLE stopEvent);

  const uint32_t channel_;
  CAudioEvent scheduleEvent_;
  CWindowsWasapiInputStream stream_;
  bool failed_ = false;  // under the lock: the capture thread has ended on an error
  CThread thread_;
};

}  // namespace Kestrune::Audio
