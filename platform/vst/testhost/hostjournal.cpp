/*
 * Keeps a mutex-guarded list of the requests an effect makes, numbered from 0 as they are
 * recorded. A test takes a Mark, lets the effect run and passes the mark to CallsSince to see only
 * what came after; the other queries scan the whole list.
 */
#include "platform/vst/testhost/hostjournal.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace Platform::Vst {

const char* ThreadKindName(ThreadKind thread) {
  switch (thread) {
    case ThreadKind::Test:
      return "test";
    case ThreadKind::Audio:
      return "audio";
    case ThreadKind::Other:
      break;
  }
  return "other";
}

void HostJournal::Record(JournalEntry entry) {
  std::lock_guard lock(mutex_);
  // Numbering and appending happen under one lock, so list order and sequence order agree when
  // several threads record.
  entry.sequence = next_++;
  entries_.push_back(std::move(entry));
}

uint64_t HostJournal::Mark() const {
  std::lock_guard lock(mutex_);
  return next_;
}

std::vector<JournalEntry> HostJournal::CallsSince(uint64_t mark) const {
  std::lock_guard lock(mutex_);
  std::vector<JournalEntry> since;
  for (const JournalEntry& entry : entries_) {
    // The mark is the number of the next entry, so the comparison includes equality: a mark of 3
    // returns entries 3, 4 and on.
    if (entry.sequence >= mark) since.push_back(entry);
  }
  return since;
}

size_t HostJournal::CountOf(HostOp request) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [request](const JournalEntry& entry) {
    return entry.request == static_cast<int32_t>(request);
  }));
}

bool HostJournal::ExpectOnlyFrom(HostOp request, ThreadKind thread) const {
  std::lock_guard lock(mutex_);
  return std::all_of(entries_.begin(), entries_.end(), [&](const JournalEntry& entry) {
    return entry.request != static_cast<int32_t>(request) || entry.thread == thread;
  });
}

void HostJournal::WriteJsonLines(std::ostream& out) const {
  // Entries returns a copy, so the lock is not held during the output and other threads can keep
  // recording.
  for (const JournalEntry& entry : Entries()) {
    nlohmann::json line = {{"sequence", entry.sequence}, {"request", entry.request}, {"index", entry.index},
                           {"value", static_cast<int64_t>(entry.value)}, {"opt", entry.opt},
                           {"ptr", static_cast<uint64_t>(entry.ptr)}, {"thread", ThreadKindName(entry.thread)}};
    if (!entry.text.empty()) line["text"] = entry.text;
    // A plug-in's text need not be UTF-8: replace what is not.
    out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
}

}  // namespace Platform::Vst
