#pragma once

// Frequency-response point sets: the interface every point set implements, the plain implementation, the
// resampling onto another frequency collection and the free operations that derive new point sets. Every
// operation returns a new object; only SetTransferAndDelay changes one. Point sets are held through
// std::shared_ptr and are not guarded.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "measure/engine/afldatadescription.h"
#include "measure/engine/aflpoint.h"
#include "measure/engine/frequencyresponsedata.h"

// Values and curve-file words: "Linear", "Cubic".
enum class InterpolationType : int32_t { Linear = 0, Cubic = 1 };

// Outside the source range: "RollOff" falls by 18 dB per octave from the edge point, "Flat" keeps the edge
// point, "Linear" continues the slope of the two edge points, "Zer" gives response and group delay 0.
enum class EndCondition : int32_t { RollOff = 0, Flat = 1, Linear = 2, Zero = 3 };

class CIAflData {
 public:
  virtual ~CIAflData() = default;
  virtual const SAflDataDescription& GetDescription() const = 0;
  virtual SAflDataDescription CopyDescription() const = 0;
  // (Transfer in dB taken out of the points, Delay).
  virtual std::pair<double, double> GetTransferAndDelay() const = 0;
  virtual void SetTransferAndDelay(std::pair<double, double> transferAndDelay) = 0;
  virtual double GetTransfer() const = 0;
  virtual double GetDelay() const = 0;
  virtual const std::vector<SAflPoint>& GetPoints() const = 0;
  // The set on the target collection, `low` applying below the first source point and `high` above the last.
  virtual std::shared_ptr<CIAflData> Resample(const SAflDataDescription& target, InterpolationType interpolation,
                                              EndCondition low, EndCondition high) const = 0;
};

class CAflData : public CIAflData {
 public:
  explicit CAflData(SAflDataDescription description);
  CAflData(SAflDataDescription description, std::vector<SAflPoint> points, double transfer, double delay);

  const SAflDataDescription& GetDescription() const override { return description_; }
  SAflDataDescription CopyDescription() const override { return description_; }
  std::pair<double, double> GetTransferAndDelay() const override { return {transfer_, delay_}; }
  void SetTransferAndDelay(std::pair<double, double> transferAndDelay) override;
  double GetTransfer() const override { return transfer_; }
  double GetDelay() const override { return delay_; }
  const std::vector<SAflPoint>& GetPoints() const override { return points_; }
  // A copy when the target is the same grid; else interpolated (linearly with fewer than three points).
  std::shared_ptr<CIAflData> Resample(const SAflDataDescription& target, InterpolationType interpolation,
                                      EndCondition low, EndCondition high) const override;

 private:
  std::vector<SAflPoint> points_;
  double transfer_ = 0.0;
  double delay_ = 0.0;
  SAflDataDescription description_;
};

// The points at the target frequencies (ascending), interpolated in log10 of the frequency between the source
// points above 0 Hz: linearly, or with cubic Hermite segments when asked for and at least three such points
// are there. Without any source point above 0 Hz every target gets response and group delay 0.
std::vector<SAflPoint> ResampleAflPoints(const std::vector<SAflPoint>& points, const std::vector<double>& targets,
                                         InterpolationType interpolation, EndCondition low, EndCondition high);

// The points sorted by frequency on the description, or on a custom collection of their frequencies.
std::shared_ptr<CAflData> CreateAflData(std::vector<SAflPoint> points,
                                        std::optional<SAflDataDescription> description = std::nullopt,
                                        double transfer = 0.0, double delay = 0.0);
// The response on the collection: triangular averages of the magnitude bins around each frequency, in dB,
// with the mean from 300 to 3000 Hz taken out as Transfer (and the mean group delay as Delay).
std::shared_ptr<CAflData> CreateAflDataFromResponse(SFrequencyResponseData response,
                                                    const SAflDataDescription& description);
// (mean response, mean group delay) of the points with low <= frequency <= high; (0, 0) when there is none.
std::pair<double, double> AverageAflPointsInBand(const std::vector<SAflPoint>& points, double low, double high);
// a + factor x b point by point, with a's frequencies; empty when either is empty. Lists of different length
// throw CException "Vector sizes should be equal" (InvalidArgument).
std::vector<SAflPoint> AddScaledAflPoints(const std::vector<SAflPoint>& a, const std::vector<SAflPoint>& b,
                                          double factor);
// A minus B on A's collection (B resampled linearly with flat ends through its own Resample).
std::shared_ptr<CAflData> SubtractAflData(const CIAflData& a, const CIAflData& b);
// A negated, on A's collection.
std::shared_ptr<CAflData> InvertAflData(const CIAflData& a);
// Gaussian smoothing with a standard deviation of `width` points; a width that is not above 0 gives a copy.
std::shared_ptr<CAflData> SmoothAflData(const CIAflData& a, double width);
// Every response + offset and Transfer - offset, so that response + Transfer stays.
std::shared_ptr<CAflData> OffsetAflData(const CIAflData& a, double offset);
std::shared_ptr<CAflData> SetAflDataBaseValue(const CIAflData& a, double value);
std::shared_ptr<CAflData> CopyAflData(const CIAflData& a);
