#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Kestrune::Audio {

// (first, second): for ASIO the enumerator passes (driver description, CLSID text).
using AudioDevicePredicate = std::function<bool(const std::string&, const std::string&)>;
// Blacklist predicates keyed by AudioDeviceKind code: 4 ASIO, 2 WASAPI, 8 CoreAudio.
using AudioDevicePredicates = std::map<int, AudioDevicePredicate>;

// One entry of the blacklist file; only Id takes part in matching.
struct BlacklisteDevice {
  std::string Id;
  std::string Title;
  std::string Note;
};

// The devices of audiodeviceblacklist.config, per device API. The file is read once, at construction:
// <AnyRoot><ASIO|WASAPI|CoreAudio><AnyEntry><Id/><Title/><Note/></AnyEntry>...</...></AnyRoot>.
class CAudioDeviceBlacklist {
 public:
  struct List {
    std::vector<BlacklisteDevice> entries;        // in file order
    std::vector<AudioDevicePredicate> predicates;  // the owner's extra rules, called as (second, first)
  };

  // A missing file gives empty lists; a damaged one is logged at Error level ("Error while deserializing
  // audio device blacklist from %s", then the exception) and gives what was read before the damage.
  explicit CAudioDeviceBlacklist(const std::filesystem::path& path);

  // Reads the lists from a document's text (a leading UTF-8 byte-order mark is skipped); a document that
  // does not parse throws CException and leaves the lists as they were.
  void Read(std::string_view text);

  // One predicate per list, each with its own copy of the list as it is now: true when `second` is the Id
  // of an entry (exactly, bytes and case), else when an extra predicate answers true for (second, first).
  AudioDevicePredicates GetPredicates() const;

  List asio;
  List wasapi;
  List coreAudio;
};

}  // namespace Kestrune::Audio
