#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "ambivox/audio/audioiothread.h"
#include "core/dsp/dspcontroller.h"

namespace Kestrune::Audio {

// The process hook of the run: the controller's correction chain over each planar buffer, as the application
// runs it, with the figures the run reports (the audio thread's CPU time, peak levels in and out).
class CCorrectionHook : public IAudioIOHooks {
 public:
  explicit CCorrectionHook(DSP::CDspController& controller) : controller_(controller) {}

  void OnAudioIOStarted() override {}
  // A buffer that is not planar throws CException "Planar buffer needed! Maybe conversion issue?" (kind 3).
  void ProcessAudio(IAudioSampleBuffer& buffer) override;

  // The calling thread's CPU time at the last buffer, in seconds.
  double GetThreadCpuSeconds() const { return cpuSeconds_.load(); }
  float GetInputPeak() const { return inputPeak_.load(); }
  float GetOutputPeak() const { return outputPeak_.load(); }
  uint64_t GetBuffers() const { return buffers_.load(); }

  // The process chain over planar channels, as the hook runs it (the offline path uses the same).
  static void Correct(DSP::CDspController& controller, IAudioSampleBuffer& planar);

 private:
  DSP::CDspController& controller_;
  std::atomic<double> cpuSeconds_{0.0};
  std::atomic<float> inputPeak_{0.0f};
  std::atomic<float> outputPeak_{0.0f};
  std::atomic<uint64_t> buffers_{0};
};

}  // namespace Kestrune::Audio
