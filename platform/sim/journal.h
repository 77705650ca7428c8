#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

namespace Platform::Sim {

// One call or machine event.
struct JournalEntry {
  uint64_t sequence;
  LONGLONG ticks;        // the performance counter when it happened
  std::string thread;    // the calling thread's name ("external" outside the layer)
  std::string point;     // "coreaudio.IAudioClient.Initialize", "machine.Unplug", ...
  std::string target;    // the endpoint's short name, a driver, a port...
  std::string arguments;
  std::string result;

  bool operator==(const JournalEntry&) const = default;
};

// The record of every simulated call and machine event, oldest first. It keeps the newest `capacity`
// entries (a million by default).
class Journal {
 public:
  void Record(std::string_view point, std::string_view target, std::string arguments, std::string result);

  // Entries whose point equals `point` (or starts with it when it ends in "*") and whose target equals
  // `target`; an empty filter matches everything.
  std::vector<JournalEntry> Query(std::string_view point = {}, std::string_view target = {}) const;
  size_t Size() const;
  // The bytes the entries take, counted as their text plus the fixed fields.
  size_t Bytes() const;
  void Clear();
  void SetCapacity(size_t entries);
  void SetEnabled(bool enabled);

  // One line per entry: "sequence ticks thread point target (arguments) -> result".
  static std::string Format(const JournalEntry& entry);

 private:
  mutable std::mutex mutex_;
  std::deque<JournalEntry> entries_;
  uint64_t next_ = 1;
  size_t bytes_ = 0;
  size_t capacity_ = 1000000;
  bool enabled_ = true;
};

}  // namespace Platform::Sim
