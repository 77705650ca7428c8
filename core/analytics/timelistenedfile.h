#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/shared/json/jsonobject.h"
#include "platform/win32/types.h"

namespace Kestrune::Analytics {

// The listening-time file: the statistics records not yet delivered, as raw JSON texts, the time of the last
// delivery and of the first playback (seconds since 1970). On disk: the payload encryption of the compact text
// (16 vector bytes, then the cipher text of its gzip form), without a header.
class TimeListenedFile : public Serialization::Json::JsonObject {
 public:
  void Serialize(Serialization::Json::JsonArchive& archive, const Serialization::Json::JsonValue* value,
                 bool inlineMembers) override;

  // Far above what years of listening leave undelivered: the file, the text it inflates to, and its records.
  static constexpr size_t MaxFileBytes = size_t{16} << 20;
  static constexpr size_t MaxTextBytes = size_t{16} << 20;
  static constexpr size_t MaxRecords = 100000;

  // A missing, empty or non-regular file gives an empty record. Throws CException for a file that cannot be
  // read, decrypted or inflated, or is larger than one of the bounds above.
  static TimeListenedFile Load(const std::filesystem::path& path);
  // Creates the folder and replaces the file whole with this record, encrypted with a new vector. Oldest
  // records beyond the bounds above are dropped first (and logged), so that every saved file reads back. Throws
  // CException ("Could not open file %s for writing - %s", ...).
  void Save(const std::filesystem::path& path);

  std::vector<std::string> Events;
  uint64_t LastDeliveryTime = 0;
  uint64_t FirstAudioPlaybackTimestamp = 0;

 private:
  void DropOldestBeyondBounds();
};

// Holds the lock that every process takes around its read-modify-write of one listening-time file, so that
// instances in several hosts lose none of each other's records. Throws CException when the lock cannot be had
// within ten seconds.
class CTimeListenedFileLock {
 public:
  explicit CTimeListenedFileLock(const std::filesystem::path& path);
  ~CTimeListenedFileLock();
  CTimeListenedFileLock(const CTimeListenedFileLock&) = delete;
  CTimeListenedFileLock& operator=(const CTimeListenedFileLock&) = delete;

 private:
  Platform::HANDLE mutex_ = nullptr;
};

}  // namespace Kestrune::Analytics
