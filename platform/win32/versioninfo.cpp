#include "platform/win32/versioninfo.h"

#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>

#include "platform/win32/failureinjection.h"
#include "platform/win32/lasterror.h"

namespace Platform {
namespace {

// The block: magic, total size, the fixed part (a presence flag and the record), the translations (count and
// pairs), then the strings (count; per string language, code page, name and value lengths in characters with
// their zeros, name, value). Every field is a multiple of four bytes long, so the parts callers get pointers to
// stay aligned.
constexpr DWORD kMagic = 0x5352564B;  // "KVRS"

struct Resources {
  std::mutex mutex;
  std::map<std::wstring, CVersionResource> byPath;
};

Resources& Registered() {
  static Resources resources;
  return resources;
}

void Append(std::vector<BYTE>& block, const void* data, size_t size) {
  // Grown, then copied: gcc 12 at -O3 misreads the bounds of an insert of a small record's bytes.
  const size_t offset = block.size();
  block.resize(offset + size);
  std::memcpy(block.data() + offset, data, size);
}

void AppendDword(std::vector<BYTE>& block, DWORD value) { Append(block, &value, sizeof value); }

void AppendText(std::vector<BYTE>& block, const std::wstring& text) {
  Append(block, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

std::vector<BYTE> MakeBlock(const CVersionResource& resource) {
  std::vector<BYTE> block;
  AppendDword(block, kMagic);
  AppendDword(block, 0);  // total size, below
  AppendDword(block, resource.fixed ? 1 : 0);
  const VS_FIXEDFILEINFO fixed = resource.fixed.value_or(VS_FIXEDFILEINFO{});
  Append(block, &fixed, sizeof fixed);
  AppendDword(block, static_cast<DWORD>(resource.translations.size()));
  for (const auto& [language, codePage] : resource.translations) AppendDword(block, DWORD(language) | DWORD(codePage) << 16);
  AppendDword(block, static_cast<DWORD>(resource.strings.size()));
  for (const auto& string : resource.strings) {
    AppendDword(block, DWORD(string.language) | DWORD(string.codePage) << 16);
    AppendDword(block, static_cast<DWORD>(string.name.size() + 1));
    AppendDword(block, static_cast<DWORD>(string.value.size() + 1));
    AppendText(block, string.name);
    AppendText(block, string.value);
  }
  const DWORD size = static_cast<DWORD>(block.size());
  std::memcpy(block.data() + sizeof(DWORD), &size, sizeof size);
  return block;
}

std::optional<std::vector<BYTE>> BlockOf(LPCWSTR fileName) {
  if (!fileName) return std::nullopt;
  auto& resources = Registered();
  std::lock_guard lock(resources.mutex);
  auto it = resources.byPath.find(fileName);
  if (it == resources.byPath.end()) return std::nullopt;
  return MakeBlock(it->second);
}

// Reads the block's fields in order, never past its size.
class CBlockReader {
 public:
  CBlockReader(const BYTE* block, DWORD size) : block_(block), size_(size) {}
  bool Dword(DWORD& value) { return Take(&value, sizeof value); }
  const BYTE* Skip(size_t size) {
    if (size > size_ - offset_) return nullptr;
    const BYTE* at = block_ + offset_;
    offset_ += size;
    return at;
  }

 private:
  bool Take(void* out, size_t size) {
    const BYTE* at = Skip(size);
    if (at) std::memcpy(out, at, size);
    return at != nullptr;
  }
  const BYTE* block_;
  DWORD size_;
  size_t offset_ = 0;
};

bool EqualsIgnoringCase(const std::wstring& a, const wchar_t* b, size_t bLength) {
  if (a.size() != bLength) return false;
  for (size_t i = 0; i < bLength; ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

// "\\StringFileInfo\\llllcccc\\Name": the language and code page and the name; false for any other form.
bool ParseStringQuery(const std::wstring& query, DWORD& translation, std::wstring& name) {
  const std::wstring prefix = L"\\stringfileinfo\\";
  if (query.size() < prefix.size() + 9 || !EqualsIgnoringCase(prefix, query.c_str(), prefix.size())) return false;
  const std::wstring hex = query.substr(prefix.size(), 8);
  if (query[prefix.size() + 8] != L'\\') return false;
  DWORD value = 0;
  for (wchar_t c : hex) {
    const int digit = std::iswdigit(static_cast<wint_t>(c)) ? c - L'0'
                      : (c >= L'a' && c <= L'f')         ? c - L'a' + 10
                      : (c >= L'A' && c <= L'F')         ? c - L'A' + 10
                                                         : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<DWORD>(digit);
  }
  translation = (value >> 16) | (value & 0xFFFF) << 16;  // llllcccc: language in the high half
  name = query.substr(prefix.size() + 9);
  return !name.empty();
}

}  // namespace

void SetFileVersionResource(const std::wstring& path, std::optional<CVersionResource> resource) {
  auto& resources = Registered();
  std::lock_guard lock(resources.mutex);
  if (resource) {
    resources.byPath[path] = std::move(*resource);
  } else {
    resources.byPath.erase(path);
  }
}

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  if (auto code = CFailureInjection::Take("GetFileVersionInfoSizeW")) return Fail<DWORD>(*code, 0);
  const auto block = BlockOf(fileName);
  if (!block) return Fail<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND, 0);
  return static_cast<DWORD>(block->size());
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data) {
  if (auto code = CFailureInjection::Take("GetFileVersionInfoW")) return Fail<BOOL>(*code, FALSE);
  if (!data) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  const auto block = BlockOf(fileName);
  if (!block) return Fail<BOOL>(ERROR_RESOURCE_TYPE_NOT_FOUND, FALSE);
  if (block->size() > length) return Fail<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::memcpy(data, block->data(), block->size());
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
  if (!block || !subBlock || !buffer || !length) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  DWORD header[2];
  std::memcpy(header, block, sizeof header);
  if (header[0] != kMagic) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  CBlockReader reader(static_cast<const BYTE*>(block), header[1]);
  DWORD hasFixed = 0, translations = 0, strings = 0;
  reader.Skip(sizeof header);
  if (!reader.Dword(hasFixed)) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  const BYTE* fixed = reader.Skip(sizeof(VS_FIXEDFILEINFO));
  if (!reader.Dword(translations)) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  const BYTE* translationPairs = reader.Skip(size_t(translations) * sizeof(DWORD));

  const std::wstring query = subBlock;
  if (query == L"\\") {
    if (!hasFixed || !fixed) return Fail<BOOL>(ERROR_RESOURCE_DATA_NOT_FOUND, FALSE);
    *buffer = const_cast<BYTE*>(fixed);
    *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
  }
  const std::wstring translationQuery = L"\\VarFileInfo\\Translation";
  if (EqualsIgnoringCase(translationQuery, query.c_str(), query.size())) {
    if (!translations || !translationPairs) return Fail<BOOL>(ERROR_RESOURCE_DATA_NOT_FOUND, FALSE);
    *buffer = const_cast<BYTE*>(translationPairs);
    *length = translations * sizeof(DWORD);
    return TRUE;
  }
  DWORD wanted = 0;
  std::wstring name;
  if (!ParseStringQuery(query, wanted, name) || !reader.Dword(strings))
    return Fail<BOOL>(ERROR_RESOURCE_DATA_NOT_FOUND, FALSE);
  for (DWORD i = 0; i < strings; ++i) {
    DWORD translation = 0, nameChars = 0, valueChars = 0;
    if (!reader.Dword(translation) || !reader.Dword(nameChars) || !reader.Dword(valueChars)) break;
    const BYTE* stringName = reader.Skip(size_t(nameChars) * sizeof(wchar_t));
    const BYTE* value = reader.Skip(size_t(valueChars) * sizeof(wchar_t));
    if (!stringName || !value || nameChars == 0) break;
    if (translation == wanted &&
        EqualsIgnoringCase(name, reinterpret_cast<const wchar_t*>(stringName), nameChars - 1)) {
      *buffer = const_cast<BYTE*>(value);
      *length = valueChars;
      return TRUE;
    }
  }
  return Fail<BOOL>(ERROR_RESOURCE_DATA_NOT_FOUND, FALSE);
}

}  // namespace Platform
