#include "core/shared/logger.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace Kestrune {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SourceFileName, DropsFoldersAndExtension) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\src\\ambivox\\applicationfactory.cpp", "applicationfactory"},
      {"/work/core/shared/logger.cpp", "logger"},
      {"main.cpp", "main"},
      {"noextension", "noextension"},
  };
  for (const auto& c : cases) EXPECT_EQ(SourceFileName(c.path), c.name) << c.path;
}

TEST(CLogger, WritesCaughtExceptionLineWithPrefix) {
  CLogger::GetInstance();  // the engine writer must not disturb the process writer
  g_Logger.level = 5;
  LogCaughtException("/x/y/browserprocesshandler.cpp", 42, std::runtime_error("boom"));
  const std::string text = ReadAll(g_Logger.GetLogFilePath());
  const std::regex line(R"(\[\d{2}-\d{2}-\d{4} \d{2}:\d{2}\] browserprocesshandler\(42\): Caught exception:\n\tboom\n)");
  EXPECT_TRUE(std::regex_search(text, line)) << text;
}

TEST(CLogger, ThresholdOverloadRespectsLevel) {
  g_Logger.level = 2;
  g_Logger.Print(LogLevel::Info, "hidden %d", 1);
  g_Logger.Print(LogLevel::Error, "shown %d", 2);
  g_Logger.level = 5;
  const std::string text = ReadAll(g_Logger.GetLogFilePath());
  EXPECT_EQ(text.find("hidden 1"), std::string::npos);
  EXPECT_NE(text.find("shown 2"), std::string::npos);
}

}  // namespace
}  // namespace Kestrune
