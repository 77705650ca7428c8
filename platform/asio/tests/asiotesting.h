#pragma once

// Helpers of the ASIO tests: a machine with drivers installed, and a driver object made as the audio layer
// makes it.
#include <memory>
#include <stdexcept>

#include "platform/asio/asiohardware.h"
#include "platform/com/combase.h"
#include "platform/sim/scopedmachine.h"
#include "platform/win32/scopedlocalappdata.h"

namespace Platform::Sim::Testing {

// A driver "Sim Interface" with two inputs and four 32-bit outputs, 256-frame buffers at 48 kHz.
inline AsioDriverDescription SimInterface(const std::string& key = "Sim Interface") {
  AsioDriverDescription d;
  d.key = key;
  d.clsid = NamedGuid("asio." + key);
  d.description = key;
  d.inputs = {{"In 1", 18}, {"In 2", 18}};
  d.outputs = {{"Out 1", 18}, {"Out 2", 18}, {"Out 3", 18}, {"Out 4", 18}};
  d.bufferPreferred = 256;
  return d;
}

// A machine of its own, its registry in a folder of its own, and the given drivers installed.
class CScopedAsioMachine {
 public:
  explicit CScopedAsioMachine(std::vector<AsioDriverDescription> drivers) {
    for (const auto& d : drivers) InstallAsioDriver(d);
  }
  ~CScopedAsioMachine() { UninstallAsioDrivers(); }
  Machine* operator->() const { return machine_.operator->(); }

 private:
  CScopedLocalAppData folder_;
  CScopedMachine machine_;
};

// The driver object of an installed driver, not yet initialised; throws when it cannot be made.
inline CComPtr<IASIO> CreateDriver(const AsioDriverDescription& d) {
  CComPtr<IASIO> driver;
  if (CoCreateInstance(*d.clsid, nullptr, CLSCTX_INPROC_SERVER, *d.clsid, reinterpret_cast<void**>(&driver)) != S_OK)
    throw std::runtime_error("cannot create ASIO driver " + d.key);
  return driver;
}

}  // namespace Platform::Sim::Testing
