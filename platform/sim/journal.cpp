/*
 * Keeps a bounded, mutex-guarded log of calls and events. Record appends at the back and drops
 * from the front beyond the capacity, keeping the byte total in step, and Query copies out the
 * matches, so results stay valid while other threads go on recording.
 */
#include "platform/sim/journal.h"

#include "platform/win32/clock.h"
#include "platform/win32/quiescence.h"

namespace Platform::Sim {
namespace {

size_t SizeOf(const JournalEntry& e) {
  return sizeof e.sequence + sizeof e.ticks + e.thread.size() + e.point.size() + e.target.size() +
         e.arguments.size() + e.result.size();
}

bool PointMatches(std::string_view filter, std::string_view point) {
  if (filter.empty()) return true;
  // "machine.*" compares the first 8 characters, so it matches "machine.Unplug"; a lone "*"
  // matches everything.
  if (filter.back() == '*') return point.substr(0, filter.size() - 1) == filter.substr(0, filter.size() - 1);
  return point == filter;
}

}  // namespace

void Journal::Record(std::string_view point, std::string_view target, std::string arguments, std::string result) {
  JournalEntry entry{0,           CClock::Now(),        CQuiescence::CurrentThreadLabel(), std::string(point),
                     std::string(target), std::move(arguments), std::move(result)};
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  // Numbered under the lock, so the sequence follows the order in the deque; a disabled journal
  // uses up no numbers, and Clear does not restart them.
  entry.sequence = next_++;
  bytes_ += SizeOf(entry);
  entries_.push_back(std::move(entry));
  while (entries_.size() > capacity_) {
    bytes_ -= SizeOf(entries_.front());
    entries_.pop_front();
  }
}

std::vector<JournalEntry> Journal::Query(std::string_view point, std::string_view target) const {
  std::lock_guard lock(mutex_);
  std::vector<JournalEntry> found;
  for (const auto& e : entries_)
    if (PointMatches(point, e.point) && (target.empty() || e.target == target)) found.push_back(e);
  return found;
}

size_t Journal::Size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

size_t Journal::Bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

void Journal::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  bytes_ = 0;
}

void Journal::SetCapacity(size_t entries) {
  std::lock_guard lock(mutex_);
  // A capacity of 0 is raised to 1, so the newest entry is kept.
  capacity_ = entries ? entries : 1;
  while (entries_.size() > capacity_) {
    bytes_ -= SizeOf(entries_.front());
    entries_.pop_front();
  }
}

void Journal::SetEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

std::string Journal::Format(const JournalEntry& e) {
  return std::to_string(e.sequence) + " " + std::to_string(e.ticks) + " " + e.thread + " " + e.point + " " + e.target +
         " (" + e.arguments + ") -> " + e.result;
}

}  // namespace Platform::Sim
