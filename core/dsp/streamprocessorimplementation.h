#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/dsp/correctiondesigner.h"
#include "core/dsp/firconfigurator.h"
#include "core/dsp/firdesigner.h"
#include "core/dsp/processchain.h"
#include "core/dsp/settings.h"

namespace Kestrune::DSP {

struct SLatencyInfo {
  uint64_t leftDelaySamples = 0, rightDelaySamples = 0;
  float leftDelayMs = 0.0f, rightDelayMs = 0.0f;
  uint64_t leftTotalSamples = 0, rightTotalSamples = 0;
  float leftTotalMs = 0.0f, rightTotalMs = 0.0f;
  float leftLevelDb = 0.0f, rightLevelDb = 0.0f;
};

struct SMeterLevels {  // in L, in R, out L, out R
  float level[4];
  float peak[4];
  uint8_t clip[4];
};

// The correction filters the chain runs, with the true peak gain of each (from the kernel's spectrum).
struct CorrectionFilters {
  FirKernel kernel[2];
  std::array<float, 2> maxBoostDb = {0.0f, 0.0f};
};

// The engine behind StreamProcessor: stored settings, scopes that batch changes, and the commit that
// hands a new config to the processing chain.
class StreamProcessorImplementation {
 public:
  // The stored settings.
  struct Values {
    uint32_t channels = 2;
    uint64_t sampleRate = 44100;
    uint64_t blockSize = 512;
    bool enabled = false, bypass = false, mono = false, balance = false, avoidClipping = false;
    float amount = 1.0f;
    Processor::OutputGainSetting gain;
    Processor::CorrectionLimitsSetting limits;
    FirDesignParameters filter;
    std::shared_ptr<const CFirConfigurator> profile = std::make_shared<CFirConfigurator>();
    AFResponse target[2];
  };

  // A locked settings scope; nested scopes share the outermost one, whose end commits.
  class Scope {
   public:
    Scope(Scope&& other) noexcept : m_owner(other.m_owner) { other.m_owner = nullptr; }
    Scope& operator=(Scope&&) = delete;
    Scope(const Scope&) = delete;
    ~Scope();
    // Throws CException (InvalidArgument) for a value the engine cannot run with; nothing is queued then.
    void Queue(Processor::Setting setting);

   private:
    friend class StreamProcessorImplementation;
    explicit Scope(StreamProcessorImplementation& owner);
    StreamProcessorImplementation* m_owner;
  };

  StreamProcessorImplementation();

  Scope OpenScope();

  // Read inside a scope: the stored values with the scope's queued changes applied.
  const Values& Queued() const { return m_queued; }
  // The correction design of the committed values: curves, kernels and what the kernels do.
  std::shared_ptr<const CorrectionDesign> GetDesign() const { return m_design; }
  // Replaces the correction filters at the end of the outermost scope; non-null filters override the
  // design's until null is handed over.
  void SetCorrectionFilters(std::shared_ptr<const CorrectionFilters> filters);

  SMeterLevels GetMeterLevels();  // never waits for a scope
  float UpdateHeadroomLimit();    // at commit; returns the new limit
  float GetHeadroomLimit() const { return m_headroomDb; }
  int GetLatency(uint32_t stageMask) const;
  SLatencyInfo GetLatencyInfo() const;
  uint32_t GetEnableMask() const { return m_chain.GetEnableMask(); }
  uint32_t GetBypassMask() const { return m_chain.GetBypassMask(); }
  Processor::ProcessChain& GetProcessChain() { return m_chain; }

 private:
  void Apply(const Processor::Setting& setting, Values& values);
  void Commit();
  void Redesign();
  void LogFailures();
  float OffsetDb(int channel) const;
  float Headroom() const;  // of the committed filters and offsets
  float DelayMs(int channel) const;
  uint32_t StageMask() const;
  uint32_t StageLatency(Processor::StageBits stage) const;

  std::recursive_mutex m_mutex;
  int m_depth = 0;
  std::vector<Processor::Setting> m_changes;
  bool m_filtersChanged = false;
  Values m_committed;
  Values m_queued;
  std::shared_ptr<const CorrectionFilters> m_filters;   // committed
  std::shared_ptr<const CorrectionFilters> m_nextFilters;
  std::shared_ptr<const CorrectionDesign> m_design;
  bool m_designDirty = true;  // the design's inputs changed, or the last design failed
  bool m_filtersHandedOver = false;  // SetCorrectionFilters overrides the design's filters
  std::shared_ptr<const Processor::FirKernelSet> m_kernels;
  struct Layout {
    uint32_t channels = 0;
    uint64_t sampleRate = 0, blockSize = 0;
    std::size_t capacity = 0;
    bool operator==(const Layout&) const = default;
  } m_layout;
  bool m_kernelsDirty = true;
  float m_headroomDb = 0.0f;
  uint32_t m_stageMask = 0;
  Processor::ProcessChain m_chain;
};

namespace Processor {
using SettingsScope = StreamProcessorImplementation::Scope;
}

}  // namespace Kestrune::DSP
