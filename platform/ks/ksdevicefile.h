#pragma once

#include <memory>
#include <string>

#include "platform/sim/machine.h"
#include "platform/win32/devicefile.h"

namespace Platform {

// What CreateFileW opens on an interface of the device store: property requests go to what backs the
// interface (the virtual driver, or nothing, which answers ERROR_SET_NOT_FOUND). DeviceIoControl checks, in
// this order: the code is IOCTL_KS_PROPERTY (else ERROR_INVALID_FUNCTION), the input holds a KSPROPERTY
// (ERROR_INVALID_PARAMETER), the set is the driver's (ERROR_SET_NOT_FOUND), the id and kind are known
// (ERROR_NOT_FOUND), the value buffer is long enough (ERROR_INSUFFICIENT_BUFFER), the node is still there
// (ERROR_DEVICE_REMOVED). Then the faults at "ks.DeviceIoControl" (target "<id>.GET" or "<id>.SET") may
// replace the answer: a code, "fewer bytes" (value: the bytes returned), "value" (the answer's value) or
// "status" (AUDIO_DATA's status, with no frames). A SET reads its value from the output buffer.
class CKsDeviceFile final : public CDeviceFile {
 public:
  CKsDeviceFile(std::shared_ptr<Sim::Machine> machine, std::wstring instanceId, uint64_t incarnation, bool virtualDriver);
  ~CKsDeviceFile() override;
  DWORD Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned) override;

 private:
  DWORD Answer(ULONG id, ULONG flags, BYTE* out, DWORD outSize, DWORD& returned);

  const std::weak_ptr<Sim::Machine> machine_;  // a handle left open does not keep its machine
  const std::wstring instanceId_;
  const uint64_t incarnation_;
  const bool virtualDriver_;
};

// Makes CreateFileW open the device store's interfaces: once per process, at its start and again from the
// set-up functions and the virtual driver, so that any program linking them opens the interfaces.
void UseKsDeviceFiles();

}  // namespace Platform
