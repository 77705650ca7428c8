/*
 * Presents one stereo pair of a shared ASIO driver context as the server's output, passing format,
 * peak level and playback tasks straight through to that context.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "measure/engine/audioserver.h"
#include "measure/engine/windowsasiocontextbase.h"

namespace Kestrune::Audio {

// The server's output on an ASIO device: the driver outputs 2·pair and 2·pair + 1.
class CWindowsAsioOutputContext final : public CWindowsAsioContextBase, public CAudioServer::IOutputContext {
 public:
  // Constructing the output does not select the pair in the driver;
  // CWindowsAsioSharedContext::SetOutput does that.
  CWindowsAsioOutputContext(std::shared_ptr<CWindowsAsioSharedContext> sharedContext, uint32_t pair)
      : CWindowsAsioContextBase(std::move(sharedContext)), pair(pair) {}

  uint32_t GetPair() const { return pair; }

  std::shared_ptr<CAudioStreamFormat> GetStreamFormat() override { return sharedContext->GetOutputFormat(); }
  bool GetPeakLevel(float& level) override {
    level = sharedContext->GetOutputPeak();
    return true;
  }
  void Schedule(const std::shared_ptr<CAudioServer::CTask>& task) override { sharedContext->SchedulePlayback(task); }

 private:
  const uint32_t pair;
};

}  // namespace Kestrune::Audio
