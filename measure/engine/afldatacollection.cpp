/*
 * Averages point sets by keeping running sums per frequency, of energy for the response and of
 * plain values for the group delay. Add updates the sums and discards the combined points;
 * GetPoints rebuilds them from the sums when they are next asked for. Transfer and Delay are
 * averaged the same way, apart from the points.
 */
#include "measure/engine/afldatacollection.h"

#include <cmath>

#include "core/shared/exception.h"

namespace {

// 10^(dB / 20) squared.
double Energy(double db) {
  // The factor is ln 10 / 20, so 20 dB gives amplitude 10 and energy 100.
  const double amplitude = std::exp(db * 0.11512925464970228);
  return amplitude * amplitude;
}

}  // namespace

// sums_ is declared before description_, so its size is read before the description is moved away;
// swapping the members would break this.
CAflDataCollection::CAflDataCollection(SAflDataDescription description)
    : sums_(description.Frequencies.size(), {0.0, 0.0}), description_(std::move(description)) {}

void CAflDataCollection::Add(std::shared_ptr<CIAflData> data) {
  if (!data || !IsSameGrid(data->GetDescription(), description_) || data->GetPoints().size() != sums_.size())
    throw Kestrune::CException("Incompatible frequencies", Kestrune::UnexpectedError);
  const std::vector<SAflPoint>& points = data->GetPoints();
  for (size_t k = 0; k < sums_.size(); ++k) {
    // Values are taken at this moment; later changes to a member do not reach the sums.
    sums_[k].first += Energy(points[k].Response);
    sums_[k].second += points[k].GroupDelay;
  }
  transferEnergy_ += Energy(data->GetTransfer());
  delaySum_ += data->GetDelay();
  members_.push_back(std::move(data));
  combined_.clear();
}

std::pair<double, double> CAflDataCollection::GetTransferAndDelay() const {
  if (members_.empty()) return {0.0, 0.0};
  const double count = static_cast<double>(members_.size());
  // Members with 0 and 20 dB average to 10 log10(50.5), about 17.03 dB, not 10.
  return {10.0 * std::log10(transferEnergy_ / count), delaySum_ / count};
}

const std::vector<SAflPoint>& CAflDataCollection::GetPoints() const {
  // Empty stands for not built yet.
  if (combined_.empty()) {
    const double count = static_cast<double>(members_.size());
    combined_.reserve(sums_.size());
    for (size_t k = 0; k < sums_.size(); ++k) {
      const double f = description_.Frequencies[k];
      if (members_.empty()) {
        combined_.push_back({f, 0.0, 0.0});
      } else {
        combined_.push_back({f, std::log(std::sqrt(sums_[k].first / count)) * 8.685889638065037,
                             sums_[k].second / count});
      }
    }
  }
  return combined_;
}

std::shared_ptr<CIAflData> CAflDataCollection::Resample(const SAflDataDescription& target,
                                                        InterpolationType interpolation, EndCondition low,
                                                        EndCondition high) const {
  // The plain copy freezes the present averages, so the result does not follow later Adds.
  return CopyAflData(*this)->Resample(target, interpolation, low, high);
}
