#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "ambivox/audio/run/runarguments.h"
#include "core/audio/audiostreamformat.h"
#include "core/dsp/dspcontroller.h"

namespace Kestrune::Audio {

// What a run reports.
struct SRunSummary {
  std::string input;         // the input as given
  std::string engineInput;   // the engine's capture format
  std::string engineOutput;  // the output device's format
  CAudioStreamFormat captureFormat;  // the virtual device's negotiated format
  CAudioStreamFormat outputFormat;   // the writer's
  std::string filterType;
  int filterLatencyFrames = 0;
  float filterLatencyMs = 0.0f;
  float engineLatencyMs = 0.0f;  // capture to playback, as the audio I/O thread measured it last (NaN: none)
  double audioSeconds = 0.0;
  double cpuShare = 0.0;  // the audio I/O thread's CPU time over the audio's duration
  float inputPeakDb = -120.0f;
  float outputPeakDb = -120.0f;
  size_t glitches = 0;
  uint64_t flushes = 0;  // times the queued audio was dropped
  uint64_t buffersProcessed = 0;
};

// The main job: the simulated machine in virtual time, the headphones as output, a correction controller
// loaded with the profile as the process hook, the input played through the engine, and the headphones'
// acoustic tap written to the output file (whole or not at all).
class CCorrectionRun {
 public:
  static constexpr uint32_t kBufferFrames = 480;
  static constexpr int kFilterType = 1;  // linear phase

  // Throws CRunError for a bad input, profile or output folder; `progress` gets the fraction done.
  static SRunSummary Run(const SRunArguments& arguments, const std::function<void(double)>& progress);

  // The controller as the run sets it up: headphone mode, correction on, the profile loaded. Throws CRunError
  // when the profile is missing or cannot be read.
  static void Configure(DSP::CDspController& controller, const std::filesystem::path& profile, uint32_t rate);
};

}  // namespace Kestrune::Audio
