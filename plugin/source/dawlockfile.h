#pragma once

#include <filesystem>

// The lock file ".dawLock" in "Kestrune/Aurelay 4/Kestrune Projects" of the local application-data folder,
// holding "locked": present while a plug-in instance lives in some host process. A crash leaves it behind; the
// next instance finds it and leaves it alone.
//
// Instances are counted per process. Every process that uses a lock file keeps a handle to a named mutex of that
// file, so the mutex exists exactly while one of them lives: the last instance of a process deletes the file
// only when, its own handle closed, creating the mutex anew finds no other process holding it. The mutex also
// orders a process's writing of the file against another's deleting it.
class DawLockFile {
 public:
  // Counts an instance and writes the file when no plain file is there (failures ignored).
  static void AddInstance();
  // Uncounts an instance; the last one of the process deletes the file unless another process uses it.
  static void RemoveInstance();
  static int GetInstanceCount();

  // The file's path under the current local application-data folder.
  static std::filesystem::path GetPath();
};
