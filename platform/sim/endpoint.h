#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/propvariant.h"
#include "platform/coreaudio/audiopolicy.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/sim/format.h"
#include "platform/sim/recorder.h"
#include "platform/sim/room.h"

namespace Platform::Sim {

class Machine;
class Source;

// The device clock, shared by the endpoints of one container: it starts when the container is first
// plugged in and runs at the nominal rate × (1 + ppm·1e-6); `phase` shifts its period boundaries.
struct DeviceClock {
  LONGLONG origin = 0;
  double ppm = 0;
  LONGLONG phase = 0;
};

// Endpoint volume: the master level in dB within [minDb, maxDb], a level per channel, mute.
struct VolumeState {
  float masterDb = 0;
  std::vector<float> channelDb;
  bool mute = false;
  float minDb = -96, maxDb = 0, stepDb = 0.5f;

  // dB = 20·log10(scalar), clamped to the range; scalar 0 is the minimum and the minimum reads as 0.
  float ToDb(float scalar) const;
  float ToScalar(float db) const;
  // The linear gain of a channel: 0 when muted.
  float Gain(uint16_t channel) const;
};

// A property value beyond the friendly name, container id and device format, which come from the fields.
using PropertyValue = std::variant<std::monostate, std::wstring, GUID, std::vector<BYTE>, uint32_t>;

// A tick of an endpoint's device clock, as the attachments see it.
struct Tick {
  int64_t index;      // k: the tick falls at the boundary after device frame k·P - 1
  LONGLONG time;      // t_k on the counter
  uint32_t frames;    // P
  int64_t firstFrame;  // render: the device frame played first (k·P); capture: the first one captured ((k-1)·P)
};

// What a facility attaches to an endpoint (its streams, sessions, volume objects, the virtual driver).
// Everything is called under the machine's lock, on the thread that made the change or on Sim.Hardware;
// a callback to the Parts goes through Sim.AudioService instead.
class IEndpointAttachment {
 public:
  virtual ~IEndpointAttachment() = default;
  // A running stream keeps the endpoint ticking and has its event signalled at every tick.
  virtual bool IsRunning() const { return false; }
  // Render: add this stream's frames for the tick to `mix` (tick.frames frames in the mix layout).
  virtual void RenderTick(const Tick& tick, float* mix) {}
  // Render: what the endpoint mixed, before hardware volume (the virtual driver's feed).
  virtual void Rendered(const Tick& tick, const float* mix) {}
  // Capture: the tick's input, after preamp and clipping; `silent` when muted.
  virtual void CaptureTick(const Tick& tick, const float* input, bool silent) {}
  // The event of a running stream.
  virtual void Signal() {}
  virtual void Invalidated(AudioSessionDisconnectReason reason) {}
  virtual void VolumeChanged(const GUID& context) {}
  // RaiseSessionEvent: the name of an IAudioSessionEvents method.
  virtual void SessionEvent(const std::string& event) {}
  // For Machine::Streams and Machine::Sessions: empty for attachments that are neither.
  virtual std::string DescribeStream() const { return {}; }
  virtual std::string DescribeSession() const { return {}; }
};

// An audio endpoint of the machine. Its fields are read and changed under the machine's lock; change them
// through the machine's operations, which notify and journal.
class Endpoint : public std::enable_shared_from_this<Endpoint> {
 public:
  Endpoint(std::weak_ptr<Machine> machine, std::string name, std::wstring id, EDataFlow flow);

  const std::string name;  // the short name of the description, the journal and the control interface
  const std::wstring id;   // "{0.0.0.00000000}.{GUID}" (render) or "{0.0.1.00000000}.{GUID}" (capture)
  const EDataFlow flow;

  DWORD state = DEVICE_STATE_ACTIVE;
  std::wstring friendlyName;
  GUID containerId{};
  GUID directSoundGuid{};
  Format deviceFormat;
  // The shared-mode formats it accepts; empty: the mix rate and channel count in PCM 16/24/32 or float 32.
  std::vector<Format> formats;
  LONGLONG period = 100000;
  LONGLONG minimumPeriod = 30000;
  LONGLONG latency = 0;
  // IAudioClock::GetFrequency: false gives the stream's byte rate, true 10,000,000.
  bool clockInTicks = false;
  VolumeState volume;
  std::optional<std::string> exclusiveHolder;
  std::map<PROPERTYKEY, PropertyValue> properties;
  std::shared_ptr<DeviceClock> clock;
  uint64_t plugOrder = 0;
  bool everPlugged = false;
  std::string driver;  // the facility that drives it beyond WASAPI: "virtual" for the virtual device
  Recorder recorder;
  AcousticHistory history;                              // render
  std::shared_ptr<Source> input;                        // capture: SetInput
  std::vector<std::shared_ptr<LoopbackPath>> loopbacks;  // capture
  std::vector<float> peaks;                             // the last period's, per channel

  bool IsActive() const { return state == DEVICE_STATE_ACTIVE; }
  // Extensible float 32 at the device format's rate and channel count.
  Format MixFormat() const;
  uint32_t PeriodFrames() const;
  // Device frames per counter tick, and per second: the rate with the clock's drift.
  double FramesPerTick() const;
  double FramesPerSecond() const;
  LONGLONG TickTime(int64_t k) const;
  int64_t FirstTickAfter(LONGLONG time) const;
  // When device frame n is heard (render), and which frame is heard at a time; when frame m was captured.
  double RenderFrameTime(double n) const;
  double RenderFrameAt(double time) const;
  double CaptureFrameTime(double m) const;
  // The property store's value: the friendly name, the container id, the device format, or `properties`.
  PropertyValue Property(const PROPERTYKEY& key) const;

  void Attach(std::weak_ptr<IEndpointAttachment> attachment);
  // The live attachments, in the order they were attached.
  std::vector<std::shared_ptr<IEndpointAttachment>> Attachments();
  // Starts or stops the ticks as streams run and sources play. Under the machine's lock.
  void UpdateTicking();
  // Cancels a scheduled tick (unplug, format change); UpdateTicking starts again.
  void StopTicking();

  std::shared_ptr<Machine> GetMachine() const { return machine_.lock(); }

 private:
  bool ShouldTick();
  void RunTick(int64_t k);
  void RenderTick(Machine& machine, const Tick& tick);
  void CaptureTick(Machine& machine, const Tick& tick);

  std::weak_ptr<Machine> machine_;
  std::vector<std::weak_ptr<IEndpointAttachment>> attachments_;
  std::optional<uint64_t> scheduledTick_;
  std::vector<float> mix_, scratch_;
};

// "{0.0.0.00000000}.{guid}" for render, "{0.0.1.00000000}.{guid}" for capture.
std::wstring EndpointId(EDataFlow flow, const GUID& guid);

}  // namespace Platform::Sim
