#include "core/shared/xml/xmlserializable.h"

#include <fstream>
#include <iterator>

#include "core/shared/logger.h"

namespace Kestrune::Serialization::XmlFile {

std::string Read(const std::filesystem::path& path) {
  std::ifstream stream = OpenInputFile(path);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void LogFailure(const char* action, const std::string& name, const char* sourceFile, int line,
                const std::exception& e) {
  if (g_Logger.level < LogLevel::Error) return;
  g_Logger.Print("Error while %s %s", action, name.c_str());
  LogCaughtException(sourceFile, line, e);
}

}  // namespace Kestrune::Serialization::XmlFile
