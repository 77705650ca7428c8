// Another host process using the plug-in's lock file: counts one instance, says so by creating "ready" in the
// folder given, and uncounts it once "release" appears there, then creates "done".
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "plugin/source/dawlockfile.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path folder = argv[1];
  DawLockFile::AddInstance();
  std::ofstream(folder / "ready").close();
  while (!std::filesystem::exists(folder / "release")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  DawLockFile::RemoveInstance();
  std::ofstream(folder / "done").close();
  return 0;
}
