#pragma once

#include <cstdint>
#include <string>

namespace Kestrune::Project {

// Kinds of result curves in a project; the numbers and texts are part of the file format.
enum CurveType : int32_t {
  None = 0,
  Correction = 1,
  CorrectionLeft = 2,
  CorrectionRight = 3,
  Target = 4,
  Frame = 5,
  ProcentualFrame = 6,
  Measurement = 7,
  MeasurementLeft = 8,
  MeasurementRight = 9,
  Left = 10,
  Right = 11,
  Diff = 12,
  Thd = 13,
  ThdP = 14,
  LeftErrorBand = 15,
  RightErrorBand = 16,
  TargetLeft = 17,
  TargetRight = 18,
};

// "None" for a value outside 1..18.
const char* CurveTypeToText(int32_t value);
// The value whose text equals `text` exactly, 0 when none does.
int32_t CurveTypeFromText(const std::string& text);

}  // namespace Kestrune::Project
