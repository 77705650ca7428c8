#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "measure/engine/afldata.h"

// The energy average of point sets on one frequency collection. Not guarded: the combined points are rebuilt
// on the first GetPoints after an Add.
class CAflDataCollection : public CIAflData {
 public:
  explicit CAflDataCollection(SAflDataDescription description);

  // A point set on another grid (or with another number of points) throws CException "Incompatible
  // frequencies" and changes nothing.
  void Add(std::shared_ptr<CIAflData> data);

  const SAflDataDescription& GetDescription() const override { return description_; }
  SAflDataDescription CopyDescription() const override { return description_; }
  // (10 log10 of the mean Transfer energy, mean Delay); (0, 0) without members.
  std::pair<double, double> GetTransferAndDelay() const override;
  // The collection's pair follows from its members: nothing to set.
  void SetTransferAndDelay(std::pair<double, double>) override {}
  double GetTransfer() const override { return GetTransferAndDelay().first; }
  double GetDelay() const override { return GetTransferAndDelay().second; }
  // Per frequency the energy mean in dB and the mean group delay; response and group delay 0 without members.
  const std::vector<SAflPoint>& GetPoints() const override;
  std::shared_ptr<CIAflData> Resample(const SAflDataDescription& target, InterpolationType interpolation,
                                      EndCondition low, EndCondition high) const override;

 private:
  mutable std::vector<SAflPoint> combined_;
  std::vector<std::shared_ptr<CIAflData>> members_;
  std::vector<std::pair<double, double>> sums_;  // per frequency: sum of 10^(r / 10), sum of group delays
  double transferEnergy_ = 0.0;
  double delaySum_ = 0.0;
  SAflDataDescription description_;
};
