#pragma once

// A measured point set paired with the background noise recorded on the same frequency collection, and its
// clean window: the longest run of collection frequencies where the measurement stands at least 10 dB above
// the noise. Every point-set operation is answered with the measurement. Not guarded: the windowed points are
// built on first use.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "measure/engine/afldata.h"

class CIAflNoiseData : public CIAflData {
 public:
  virtual const std::vector<SAflPoint>& GetWindowedPoints() const = 0;
  virtual const std::vector<SAflPoint>& GetNoisePoints() const = 0;
  virtual std::shared_ptr<CIAflData> GetNoise() const = 0;
  virtual bool IsLowNoise() const = 0;
  virtual uint64_t GetWindowFirst() const = 0;
  virtual uint64_t GetWindowLast() const = 0;
};

class CAflNoiseData : public CIAflNoiseData {
 public:
  // Both present and on the same grid, else CException "Incompatbile frequencies"; the window is searched
  // over the whole band.
  CAflNoiseData(std::shared_ptr<CIAflData> measurement, std::shared_ptr<CIAflData> noise);
  // From FFT responses: the response and the noise response relative to the stimulus, the window searched
  // within the stimulus's band (its peak and the neighbours less than 60 dB below it). Without a noise
  // response the window is every point and the pair is not low-noise.
  CAflNoiseData(SFrequencyResponseData response, SFrequencyResponseData stimulus,
                std::optional<SFrequencyResponseData> noiseResponse, const SAflDataDescription& description);

  const SAflDataDescription& GetDescription() const override { return measurement_->GetDescription(); }
  SAflDataDescription CopyDescription() const override { return measurement_->CopyDescription(); }
  std::pair<double, double> GetTransferAndDelay() const override { return measurement_->GetTransferAndDelay(); }
  void SetTransferAndDelay(std::pair<double, double> transferAndDelay) override;
  double GetTransfer() const override { return measurement_->GetTransfer(); }
  double GetDelay() const override { return measurement_->GetDelay(); }
  const std::vector<SAflPoint>& GetPoints() const override { return measurement_->GetPoints(); }
  // The measurement itself on its own grid; another grid throws CException "Incompatible frequencies".
  std::shared_ptr<CIAflData> Resample(const SAflDataDescription& target, InterpolationType interpolation,
                                      EndCondition low, EndCondition high) const override;

  // The measurement's points from first to last (all of them when the window spans them; none when the window
  // is empty, as after subtracting pairs whose windows do not overlap).
  const std::vector<SAflPoint>& GetWindowedPoints() const override;
  const std::vector<SAflPoint>& GetNoisePoints() const override;
  std::shared_ptr<CIAflData> GetNoise() const override { return noise_; }
  bool IsLowNoise() const override { return lowNoise_; }
  uint64_t GetWindowFirst() const override { return first_; }
  uint64_t GetWindowLast() const override { return last_; }

  // The measurement inside the window and the other curve outside it, shifted to meet the measurement at the
  // window's ends. A curve on another grid throws CException "Incompabile frequencies"; when the window does
  // not lie within both point lists the result carries the measurement's points.
  std::shared_ptr<CAflData> ExtendOutsideWindow(const CIAflData& other) const;

 private:
  friend std::shared_ptr<CAflNoiseData> SubtractAflNoiseData(const CIAflNoiseData& a, const CIAflNoiseData& b);
  CAflNoiseData() = default;
  // The window over the measurement's points with frequencies in [low, high], on the description's grid.
  void ComputeWindow(double low, double high, const SAflDataDescription& description);

  std::shared_ptr<CIAflData> measurement_;
  std::shared_ptr<CIAflData> noise_;
  mutable std::vector<SAflPoint> windowedPoints_;
  bool lowNoise_ = false;
  uint64_t first_ = 0;
  uint64_t last_ = 0;
};

// (low, high): the band around the points' peak response where the neighbours stay above peak - 60 dB.
std::pair<double, double> FindStimulusBand(const std::vector<SAflPoint>& points);
// A minus B for measurement and noise, the window the overlap of both windows, low-noise when both are.
std::shared_ptr<CAflNoiseData> SubtractAflNoiseData(const CIAflNoiseData& a, const CIAflNoiseData& b);
// The mean of the pairs' windowed points at the frequencies they all share, resampled onto the first pair's
// collection (cubic, roll-off below, flat above); empty when fewer than two frequencies are shared.
std::shared_ptr<CIAflData> AverageAflNoiseData(const std::vector<std::shared_ptr<CIAflNoiseData>>& pairs);
