// Audio device blacklist: any text either gives lists or throws the archive's exception; every entry read
// makes its list's predicate answer true for its Id, and a text that is no Id answers false.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/audio/audiodevice.h"
#include "core/audio/audiodeviceblacklist.h"
#include "core/shared/exception.h"

using namespace Kestrune::Audio;

namespace {

void Check(const CAudioDeviceBlacklist::List& list, const AudioDevicePredicate& predicate) {
  std::string longest;
  for (const auto& entry : list.entries) {
    if (!predicate("", entry.Id)) std::abort();
    if (entry.Id.size() >= longest.size()) longest = entry.Id;
  }
  if (predicate("", longest + "\x01")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CAudioDeviceBlacklist blacklist("");
  try {
    blacklist.Read(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const Kestrune::CException&) {
    if (!blacklist.asio.entries.empty() || !blacklist.wasapi.entries.empty() || !blacklist.coreAudio.entries.empty())
      std::abort();
    return 0;
  }
  const auto predicates = blacklist.GetPredicates();
  Check(blacklist.asio, predicates.at(kAudioDeviceKindAsio));
  Check(blacklist.wasapi, predicates.at(kAudioDeviceKindWasapi));
  Check(blacklist.coreAudio, predicates.at(kAudioDeviceKindCoreAudio));
  return 0;
}
