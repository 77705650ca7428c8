#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Kestrune::Midi {

// One MIDI device of the machine, kept across rescans while an input with the same capabilities is there.
class CMidiDevice {
 public:
  virtual ~CMidiDevice() = default;
  // The device's type; no caller needs it (inputs answer 0).
  virtual int GetDeviceType() const = 0;
  virtual std::string GetTitle() const = 0;
  // Stable over re-plugging and index changes; devices with equal capabilities share it.
  virtual std::string GetDeviceId() const = 0;
  // Opens and starts the device (true) or stops and closes it (false), when it is present.
  virtual void Enable(bool wanted) = 0;
};

class CMidiInputDevice : public CMidiDevice {};

// A short message as it arrived.
struct CMidiMessage {
  uint64_t timestamp;  // milliseconds since the input was started
  uint8_t status;
  uint8_t data1;  // the key or note number
  uint8_t data2;  // the velocity
};

class CMidiDeviceEventListener {
 public:
  virtual void OnDeviceAdded(std::shared_ptr<CMidiDevice> device) = 0;
  virtual void OnDeviceRemoved(std::shared_ptr<CMidiDevice> device) = 0;
  // On the MIDI callback thread, with the enumerator's lock held.
  virtual void OnMidiDeviceMessage(std::shared_ptr<CMidiDevice> device, CMidiMessage message) = 0;

 protected:
  ~CMidiDeviceEventListener() = default;
};

}  // namespace Kestrune::Midi
