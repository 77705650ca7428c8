#include "measure/engine/debugdump.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/shared/exception.h"
#include "core/shared/files.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"

namespace Kestrune::TestScenarios {

namespace {
std::atomic<uint64_t> g_dumpCounter{0};
}  // namespace

std::string WriteDebugDump(const std::string& prefix, const void* data, size_t bytes) {
  if (bytes == 0 || data == nullptr) return {};
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  const std::filesystem::path folder = CLogger::GetInstance().GetLogFilePath().parent_path() / "Dumps";
  const std::string name = prefix + std::to_string(now.count()) + ".raw";
  std::filesystem::path file = folder / name;
  try {
    std::filesystem::create_directories(folder);
    if (std::filesystem::exists(file)) file = folder / (std::to_string(g_dumpCounter++) + "_" + name);
    std::ofstream stream = OpenOutputFile(file);
    stream.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
    stream.close();
    if (!stream) throw CException(FormatString("Could not write file %s", file.string().c_str()), UnexpectedError);
    return file.string();
  } catch (const std::exception& e) {
    // A debug aid: the measurement goes on without it, and no half-written dump stays behind.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(file, ignored)) std::filesystem::remove(file, ignored);
    KESTRUNE_LOG_CAUGHT(e);
    return {};
  }
}

}  // namespace Kestrune::TestScenarios
