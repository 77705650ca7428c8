#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The leading part of a frequency collection (stored under "CollectionInfo" in project files).
struct SAflDataHeader {
  bool Custom = false;  // built from arbitrary frequencies rather than generated logarithmically
  std::string Name;     // "LOG_355_20_22000" for a logarithmic collection, empty for a custom one
  double StartFrequency = 0.0;
  double EndFrequency = 0.0;
  uint64_t PointCount = 0;
  bool Logarithmic = false;
  std::string AssignedName;  // display name such as "Default 355"; empty for a custom collection
};

// A frequency collection: the grid on which a point set lives.
struct SAflDataDescription : SAflDataHeader {
  std::vector<double> Frequencies;  // ascending

  SAflDataDescription() = default;
  SAflDataDescription(const SAflDataHeader& header, std::vector<double> frequencies);
};

// Two collections are the same grid when their frequency lists are equal element by element (exact
// comparison, so a NaN makes them differ); names and the other header fields are not compared.
bool IsSameGrid(const SAflDataDescription& a, const SAflDataDescription& b);

// The order of frequency lists: ascending, a NaN after every number (a strict order even for damaged input).
bool FrequencyBefore(double a, double b);

// 355 logarithmically spaced frequencies from 20 to 22000 Hz, "Default 355".
SAflDataDescription CreateDefaultFrequencyCollection();
// 355 frequencies exp(ln start + k / 354 (ln end - ln start)), named "LOG_355_<start>_<end>".
SAflDataDescription CreateLogFrequencyCollection(double start, double end, const std::string& assignedName);
// The frequencies sorted ascending, without names.
SAflDataDescription CreateCustomFrequencyCollection(std::vector<double> frequencies);
