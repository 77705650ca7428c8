#include "ambivox/midi/windowmidideviceenumerator.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "ambivox/midi/windowmidiinputdevice.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "platform/win32/lasterror.h"

namespace Kestrune::Midi {

using namespace Platform;

namespace {

constexpr DWORD kRescanMs = 5000;

thread_local int insideMidiCallback = 0;

CWindowMidiInputDevice& Input(const std::shared_ptr<CMidiDevice>& device) {
  return static_cast<CWindowMidiInputDevice&>(*device);
}

}  // namespace

CWindowMidiDeviceEnumerator::CWindowMidiDeviceEnumerator(CMidiDeviceEventListener* listener)
    : CMidiDeviceEnumerator(listener), timerQueue_(CreateTimerQueue()) {
  if (!timerQueue_)
    throw CException(FormatString("CreateTimerQueue() failed with %d", static_cast<int>(GetLastError())), UnexpectedError);
}

CWindowMidiDeviceEnumerator::~CWindowMidiDeviceEnumerator() {
  if (HANDLE timer = rescanTimer_.exchange(nullptr)) DeleteTimerQueueTimer(timerQueue_, timer, INVALID_HANDLE_VALUE);
  DeleteTimerQueueEx(timerQueue_, INVALID_HANDLE_VALUE);
  // No callback may reach this enumerator once it is gone, whoever still holds its devices.
  for (const auto& device : GetDevices()) Input(device).Detach();
  // Inputs closed from inside the last callbacks.
  CloseDeferred();
  std::lock_guard lock(mutex_);
  devices_.clear();
}

void CWindowMidiDeviceEnumerator::Enumerate() {
  // The timer's own run has forgotten it already; a rescan asked for while one is pending keeps it, so
  // that there is only ever one chain of rescans.
  std::list<std::shared_ptr<CMidiDevice>> old, added;
  std::vector<std::pair<std::shared_ptr<CMidiDevice>, UINT>> kept;  // with the index each was found at
  {
    std::lock_guard lock(mutex_);
    old.swap(devices_);
    const UINT count = midiInGetNumDevs();
    for (UINT index = 0; index < count; ++index) {
      try {
        // The device open on this port, else the first with its caps (inputs of one model share them).
        auto it = std::find_if(old.begin(), old.end(), [index](const auto& d) { return Input(d).IsOpenAt(index); });
        if (it == old.end())
          it = std::find_if(old.begin(), old.end(), [index](const auto& d) { return Input(d).MatchesDeviceIndex(index); });
        if (it != old.end()) {
          devices_.splice(devices_.end(), old, it);
          kept.emplace_back(devices_.back(), index);
        } else {
          auto device = std::make_shared<CWindowMidiInputDevice>(this, index);
          devices_.push_back(device);
          added.push_back(std::move(device));
        }
      } catch (const std::exception& e) {
        KESTRUNE_LOG_CAUGHT(e);
      }
    }
  }
  // Outside the lock: closing waits for a running callback, which holds it.
  for (const auto& [device, index] : kept) {
    try {
      Input(device).FoundAt(index);
    } catch (const std::exception& e) {
      KESTRUNE_LOG_CAUGHT(e);
    }
  }
  // An input that went away is closed here: the handle would stay allocated otherwise.
  for (const auto& device : old) Input(device).Detach();
  for (const auto& device : old) listener_->OnDeviceRemoved(device);
  for (const auto& device : added) listener_->OnDeviceAdded(device);
  if (!rescanTimer_) {
    HANDLE timer = nullptr;
    if (!CreateTimerQueueTimer(&timer, timerQueue_, &CWindowMidiDeviceEnumerator::OnRescanTimer, this, kRescanMs, 0, 0))
      throw CException("Failed to queue MIDI enumeration timer", UnexpectedError);
    // Two rescans at once arm one timer.
    HANDLE none = nullptr;
    if (!rescanTimer_.compare_exchange_strong(none, timer)) DeleteTimerQueueTimer(timerQueue_, timer, INVALID_HANDLE_VALUE);
  }
}

void CWindowMidiDeviceEnumerator::OnRescanTimer(LPVOID parameter, BOOLEAN) {
  auto* self = static_cast<CWindowMidiDeviceEnumerator*>(parameter);
  // The fired one-shot timer is released before the next one is made.
  if (HANDLE fired = self->rescanTimer_.exchange(nullptr)) DeleteTimerQueueTimer(self->timerQueue_, fired, nullptr);
  // Closes that could not be queued.
  self->CloseDeferred();
  try {
    self->Enumerate();
  } catch (const std::exception& e) {
    if (g_Logger.level >= LogLevel::Info) g_Logger.Print("Midi enum exception");
    KESTRUNE_LOG_CAUGHT(e);
  }
}

void CWindowMidiDeviceEnumerator::MidiInProc(HMIDIIN midiIn, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                             DWORD_PTR param2) {
  auto* self = reinterpret_cast<CWindowMidiDeviceEnumerator*>(instance);
  if (!self) return;
  ++insideMidiCallback;
  try {
    self->HandleMidiInData(midiIn, message, param1, param2);
  } catch (const std::exception& e) {
    if (g_Logger.level >= LogLevel::Info) g_Logger.Print("Midi proc exception");
    KESTRUNE_LOG_CAUGHT(e);
  }
  // The closes asked for in the callback start once it has returned: until then the callback may still
  // take an input back, and the closing thread does not wait for it.
  if (--insideMidiCallback == 0) self->QueueDeferredCloses();
}

bool CWindowMidiDeviceEnumerator::IsInsideMidiCallback() { return insideMidiCallback > 0; }

void CWindowMidiDeviceEnumerator::HandleMidiInData(HMIDIIN midiIn, UINT message, DWORD_PTR param1, DWORD_PTR param2) {
  if (message != MIM_DATA || !midiIn) return;
  std::lock_guard lock(mutex_);
  for (const auto& device : devices_) {
    if (Input(device).GetHandle() != midiIn) continue;
    const CMidiMessage m{param2, static_cast<uint8_t>(param1), static_cast<uint8_t>(param1 >> 8),
                         static_cast<uint8_t>(param1 >> 16)};
    listener_->OnMidiDeviceMessage(device, m);
    return;
  }
}

void CWindowMidiDeviceEnumerator::CloseLater(HMIDIIN handle) {
  std::lock_guard lock(deferredMutex_);
  deferred_.push_back(handle);
}

void CWindowMidiDeviceEnumerator::QueueDeferredCloses() {
  std::lock_guard lock(deferredMutex_);
  // A pending close timer closes these too.
  if (deferred_.empty() || closeTimer_) return;
  if (!CreateTimerQueueTimer(&closeTimer_, timerQueue_, &CWindowMidiDeviceEnumerator::OnCloseTimer, this, 0, 0, 0)) {
    closeTimer_ = nullptr;
    if (g_Logger.level >= LogLevel::Error) g_Logger.Print("Failed to queue closing a MIDI device");
  }
}

void CWindowMidiDeviceEnumerator::OnCloseTimer(LPVOID parameter, BOOLEAN) {
  auto* self = static_cast<CWindowMidiDeviceEnumerator*>(parameter);
  HANDLE fired;
  {
    // Closes asked for from now on queue a timer of their own.
    std::lock_guard lock(self->deferredMutex_);
    fired = std::exchange(self->closeTimer_, nullptr);
  }
  // Released here, or fired one-shot timers would pile up in the queue until the enumerator goes.
  DeleteTimerQueueTimer(self->timerQueue_, fired, nullptr);
  self->CloseDeferred();
}

void CWindowMidiDeviceEnumerator::CloseDeferred() {
  std::lock_guard closing(closingMutex_);
  std::vector<HMIDIIN> handles;
  {
    std::lock_guard lock(deferredMutex_);
    handles.swap(deferred_);
  }
  for (HMIDIIN handle : handles) CWindowMidiInputDevice::StopAndClose(handle);
}

HMIDIIN CWindowMidiDeviceEnumerator::TakeBackDeferred(UINT index) {
  std::lock_guard lock(deferredMutex_);
  const auto it = std::find_if(deferred_.begin(), deferred_.end(), [index](HMIDIIN handle) {
    UINT at;
    return midiInGetID(handle, &at) == MMSYSERR_NOERROR && at == index;
  });
  if (it == deferred_.end()) return nullptr;
  const HMIDIIN handle = *it;
  deferred_.erase(it);
  return handle;
}

}  // namespace Kestrune::Midi
