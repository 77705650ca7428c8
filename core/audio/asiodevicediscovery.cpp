/*
 * Finds the ASIO drivers listed in the registry, loads each to see whether it works, and reports
 * devices gained or lost through the host's functions. Initialize runs the first scan; later ones
 * start with the window procedure, which queues a change and wakes the refresh thread, and that
 * thread scans after a delay. Each driver is created on a worker thread of its own, so a hanging
 * creation holds up a scan only for a limited time. The set of loaded drivers carries over between
 * scans and has no lock of its own, which is why a scan needs the enumerator's mutex.
 */
#include "core/audio/asiodevicediscovery.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/audio/asiocomwrapper.h"
#include "core/audio/windowsasiodevice.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/registrykey.h"
#include "platform/com/combase.h"
#include "platform/com/cotaskmem.h"
#include "platform/win32/clock.h"
#include "platform/win32/event.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/process.h"
#include "platform/win32/seh.h"
#include "platform/win32/stringconversion.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Kestrune::Audio {

using namespace Platform;

namespace {

// The limit applies to each driver: three hanging ones hold up a scan for about 15 s, with the
// enumerator's mutex held throughout.
constexpr DWORD kCreationTimeoutMs = 5000;
constexpr DWORD kRefreshDelayMs = 10000;
// The pause between a failed init and the request for the driver's error text.
constexpr DWORD kInitFailureWaitMs = 50;

// Shared by a creation request and its worker. The worker finishes under the lock: when the caller has
// given up, the late driver object is released there and nothing of the caller is touched.
struct WorkerData {
  // Guards the result fields and the two flags. The class and the event are set before the worker
  // is resumed, so it reads them without the lock.
  std::mutex mutex;
  HRESULT result = static_cast<HRESULT>(0x80004005);  // E_FAIL until the worker stores the real one
  DWORD code = 0;                                      // a structured exception's code
  IASIO* driver = nullptr;
  bool done = false;
  // Only one of done and abandoned becomes true. Whichever side takes the lock first decides who
  // must release the driver object.
  bool abandoned = false;
  CLSID clsid{};
  HANDLE doneEvent = nullptr;
  // Runs when the last of the caller and the worker lets go, so the worker cannot signal an event
  // that is already closed.
  ~WorkerData() {
    if (doneEvent) CloseHandle(doneEvent);
  }
};

// The classes whose creation timed out and has not returned yet: a later scan does not send another worker
// into such a driver, so a driver that never returns holds one thread, not one per scan.
std::mutex g_stuckMutex;
std::vector<CLSID> g_stuckClasses;

bool IsStuck(const CLSID& clsid) {
  std::lock_guard lock(g_stuckMutex);
  return std::find(g_stuckClasses.begin(), g_stuckClasses.end(), clsid) != g_stuckClasses.end();
}

// Setting or clearing twice has no effect, and a class is listed at most once, so a single clear
// is enough.
void SetStuck(const CLSID& clsid, bool stuck) {
  std::lock_guard lock(g_stuckMutex);
  const auto it = std::find(g_stuckClasses.begin(), g_stuckClasses.end(), clsid);
  if (stuck && it == g_stuckClasses.end()) g_stuckClasses.push_back(clsid);
  if (!stuck && it != g_stuckClasses.end()) g_stuckClasses.erase(it);
}

DWORD CreationWorker(LPVOID parameter) {
  // Owns the heap-allocated shared_ptr made for this thread. It keeps the shared data alive after
  // the caller has given up, and is freed on return, after the lock below is released.
  const std::unique_ptr<std::shared_ptr<WorkerData>> data(static_cast<std::shared_ptr<WorkerData>*>(parameter));
  WorkerData& d = **data;
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // CoUninitialize may only balance a successful CoInitializeEx. On failure no creation is tried
  // and that HRESULT becomes the result.
  const bool entered = SUCCEEDED(result);
  DWORD code = 0;
  IASIO* driver = nullptr;
  if (entered) {
    // The class id also serves as the interface id, as is the custom for ASIO drivers, which have
    // no common interface id.
    result = SehGuard([&] { return CoCreateInstance(d.clsid, nullptr, CLSCTX_INPROC_SERVER, d.clsid, reinterpret_cast<void**>(&driver)); },
                      [&](uint32_t c) {
                        code = c;
                        return static_cast<HRESULT>(0x80004005);
                      });
  }
  {
    std::lock_guard lock(d.mutex);
    if (d.abandoned) {
      // The late object is released here, while this thread's COM apartment still exists.
      if (driver) driver->Release();
      SetStuck(d.clsid, false);
    } else {
      d.result = result;
      d.code = code;
      d.driver = driver;
      d.done = true;
      SetEvent(d.doneEvent);
    }
  }
  if (entered) CoUninitialize();
  return 0;
}

std::string Utf8(const std::wstring& text) { return WideToUtf8Text(text); }

}  // namespace

HRESULT CreateComObjectWithTimeout(const CLSID& clsid, IASIO** out) {
  // Refused before any thread is made, so a driver known to hang costs later scans no waiting
  // time.
  if (IsStuck(clsid)) throw std::runtime_error("CoCreateInstance timed out earlier and has not returned");
  auto data = std::make_shared<WorkerData>();
  data->clsid = clsid;
  data->doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!data->doneEvent) throw CException(FormatString("CreateEvent() failed with %u", GetLastError()), UnexpectedError);
  // The worker gets its own heap copy of the shared_ptr, since this function may return first. It
  // starts suspended so that it has its description before it runs.
  HANDLE worker = CreateThread(nullptr, 0, &CreationWorker, new std::shared_ptr<WorkerData>(data), CREATE_SUSPENDED, nullptr);
  if (!worker) throw CException(FormatString("CreateThread() failed with %u", GetLastError()), UnexpectedError);
  SetThreadDescription(worker, L"CreateComObjectWithTimeout");
  ResumeThread(worker);
  // Closing the handle does not end the thread; completion is reported through the event.
  CloseHandle(worker);
  // The wait's result is not used: the done flag, read under the lock, decides. A worker that
  // finishes just after the time limit but before the lock is taken still counts as a success.
  WaitForSingleObject(data->doneEvent, kCreationTimeoutMs);
  std::lock_guard lock(data->mutex);
  if (!data->done) {
    // The worker is not killed inside the driver's code: it finishes on its own and drops its late result.
    data->abandoned = true;
    // Marked while the lock is held, so the worker, which needs the same lock to clear the mark,
    // cannot clear it before it is set.
    SetStuck(clsid, true);
    throw std::runtime_error("CoCreateInstance timed out");
  }
  // Thrown as a plain number, so that CreateAsioDriver can tell it from the std::exception
  // failures.
  if (data->code != 0) throw static_cast<unsigned long>(data->code);
  *out = data->driver;
  // A failed creation is returned, not thrown; the caller has to test the HRESULT.
  return data->result;
}

CComPtr<IASIO> CreateAsioDriver(const wchar_t* clsidText) {
  CLSID clsid{};
  CLSIDFromString(clsidText, &clsid);
  IASIO* driver = nullptr;
  // The text goes into the messages as UTF-8: the C library's "%ls" fails on letters outside ASCII here.
  const std::string text = Utf8(clsidText);
  try {
    const HRESULT hr = CreateComObjectWithTimeout(clsid, &driver);
    if (FAILED(hr)) throw CException(FormatString("COM call failed with 0x%x", static_cast<unsigned>(hr)), ComError);
  } catch (unsigned long code) {
    if (driver) driver->Release();
    throw CAsioDriverStructuredException(FormatString("CreateAsioDevice(%s) failed with code 0x%lX", text.c_str(), code),
                                         static_cast<uint32_t>(code));
  } catch (const std::exception& e) {
    if (driver) driver->Release();
    throw std::runtime_error(FormatString("CreateAudioDevice(%s) failed: %s", text.c_str(), e.what()));
  }
  CComPtr<IASIO> result;
  // Attach takes over the existing reference without adding one, so the driver object is counted
  // once.
  result.Attach(driver);
  return result;
}

CAsioDeviceDiscovery::CAsioDeviceDiscovery(SAsioDiscoveryHost host, int dataFlowMask)
    : host(std::move(host)),
      dataFlowMask(dataFlowMask),
      asioRefreshThread(this, &CAsioDeviceDiscovery::AsioDeviceRefreshThreadProcedure,
                        "CWindowsAudioDeviceEnumerator::AsioDeviceRefreshThreadProcedure") {}

CAsioDeviceDiscovery::~CAsioDeviceDiscovery() {
  // Stopped first, because the thread uses the members and the host's functions. The notification
  // goes before the window it is addressed to.
  asioRefreshThread.Stop();
  if (deviceNotification) UnregisterDeviceNotification(deviceNotification);
  if (messageWindow) DestroyWindow(messageWindow);
}

void CAsioDeviceDiscovery::Initialize() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = 80;
  windowClass.lpfnWndProc = &CAsioDeviceDiscovery::DeviceChangeWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"KestruneAudioDeviceEnumeratorMessageWindow";
  if (RegisterClassExW(&windowClass)) {
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"KestruneAudioDeviceEnumeratorMessageWindowInstance", 0, 0, 0,
                                  0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
    if (!window) {
      if (g_Logger.level >= LogLevel::Debug) g_Logger.Print("CreateWindowEx() failed with %u", GetLastError());
    } else {
      // Stored before the notification is registered, so the first device change already finds its
      // object.
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      DEV_BROADCAST_DEVICEINTERFACE_W filter{};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      filter.dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
      HDEVNOTIFY notification = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
      if (notification) {
        asioRefreshThread.Start();
        if (deviceNotification) UnregisterDeviceNotification(deviceNotification);
        deviceNotification = notification;
        if (messageWindow) DestroyWindow(messageWindow);
        messageWindow = window;
      } else {
        DestroyWindow(window);
      }
    }
  }
  // The mutex is recursive, so a host function called during the scan can lock it again on this
  // thread.
  std::lock_guard lock(*host.enumeratorMutex);
  RefreshAsioDevices();
}

LRESULT CAsioDeviceDiscovery::DeviceChangeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_DEVICECHANGE) return DefWindowProcW(window, message, wParam, lParam);
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
  if ((wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) && header &&
      header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
    // Null for a message that arrives before Initialize has stored the pointer; such a change is
    // dropped.
    if (auto* self = reinterpret_cast<CAsioDeviceDiscovery*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      const auto* change = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
      std::string classGuid;
      LPWSTR text = nullptr;
      // If the conversion fails, the change is still reported, with an empty class text.
      if (SUCCEEDED(StringFromCLSID(change->dbcc_classguid, &text)) && text) {
        classGuid = WideToUtf8Text(text);
        CoTaskMemFree(text);
      }
      // Only queues the change, so the thread that pumps messages is not held up by a scan.
      self->OnDeviceChange({wParam == DBT_DEVICEARRIVAL ? 0 : 1, WideToUtf8Text(change->dbcc_name), classGuid});
    }
  }
  return 0;
}

void CAsioDeviceDiscovery::StartRefreshThread() { asioRefreshThread.Start(); }

void CAsioDeviceDiscovery::OnDeviceChange(DeviceChangeRecord change) {
  {
    std::lock_guard lock(deviceChangeMutex);
    pendingDeviceChanges.push_back(std::move(change));
  }
  // Set after the record is queued and the lock released, so the woken thread finds the record and
  // does not wait for the lock.
  refreshEvent.Set();
}

void CAsioDeviceDiscovery::AsioDeviceRefreshThreadProcedure(void* owner, HANDLE* startedEvent, HANDLE* stopEvent) {
  static_cast<CAsioDeviceDiscovery*>(owner)->Refresh(*startedEvent, *stopEvent);
}

void CAsioDeviceDiscovery::Refresh(HANDLE startedEvent, HANDLE stopEvent) {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) throw CException(FormatString("COM call failed with 0x%x", static_cast<unsigned>(hr)), ComError);
  SetEvent(startedEvent);
  // If both events are signalled, the lower index wins and the refresh is reported. The second
  // wait then sees the stop event at once, so stopping does not wait for a scan.
  const HANDLE handles[2] = {refreshEvent.Get(), stopEvent};
  for (;;) {
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) break;
    // Every change of the burst is taken by the same scan, 10 s after the first.
    if (WaitForSingleObject(stopEvent, kRefreshDelayMs) != WAIT_TIMEOUT) break;
    try {
      std::vector<DeviceChangeRecord> changes;
      {
        std::lock_guard lock(deviceChangeMutex);
        // Swapping keeps the lock short, so new changes can be queued during a scan. With a first
        // change at 0 s and another at 4 s, the scan at 10 s takes both.
        changes.swap(pendingDeviceChanges);
      }
      // A change during the delay can set the event again although its record has already been
      // taken; the extra wake-up ends here without a scan.
      if (changes.empty()) continue;
      std::lock_guard lock(*host.enumeratorMutex);
      RefreshAsioDevices();
    } catch (const std::exception& e) {
      // The thread survives a failed scan, but the records are already taken, so the next scan
      // waits for a new change.
      KESTRUNE_LOG_CAUGHT(e);
    }
  }
  CoUninitialize();
}

// Works in two phases: the loop loads every listed driver and collects the results, and only then
// is the host told. A driver already known is loaded again as well, to learn whether its init
// still succeeds.
void CAsioDeviceDiscovery::RefreshAsioDevices() {
  std::vector<CRegistryKey> keys;
  try {
    keys = CRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO", KEY_READ).EnumSubKeys();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    // An unreadable driver list changes nothing: the devices already reported stay.
    return;
  }
  std::vector<std::shared_ptr<CAudioDevice>> inputs, outputs;
  std::vector<std::string> removed;
  for (const CRegistryKey& key : keys) {
    try {
      const std::wstring clsidText = key.QueryValue(L"CLSID").GetString();
      std::string name;
      try {
        name = Utf8(key.QueryValue(L"Description").GetString());
      } catch (const std::exception& e) {
        KESTRUNE_LOG_CAUGHT(e);
        // Without a readable description, the registry key's name stands in.
        name = Utf8(key.name);
      }
      const std::string clsid = Utf8(clsidText);
      if (host.blacklist && (*host.blacklist)(name, clsid)) {
        if (g_Logger.level >= LogLevel::Info) g_Logger.Print("Skipping blacklisted ASIO device %s(%s)", name.c_str(), clsid.c_str());
        continue;
      }
      // Taken before loading, this decides what the result means: success adds devices only for an
      // unknown driver, and a failed init reports a removal only for a known one.
      const bool known = loadedAsioDrivers.count(clsid) != 0;
      if (g_Logger.level >= LogLevel::Info) g_Logger.Print("Loading ASIO driver for %s(%s)", name.c_str(), clsid.c_str());
      // Detach hands the only reference to the wrapper, which releases the driver at the end of
      // this pass unless a new device shares it.
      auto wrapper = std::make_shared<CAsioComWrapper>(name, clsid, CreateAsioDriver(clsidText.c_str()).Detach());
      if (wrapper->Init(host.parentWindow) == ASIOTrue) {
        long inputCount = 0, outputCount = 0;
        const ASIOError result = wrapper->GetChannels(&inputCount, &outputCount);
        if (result != ASE_OK) throw CException(FormatString("ASIO call failed with %ld", result), AsioError);
        if (!known) {
          // Bit 1 of the mask asks for inputs and bit 2 for outputs. With mask 2, a driver with 2
          // inputs and 8 outputs gives one output device and no input device.
          if (inputCount > 0 && (dataFlowMask & 1)) inputs.push_back(std::make_shared<CWindowsAsioInputDevice>(wrapper));
          if (outputCount > 0 && (dataFlowMask & 2)) outputs.push_back(std::make_shared<CWindowsAsioOutputDevice>(wrapper));
          // Reached only after getChannels succeeded, so a new driver that failed there is tried
          // as new in the next scan. A second registry key with the same class id finds it known
          // and adds nothing.
          loadedAsioDrivers.insert(clsid);
        }
      } else {
        // Before the error text is read: a driver that faults there has lost its interface all the same.
        if (known) {
          // Forgotten here, so that a later scan in which init succeeds adds its devices again.
          loadedAsioDrivers.erase(clsid);
          removed.push_back(clsid);
        }
        Sleep(kInitFailureWaitMs);
        char text[124];
        std::memset(text, 0, sizeof text);
        wrapper->GetErrorMessage(text);
        // A driver may fill the buffer without a terminator. Such a text is left out of the log,
        // since printing it would read past the array.
        const bool ended = std::memchr(text, '\0', sizeof text) != nullptr;
        if (g_Logger.level >= LogLevel::Error) {
          if (text[0] != '\0' && ended)
            g_Logger.Print("IASIO::init failed for driver %s - %s", name.c_str(), text);
          else
            g_Logger.Print("IASIO::init failed for driver %s", name.c_str());
        }
      }
    } catch (const std::exception& e) {
      // A failure ends only this driver's turn; the loop goes on with the next key.
      KESTRUNE_LOG_CAUGHT(e);
    }
  }
  for (const auto& device : inputs) host.addInputDevice(device);
  for (const auto& device : outputs) host.addOutputDevice(device);
  for (const auto& clsid : removed) {
    try {
      // Called once per driver with its class id, whether it had an input, an output or both. A
      // failure is logged and the other removals still run.
      host.removeDevice(clsid);
    } catch (const std::exception& e) {
      KESTRUNE_LOG_CAUGHT(e);
    }
  }
}

}  // namespace Kestrune::Audio
