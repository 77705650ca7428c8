// The custom-action library the installer loads: its entry point and the two actions, exported by name.

#include "installer/actions/customactions.h"
#include "platform/msi/wcautil.h"

namespace {

constexpr Platform::DWORD DLL_PROCESS_DETACH = 0;
constexpr Platform::DWORD DLL_PROCESS_ATTACH = 1;

Platform::BOOL DllMain(Platform::HINSTANCE module, Platform::DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) Platform::WcaGlobalInitialize(module);
  if (reason == DLL_PROCESS_DETACH) Platform::WcaGlobalFinalize();
  return Platform::TRUE;
}

// What the loader does for a library on attach and detach.
__attribute__((constructor)) void Attach() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }
__attribute__((destructor)) void Detach() { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }

}  // namespace

extern "C" __attribute__((visibility("default"))) Platform::UINT CreateDeviceNode(Platform::MSIHANDLE install) {
  return Kestrune::Installer::RunCreateDeviceNode(install);
}

extern "C" __attribute__((visibility("default"))) Platform::UINT RemoveDeviceNode(Platform::MSIHANDLE install) {
  return Kestrune::Installer::RunRemoveDeviceNode(install);
}
