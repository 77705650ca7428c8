#include <chrono>
#include <sstream>
#include <thread>

#include "platform/win32/event.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/registry.h"
#include "platform/win32/registrystore.h"

namespace Platform {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

void Describe(const CRegistryNode& node, bool subtree, DWORD filter, std::ostringstream& out) {
  if (filter & REG_NOTIFY_CHANGE_LAST_SET) {
    for (const auto& [name, value] : node.values) {
      out << 'v' << name.size() << ':';
      for (wchar_t c : name) out << static_cast<uint32_t>(c) << ',';
      out << value.type << ':' << value.data.size() << ':';
      out.write(reinterpret_cast<const char*>(value.data.data()), static_cast<std::streamsize>(value.data.size()));
    }
  }
  for (const auto& [name, child] : node.keys) {
    if (filter & REG_NOTIFY_CHANGE_NAME) {
      out << 'k' << name.size() << ':';
      for (wchar_t c : name) out << static_cast<uint32_t>(c) << ',';
    }
    if (subtree) {
      out << '{';
      Describe(child, subtree, filter, out);
      out << '}';
    }
  }
}

// What the watched part of the key looks like now; "deleted" once the key is gone, nothing when the
// hive cannot be read.
std::optional<std::string> Fingerprint(RegistryHive hive, const std::vector<std::wstring>& path, bool subtree,
                                       DWORD filter) {
  std::string result;
  const LSTATUS status = CRegistryStore::ForLocalAppData().Read(hive, [&](const CRegistryNode& root) {
    const CRegistryNode* node = &root;
    for (const auto& part : path) {
      auto it = node->keys.find(part);
      if (it == node->keys.end()) {
        result = "deleted";
        return ERROR_SUCCESS;
      }
      node = &it->second;
    }
    std::ostringstream out;
    Describe(*node, subtree, filter, out);
    result = out.str();
    return ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS) return std::nullopt;
  return result;
}

struct Watch {
  HKEY key;
  RegistryHive hive;
  std::vector<std::wstring> path;
  bool subtree;
  DWORD filter;
  std::optional<std::string> before;

  bool KeyClosed() const { return key != HKEY_CURRENT_USER && key != HKEY_LOCAL_MACHINE && !CHandleTable::Find(key); }
  // Polls until the key changes (or its handle is closed when `untilClosed`).
  void Run(bool untilClosed) const {
    for (;;) {
      std::this_thread::sleep_for(kPollInterval);
      if (untilClosed && KeyClosed()) return;
      const auto now = Fingerprint(hive, path, subtree, filter);
      if (now != before || (now && *now == "deleted")) return;
    }
  }
};

}  // namespace

LSTATUS RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD notifyFilter, HANDLE event, BOOL asynchronous) {
  if (auto code = CFailureInjection::Take("RegNotifyChangeKeyValue")) return static_cast<LSTATUS>(*code);
  Watch watch{key, RegistryHive::CurrentUser, {}, watchSubtree != FALSE, notifyFilter, std::nullopt};
  if (!ResolveRegistryKey(key, watch.hive, watch.path)) return ERROR_INVALID_HANDLE;
  if (!(notifyFilter & (REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET))) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<CEvent> signal;
  if (asynchronous) {
    signal = CHandleTable::FindAs<CEvent>(event);
    if (!signal) return ERROR_INVALID_PARAMETER;
  }
  watch.before = Fingerprint(watch.hive, watch.path, watch.subtree, notifyFilter);
  if (!asynchronous) {
    watch.Run(false);
    return ERROR_SUCCESS;
  }
  // The thread holds the event object, so closing the event's handle meanwhile is harmless.
  std::thread([watch = std::move(watch), signal] {
    watch.Run(true);
    std::lock_guard lock(CDispatcher::Mutex());
    signal->Set(true);
    CDispatcher::NotifyAll();
  }).detach();
  return ERROR_SUCCESS;
}

}  // namespace Platform
