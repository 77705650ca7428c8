// The program kestrune-vsthost, run as a child process.

#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using ::testing::HasSubstr;

struct ProgramRun {
  int status;
  std::string output;
};

ProgramRun Host(const std::string& arguments) {
  const std::string command = std::string(KESTRUNE_VSTHOST) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ProgramRun run{-1, {}};
  if (!pipe) return run;
  char buffer[512];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(VstHostProgram, InfoReportsTheEffectAndWritesTheJournal) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kestrune-vsthost-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path journal = folder / "journal.jsonl";
  const ProgramRun run = Host(std::string("info ") + KESTRUNE_FAKE_LEGACY_MODULE + " --journal " + journal.string());
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* line : {"entry: main\n", "magic: VstP\n", "unique id: FkGn (", "inputs: 2\n", "outputs: 2\n",
                           "flags: 0x30\n", "effect name: \"Fake Gain\"\n", "vendor: \"Kestrune Test Host\"\n",
                           "vendor version: 0x00010002\n", "category: 1\n", "interface version: 2400\n",
                           "parameter 0: name \"Gain\", display \"1.00\", label \"x\", value 1\n"}) {
    EXPECT_THAT(run.output, HasSubstr(line));
  }
  std::ifstream in(journal);
  std::string first;
  std::getline(in, first);
  EXPECT_THAT(first, HasSubstr("\"request\":1"));
  std::filesystem::remove_all(folder);
}

TEST(VstHostProgram, ErrorsAndUsage) {
  const ProgramRun missing = Host("info /nonexistent/kestrune-test.so");
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.output, HasSubstr("cannot load /nonexistent/kestrune-test.so"));
  const ProgramRun usage = Host("play something");
  EXPECT_EQ(usage.status, 2);
  EXPECT_THAT(usage.output, HasSubstr("usage: kestrune-vsthost info PLUGIN"));
}

}  // namespace
