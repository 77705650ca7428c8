/*
 * Serialises the correction blob of a project in memory. BuildEqb picks the curves it needs from
 * the project, works out a level and a delay for each, and lists them as records. It then writes
 * the magic, the version, the record count, the records and finally the meta texts. Numbers go out
 * byte by byte in little-endian order, whatever the byte order of the machine. A missing
 * correction curve or a non-finite value throws, so no partial blob is returned.
 */
#include <bit>
#include <cmath>
#include <sstream>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "measure/project/curvetype.h"
#include "measure/project/measurementproject.h"

namespace Kestrune::Project {

namespace {

constexpr char kEqbMagic[4] = {'P', 'E', 'Q', 'b'};
constexpr char kEqbVersion[4] = {3, 0, 0, 0};

// The value is shifted as unsigned, so negative numbers keep their two's complement bytes. 258 is
// written as 02 01 00 00.
void WriteInt32(std::ostream& stream, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  stream.write(bytes, sizeof bytes);
}

void WriteDouble(std::ostream& stream, double value) {
  // Taking the bit pattern keeps the value exact: 1.0 ends in the bytes F0 3F.
  const auto bits = std::bit_cast<uint64_t>(value);
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  stream.write(bytes, sizeof bytes);
}

// Readers of the blob reject non-finite points, and non-finite levels or delays of the corrections:
// refuse to write a blob that no reader would load.
void CheckFinite(const CCurve& curve, double level, double delay, bool checkLevelAndDelay) {
  bool finite = !checkLevelAndDelay || (std::isfinite(level) && std::isfinite(delay));
  for (const SAflPoint& point : curve.Points) {
    finite = finite && std::isfinite(point.Frequency) && std::isfinite(point.Response) &&
             std::isfinite(point.GroupDelay);
  }
  if (!finite) {
    throw CException(FormatString("non-finite value in %s curve for EQB", CurveTypeToText(curve.CurveType)),
                     UnexpectedError);
  }
}

// The curve is borrowed from Project.Curves, so a record must not outlive a change to that list.
struct CEqbRecord {
  int32_t type;
  const CCurve* curve;
  double level;
  double delay;
};

}  // namespace

// A record takes 24 bytes plus 24 for each point, so 10 points make 264 bytes. Values are not
// checked here; BuildEqb calls CheckFinite first.
void WriteEqbRecord(std::ostream& stream, int32_t type, double level, double delay,
                    const std::vector<SAflPoint>& points) {
  WriteInt32(stream, type);
  WriteDouble(stream, level);
  WriteDouble(stream, delay);
  WriteInt32(stream, static_cast<int32_t>(points.size()));
  for (const SAflPoint& point : points) {
    WriteDouble(stream, point.Frequency);
    WriteDouble(stream, point.Response);
    WriteDouble(stream, point.GroupDelay);
  }
}

double GetCurveParameter(const CParameters& parameters, const std::string& key, double defaultValue) {
  auto found = parameters.find(key);
  // Only an absent key gives the default; a key with an empty text throws. Text after the number
  // is ignored, so "1.5 dB" reads as 1.5.
  return found == parameters.end() ? defaultValue : std::stod(found->second);
}

std::vector<uint8_t> CMeasurementProject::BuildEqb(const std::string& password, const std::string& eqbVersion,
                                                   const std::map<std::string, std::string>& meta) const {
  (void)password;  // the 3.0.0.0 form is not encrypted
  // The text is only tested for being empty; the version bytes in the blob come from kEqbVersion.
  if (eqbVersion.empty()) throw CException("empty EQB version", UnexpectedError);

  const CCurve* correctionLeft = nullptr;
  const CCurve* correctionRight = nullptr;
  const CCurve* measurementLeft = nullptr;
  const CCurve* measurementRight = nullptr;
  const CCurve* frame = nullptr;
  for (const CCurve& curve : Project.Curves) {
    const CCurve** slot = curve.CurveType == CorrectionLeft     ? &correctionLeft
                          : curve.CurveType == CorrectionRight  ? &correctionRight
                          : curve.CurveType == MeasurementLeft  ? &measurementLeft
                          : curve.CurveType == MeasurementRight ? &measurementRight
                          : curve.CurveType == Frame            ? &frame
                                                                : nullptr;
    // The first curve of a type wins, and later ones of the same type are ignored.
    if (slot != nullptr && *slot == nullptr) *slot = &curve;
  }
  if (correctionLeft == nullptr) throw CException("missing left correction curve for EQB", UnexpectedError);
  if (correctionRight == nullptr) throw CException("missing right correction curve for EQB", UnexpectedError);

  auto transfer = [](const CCurve& curve) { return GetCurveParameter(curve.Parameters, "Transfer", 0.0); };
  auto delay = [](const CCurve& curve) { return GetCurveParameter(curve.Parameters, "Delay", 0.0); };
  // Correction levels are relative to the louder side, so neither exceeds 0: transfers of -3 and
  // -5 become 0 and -2.
  const double loudest = std::max(transfer(*correctionRight), transfer(*correctionLeft));

  std::vector<CEqbRecord> records = {
      {1, correctionLeft, transfer(*correctionLeft) - loudest, delay(*correctionLeft) * 1000.0},
      {2, correctionRight, transfer(*correctionRight) - loudest, delay(*correctionRight) * 1000.0},
  };
  // Measurements go in only as a pair; one without the other is left out without an error. Their
  // levels stay absolute, unlike those of the corrections.
  if (measurementLeft != nullptr && measurementRight != nullptr) {
    records.push_back({3, measurementLeft, transfer(*measurementLeft), delay(*measurementLeft) * 1000.0});
    records.push_back({4, measurementRight, transfer(*measurementRight), delay(*measurementRight) * 1000.0});
  }
  if (frame != nullptr) records.push_back({5, frame, transfer(*frame), delay(*frame)});

  std::ostringstream blob;
  blob.write(kEqbMagic, sizeof kEqbMagic);
  blob.write(kEqbVersion, sizeof kEqbVersion);
  WriteInt32(blob, static_cast<int32_t>(records.size()));
  for (const CEqbRecord& record : records) {
    // Types 1 and 2 are the corrections, the only records whose level and delay must be finite;
    // points are checked for every record.
    CheckFinite(*record.curve, record.level, record.delay, record.type <= 2);
    WriteEqbRecord(blob, record.type, record.level, record.delay, record.curve->Points);
  }
  WriteInt32(blob, static_cast<int32_t>(meta.size()));
  for (const auto& [key, value] : meta) {
    // Key and value have the same form: a zero byte, the length, then the characters without a
    // terminator. The pair "a" and "bc" takes 6 + 7 = 13 bytes.
    for (const std::string* text : {&key, &value}) {
      blob.put(0);
      WriteInt32(blob, static_cast<int32_t>(text->size()));
      blob.write(text->data(), static_cast<std::streamsize>(text->size()));
    }
  }
  const std::string bytes = blob.str();
  return {bytes.begin(), bytes.end()};
}

}  // namespace Kestrune::Project
