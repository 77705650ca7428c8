/*
 * Reads an analytics store folder back for tests. Batch files are put in order by the time and
 * number in their names, then parsed into events that keep their JSON text beside the decoded
 * form. The other helpers build on that: one flattens the batches into a single list, another
 * picks events of one type.
 */
#pragma once

// What an analytics service left in its store folder once destroyed (nothing is uploaded without an upload
// address): its batches in the order they were made, each event with its JSON text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "core/analytics/event.h"
#include "core/analytics/headerevent.h"

namespace PluginTesting {

struct StoredEvent {
  Kestrune::Analytics::Event event;
  std::string text;

  // The pointer leads into this event's own fields, so it holds only while the StoredEvent exists
  // unchanged. With duplicate names the first field wins.
  const Kestrune::Analytics::Event::FieldArray::Field* Field(const std::string& name) const {
    for (const auto& field : event.Fields.Items())
      if (field.Name == name) return &field;
    return nullptr;
  }
  // The placeholder tells an absent field from one with empty text; Value does the same with
  // -99999, since 0 may be a real value.
  std::string Text(const std::string& name) const { return Field(name) ? Field(name)->text : "<none>"; }
  int32_t Value(const std::string& name) const { return Field(name) ? Field(name)->slot : -99999; }
  std::vector<std::string> FieldNames() const {
    std::vector<std::string> names;
    for (const auto& field : event.Fields.Items()) names.push_back(field.Name);
    return names;
  }
};

// Batch files are named "<13-digit time>-<session>-<running number>".
inline std::vector<std::vector<StoredEvent>> StoredBatches(const std::filesystem::path& store) {
  std::vector<std::tuple<std::string, unsigned long, std::filesystem::path>> files;
  std::error_code error;
  // With the error code, a folder that does not exist gives no files, and so no batches, instead
  // of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(store, error)) {
    if (entry.path().extension() != ".batch") continue;
    const std::string stem = entry.path().stem().string();
    // The last '-' is sought, so a session may itself contain dashes: "1234567890123-a-b-12" gives
    // the time "1234567890123" and the number 12.
    files.emplace_back(stem.substr(0, 13), std::stoul(stem.substr(stem.rfind('-') + 1)), entry.path());
  }
  // Times sort correctly as text because they have equal length; the number is compared as a
  // number, so 10 follows 9.
  std::sort(files.begin(), files.end());
  std::vector<std::vector<StoredEvent>> batches;
  for (const auto& file : files) {
    std::ifstream stream(std::get<2>(file), std::ios::binary);
    Kestrune::Analytics::BatchRecord batch;
    // A batch that does not parse fails the test but does not stop the reading.
    EXPECT_TRUE(batch.Parse(std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>())));
    auto& events = batches.emplace_back();
    for (const std::string& text : batch.Events) {
      StoredEvent stored;
      stored.event.FromString(text);
      stored.text = text;
      events.push_back(std::move(stored));
    }
  }
  return batches;
}

// Keeps batch order, then the order within each batch.
inline std::vector<StoredEvent> StoredEvents(const std::filesystem::path& store) {
  std::vector<StoredEvent> events;
  for (auto& batch : StoredBatches(store))
    for (auto& event : batch) events.push_back(std::move(event));
  return events;
}

inline std::vector<StoredEvent> OfType(const std::vector<StoredEvent>& events, const std::string& type) {
  std::vector<StoredEvent> found;
  for (const auto& event : events)
    if (event.event.EventType == type) found.push_back(event);
  return found;
}

}  // namespace PluginTesting
