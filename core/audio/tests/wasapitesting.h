#pragma once

// Helpers of the WASAPI tests and benchmarks: devices of the simulated machine, and work on layer threads
// (so that virtual time waits for it).
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/com/combase.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/sim/scopedmachine.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Kestrune::Audio::Testing {

// The endpoint's IMMDevice; throws when it cannot be had.
inline Platform::CComPtr<Platform::IMMDevice> Device(Platform::Sim::Machine& machine, const std::string& name) {
  Platform::CComPtr<Platform::IMMDeviceEnumerator> enumerator;
  Platform::CComPtr<Platform::IMMDevice> device;
  if (Platform::CoCreateInstance(Platform::CLSID_MMDeviceEnumerator, nullptr, Platform::CLSCTX_ALL,
                                 Platform::UuidOf<Platform::IMMDeviceEnumerator>(),
                                 reinterpret_cast<void**>(&enumerator)) != Platform::S_OK ||
      enumerator->GetDevice(machine.GetEndpoint(name)->id.c_str(), &device) != Platform::S_OK)
    throw std::runtime_error("no device for the endpoint " + name);
  return device;
}

// Runs `work` on a named layer thread; Done() tells whether it has returned. The destructor waits for it.
class CLayerTask {
 public:
  CLayerTask(std::function<void()> work, const wchar_t* name = L"Test task") : work_(std::move(work)) {
    thread_ = Platform::CreateThread(nullptr, 0, &Run, this, Platform::CREATE_SUSPENDED, nullptr);
    Platform::SetThreadDescription(thread_, name);
    Platform::ResumeThread(thread_);
  }
  ~CLayerTask() {
    Platform::WaitForSingleObject(thread_, Platform::INFINITE);
    Platform::CloseHandle(thread_);
  }
  bool Done() const { return done_; }

 private:
  static Platform::DWORD Run(Platform::LPVOID self) {
    auto* task = static_cast<CLayerTask*>(self);
    task->work_();
    task->done_ = true;
    return 0;
  }
  std::function<void()> work_;
  std::atomic<bool> done_{false};
  Platform::HANDLE thread_;
};

}  // namespace Kestrune::Audio::Testing
