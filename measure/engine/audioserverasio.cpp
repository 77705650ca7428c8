// The server's ASIO side: the shared driver context of one ASIO device and its input and output contexts.
#include "core/shared/exception.h"
#include "measure/engine/audioserver.h"

namespace Kestrune::Audio {

std::unique_ptr<CAudioServer::IInputContext> CAudioServer::OpenAsioInput(const std::shared_ptr<CAudioDevice>&,
                                                                         const CAudioStreamFormat&, uint32_t) {
  throw CException("ASIO measurement contexts are not available", UnsupportedDeviceKind);
}

std::unique_ptr<CAudioServer::IOutputContext> CAudioServer::OpenAsioOutput(const std::shared_ptr<CAudioDevice>&,
                                                                           const CAudioStreamFormat&, uint32_t) {
  throw CException("ASIO measurement contexts are not available", UnsupportedDeviceKind);
}

void CAudioServer::ClearCurrentAsioContext() {}

}  // namespace Kestrune::Audio
