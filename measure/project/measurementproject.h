#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/dsp/projectheader.h"
#include "core/shared/crypto/aescbccipher.h"
#include "measure/project/project.h"

namespace Kestrune::Project {

// A calibration project file (".ksproj") in memory: the header fields and the project data.
// File layout: header XML, 0x1B, the parts of positive size (the correction blob), then the project data
// (gzip-compressed and AES-128-CBC-encrypted after a 16-byte vector when the header says so).
class CMeasurementProject : public DSP::CProjectHeader {
 public:
  CProject Project;

  // Writes the file; adds an "eqb" part (and a "ksproj" part when there is none) to `Parts`, so an object is
  // written once. The file appears complete or not at all: it is written beside `path` and renamed.
  // Without PasswordProtected the project password setting is used. Throws CException.
  void Write(const std::wstring& path, std::string password, std::string eqbVersion);
  // Fills a fresh object from the file; on failure the object is left as it was. Throws CException; project
  // data without a project element, or whose project lacks its "ModificationTime", is "project data is not a
  // project".
  void Read(const std::wstring& path, std::string password);
  // Read's work on the bytes of a file.
  void Parse(const std::vector<uint8_t>& bytes, std::string password);

  // The correction blob of the project's curves. `eqbVersion` must not be empty; the blob is version 3.0.0.0.
  std::vector<uint8_t> BuildEqb(const std::string& password, const std::string& eqbVersion,
                                const std::map<std::string, std::string>& meta) const;
};

// The 16-byte AES key of a password: SHA-1 of (LEB128 byte length, the bytes), first 16 bytes.
Cryptography::AesKey128 DeriveKey(const std::string& password);

// Makes sure a file can be created at `path` (creating missing folders); throws when it cannot.
void ValidateOutputPath(const std::wstring& path);

// Appends one blob record: type, level, delay, point count, points (little-endian).
void WriteEqbRecord(std::ostream& stream, int32_t type, double level, double delay,
                    const std::vector<SAflPoint>& points);

// The value of `key` by the C library's string-to-double rules, `defaultValue` when absent.
// A text without a leading number throws std::invalid_argument, one beyond the double range std::out_of_range.
double GetCurveParameter(const CParameters& parameters, const std::string& key, double defaultValue);

}  // namespace Kestrune::Project
