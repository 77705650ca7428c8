#pragma once

// The measurement tests' world: a simulated machine in virtual time, WASAPI devices of its endpoints, an
// audio server, and owners that keep what their tasks report.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/audio/audiostreamformat.h"
#include "core/audio/interleavedaudiosamplebuffer.h"
#include "core/audio/tests/wasapitesting.h"
#include "core/audio/wasapiobjectdeleter.h"
#include "core/audio/windowswasapidevice.h"
#include "measure/engine/audioserver.h"
#include "platform/sim/scopedmachine.h"

namespace Kestrune::Audio::Testing {

inline CAudioStreamFormat Pcm16(uint64_t rate, uint64_t channels) {
  return {rate, 16, channels, ChannelLayoutFromChannelCount(channels), kSampleLayoutInterleaved, false, false, 0};
}

// What one finished task reported.
struct SReport {
  int32_t status = 0;
  uint64_t length = 0;
  uint64_t capacity = 0;
  std::vector<int16_t> samples;  // the recording of a 16-bit recording task
};

// An owner of tasks that keeps their reports, in order.
class COwner : public CAudioServer::CTask::CTaskContext {
 public:
  CAudioServer::CTask::Callback Callback() {
    return [this](const CAudioServer::CTask& task, const std::shared_ptr<CTaskContext>& context) {
      SReport report;
      report.status = task.status;
      if (const auto* recording = dynamic_cast<const CAudioServer::CRecordingTask*>(&task)) {
        report.length = recording->buffer->GetLength();
        report.capacity = recording->buffer->GetCapacity();
        auto* data = dynamic_cast<CInterleavedAudioSampleBufferBase*>(recording->buffer.get());
        if (data && recording->buffer->GetBitsPerSample() == 16) {
          const auto* samples = static_cast<const int16_t*>(data->GetData());
          report.samples.assign(samples, samples + report.length * recording->buffer->GetChannelCount());
        }
      }
      std::lock_guard lock(mutex_);
      contexts_.push_back(context.get());
      reports_.push_back(std::move(report));
    };
  }
  std::vector<SReport> Reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  size_t Count() const {
    std::lock_guard lock(mutex_);
    return reports_.size();
  }
  // Whether every callback received this owner as its context.
  bool AllContextsAreMine() const {
    std::lock_guard lock(mutex_);
    for (const void* c : contexts_)
      if (c != this) return false;
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SReport> reports_;
  std::vector<const void*> contexts_;
};

// The machine, in virtual time, with the devices the server opens.
class CMeasurementMachine {
 public:
  explicit CMeasurementMachine(Platform::Sim::MachineDescription description = Platform::Sim::MachineDescription::Default())
      : machine(std::move(description)) {}

  std::shared_ptr<CAudioDevice> Input(const std::string& endpoint) {
    return std::make_shared<CWindowsWasapiInputDevice>(Device(*machine, endpoint), deleter, nullptr);
  }
  std::shared_ptr<CAudioDevice> Output(const std::string& endpoint) {
    return std::make_shared<CWindowsWasapiOutputDevice>(Device(*machine, endpoint), deleter, nullptr);
  }
  // Moves time on 10 ms at a time until `done` holds or `limitMs` have passed; returns `done`.
  bool RunUntil(const std::function<bool()>& done, double limitMs = 10000) {
    for (double passed = 0; (machine->Settle(), !done()) && passed < limitMs; passed += 10) machine->AdvanceMilliseconds(10);
    return done();
  }
  void Run(double milliseconds) {
    machine->AdvanceMilliseconds(milliseconds);
    machine->Settle();
  }

  Platform::Sim::CScopedMachine machine;
  std::shared_ptr<CWasapiObjectDeleter> deleter = std::make_shared<CWasapiObjectDeleter>();
};

}  // namespace Kestrune::Audio::Testing
