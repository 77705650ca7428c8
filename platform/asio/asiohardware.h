#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/asio/asio.h"
#include "platform/sim/description.h"
#include "platform/sim/machine.h"
#include "platform/sim/room.h"
#include "platform/win32/faults.h"

namespace Platform::Sim {

class AsioInstance;

// The hardware behind one installed ASIO driver: its presence, rate and the one running stream. Each
// CoCreateInstance makes a new AsioInstance over it. Switch k falls at start + k·N / rate on Sim.Hardware,
// which plays the half the host filled at switch k − 1 and wakes the driver's thread, "Sim.Asio.<key>",
// to call the host; a switch that falls due while the host still runs the previous one is an overload:
// the half is played as it is and that callback is skipped.
class AsioHardware : public std::enable_shared_from_this<AsioHardware> {
 public:
  AsioHardware(AsioDriverDescription description, std::weak_ptr<Machine> machine);
  ~AsioHardware();

  const AsioDriverDescription& Description() const { return description_; }
  const std::string& Key() const { return description_.key; }
  // Stops a running stream and ends the driver's thread.
  void Shutdown();

  // --- script and control
  void UseTimeInfo(bool use);
  void DirectProcess(bool direct);
  // The rate the hardware runs at; a running driver then asks the host for a reset.
  void SetHardwareRate(double rate);
  // Tells the host the rate changed (sampleRateDidChange), on the driver's thread.
  void SampleRateDidChange(double rate);
  // asioMessage(selector, value) to the host, on the driver's thread at the next settle.
  void Message(long selector, long value);
  // Presence: while unplugged, init fails with "Device not connected"; a running driver asks the host for a
  // reset and stops. Each change is broadcast to the windows registered for USB device interfaces.
  void PlugInterface();
  void UnplugInterface();
  // Feeds the driver's inputs from its own outputs through `room` (from: output channel, to: input
  // channel; delays at the hardware's rate), on the driver's clock: output written at position P and heard
  // at P + L_out reaches the input half that holds position P + L_out + L_in + delay. Replaces any earlier
  // room; takes effect at the next start.
  void Loopback(Room room);
  // Dropouts as the host sees them: switch k carries the index of switch k − 1, or from switch k on every
  // position is shifted by d samples.
  void RepeatIndex(int64_t k);
  void JumpPosition(int64_t k, int64_t d);
  // getSamplePosition answers ASE_SPNotAdvancing for the next n calls.
  FaultId FailSamplePosition(uint64_t n);
  // `method` ("start", "getSamplePosition", ...) throws a structured exception with `code` from now on.
  FaultId Throw(const std::string& method, uint32_t code);
  // CoCreateInstance, init or start hang, for `duration` (100 ns) or until released (0).
  FaultId HangCreate(LONGLONG duration = 0);
  FaultId HangInit(LONGLONG duration = 0);
  FaultId HangStart(LONGLONG duration = 0);

  // --- observation
  bool Present() const;
  bool Running() const;
  double Rate() const;
  // Switches that fell due since the last start, the callbacks the host got, and the overloads.
  uint64_t Switches() const;
  uint64_t Callbacks() const;
  uint64_t Overloads() const;
  // Whether the driver's thread ended on an exception that escaped the host.
  bool ThreadEnded() const;
  // What the "DAC" played on an output channel since the last createBuffers, as the raw bytes of the
  // channel's sample type (at most 16 MiB a channel).
  std::vector<uint8_t> Played(long channel) const;

  // Journals "asio.<what>" with the driver's key as target.
  void Journal(const std::string& what, const std::string& arguments, const std::string& result) const;

 private:
  friend class AsioInstance;
  struct Stream;
  struct Pending {
    int64_t k;
    long index;
    uint64_t position;
    LONGLONG time;
  };

  std::wstring InterfaceName() const;
  std::optional<FaultEffect> Check(const std::string& method) const;
  // Under mutex_.
  size_t SampleBytes(long type) const;
  long ChannelType(bool input, long channel) const;
  void ScheduleSwitchLocked();
  void SwitchLocked(int64_t k);
  // The room's part of switch k: the played half into the acoustic history, the acoustic input into the
  // input halves.
  void LoopbackLocked(int64_t k, long playedHalf);
  void PostLocked(std::function<void(const ASIOCallbacks&)> call);
  void StartLocked();
  void StopAndWait(std::unique_lock<std::mutex>& lock);
  static DWORD ThreadProcedure(LPVOID hardware);
  void RunThread();

  const AsioDriverDescription description_;
  const std::weak_ptr<Machine> machine_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;  // the host's callback has returned
  bool present_;
  double rate_;
  bool useTimeInfo_;
  bool directProcess_;
  // The instance with buffers, its buffer size, callbacks and the buffers themselves: [channel][half].
  AsioInstance* owner_ = nullptr;
  long bufferSize_ = 0;
  ASIOCallbacks callbacks_{};
  bool hostTimeInfo_ = false;
  std::vector<ASIOBufferInfo> infos_;
  std::vector<std::vector<uint8_t>> memory_;   // two halves per channel, one block
  std::vector<std::vector<uint8_t>> retired_;  // the buffers a second createBuffers replaced
  std::vector<std::vector<uint8_t>> played_;   // by output channel
  std::optional<Room> room_;
  std::unique_ptr<RoomRenderer> renderer_;  // made at each start, so that convolver tails start silent
  AcousticHistory acoustic_;                // by acoustic position, every output channel
  std::vector<float> block_;
  std::vector<int64_t> repeats_;
  std::vector<std::pair<int64_t, int64_t>> jumps_;
  // The stream.
  bool running_ = false;
  LONGLONG start_ = 0;
  int64_t next_ = 0;
  std::optional<uint64_t> scheduled_;
  std::optional<Pending> pending_;
  Pending last_{0, 0, 0, 0};
  bool inFlight_ = false;
  std::deque<std::function<void(const ASIOCallbacks&)>> messages_;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  HANDLE wake_ = nullptr;
  bool stopThread_ = false;
  bool threadEnded_ = false;
  uint64_t switches_ = 0, hostCalls_ = 0, overloads_ = 0;
};

// Writes HKLM "SOFTWARE\ASIO\<key>" with "CLSID" (braced) and "Description" where the description gives
// them, and registers the driver's class. Returns the driver's hardware, which Asio(key) finds as well.
std::shared_ptr<AsioHardware> InstallAsioDriver(const AsioDriverDescription& description);
// Every driver of the process's machine description.
void InstallAsioDrivers();
// The installed driver under `key`; an unknown one throws CSimError.
AsioHardware& Asio(const std::string& key);
// Deletes HKLM "SOFTWARE\ASIO" with all its sub-keys (the classes stay registered).
void RemoveAsioKey();
// Stops every installed driver and unregisters the classes (tests, at their end).
void UninstallAsioDrivers();

}  // namespace Platform::Sim
