// The plug-in update check on arbitrary answers of the version service: never a crash, at most one outcome, and
// an available update is always a newer release of the own major version with no download address other than a
// web one.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugin/source/updatechecker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const UpdateChecker::Build build = UpdateChecker::VstBuild();
  int outcomes = 0;
  UpdateChecker checker(
      [&](const std::string& own, const std::string& newest, const std::string&, const std::string& download) {
        ++outcomes;
        const auto parts = SplitVersion(newest);
        if (own != build.version || parts.empty() || parts[0] != SplitVersion(own)[0]) std::abort();
        if (newest.size() > UpdateChecker::MaxVersionBytes) std::abort();
        if (CompareVersions(own, newest) != 2) std::abort();
        if (!download.empty() && !IsWebAddress(download)) std::abort();
      },
      [&](const std::string& own) {
        ++outcomes;
        if (own != build.version) std::abort();
      },
      [&] { std::abort(); },  // a read answer is never a connection failure
      build, "http://127.0.0.1:1");
  bool reported = false;
  checker.ReportAnswer(std::string(reinterpret_cast<const char*>(data), size), reported);
  if (outcomes > 1 || reported != (outcomes == 1)) std::abort();
  return 0;
}
