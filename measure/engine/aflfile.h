#pragma once

// Microphone calibration files and the curve record they are read into. A file is text (header lines such as
// "#Name", "#Transfer", "#Delay", "#AbsoluteValue" and rows of frequency, response and group delay) or, with
// the extension ".ksmic", that text encrypted with AES-128-CBC behind a 16-byte initialisation vector.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shared/crypto/aescbccipher.h"
#include "measure/engine/afldata.h"

// The names under which a curve's numbers and words are kept in SAflFile::Header.
enum class CCommonCurveParameter : int32_t {
  Transfer = 0,
  Delay = 1,
  Frequency = 2,
  FrameType = 3,
  Filename = 4,
  InterpolationType = 5,
  EndCondition = 6,
  Channel = 7,
  SoundPressureLevel = 8,
};

// "Transfer", "Delay", ...; another value throws CException "Invalid CCommonCurveParameter value %d".
std::string GetCommonCurveParameterName(CCommonCurveParameter parameter);

struct SAflFile {
  std::string Name;
  std::string Id;         // empty in every record built here
  int32_t CurveType = 0;  // the project's curve type; 0 after reading a file
  std::vector<SAflPoint> Points;  // in file order
  std::map<std::string, std::string> Header;  // numbers as "%f" text
  std::shared_ptr<CIAflData> Data;  // the point set the record was made from, if any

  std::string GetHeaderText(CCommonCurveParameter parameter, const std::string& defaultText) const;
  // The header text read as a number (std::invalid_argument "invalid stod argument" or std::out_of_range
  // "stod argument out of range" when it is none).
  double GetHeaderValue(CCommonCurveParameter parameter, double defaultValue) const;
  void SetHeaderValue(CCommonCurveParameter parameter, double value);
};

// Reads either form; files above 64 MiB are refused. Failures throw CException ("Unsupported file format",
// "Could not parse file", the file and decryption errors) or, for a number that cannot be read, the standard
// library's "invalid stod argument" or "stod argument out of range"; NaN and infinite values count as such.
SAflFile ReadAflFile(const std::filesystem::path& path);
// The text form's parser.
SAflFile ParseAflFileText(std::string_view text);
// The plain text of the encrypted form: 16 bytes of initialisation vector, then the cipher text. Shorter
// than 16 bytes throws CException "Encrypted data too large".
std::string DecryptAflFile(const std::vector<uint8_t>& bytes, const Kestrune::Cryptography::AesKey128& key);

// The record's points with its "Transfer" and "Delay": on a custom collection of their frequencies, or
// resampled onto the description by its "InterpolationType" and "EndCondition" (linear by default).
std::shared_ptr<CAflData> CreateAflDataFromFile(const SAflFile& file,
                                                const std::optional<SAflDataDescription>& description = std::nullopt);
SAflFile CreateAflFileFromData(std::shared_ptr<CIAflData> data, const std::string& name, int32_t curveType);
// Points, "Transfer", "Delay", "Frequency" (the collection's name) and Data from the point set.
void FillAflFileFromData(SAflFile& file, std::shared_ptr<CIAflData> data);
