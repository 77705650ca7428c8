#pragma once

// The calibration profile as the engine uses it: a copyable value. The reader that fills it from
// project and profile files is built on top of this type.

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/dsp/afresponse.h"

namespace Kestrune::DSP {

class CFirConfigurator {
 public:
  // What a loaded profile holds. A default one is the empty profile.
  struct Contents {
    AFResponse correction[2];  // records 1, 2
    AFResponse measured[2];    // records 3, 4
    AFResponse frame;          // record 5
    bool hasFrame = false;
    std::vector<AFResponse> errorBands[2];  // records 6, 7: upper, then lower
    std::vector<std::pair<std::string, std::string>> meta;
    float sensitivity[2] = {100.0f, 100.0f};  // left, right
    float delayMs[2] = {0.0f, 0.0f};          // listening-spot delays from the records
    bool headphone = false;
    bool average = false;
    bool individual = false;
    bool monoCorrection = false;
    bool loaded = false;  // some correction or measured record was read
  };

  CFirConfigurator() = default;
  explicit CFirConfigurator(Contents contents) : m_contents(std::move(contents)) {}

  void SetKeyText(std::string key) { m_keyText = std::move(key); }
  const std::string& GetKeyText() const { return m_keyText; }

  // Reads a calibration project (a path ending in ".ksproj") or a profile stream (any other path) and sets the
  // headphone flag to `headphone`. 0 when loaded, 1 for a format error, -1 when the path is empty or the file
  // cannot be opened or read. A failed load keeps the previous profile.
  int LoadFile(const std::string& utf8Path, bool headphone);

  // Each channel's level 20 log10(sensitivity / 100), at least -120, minus the higher of the two: never above 0.
  float GetLeftBalanceOffset() const { return LevelOf(0) - std::max(LevelOf(0), LevelOf(1)); }
  float GetRightBalanceOffset() const { return LevelOf(1) - std::max(LevelOf(0), LevelOf(1)); }
  float GetLeftDelayMs() const { return std::max(0.0f, m_contents.delayMs[0]); }
  float GetRightDelayMs() const { return std::max(0.0f, m_contents.delayMs[1]); }
  float GetLeftSensitivity() const { return m_contents.sensitivity[0]; }
  float GetRightSensitivity() const { return m_contents.sensitivity[1]; }

  bool IsHeadphone() const { return m_contents.headphone; }
  bool IsAverage() const { return m_contents.average; }
  bool IsIndividual() const { return m_contents.individual; }
  bool IsMonoCorrection() const { return m_contents.monoCorrection; }
  bool HasFrame() const { return m_contents.hasFrame; }
  bool IsEmpty() const { return !m_contents.loaded; }

  const AFResponse& GetCorrection(int channel) const { return m_contents.correction[Index(channel)]; }
  const AFResponse& GetMeasured(int channel) const { return m_contents.measured[Index(channel)]; }
  const AFResponse& GetFrame() const { return m_contents.frame; }
  const std::vector<AFResponse>& GetErrorBands(int channel) const { return m_contents.errorBands[Index(channel)]; }
  const std::vector<std::pair<std::string, std::string>>& GetMeta() const { return m_contents.meta; }

 private:
  static int Index(int channel) { return channel == 0 ? 0 : 1; }
  float LevelOf(int channel) const {
    const float s = m_contents.sensitivity[channel];
    const float level = s > 0.0f ? 20.0f * std::log10(s / 100.0f) : -120.0f;
    return std::max(level, -120.0f);
  }

  Contents m_contents;
  std::string m_keyText;
};

}  // namespace Kestrune::DSP
