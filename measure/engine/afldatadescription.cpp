/*
 * Builds the frequency grids on which point sets live and defines how frequencies are ordered and
 * grids compared. Both builders fill the header fields from the same data as the frequency list,
 * so the two agree.
 */
#include "measure/engine/afldatadescription.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace {

constexpr size_t kLogPointCount = 355;

}  // namespace

SAflDataDescription::SAflDataDescription(const SAflDataHeader& header, std::vector<double> frequencies)
    : SAflDataHeader(header), Frequencies(std::move(frequencies)) {}

// With a plain less-than, a NaN would count as equivalent to every number, which breaks the
// ordering that std::sort relies on.
bool FrequencyBefore(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

bool IsSameGrid(const SAflDataDescription& a, const SAflDataDescription& b) { return a.Frequencies == b.Frequencies; }

SAflDataDescription CreateDefaultFrequencyCollection() { return CreateLogFrequencyCollection(20.0, 22000.0, "Default 355"); }

SAflDataDescription CreateLogFrequencyCollection(double start, double end, const std::string& assignedName) {
  SAflDataDescription description;
  description.Custom = false;
  description.Logarithmic = true;
  description.StartFrequency = start;
  description.EndFrequency = end;
  description.PointCount = kLogPointCount;
  description.AssignedName = assignedName;
  std::ostringstream name;
  // Keeps a global locale from grouping digits, so 22000 does not turn into 22,000 within the
  // name.
  name.imbue(std::locale::classic());
  name << "LOG_" << kLogPointCount << '_' << start << '_' << end;
  description.Name = name.str();
  // Both limits must be above 0. From 20 to 22000 Hz the 354 equal steps in the logarithm make
  // each frequency about 2 % higher than the one before.
  const double low = std::log(start), high = std::log(end);
  description.Frequencies.resize(kLogPointCount);
  for (size_t k = 0; k < kLogPointCount; ++k)
    description.Frequencies[k] =
        std::exp(low + (static_cast<double>(k) / static_cast<double>(kLogPointCount - 1)) * (high - low));
  return description;
}

SAflDataDescription CreateCustomFrequencyCollection(std::vector<double> frequencies) {
  std::sort(frequencies.begin(), frequencies.end(), FrequencyBefore);
  SAflDataDescription description;
  description.Custom = true;
  description.Logarithmic = false;
  description.PointCount = frequencies.size();
  if (!frequencies.empty()) {
    description.StartFrequency = frequencies.front();
    description.EndFrequency = frequencies.back();
  }
  // Moved last, after the count and both limits have been read. Duplicates are kept.
  description.Frequencies = std::move(frequencies);
  return description;
}
