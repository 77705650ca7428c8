#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ambivox/midi/mididevice.h"
#include "platform/midi/mmeapi.h"

namespace Kestrune::Midi {

class CWindowMidiDeviceEnumerator;

// A winmm MIDI input. Enable may be called from any thread, the listener's handlers included.
class CWindowMidiInputDevice : public CMidiInputDevice {
 public:
  // The input at `deviceIndex`, closed. Throws CException "Failed to get MIDI device caps: %d" (kind 3).
  CWindowMidiInputDevice(CWindowMidiDeviceEnumerator* enumerator, uint32_t deviceIndex);
  // Stops and closes the input when it is open.
  ~CWindowMidiInputDevice() override;

  int GetDeviceType() const override { return 0; }
  std::string GetTitle() const override { return title_; }
  // Base64 of wMid, wPid and vDriverVersion (little-endian) and the product name in UTF-16LE.
  std::string GetDeviceId() const override;
  // Open and start failures throw CException: "Device locked" (kind 5) when another program has the
  // input open, else "Failed to open MIDI input device with error code %d" or "Failed to start MIDI
  // device: %d" (kind 3). Stop and close failures are logged.
  void Enable(bool wanted) override;

  // Whether the input at `index` has this device's capabilities. Throws as the constructor does.
  bool MatchesDeviceIndex(uint32_t index) const;
  // Whether the input has a live handle on the port at `index`.
  bool IsOpenAt(uint32_t index) const;
  // Moves the input to the state Enable asked for, at its current index; an input that is gone is
  // neither opened nor closed.
  void UpdateOpenState();
  // The same, for an input a rescan has just found at `index`.
  void FoundAt(uint32_t index);
  // Stops and closes the input now (an input that went away, an enumerator that goes); from now on it
  // stays closed.
  void Detach();

  bool IsOpen() const { return isOpen_; }
  Platform::HMIDIIN GetHandle() const { return handle_; }
  uint32_t GetDeviceIndex() const { return deviceIndex_; }
  const Platform::MIDIINCAPSW& GetCaps() const { return caps_; }

  // midiInStop (unless the input went away) and midiInClose, logging their failures.
  static void StopAndClose(Platform::HMIDIIN handle);
  // szPname + " - " + major + "." + minor of vDriverVersion, in UTF-8.
  static std::string MakeTitle(const Platform::MIDIINCAPSW& caps);

 private:
  void UpdateOpenStateLocked();
  // The input's index now, if it is present.
  std::optional<Platform::UINT> FindIndex() const;
  void Open(uint32_t index);
  void Close();

  // Read by the MIDI callback thread to find the device of a message; null while closed.
  std::atomic<Platform::HMIDIIN> handle_{nullptr};
  CWindowMidiDeviceEnumerator* callbackInstance_;  // null once detached
  uint32_t deviceIndex_;
  Platform::MIDIINCAPSW caps_{};
  std::atomic<bool> isOpen_{false};
  std::atomic<bool> wantOpen_{false};
  std::string title_;
  std::mutex stateMutex_;  // one change of the open state at a time
};

}  // namespace Kestrune::Midi
