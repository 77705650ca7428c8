#include "platform/win32/registrystore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/win32/knownfolders.h"
#include "platform/win32/stringconversion.h"
#include "platform/win32/temporaryfiles.h"

namespace Platform {
namespace {

using nlohmann::json;

const char* HiveName(RegistryHive hive) {
  return hive == RegistryHive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::string ToHex(const std::vector<BYTE>& data) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (BYTE b : data) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::vector<BYTE> FromHex(const std::string& text) {
  if (text.size() % 2) throw std::invalid_argument("odd hex length");
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("bad hex digit");
  };
  std::vector<BYTE> data;
  for (size_t i = 0; i < text.size(); i += 2)
    data.push_back(static_cast<BYTE>(digit(text[i]) * 16 + digit(text[i + 1])));
  return data;
}

json ToJson(const CRegistryNode& node) {
  json keys = json::object(), values = json::object();
  for (const auto& [name, child] : node.keys) keys[WideToUtf8Text(name)] = ToJson(child);
  for (const auto& [name, value] : node.values)
    values[WideToUtf8Text(name)] = json{{"type", value.type}, {"data", ToHex(value.data)}};
  return json{{"keys", keys}, {"values", values}};
}

const json& Member(const json& object, const char* name, json::value_t type) {
  const json& member = object.at(name);
  if (member.type() != type) throw std::invalid_argument(std::string("bad type of ") + name);
  return member;
}

CRegistryNode FromJson(const json& j) {
  if (!j.is_object()) throw std::invalid_argument("key is not an object");
  CRegistryNode node;
  for (const auto& [name, child] : Member(j, "keys", json::value_t::object).items())
    node.keys[Utf8ToWideText(name)] = FromJson(child);
  for (const auto& [name, value] : Member(j, "values", json::value_t::object).items()) {
    if (!value.is_object()) throw std::invalid_argument("value is not an object");
    const json& type = Member(value, "type", json::value_t::number_unsigned);
    if (type.get<uint64_t>() > UINT32_MAX) throw std::invalid_argument("value type beyond 32 bits");
    const json& data = Member(value, "data", json::value_t::string);
    node.values[Utf8ToWideText(name)] = CRegistryValue{type.get<DWORD>(), FromHex(data.get<std::string>())};
  }
  return node;
}

// The hive's text as JSON; nesting beyond the deepest keys is refused while parsing, before the tree is
// walked recursively. Each key level is two levels of JSON (the key and its "keys"), a value two more.
json ParseHive(std::istream& in) {
  constexpr int deepest = 2 * static_cast<int>(CRegistryStore::MaxKeyDepth) + 2;
  return json::parse(in, [](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) && depth > deepest)
      throw std::invalid_argument("hive nested too deeply");
    return true;
  });
}

// Device, inode, size and modification time: changes with every rename over the file.
std::string FileStamp(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return "missing";
  std::ostringstream out;
  out << st.st_dev << ':' << st.st_ino << ':' << st.st_size << ':' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
  return out.str();
}

// Holds an exclusive lock on the hive's lock file while a change is read, made and written.
class CHiveLock {
 public:
  explicit CHiveLock(const std::filesystem::path& file) {
    fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~CHiveLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

CRegistryStore::CRegistryStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

CRegistryStore& CRegistryStore::ForLocalAppData() {
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::unique_ptr<CRegistryStore>> stores;
  wchar_t root[MAX_PATH];
  std::filesystem::path folder;  // stays empty without a local application-data folder
  if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, root) == S_OK)
    folder = std::filesystem::path(WideToUtf8Text(root)) / "registry";
  std::lock_guard lock(mutex);
  auto& store = stores[folder];
  if (!store) store = std::make_unique<CRegistryStore>(folder);
  return *store;
}

std::filesystem::path CRegistryStore::HiveFile(RegistryHive hive) const {
  return folder_ / (std::string(HiveName(hive)) + ".json");
}

LSTATUS CRegistryStore::Refresh(RegistryHive hive, Hive& state) {
  const auto file = HiveFile(hive);
  const std::string stamp = FileStamp(file);
  if (state.loaded && stamp == state.stamp) return state.damaged ? ERROR_BADDB : ERROR_SUCCESS;
  state = Hive{};
  state.loaded = true;
  state.stamp = stamp;
  if (stamp == "missing") return ERROR_SUCCESS;  // an empty hive
  try {
    std::ifstream in(file, std::ios::binary);
    state.root = FromJson(ParseHive(in));
    return ERROR_SUCCESS;
  } catch (const std::exception&) {
    state.damaged = true;
    return ERROR_BADDB;
  }
}

bool CRegistryStore::Write(RegistryHive hive, const CRegistryNode& root, std::string& stamp) {
  const auto file = HiveFile(hive);
  RemoveStaleTemporaries(file);
  const std::string temp = TemporaryPathFor(file).string();
  const std::string text = ToJson(root).dump(1);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  stamp = FileStamp(file);
  return true;
}

LSTATUS CRegistryStore::Read(RegistryHive hive, const std::function<LSTATUS(const CRegistryNode&)>& action) {
  if (folder_.empty()) return ERROR_PATH_NOT_FOUND;
  std::lock_guard lock(mutex_);
  Hive& state = hives_[static_cast<int>(hive)];
  if (LSTATUS status = Refresh(hive, state); status != ERROR_SUCCESS) return status;
  return action(state.root);
}

LSTATUS CRegistryStore::Modify(RegistryHive hive, const std::function<LSTATUS(CRegistryNode&)>& action) {
  if (folder_.empty()) return ERROR_PATH_NOT_FOUND;
  std::lock_guard lock(mutex_);
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  CHiveLock fileLock(HiveFile(hive));
  if (!fileLock.held()) return ERROR_REGISTRY_IO_FAILED;
  Hive& state = hives_[static_cast<int>(hive)];
  if (LSTATUS status = Refresh(hive, state); status != ERROR_SUCCESS) return status;
  CRegistryNode copy = state.root;
  if (LSTATUS status = action(copy); status != ERROR_SUCCESS) return status;
  if (!Write(hive, copy, state.stamp)) {
    state.loaded = false;  // read the file again next time
    return ERROR_REGISTRY_IO_FAILED;
  }
  state.root = std::move(copy);
  return ERROR_SUCCESS;
}

}  // namespace Platform
