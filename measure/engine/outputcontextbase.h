#pragma once

#include <memory>
#include <mutex>

#include "measure/engine/audioserver.h"

namespace Kestrune::Audio {

// What every output context holds: the server, its own copy of the format, a lock and the pending playback.
class COutputContextBase : public CAudioServer::IOutputContext {
 public:
  COutputContextBase(CAudioServer& server, const CAudioStreamFormat& format)
      : server(server), format(std::make_shared<CAudioStreamFormat>(format)) {}
  std::shared_ptr<CAudioStreamFormat> GetStreamFormat() override { return format; }

 protected:
  CAudioServer& server;
  const std::shared_ptr<CAudioStreamFormat> format;
  std::recursive_mutex mutex;
  std::shared_ptr<CAudioServer::CTask> pendingTask;
};

}  // namespace Kestrune::Audio
