/*
 * Keeps one settings object for the process behind a mutex. Readers get a copy made under the
 * lock, so later changes never alter settings already in hand.
 */
#include "plugin/source/pluginservices.h"

#include <mutex>

namespace {

struct Shared {
  std::mutex mutex;
  PluginServiceSettings settings;
};

Shared& Process() {
  static Shared shared;
  return shared;
}

}  // namespace

PluginServiceSettings GetPluginServiceSettings() {
  std::lock_guard lock(Process().mutex);
  return Process().settings;
}

void SetPluginServiceSettings(const PluginServiceSettings& settings) {
  std::lock_guard lock(Process().mutex);
  Process().settings = settings;
}
