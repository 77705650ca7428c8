/*
 * Implements the registry calls on a tree of keys for each hive, held by a store. A handle carries
 * a hive, a path and access rights but no node, so a call resolves the handle, checks what it
 * needs and then walks the path again inside a Read or Modify callback. That is how a key deleted
 * behind an open handle is noticed. The wide and ANSI value calls share QueryValue and SetValue
 * and differ in the conversion they pass in, because string data is stored as UTF-16LE bytes. Each
 * Reg call first gives CFailureInjection the chance to force a status before it uses the store.
 */
#include "platform/win32/registry.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/failureinjection.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/registrystore.h"
#include "platform/win32/stringconversion.h"

namespace Platform {
namespace {

using KeyPath = std::vector<std::wstring>;

// The fields are constant after construction, so calls can read them without a lock. Since no node
// is referenced, deleting the key leaves its open handles valid as handles.
class CRegistryKeyObject : public CKernelObject {
 public:
  CRegistryKeyObject(RegistryHive hive, KeyPath path, REGSAM access)
      : hive(hive), path(std::move(path)), access(access) {}
  const RegistryHive hive;
  const KeyPath path;
  const REGSAM access;
};

// A copy of what a handle stands for, so that a call does not depend on the handle staying open
// while it runs.
struct OpenKey {
  RegistryHive hive;
  KeyPath path;
  REGSAM access;
};

bool IsPredefined(HKEY key) { return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE; }

// The predefined keys are not in the handle table; they resolve to the root of their hive, an
// empty path, with full access. A handle of another kind of object gives nothing, which callers
// report as ERROR_INVALID_HANDLE.
std::optional<OpenKey> Resolve(HKEY key) {
  if (key == HKEY_CURRENT_USER) return OpenKey{RegistryHive::CurrentUser, {}, KEY_ALL_ACCESS};
  if (key == HKEY_LOCAL_MACHINE) return OpenKey{RegistryHive::LocalMachine, {}, KEY_ALL_ACCESS};
  auto object = CHandleTable::FindAs<CRegistryKeyObject>(key);
  if (!object) return std::nullopt;
  return OpenKey{object->hive, object->path, object->access};
}

KeyPath Append(KeyPath path, LPCWSTR subKey) {
  if (!subKey) return path;
  std::wstring part;
  for (const wchar_t* p = subKey;; ++p) {
    if (*p == L'\\' || *p == L'\0') {
      if (!part.empty()) path.push_back(part);
      part.clear();
      if (*p == L'\0') break;
    } else {
      part += *p;
    }
  }
  return path;
}

// A template so that it serves the const root of Read and the mutable one of Modify. An empty path
// gives the root itself. The result points into the tree, so use it only inside the callback that
// supplied the root.
template <class Node>
Node* Find(Node& root, const KeyPath& path) {
  Node* node = &root;
  for (const auto& part : path) {
    auto it = node->keys.find(part);
    if (it == node->keys.end()) return nullptr;
    node = &it->second;
  }
  return node;
}

bool IsString(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// What the caller sees of a stored value: string types as wchar_t bytes.
std::vector<BYTE> CallerBytes(const CRegistryValue& value) {
  if (!IsString(value.type)) return value.data;
  // Sizes change with the width of wchar_t: three stored UTF-16 units, 6 bytes, become 12 bytes
  // where wchar_t has four. No terminator is added here.
  const std::wstring text = Utf16LEBytesToWide(value.data.data(), value.data.size());
  std::vector<BYTE> bytes(text.size() * sizeof(wchar_t));
  std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

// The same for the ANSI calls: string types as text of the ANSI code page.
std::vector<BYTE> AnsiCallerBytes(const CRegistryValue& value) {
  if (!IsString(value.type)) return value.data;
  // The ANSI text is UTF-8, so its size usually differs from that of the wide form, and a size
  // obtained from one form does not fit the other.
  const std::string text = WideToUtf8Text(Utf16LEBytesToWide(value.data.data(), value.data.size()));
  return std::vector<BYTE>(text.begin(), text.end());
}

// The two WOW64 flags are removed because they are not rights and do not select a different tree
// here.
HKEY NewHandle(RegistryHive hive, KeyPath path, REGSAM access) {
  return static_cast<HKEY>(CHandleTable::Insert(
      std::make_shared<CRegistryKeyObject>(hive, std::move(path), access & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY))));
}

CRegistryStore& Store() { return CRegistryStore::ForLocalAppData(); }

// The status of an operation on an open key whose key has since been deleted.
LSTATUS Missing(const OpenKey& key) { return key.path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED; }

}  // namespace

// On failure the outputs stay untouched. Success says only that the handle is valid; whether the
// key still exists in the store is not checked.
bool ResolveRegistryKey(HKEY key, RegistryHive& hive, std::vector<std::wstring>& path) {
  auto open = Resolve(key);
  if (!open) return false;
  hive = open->hive;
  path = open->path;
  return true;
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // Taken after the result is cleared, so that a forced failure also leaves the caller with a null
  // handle.
  if (auto code = CFailureInjection::Take("RegOpenKeyExW")) return static_cast<LSTATUS>(*code);
  auto parent = Resolve(key);
  if (!parent) return ERROR_INVALID_HANDLE;
  KeyPath path = Append(parent->path, subKey);
  const LSTATUS status = Store().Read(parent->hive, [&](const CRegistryNode& root) -> LSTATUS {
    // The open key is looked up first to tell a deleted parent from a subkey that was never there.
    if (!Find(root, parent->path)) return Missing(*parent);
    return Find(root, path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  if (status == ERROR_SUCCESS) *result = NewHandle(parent->hive, std::move(path), access);
  return status;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (auto code = CFailureInjection::Take("RegCreateKeyExW")) return static_cast<LSTATUS>(*code);
  auto parent = Resolve(key);
  if (!parent) return ERROR_INVALID_HANDLE;
  KeyPath path = Append(parent->path, subKey);
  // The depth counts from the root of the hive, so the parts of the open key's path are included.
  if (path.size() > CRegistryStore::MaxKeyDepth) return ERROR_INVALID_PARAMETER;
  bool exists = false;
  // Looking first with Read means that opening an existing key modifies nothing and does not need
  // the right to create subkeys.
  LSTATUS status = Store().Read(parent->hive, [&](const CRegistryNode& root) -> LSTATUS {
    exists = Find(root, path) != nullptr;
    return ERROR_SUCCESS;
  });
  if (status == ERROR_SUCCESS && !exists) {
    if (!(parent->access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    status = Store().Modify(parent->hive, [&](CRegistryNode& root) -> LSTATUS {
      // The tree may have changed since the Read, so the parent is looked up again.
      CRegistryNode* node = Find(root, parent->path);
      if (!node) return Missing(*parent);
      // Creates the missing levels and enters those already there without changing them. With
      // parent {S} and subkey A\B, i runs from 1 to 2, adding A and then B below it.
      for (size_t i = parent->path.size(); i < path.size(); ++i) node = &node->keys[path[i]];
      return ERROR_SUCCESS;
    });
  }
  if (status != ERROR_SUCCESS) return status;
  if (disposition) *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = NewHandle(parent->hive, std::move(path), access);
  return ERROR_SUCCESS;
}

namespace {

// The query of both forms: `bytesOf` gives what the caller sees of the stored value.
LSTATUS QueryValue(HKEY key, const std::wstring& valueName, LPDWORD type, LPBYTE data, LPDWORD dataSize,
                   std::vector<BYTE> (*bytesOf)(const CRegistryValue&)) {
  auto open = Resolve(key);
  if (!open) return ERROR_INVALID_HANDLE;
  if (!(open->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  return Store().Read(open->hive, [&](const CRegistryNode& root) -> LSTATUS {
    const CRegistryNode* node = Find(root, open->path);
    if (!node) return Missing(*open);
    auto it = node->values.find(valueName);
    if (it == node->values.end()) return ERROR_FILE_NOT_FOUND;
    const std::vector<BYTE> bytes = bytesOf(it->second);
    if (type) *type = it->second.type;
    // Without a size pointer the call only asks for the type or whether the value exists.
    if (!dataSize) return ERROR_SUCCESS;
    // The buffer size is saved before the needed size replaces it, so the caller learns the latter
    // also on failure. For a 12-byte value and an 8-byte buffer, dataSize becomes 12, the buffer
    // stays untouched and the result is ERROR_MORE_DATA. With null data the same size comes back
    // with success.
    const DWORD available = *dataSize;
    *dataSize = static_cast<DWORD>(bytes.size());
    if (!data) return ERROR_SUCCESS;
    if (available < bytes.size()) return ERROR_MORE_DATA;
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
  });
}

// The setting of both forms: `stringBytes` gives the UTF-16LE bytes of string data, or nothing when the data
// cannot be string data.
LSTATUS SetValue(HKEY key, const std::wstring& valueName, DWORD type, const BYTE* data, DWORD dataSize,
                 std::optional<std::vector<BYTE>> (*stringBytes)(const BYTE*, DWORD)) {
  auto open = Resolve(key);
  if (!open) return ERROR_INVALID_HANDLE;
  if (!(open->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // Null data is allowed with size 0 and stores an empty value.
  if (dataSize > 0 && !data) return ERROR_INVALID_PARAMETER;
  CRegistryValue value{type, {}};
  if (IsString(type)) {
    // Converted before Modify, so data that is refused leaves the store unchanged.
    auto bytes = stringBytes(data, dataSize);
    if (!bytes) return ERROR_INVALID_PARAMETER;
    value.data = std::move(*bytes);
  } else if (dataSize > 0) {
    value.data.assign(data, data + dataSize);
  }
  return Store().Modify(open->hive, [&](CRegistryNode& root) -> LSTATUS {
    CRegistryNode* node = Find(root, open->path);
    if (!node) return Missing(*open);
    // Replaces both type and data of an existing value. The value is moved out, which relies on
    // the callback running once per call.
    node->values[valueName] = std::move(value);
    return ERROR_SUCCESS;
  });
}

// The size is in bytes and must be a whole number of wchar_t: where these have four bytes, 8 is
// accepted and 6 is refused. The bytes are copied because data need not be aligned for wchar_t.
std::optional<std::vector<BYTE>> WideStringBytes(const BYTE* data, DWORD dataSize) {
  if (dataSize % sizeof(wchar_t) != 0) return std::nullopt;
  std::wstring text(dataSize / sizeof(wchar_t), L'\0');
  if (dataSize > 0) std::memcpy(text.data(), data, dataSize);
  return WideToUtf16LEBytes(text);
}

// Accepts any length; the optional is there only to match the function type SetValue takes.
std::optional<std::vector<BYTE>> AnsiStringBytes(const BYTE* data, DWORD dataSize) {
  return WideToUtf16LEBytes(Utf8ToWideText(std::string_view(reinterpret_cast<const char*>(data), dataSize)));
}

}  // namespace

// A null name is replaced because a std::wstring cannot be built from a null pointer.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (auto code = CFailureInjection::Take("RegQueryValueExW")) return static_cast<LSTATUS>(*code);
  return QueryValue(key, valueName ? valueName : L"", type, data, dataSize, CallerBytes);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (auto code = CFailureInjection::Take("RegQueryValueExA")) return static_cast<LSTATUS>(*code);
  // The name is widened so that both forms find the same stored value.
  return QueryValue(key, Utf8ToWideText(valueName ? valueName : ""), type, data, dataSize, AnsiCallerBytes);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (auto code = CFailureInjection::Take("RegSetValueExW")) return static_cast<LSTATUS>(*code);
  return SetValue(key, valueName ? valueName : L"", type, data, dataSize, WideStringBytes);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (auto code = CFailureInjection::Take("RegSetValueExA")) return static_cast<LSTATUS>(*code);
  return SetValue(key, Utf8ToWideText(valueName ? valueName : ""), type, data, dataSize, AnsiStringBytes);
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR, LPDWORD,
                      FILETIME* lastWriteTime) {
  if (auto code = CFailureInjection::Take("RegEnumKeyExW")) return static_cast<LSTATUS>(*code);
  auto open = Resolve(key);
  if (!open) return ERROR_INVALID_HANDLE;
  if (!(open->access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
  return Store().Read(open->hive, [&](const CRegistryNode& root) -> LSTATUS {
    const CRegistryNode* node = Find(root, open->path);
    if (!node) return Missing(*open);
    if (index >= node->keys.size()) return ERROR_NO_MORE_ITEMS;
    // The index is a position in the current set of subkeys, so changes between calls shift it:
    // after deleting the key at index 0, the former index 1 is the new 0.
    const std::wstring& subKey = std::next(node->keys.begin(), index)->first;
    // The buffer must also hold the terminator, while the returned length leaves it out: a name of
    // 3 characters needs a length of at least 4 and returns 3. When the buffer is too small, the
    // length is left unchanged.
    if (*nameLength <= subKey.size()) return ERROR_MORE_DATA;
    std::memcpy(name, subKey.c_str(), (subKey.size() + 1) * sizeof(wchar_t));
    *nameLength = static_cast<DWORD>(subKey.size());
    if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  if (auto code = CFailureInjection::Take("RegDeleteValueW")) return static_cast<LSTATUS>(*code);
  auto open = Resolve(key);
  if (!open) return ERROR_INVALID_HANDLE;
  if (!(open->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  return Store().Modify(open->hive, [&](CRegistryNode& root) -> LSTATUS {
    CRegistryNode* node = Find(root, open->path);
    if (!node) return Missing(*open);
    // The erase returns the number of values removed, so 0 means there was no such value.
    return node->values.erase(valueName ? valueName : L"") ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  if (auto code = CFailureInjection::Take("RegDeleteKeyW")) return static_cast<LSTATUS>(*code);
  auto open = Resolve(key);
  if (!open) return ERROR_INVALID_HANDLE;
  const KeyPath path = Append(open->path, subKey);
  // A subkey without parts would name the open key itself. Refusing it also guarantees that path
  // is not empty, which end() - 1 and back() below depend on.
  if (path.size() == open->path.size()) return ERROR_INVALID_PARAMETER;
  return Store().Modify(open->hive, [&](CRegistryNode& root) -> LSTATUS {
    if (!Find(root, open->path)) return Missing(*open);
    const KeyPath parentPath(path.begin(), path.end() - 1);
    CRegistryNode* parent = Find(root, parentPath);
    // The default iterator only gives both branches the same type; the next line tests parent
    // first and never compares it.
    auto it = parent ? parent->keys.find(path.back()) : decltype(parent->keys.begin()){};
    if (!parent || it == parent->keys.end()) return ERROR_FILE_NOT_FOUND;
    // A key is deleted only once it has no subkeys; its values go with it.
    if (!it->second.keys.empty()) return ERROR_ACCESS_DENIED;
    parent->keys.erase(it);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCloseKey(HKEY key) {
  if (auto code = CFailureInjection::Take("RegCloseKey")) return static_cast<LSTATUS>(*code);
  // The predefined keys have no table entry to remove, so closing them succeeds and they stay
  // usable.
  if (IsPredefined(key)) return ERROR_SUCCESS;
  // The type is checked so that this call cannot close a handle to some other kind of object.
  if (!CHandleTable::FindAs<CRegistryKeyObject>(key)) return ERROR_INVALID_HANDLE;
  CHandleTable::Remove(key);
  return ERROR_SUCCESS;
}

}  // namespace Platform
