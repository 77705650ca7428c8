/*
 * Checks the names given to temporary files and which leftovers a cleanup deletes. The cleanup
 * test fills a scratch folder with real files whose names carry the id of an ended process, of
 * this process or of its parent. It then runs RemoveStaleTemporaries for one destination and
 * compares the whole listing with the expected set, so a file wrongly deleted shows as clearly as
 * one wrongly kept.
 */
#include "platform/win32/temporaryfiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "platform/win32/scopedlocalappdata.h"
#include "platform/win32/tests/support/endedprocess.h"

namespace Platform {
namespace {

// Lists one level only; the set makes the comparison independent of the order in which the folder
// is read.
std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(TemporaryFiles, NamesAreUniqueWithinTheProcess) {
  const std::filesystem::path a = TemporaryPathFor("/x/p.ksproj");
  const std::filesystem::path b = TemporaryPathFor("/x/p.ksproj");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), "/x");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // process 123 must give "p.ksproj.tmp123-" and then anything.
  EXPECT_EQ(a.filename().string().rfind("p.ksproj.tmp" + std::to_string(getpid()) + "-", 0), 0u);
}

TEST(TemporaryFiles, OnlyTemporariesOfEndedProcessesAreRemoved) {
  CScopedLocalAppData folder;
  const std::string ended = std::to_string(EndedProcessId());
  const std::string self = std::to_string(getpid());
  const std::string parent = std::to_string(getppid());
  const std::set<std::string> removed = {
      "p.ksproj.tmp" + ended + "-0",
      "other.ksproj.tmp" + ended + "-17",  // any file of the kind being written
      "p.ksproj.tmp" + ended,              // the earlier form
  };
  const std::set<std::string> kept = {
      "p.ksproj",
      "p.ksproj.tmp" + self + "-0",  // a write in progress here
      "p.ksproj.tmp" + parent + "-0",  // or in another running process
      "p.txt.tmp" + ended + "-0",     // another kind of file
      "p.ksproj.tmp" + ended + "-0.bak",
      "p.ksproj.tmp" + ended + "-",
      "p.ksproj.tmp" + ended + "-x",
      "p.ksproj.tmpx" + ended,
      "p.ksproj.tmp",
      ".tmp" + ended,
      "p.ksproj.tmp-" + ended,
      "p.ksproj.tmp0-0",
  };
  for (const auto& names : {removed, kept})
    for (const std::string& name : names) std::ofstream(folder.path() / name) << "x";
  // This name and the next match the pattern of an ended process, so only the kind of entry, a
  // folder and a symbolic link, can keep them.
  std::filesystem::create_directory(folder.path() / ("q.ksproj.tmp" + ended + "-1"));  // not a file
  std::filesystem::create_symlink(folder.path() / "p.ksproj", folder.path() / ("r.ksproj.tmp" + ended + "-1"));

  RemoveStaleTemporaries(folder.path() / "p.ksproj");
  std::set<std::string> expected = kept;
  expected.insert("q.ksproj.tmp" + ended + "-1");
  expected.insert("r.ksproj.tmp" + ended + "-1");
  EXPECT_EQ(Names(folder.path()), expected);

  // A destination without an extension: only its own temporaries.
  std::ofstream(folder.path() / ("hive.tmp" + ended + "-2")) << "x";
  // Differs from the file above only in its stem, which is what must protect it when no extension
  // tells the kind.
  std::ofstream(folder.path() / ("other.tmp" + ended + "-2")) << "x";
  RemoveStaleTemporaries(folder.path() / "hive");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / ("hive.tmp" + ended + "-2")));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / ("other.tmp" + ended + "-2")));
  // There is no result to check: the call passes by returning without an exception.
  RemoveStaleTemporaries(folder.path() / "missing-folder" / "p.ksproj");  // nothing to list
}

}  // namespace
}  // namespace Platform
