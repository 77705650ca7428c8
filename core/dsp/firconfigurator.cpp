/*
 * Turns a calibration file into the value that CFirConfigurator holds. LoadFile reads the bytes,
 * cuts the eqb part out of a .ksproj project or takes another file whole, passes them to EqbReader
 * and has ToContents sort the records into a new Contents. Faults found in the data travel as
 * CException up to LoadFile, which logs them and returns 1.
 */
#include "core/dsp/firconfigurator.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "core/dsp/eqbreader.h"
#include "core/dsp/projectheader.h"
#include "core/shared/exception.h"
#include "core/shared/logger.h"

namespace Kestrune::DSP {

namespace {

constexpr std::size_t kMaxFileBytes = 64u << 20;
constexpr float kMinSensitivity = 80.0f;
constexpr float kMaxSensitivity = 125.0f;
constexpr float kFallbackSensitivity = 100.0f;

[[noreturn]] void Fail(const char* what) {
  throw CException(std::string("Invalid calibration project: ") + what, UnexpectedError);
}

bool EndsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  // The stream was opened at its end, so this position is the size. An empty file gives an empty
  // vector, not nullopt.
  const std::streamoff size = file.tellg();
  if (size < 0) return std::nullopt;
  // Thrown before the buffer is allocated; LoadFile then returns 1, not the -1 of an unreadable
  // file.
  if (std::size_t(size) > kMaxFileBytes) throw CException("Calibration profile larger than 64 MiB", UnexpectedError);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}

// The "eqb" part of a calibration project: after the header text that ends at the first 0x1B, the parts with a
// positive size follow each other in list order.
std::span<const uint8_t> FindEqbPart(std::span<const uint8_t> file) {
  std::size_t end = 0;
  while (end < file.size() && file[end] != uint8_t(kHeaderTerminator)) {
    if (file[end] >= 0x80) Fail("header is not 7-bit text");
    ++end;
  }
  if (end == file.size()) Fail("header has no end");
  CProjectHeader header;
  if (!header.FromXml(std::string_view(reinterpret_cast<const char*>(file.data()), end))) Fail("header has no element");

  // Steps over the terminator. With the terminator at 99, then a part of 40 bytes and one of size
  // 0, the eqb part starts at 140; at 500 bytes it needs a file of at least 640.
  uint64_t position = end + 1;
  for (const CProjectHeaderPart& part : header.Parts) {
    if (part.Type == kEqbPartType) {
      if (part.Size <= 0 || position + uint64_t(part.Size) > file.size()) Fail("eqb part lies outside the file");
      return file.subspan(std::size_t(position), std::size_t(part.Size));
    }
    if (part.Size > 0) position += uint64_t(part.Size);
  }
  Fail("no eqb part");
}

AFResponse ToResponse(const EqbRecord& record) {
  std::vector<float> hz, db;
  for (const EqbPoint& point : record.points) {
    hz.push_back(float(point.frequency));
    db.push_back(float(point.response));
  }
  return AFResponse::FromPoints(hz, db);
}

// Values are compared exactly. Delay and level are left out, so channels that differ just in those
// count as the same; two empty records do not.
bool SamePoints(const EqbRecord& a, const EqbRecord& b) {
  if (a.points.empty() || a.points.size() != b.points.size()) return false;
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    if (a.points[i].frequency != b.points[i].frequency || a.points[i].response != b.points[i].response ||
        a.points[i].groupDelay != b.points[i].groupDelay) {
      return false;
    }
  }
  return true;
}

// Sensitivities centred on the reference from the records' levels, each checked against the accepted range.
void SetSensitivities(CFirConfigurator::Contents& contents, const double levels[2]) {
  // Only the difference of the levels counts: 0 and 2 dB give a centre of 1 and sensitivities of
  // about 89.1 and 112.2. Levels 0 and 4 give 79.4 and 125.9, both out of range, so both become
  // 100.
  const double centre = (levels[0] + levels[1]) / 2.0;
  for (int c = 0; c < 2; ++c) {
    const float sensitivity = float(100.0 * std::pow(10.0, (levels[c] - centre) / 20.0));
    if (sensitivity < kMinSensitivity || sensitivity > kMaxSensitivity) {
      g_Logger.Print(LogLevel::Warning, "Profile sensitivity %.1f outside %.0f..%.0f, using %.0f", sensitivity,
                     kMinSensitivity, kMaxSensitivity, kFallbackSensitivity);
      contents.sensitivity[c] = kFallbackSensitivity;
    } else {
      contents.sensitivity[c] = sensitivity;
    }
  }
}

CFirConfigurator::Contents ToContents(const EqbBlob& blob, bool headphone) {
  CFirConfigurator::Contents contents;
  contents.headphone = headphone;
  const EqbRecord* first[6] = {};  // by type 1..5
  for (const EqbRecord& record : blob.records) {
    if (record.type <= 5) {
      // The first record of a type wins; later ones of types 1 to 5 are ignored.
      if (first[record.type] == nullptr) first[record.type] = &record;
    } else {
      contents.errorBands[record.type == 6 ? 0 : 1].push_back(ToResponse(record));
    }
  }
  // A channel without a correction record keeps level 0 and still takes part in the centring.
  double levels[2] = {0.0, 0.0};
  for (int c = 0; c < 2; ++c) {
    if (const EqbRecord* correction = first[1 + c]) {
      contents.correction[c] = ToResponse(*correction);
      contents.delayMs[c] = float(correction->delay);
      levels[c] = correction->level;
    }
    if (const EqbRecord* measured = first[3 + c]) contents.measured[c] = ToResponse(*measured);
  }
  SetSensitivities(contents, levels);
  if (first[5] != nullptr) {
    contents.frame = ToResponse(*first[5]);
    contents.hasFrame = true;
  }
  contents.loaded = first[1] || first[2] || first[3] || first[4];
  contents.monoCorrection = first[1] && first[2] && SamePoints(*first[1], *first[2]);

  contents.meta = blob.meta;
  // Entries apply in order, so the last individual or average key set to true wins. Mono
  // correction can be switched on here but not off.
  for (const auto& [key, value] : contents.meta) {
    if (value != "true") continue;
    if (key == "META_IsIndividual" || key == "META_KestruneCalibrated") {
      contents.individual = true;
      contents.average = false;
    } else if (key == "META_IsAverage" || key == "META_KestruneAverage") {
      contents.average = true;
      contents.individual = false;
    } else if (key == "META_MonoCorrection") {
      contents.monoCorrection = true;
    }
  }
  return contents;
}

}  // namespace

int CFirConfigurator::LoadFile(const std::string& utf8Path, bool headphone) {
  // Set before anything can fail, so the flag follows the caller even when the old profile stays.
  m_contents.headphone = headphone;
  if (utf8Path.empty()) return -1;
  try {
    const std::optional<std::vector<uint8_t>> file = ReadWholeFile(utf8Path);
    if (!file) return -1;
    std::span<const uint8_t> blob(*file);
    if (EndsWith(utf8Path, ".ksproj")) blob = FindEqbPart(blob);
    // The new contents are complete before the assignment, so an exception leaves the old ones in
    // place. blob points into file, which must outlive the read.
    m_contents = ToContents(EqbReader::Read(blob, m_keyText), headphone);
    return 0;
  } catch (const CException& e) {
    g_Logger.Print(LogLevel::Warning, "Calibration profile %s not read: %s", utf8Path.c_str(), e.what());
  }
  return 1;
}

}  // namespace Kestrune::DSP
