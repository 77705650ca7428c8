#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ks/ks.h"
#include "platform/sim/format.h"
#include "platform/sim/machine.h"
#include "platform/win32/event.h"

namespace Platform::Sim {

// One block of what Windows played into the virtual endpoint, as the driver quantised it.
struct DriverTapBlock {
  LONGLONG time;       // the tick's counter time
  int64_t position;    // the device frame of its first frame
  uint32_t generation;
  Format format;
  std::vector<BYTE> bytes;  // frames × nBlockAlign, interleaved
  bool enabled;        // whether it entered the ring (ENABLE 1 and the generation acknowledged)
};

// The property-set state, for tests and the control interface.
struct DriverState {
  uint32_t generation = 1;
  bool acknowledged = true;
  Format format;
  std::optional<Format> pending;  // a switch waiting for its delay
  DWORD enable = 0;
  DWORD nameMangling = 0;
  DWORD readMode = 0;
  DWORD dataRangeMode = 0;
  DWORD bufferFrames = 0;
  uint32_t ringFrames = 0;       // F
  uint32_t waitingFrames = 0;    // in the ring now
  uint64_t overrunFrames = 0;
  std::vector<Format> offered;   // the property-5 list, normalised
  std::optional<uint32_t> lastPosition;  // the last SET 13
  bool cyclicStream = false;
  bool freeRun = true;
};

enum class Pacing { FreeRun, Positions };

// The simulated virtual audio driver of the machine: it answers KSPROPSETID_Ambivox on the virtual device's
// interfaces and takes what Windows plays into the virtual endpoint ("default render" included while that
// endpoint is the default) into a ring of F frames, F = 4 periods. See DeviceIoControl in virtualdriverfile.h
// for the order of the request checks. Everything runs under the machine's lock.
class VirtualDriver : public IEndpointAttachment,
                      public IMachineObserver,
                      public std::enable_shared_from_this<VirtualDriver> {
 public:
  // The driver of the process's machine (Machine::Current), made on first use.
  static std::shared_ptr<VirtualDriver> Current();

  // --- control
  // A format change from the driver's side (even outside the offered list), after the switch delay.
  void ForceFormatChange(const Format& format);
  // The same format under a new generation, after the switch delay.
  void RestartStream();
  void SetSwitchDelay(LONGLONG hundredNanoseconds);
  // What INTERNAL_BUFFER_SIZE answers, in bytes (0: F × nBlockAlign × nChannels again).
  void SetInternalBufferBytes(uint32_t bytes);
  // The next `reads` AUDIO_DATA reads answer `status` with 0 frames.
  void SetStatus(uint64_t reads, int32_t status);
  void SetPacing(Pacing pacing);
  void SetNameMangling(DWORD value);

  // --- observation
  // The machine it belongs to (null once gone).
  std::shared_ptr<Machine> OwnerMachine() const { return machine_.lock(); }
  DriverState State() const;
  std::vector<DriverTapBlock> Tap() const;
  void ClearTap();

  // --- the property requests (for the device file). `out` holds `outSize` bytes; returns 0 or the error.
  DWORD Get(ULONG id, BYTE* out, DWORD outSize, DWORD& returned);
  DWORD Set(ULONG id, const BYTE* value, DWORD size);
  // Whether `id` with `flags` (GET 1 or SET 2) is a request the driver answers, and the least value size.
  static std::optional<DWORD> ValueSize(ULONG id, ULONG flags);

  // IEndpointAttachment
  void Rendered(const Tick& tick, const float* mix) override;
  // IMachineObserver
  void EndpointAdded(Endpoint& endpoint) override;
  void PropertyChanged(Endpoint& endpoint, const PROPERTYKEY& key) override;

  // The control interface's operations: forceFormatChange {format}, restartStream, setSwitchDelay {ms},
  // setInternalBufferBytes {bytes}, setStatus {reads, status}, setPacing {pacing}, setNameMangling {value},
  // driverState.
  void RegisterOperations(CControl& control);

  VirtualDriver(std::weak_ptr<Machine> machine, const VirtualDeviceDescription& description);
  ~VirtualDriver() override;

 private:
  std::shared_ptr<Endpoint> TargetEndpoint() const;
  void AttachTo(Endpoint& endpoint);
  DWORD ReadAudio(BYTE* out, DWORD outSize, DWORD& returned);
  DWORD SetSupportedFormats(const BYTE* value, DWORD size);
  // With DATA_RANGE_MODE 9062 the endpoint accepts exactly the offered list, otherwise the driver's whole range.
  void Offer();
  bool CyclicStream() const;
  // Schedules a switch to `format` (the current one with `restart`) after the delay.
  void RequestSwitch(const Format& format, bool restart);
  void Switch();
  uint32_t RingCapacity() const;
  void SignalEvent();
  // Positions pacing: moves the endpoint's clock so that the ring stays 2 periods ahead of the positions.
  void Pace(Endpoint& endpoint);
  void Retime(Endpoint& endpoint, double ppm);
  void Journal(const std::string& what, const std::string& arguments, const std::string& result = {}) const;

  std::weak_ptr<Machine> machine_;
  DriverState state_;
  LONGLONG switchDelay_;
  uint32_t internalBufferPeriods_;
  std::optional<uint32_t> internalBufferBytes_;
  std::optional<uint64_t> switchDeadline_;
  uint64_t statusReads_ = 0;
  int32_t status_ = 0;
  std::deque<BYTE> ring_;
  std::deque<DriverTapBlock> tap_;
  size_t tapBytes_ = 0;
  std::shared_ptr<CEvent> event_;  // the engine's event, referenced
  double basePpm_ = 0;             // the endpoint clock's own deviation, which free-run keeps
  int64_t producedFrames_ = 0;     // into the ring since ENABLE was last set
  LONGLONG positionTime_ = 0;
  int64_t position_ = 0;  // SET 13, widened
  std::optional<std::pair<int64_t, LONGLONG>> positionsStart_;  // the first position since ENABLE, and its time
};

// The machine's control operations for the virtual driver and the device store.
VirtualDriver& Driver();
void InstallVirtualDriverPackage();
void RemoveVirtualDriverPackage();

}  // namespace Platform::Sim
