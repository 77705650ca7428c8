#pragma once

#include <cstdint>
#include <memory>

#include "core/audio/audiodevice.h"
#include "core/audio/audioevent.h"
#include "core/audio/windowswasapioutputstream.h"
#include "core/shared/thread.h"
#include "measure/engine/outputcontextbase.h"

namespace Kestrune::Audio {

// Renders playback tasks (and silence between them) to one WASAPI endpoint; its clock thread estimates from
// the endpoint clock when a playback's first frame is heard and reports that start to the task.
class CWindowsWasapiOutputContext final : public COutputContextBase {
 public:
  // Opens the stream and starts the output and clock threads; nothing is left behind when it throws.
  CWindowsWasapiOutputContext(CAudioServer& server, const std::shared_ptr<CAudioDevice>& device,
                              const CAudioStreamFormat& format);
  ~CWindowsWasapiOutputContext() override;

  // The stream's overall peak.
  bool GetPeakLevel(float& level) override;
  // Replaces the pending playback; an empty task is refused. Once the output thread has failed the task is
  // reported failed at once.
  void Schedule(const std::shared_ptr<CAudioServer::CTask>& task) override;

 private:
  static void OutputThreadProcedure(void* context, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent);
  static void ClockThreadProcedure(void* context, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent);
  void Render(Platform::HANDLE startedEvent, Platform::HANDLE stopEvent);
  void ReportStarts(Platform::HANDLE startedEvent, Platform::HANDLE stopEvent);

  CAudioEvent scheduleEvent_;
  CAudioEvent clockEvent_;
  CWindowsWasapiOutputStream stream_;
  std::shared_ptr<CAudioServer::CTask> clockTask_;  // under the lock, with the target
  uint64_t clockTarget_ = 0;
  bool failed_ = false;  // under the lock: the output thread has ended on an error
  CThread clockThread_;
  CThread outputThread_;
};

}  // namespace Kestrune::Audio
