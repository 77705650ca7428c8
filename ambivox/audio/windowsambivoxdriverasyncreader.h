#pragma once

#include <memory>

#include "ambivox/audio/asynchronousaudioreader.h"
#include "ambivox/audio/windowsambivoxdriver.h"
#include "core/shared/thread.h"

namespace Kestrune::Audio {

// Reads what Windows plays into the virtual device on a time-critical thread, block by block as the driver
// signals, into timestamped pool buffers. A changed device format is reported to the engine, and every end
// of the thread that was not asked for is reported as well, so that the engine can restart.
class CWindowsAmbivoxDriverAsyncReader : public CAsynchronousAudioReader<CTimestampedInterleavedAudioSampleBufferBase> {
 public:
  // Throws CException (kind 3) "Empty ambivox driver instance provided" for a null driver.
  CWindowsAmbivoxDriverAsyncReader(std::shared_ptr<CWindowsAmbivoxDriver> driver, const CAudioStreamFormat& format,
                                   uint64_t bufferFrames, uint64_t poolSize, uint64_t preBufferCount);
  ~CWindowsAmbivoxDriverAsyncReader() override;

  void Start() override;
  void Stop() override;

 private:
  static void AudioIOThreadProcedure(void* self, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent);
  void Run(Platform::HANDLE startedEvent, Platform::HANDLE stopEvent);
  // How the thread's loop ended; `started` is set once the thread has told Start it runs.
  enum class EEnd { Stopped, FormatChanged, Failed };
  EEnd Loop(Platform::HANDLE startedEvent, Platform::HANDLE stopEvent, bool& started);

  std::shared_ptr<CWindowsAmbivoxDriver> driver;
  std::unique_ptr<CThread> thread;
};

}  // namespace Kestrune::Audio
