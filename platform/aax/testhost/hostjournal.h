#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/aax/acfinterface.h"

namespace Platform::Aax {

// One call that the plug-in made on a host object.
struct HostCall {
  std::string object;     // "collection#1", "controller#2", ...
  std::string interface;  // "collection", "automation", "transport", ...; "unknown" for queries
  int slot;
  std::string arguments;  // comma-separated, see CHostJournal::Argument
  std::thread::id thread;
};

// The host's record of every call on its objects, in order, from any thread.
class CHostJournal {
 public:
  void Record(std::string_view object, std::string_view interface, int slot, std::string arguments);
  std::vector<HostCall> Calls() const;
  // The calls on one interface of one object ("" for any object), in order.
  std::vector<HostCall> Calls(std::string_view object, std::string_view interface) const;
  void Clear();

  // Argument texts: integers (and bools) in decimal, reals with %g, texts in double quotes, "null" for a
  // null pointer.
  static std::string Join(std::initializer_list<std::string> arguments);
  static std::string Argument(const char* text);
  static std::string Argument(std::integral auto value) { return std::to_string(value); }
  static std::string Argument(double value);
  // A known interface's short name ("controller", "effect-parameters-v2", ...), else the braced text.
  static std::string IidName(const IID& iid);

 private:
  mutable std::mutex mutex_;
  std::vector<HostCall> calls_;
};

}  // namespace Platform::Aax
