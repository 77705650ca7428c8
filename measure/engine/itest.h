#pragma once

// The interfaces through which the wizard's owners know a measurement test and read its results. The
// per-channel vectors are indexed by output channel (0 left, 1 right).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/engine/audioserver.h"

namespace Kestrune::TestScenarios {

// Owned through std::shared_ptr: each cycle hands the server a shared pointer to the test.
class ITest : public Audio::CAudioServer::CTask::CTaskContext {
 public:
  // What a test reports to its owner.
  enum CDetectionStatus : int32_t {
    Finished = 0,
    Running = 1,
    Failed = 3,
    SignalBeforeLag = 8,
    Dropout = 11,
    Silence = 12,
  };

  ~ITest() override = default;
  virtual bool IsRunning() const = 0;
  // Progress in percent, 0 to 100.
  virtual int GetStatus() const = 0;
  virtual CDetectionStatus GetDetectionStatus() const = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

// The results are copies: a completion on the server's thread may replace them while the owner reads.
class IDistanceTest : public ITest {
 public:
  // Metres.
  virtual std::vector<double> GetDistances() const = 0;
  // Samples of the output stream.
  virtual std::vector<size_t> GetSignalOffsets() const = 0;
  // Linear playback levels.
  virtual std::vector<double> GetOutputLevels() const = 0;
  // Recorded RMS per unit of playback level.
  virtual std::vector<double> GetSensitivities() const = 0;
};

class IFFTResponseTest {
 public:
  virtual ~IFFTResponseTest() = default;
  virtual const std::vector<float>& GetLeftSignal() const = 0;
  virtual const std::vector<float>& GetRightSignal() const = 0;
  // A part of the recording without test signal.
  virtual const std::vector<float>& GetNoiseSignal() const = 0;
  // The played signal of one channel.
  virtual const std::vector<float>& GetExcitationSignal() const = 0;
  // Linear playback gain per output channel.
  virtual std::vector<double> GetOutputGains() const = 0;
};

}  // namespace Kestrune::TestScenarios
