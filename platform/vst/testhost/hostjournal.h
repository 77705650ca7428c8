#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/vst/vstinterface.h"

namespace Platform::Vst {

// Which thread a request came from: the one that drives the effect, the test host's audio thread, or any
// other (the plug-in's own threads).
enum class ThreadKind { Test, Audio, Other };

struct JournalEntry {
  uint64_t sequence;
  int32_t request;
  int32_t index;
  intptr_t value;
  float opt;
  uintptr_t ptr;
  std::string text;  // the text the request carried or the host wrote, if any
  ThreadKind thread;
};

// Every request an effect sent to the test host, in order; safe to use from any thread.
class HostJournal {
 public:
  // Assigns the entry its sequence number.
  void Record(JournalEntry entry);

  // The sequence number the next request will get, for CallsSince.
  uint64_t Mark() const;
  std::vector<JournalEntry> CallsSince(uint64_t mark) const;
  std::vector<JournalEntry> Entries() const { return CallsSince(0); }
  size_t CountOf(HostOp request) const;
  // True when every request of that kind came from the given thread (or none came).
  bool ExpectOnlyFrom(HostOp request, ThreadKind thread) const;

  // One JSON object a line: sequence, request, index, value, opt, ptr, text, thread.
  void WriteJsonLines(std::ostream& out) const;

 private:
  mutable std::mutex mutex_;
  std::vector<JournalEntry> entries_;
  uint64_t next_ = 0;
};

const char* ThreadKindName(ThreadKind thread);

}  // namespace Platform::Vst
