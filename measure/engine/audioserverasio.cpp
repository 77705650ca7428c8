// The server's ASIO side: the input and the output of one ASIO device share one driver context.
#include "core/audio/windowsasiodevice.h"
#include "core/shared/exception.h"
#include "core/shared/logger.h"
#include "measure/engine/audioserver.h"
#include "measure/engine/windowsasioinputcontext.h"
#include "measure/engine/windowsasiooutputcontext.h"

namespace Kestrune::Audio {

namespace {

std::shared_ptr<CAsioComWrapper> DriverOf(const CAudioDevice& device) {
  if (auto* input = dynamic_cast<const CWindowsAsioInputDevice*>(&device)) return input->GetDriver();
  if (auto* output = dynamic_cast<const CWindowsAsioOutputDevice*>(&device)) return output->GetDriver();
  throw CException("invalid ASIO device " + device.GetName(), UnsupportedDeviceKind);
}

[[noreturn]] void ThrowDifferentDevices() {
  throw CException("Selected input and output device does not match. ASIO only works with same device!", DiferentAsioDevices);
}

// A new driver context for `device`, made the process's current one.
std::shared_ptr<CWindowsAsioSharedContext> MakeSharedContext(CAudioServer& server, const CAudioDevice& device) {
  auto shared = std::make_shared<CWindowsAsioSharedContext>(server, DriverOf(device));
  shared->RegisterAsCurrentInstance();
  return shared;
}

// Undoes a failed set-up of one direction: the previous context of that direction on the same driver
// context is set up again, else the direction is removed. A failure here is logged: the first one is the
// caller's.
template <class Restore, class Remove>
void RollBack(bool restore, Restore restoreCall, Remove removeCall) {
  try {
    if (restore)
      restoreCall();
    else
      removeCall();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

}  // namespace

std::unique_ptr<CAudioServer::IInputContext> CAudioServer::OpenAsioInput(const std::shared_ptr<CAudioDevice>& device,
                                                                         const CAudioStreamFormat& format, uint32_t channel) {
  std::shared_ptr<CWindowsAsioSharedContext> shared;
  // The previous set-up of this direction on the same driver context, to go back to on failure.
  std::shared_ptr<CAudioStreamFormat> previousFormat;
  uint32_t previousChannel = 0;
  {
    std::lock_guard lock(contextMutex_);
    auto* previous = dynamic_cast<CWindowsAsioInputContext*>(inputContext_.get());
    if (outputDevice_ && outputDevice_->GetApiKind() == kAudioDeviceKindAsio) {
      if (device->GetId() != outputDevice_->GetId()) ThrowDifferentDevices();
      shared = dynamic_cast<CWindowsAsioOutputContext&>(*outputContext_).GetSharedContext();
    } else if (previous && device->GetId() == inputDevice_->GetId()) {
      // The same driver, perhaps through a device object found anew: its running context is reused.
      shared = previous->GetSharedContext();
    }
    if (shared && previous && previous->GetSharedContext() == shared) {
      previousFormat = previous->GetStreamFormat();
      previousChannel = previous->GetChannel();
    }
  }
  // The driver is set up without the context lock, which its switch may be waiting for.
  if (!shared) shared = MakeSharedContext(*this, *device);
  auto context = std::make_unique<CWindowsAsioInputContext>(shared, channel);
  try {
    shared->SetInput(format, static_cast<int32_t>(channel));
  } catch (...) {
    RollBack(
        previousFormat != nullptr, [&] { shared->SetInput(*previousFormat, static_cast<int32_t>(previousChannel)); },
        [&] { shared->RemoveInput(); });
    throw;
  }
  return context;
}

std::unique_ptr<CAudioServer::IOutputContext> CAudioServer::OpenAsioOutput(const std::shared_ptr<CAudioDevice>& device,
                                                                           const CAudioStreamFormat& format,
                                                                           uint32_t channelPair) {
  std::shared_ptr<CWindowsAsioSharedContext> shared;
  std::shared_ptr<CAudioStreamFormat> previousFormat;
  uint32_t previousPair = 0;
  {
    std::lock_guard lock(contextMutex_);
    auto* previous = dynamic_cast<CWindowsAsioOutputContext*>(outputContext_.get());
    if (inputDevice_ && inputDevice_->GetApiKind() == kAudioDeviceKindAsio) {
      if (device->GetId() != inputDevice_->GetId()) ThrowDifferentDevices();
      shared = dynamic_cast<CWindowsAsioInputContext&>(*inputContext_).GetSharedContext();
    } else if (previous && device->GetId() == outputDevice_->GetId()) {
      shared = previous->GetSharedContext();
    }
    if (shared && previous && previous->GetSharedContext() == shared) {
      previousFormat = previous->GetStreamFormat();
      previousPair = previous->GetPair();
    }
  }
  if (!shared) shared = MakeSharedContext(*this, *device);
  auto context = std::make_unique<CWindowsAsioOutputContext>(shared, channelPair);
  try {
    shared->SetOutput(format, static_cast<int32_t>(channelPair));
  } catch (...) {
    RollBack(
        previousFormat != nullptr, [&] { shared->SetOutput(*previousFormat, static_cast<int32_t>(previousPair)); },
        [&] { shared->RemoveOutput(); });
    throw;
  }
  return context;
}

void CAudioServer::ClearCurrentAsioContext() { CWindowsAsioSharedContext::ClearCurrentInstance(); }

}  // namespace Kestrune::Audio
