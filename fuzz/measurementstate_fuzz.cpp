// A measurement session rebuilt from arbitrary project XML (parameters, times, raw data, grids, curves) and
// converted back; the save stops at its path, which cannot be written.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "core/shared/logger.h"
#include "measure/project/measurementstate.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Kestrune::g_Logger.level = 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    Kestrune::Project::CProject project;
    if (!project.FromXml(std::string(reinterpret_cast<const char*>(data), size))) return 0;
    CMeasurementState state;
    state.LoadProject(project);
    SaveMeasurementProject(state, "/dev/null/unwritable.ksproj", {});
  } catch (const std::exception&) {
  }
  return 0;
}
