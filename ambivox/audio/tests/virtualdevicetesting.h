/*
 * Gives the virtual device tests a recording owner, a view of what the log gained, and builders
 * for wave formats and property bytes. The recorder turns two callbacks into strings, so a test
 * can compare their order as well as their presence, and ignores the others. Its vector has no
 * lock.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "ambivox/audio/tests/fakevirtualdevice.h"
#include "ambivox/audio/virtualdeviceformats.h"
#include "ambivox/audio/virtualdeviceowner.h"
#include "core/shared/logger.h"
#include "platform/sim/virtualtime.h"
#include "platform/win32/clock.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/quiescence.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Kestrune::Audio::Testing {

using Platform::Sim::RunInVirtualTime;

// What the engine hears from the reader.
class RecordingOwner : public IVirtualDeviceOwner {
 public:
  void OnDeviceAdded(const std::shared_ptr<CAudioDevice>&) override {}
  void OnDeviceRemoved(const std::shared_ptr<CAudioDevice>&) override {}
  void OnDeviceMuteChanged(const std::shared_ptr<CAudioDevice>&, bool) override {}
  void OnDeviceVolumeChanged(const std::shared_ptr<CAudioDevice>&, float) override {}
  void OnDefaultDeviceChanged(const std::shared_ptr<CAudioDevice>&, int) override {}
  void OnDeviceFormatChanged(const std::shared_ptr<CAudioDevice>&) override { events.push_back("format changed"); }
  void OnVirtualDeviceReaderEnded() override { events.push_back("reader ended"); }
  std::vector<std::string> events;  // read once the reader's thread is quiet
};

// The log written since the fixture began.
class LogWatch {
 public:
  LogWatch() : start_(Size()) {}
  // Reads the whole file again on each call, so lines written between two calls appear in the
  // second. A log shorter than it was at construction gives an empty string instead of an
  // out-of-range substr.
  std::string Text() const {
    const std::string text = Read();
    return text.size() > start_ ? text.substr(start_) : std::string();
  }

 private:
  static size_t Size() { return Read().size(); }
  static std::string Read() {
    std::ifstream in(g_Logger.GetLogFilePath());
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  size_t start_;
};

inline Platform::WAVEFORMATEXTENSIBLE Stereo(uint32_t rate, uint16_t container, uint16_t valid, bool isFloat = false) {
  Platform::WAVEFORMATEXTENSIBLE f{};
  // With two channels the block align is container / 4: a 32-bit container gives 8 bytes, and at
  // 48000 Hz 384000 bytes per second, tag 0xFFFE and 22 extension bytes. A 16-bit format keeps tag
  // 1 and an extension size of 0.
  const bool extensible = valid > 16 || container > 16;
  f.Format = {static_cast<uint16_t>(extensible ? 0xFFFE : 1), 2, rate, rate * container / 4,
              static_cast<uint16_t>(container / 4), container, static_cast<uint16_t>(extensible ? 22 : 0)};
  f.Samples.wValidBitsPerSample = valid;
  f.dwChannelMask = 3;
  f.SubFormat = isFloat ? Platform::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : Platform::KSDATAFORMAT_SUBTYPE_PCM;
  return f;
}

inline std::vector<uint8_t> Uint32Bytes(uint32_t v) {
  std::vector<uint8_t> b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

}  // namespace Kestrune::Audio::Testing
