#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "measure/engine/audioserver.h"

namespace Kestrune::Audio {

// What every input context holds: the server, the capture history length, its own copy of the format, a
// lock and the pending recording.
class CInputContextBase : public CAudioServer::IInputContext {
 public:
  CInputContextBase(CAudioServer& server, uint64_t historyMicroseconds, const CAudioStreamFormat& format)
      : server(server), historyMicroseconds(historyMicroseconds), format(std::make_shared<CAudioStreamFormat>(format)) {}
  std::shared_ptr<CAudioStreamFormat> GetStreamFormat() override { return format; }

 protected:
  CAudioServer& server;
  const uint64_t historyMicroseconds;
  const std::shared_ptr<CAudioStreamFormat> format;
  std::recursive_mutex mutex;
  std::shared_ptr<CAudioServer::CTask> pendingTask;
};

}  // namespace Kestrune::Audio
