#pragma once

// Profile files and a folder of their own for the processor's tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/dsp/tests/eqbblobbuilder.h"

namespace PluginTesting {

using Kestrune::DSP::EqbPoint;
using Kestrune::DSP::Testing::EqbBlobBuilder;

// A folder unique to the process and the test, removed afterwards.
class CTestFolder {
 public:
  CTestFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("plugin_source_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~CTestFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  CTestFolder(const CTestFolder&) = delete;
  CTestFolder& operator=(const CTestFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A profile stream with correction curves (a dip of `dipDb` at 1 kHz), the given measured response on both
// channels, and correction levels and delays.
inline std::string WriteProfile(const std::filesystem::path& path, double dipDb = -6.0,
                                const std::vector<EqbPoint>& measured = {{20, -3, 0}, {1000, 2, 0}, {20000, -6, 0}},
                                double leftDelayMs = 0.5, double rightDelayMs = 0.25) {
  const std::vector<EqbPoint> correction = {{20, 1, 0}, {200, 0, 0}, {1000, dipDb, 0}, {5000, 0, 0}, {20000, 2, 0}};
  EqbBlobBuilder builder;
  builder.Int32(4)
      .Record(1, 0.0, leftDelayMs, correction)
      .Record(2, 0.0, rightDelayMs, correction)
      .Record(3, 0, 0, measured)
      .Record(4, 0, 0, measured)
      .Int32(0);
  WriteBytes(path, builder.Plain());
  return path.string();
}

}  // namespace PluginTesting
