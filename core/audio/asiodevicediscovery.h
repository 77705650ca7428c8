#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/audio/audiodevice.h"
#include "core/audio/audioevent.h"
#include "core/shared/thread.h"
#include "platform/asio/asio.h"
#include "platform/com/guid.h"
#include "platform/sim/deviceevents.h"
#include "platform/win32/messagewindow.h"

namespace Kestrune::Audio {

// What the device enumerator gives the ASIO discovery: its parent window, its mutex, the ASIO entry of its
// device predicates (empty when there is none) and its device list operations, which notify its listener.
struct SAsioDiscoveryHost {
  Platform::HWND parentWindow = nullptr;
  std::recursive_mutex* enumeratorMutex = nullptr;
  std::optional<std::function<bool(const std::string& name, const std::string& clsid)>> blacklist;
  std::function<void(const std::shared_ptr<CAudioDevice>&)> addInputDevice;
  std::function<void(const std::shared_ptr<CAudioDevice>&)> addOutputDevice;
  std::function<void(const std::string& id)> removeDevice;
};

// One device-interface change seen by the enumerator's window (0 arrival, 1 removal).
struct DeviceChangeRecord {
  int kind;
  std::string interfaceName;
  std::string classGuid;
};

// The ASIO drivers of HKLM "SOFTWARE\ASIO": each is loaded (created on a worker with a 5 s limit, then
// init and getChannels), its input and output become devices, and the drivers are scanned again 10 s
// after the first device change of a burst, on the refresh thread. Made, initialised and destroyed on
// one thread, which pumps messages for the device-change window.
class CAsioDeviceDiscovery {
 public:
  CAsioDeviceDiscovery(SAsioDiscoveryHost host, int dataFlowMask);
  // Stops the refresh thread, then unregisters and destroys the window.
  ~CAsioDeviceDiscovery();
  CAsioDeviceDiscovery(const CAsioDeviceDiscovery&) = delete;
  CAsioDeviceDiscovery& operator=(const CAsioDeviceDiscovery&) = delete;

  // The ASIO step of the enumerator's Initialize: the message-only window of class
  // "KestruneAudioDeviceEnumeratorMessageWindow", its device-interface notification and the refresh
  // thread, then the first scan under the enumerator's mutex. When the class is already registered (a
  // second enumerator) or the window or the notification fails, only the scan runs.
  void Initialize();
  // Whether Initialize got a window and started the refresh thread.
  bool HasDeviceChangeWindow() const { return messageWindow != nullptr; }
  // Starts the refresh thread; Initialize does it once the window is registered.
  void StartRefreshThread();
  // What the window procedure does for an arrival or removal: records it and wakes the refresh thread.
  void OnDeviceChange(DeviceChangeRecord change);
  // Scans the registry and adds and removes devices; the caller holds the enumerator's mutex.
  void RefreshAsioDevices();

 private:
  static Platform::LRESULT DeviceChangeWindowProc(Platform::HWND window, Platform::UINT message, Platform::WPARAM wParam,
                                                  Platform::LPARAM lParam);
  static void AsioDeviceRefreshThreadProcedure(void* owner, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent);
  void Refresh(Platform::HANDLE startedEvent, Platform::HANDLE stopEvent);

  SAsioDiscoveryHost host;
  const int dataFlowMask;
  std::recursive_mutex deviceChangeMutex;
  std::vector<DeviceChangeRecord> pendingDeviceChanges;
  CAudioEvent refreshEvent;
  std::unordered_set<std::string> loadedAsioDrivers;
  Platform::HWND messageWindow = nullptr;
  Platform::HDEVNOTIFY deviceNotification = nullptr;
  CThread asioRefreshThread;
};

// Creates the driver of `clsidText`. Failures throw std::runtime_error "CreateAudioDevice(%ls) failed: %s",
// a structured exception CAsioDriverStructuredException "CreateAsioDevice(%ls) failed with code 0x%X".
Platform::CComPtr<Platform::IASIO> CreateAsioDriver(const wchar_t* clsidText);

// CoCreateInstance of the driver on a worker thread in a single-threaded apartment, its class as the
// interface. Waits at most 5 s: then throws std::runtime_error "CoCreateInstance timed out"; the worker is
// left to finish and its late driver object is released. Until it has, the class is not created again:
// "CoCreateInstance timed out earlier and has not returned". A structured exception in the creation is thrown
// as its code (unsigned long).
Platform::HRESULT CreateComObjectWithTimeout(const Platform::CLSID& clsid, Platform::IASIO** out);

}  // namespace Kestrune::Audio
