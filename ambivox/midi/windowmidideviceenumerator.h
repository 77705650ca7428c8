#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "ambivox/midi/midideviceenumerator.h"
#include "platform/midi/mmeapi.h"
#include "platform/win32/timerqueue.h"

namespace Kestrune::Midi {

// The winmm MIDI inputs, rescanned 5000 ms after each rescan on a timer queue of its own.
class CWindowMidiDeviceEnumerator : public CMidiDeviceEnumerator {
 public:
  // Throws CException "CreateTimerQueue() failed with %d" (kind 3).
  explicit CWindowMidiDeviceEnumerator(CMidiDeviceEventListener* listener);
  // Ends the rescans, waiting for a running one, then stops and closes every open input.
  ~CWindowMidiDeviceEnumerator() override;

  // One rescan: keeps the devices still present, makes the new ones, reports those that went and those
  // that came, and arms the rescan timer. Throws CException "Failed to queue MIDI enumeration timer"
  // (kind 3), and what the listener throws.
  void Enumerate();

  // The winmm callback; `instance` is the enumerator.
  static void MidiInProc(Platform::HMIDIIN midiIn, Platform::UINT message, Platform::DWORD_PTR instance,
                         Platform::DWORD_PTR param1, Platform::DWORD_PTR param2);
  // Whether the calling thread is inside MidiInProc: winmm cannot stop or close an input there.
  static bool IsInsideMidiCallback();

  // Stops and closes an input on the timer queue's thread once the callback has returned, for a caller
  // inside MidiInProc.
  void CloseLater(Platform::HMIDIIN handle);
  // Closes now what CloseLater has still to close; never from inside MidiInProc.
  void CloseDeferred();
  // Calls off the close still to be done of a live handle on the port at `index`, and answers it (null
  // when there is none).
  Platform::HMIDIIN TakeBackDeferred(Platform::UINT index);

 private:
  static void OnRescanTimer(Platform::LPVOID parameter, Platform::BOOLEAN timerOrWaitFired);
  static void OnCloseTimer(Platform::LPVOID parameter, Platform::BOOLEAN timerOrWaitFired);
  // Arms the close timer for what CloseLater has still to close.
  void QueueDeferredCloses();
  void HandleMidiInData(Platform::HMIDIIN midiIn, Platform::UINT message, Platform::DWORD_PTR param1,
                        Platform::DWORD_PTR param2);

  Platform::HANDLE timerQueue_;
  std::atomic<Platform::HANDLE> rescanTimer_{nullptr};  // null when no rescan is pending
  std::mutex closingMutex_;  // held while CloseDeferred closes, so that no caller finds an input half closed
  std::mutex deferredMutex_;
  std::vector<Platform::HMIDIIN> deferred_;  // inputs CloseLater has still to close
  Platform::HANDLE closeTimer_ = nullptr;      // the timer that will close them; guarded as deferred_
};

}  // namespace Kestrune::Midi
