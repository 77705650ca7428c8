#pragma once

#include <cstdint>
#include <memory>

#include "measure/engine/audioserver.h"
#include "measure/engine/windowsasiocontextbase.h"

namespace Kestrune::Audio {

// The server's input on an ASIO device: one driver channel, recorded alone.
class CWindowsAsioInputContext final : public CWindowsAsioContextBase, public CAudioServer::IInputContext {
 public:
  CWindowsAsioInputContext(std::shared_ptr<CWindowsAsioSharedContext> sharedContext, uint32_t channel)
      : CWindowsAsioContextBase(std::move(sharedContext)), channel(channel) {}

  uint32_t GetChannel() const { return channel; }

  // Mono, whatever the format given at open.
  std::shared_ptr<CAudioStreamFormat> GetStreamFormat() override { return sharedContext->GetInputFormat(); }
  bool GetPeakLevel(float& level) override {
    level = sharedContext->GetInputPeak();
    return true;
  }
  void Schedule(const std::shared_ptr<CAudioServer::CTask>& task) override { sharedContext->ScheduleRecording(task); }

 private:
  const uint32_t channel;
};

}  // namespace Kestrune::Audio
