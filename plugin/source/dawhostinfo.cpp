#include "plugin/source/dawhostinfo.h"

#include <cstdint>
#include <cwchar>
#include <exception>
#include <optional>
#include <utility>

#include "core/shared/logger.h"
#include "core/shared/modulepath.h"
#include "core/shared/textconversion.h"
#include "platform/win32/versioninfo.h"

namespace {

using Platform::BYTE;
using Platform::DWORD;
using Platform::UINT;
using Platform::WORD;

// The value of the component starting at `position`, which then stands after it (and its dot); 0 past the end.
int32_t NextComponent(const std::string& text, std::size_t& position) {
  uint32_t value = 0;  // unsigned: a long component wraps as the 32-bit original does, without overflow
  while (position < text.size() && text[position] != '.') {
    value = value * 10 + static_cast<uint32_t>(static_cast<int32_t>(text[position]) - '0');
    ++position;
  }
  if (position < text.size()) ++position;
  return static_cast<int32_t>(value);
}

// The translation whose string table is read: US English, else any English, else any, each with code page
// 1252 or 1200.
std::optional<std::pair<WORD, WORD>> PickTranslation(const std::vector<BYTE>& block) {
  void* data = nullptr;
  UINT length = 0;
  if (!Platform::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &data, &length)) return std::nullopt;
  std::vector<std::pair<WORD, WORD>> pairs;
  for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) {
    const auto* words = static_cast<const WORD*>(data);
    pairs.emplace_back(words[i], words[i + 1]);
  }
  auto usable = [](const std::pair<WORD, WORD>& p) { return p.second == 1252 || p.second == 1200; };
  for (auto rule : {+[](WORD language) { return language == 1033; }, +[](WORD language) { return (language & 0xFF) == 9; },
                    +[](WORD) { return true; }}) {
    for (const auto& pair : pairs)
      if (usable(pair) && rule(pair.first)) return pair;
  }
  return std::nullopt;
}

std::optional<std::string> ProductVersionString(const std::vector<BYTE>& block, std::pair<WORD, WORD> translation) {
  wchar_t query[64];
  std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", translation.first, translation.second);
  void* data = nullptr;
  UINT length = 0;
  if (!Platform::VerQueryValueW(block.data(), query, &data, &length)) return std::nullopt;
  std::wstring text(static_cast<const wchar_t*>(data), length);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return Kestrune::ToUtf8(text);
}

std::string FixedProductVersion(const std::vector<BYTE>& block) {
  void* data = nullptr;
  UINT length = 0;
  if (!Platform::VerQueryValueW(block.data(), L"\\", &data, &length) || length < sizeof(Platform::VS_FIXEDFILEINFO))
    return std::string();
  const auto* fixed = static_cast<const Platform::VS_FIXEDFILEINFO*>(data);
  const DWORD parts[] = {fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xFFFF,
                         fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF};
  std::string text;
  for (DWORD part : parts) {
    if (text.empty() && part == 0) continue;
    if (!text.empty()) text += '.';
    text += std::to_string(part);
  }
  return text;
}

}  // namespace

DawHostInfo DawHostInfo::ForRunningHost() { return DawHostInfo(GetHostExecutableName(), GetHostProductVersion()); }

bool DawHostInfo::IsListed() const {
  for (const ListedHost& host : GetListedHosts())
    if (host.executableName == m_executableName && CompareVersionTexts(m_productVersion, host.minimumVersion) >= 0)
      return true;
  return false;
}

const std::vector<DawHostInfo::ListedHost>& DawHostInfo::GetListedHosts() {
  static const std::vector<ListedHost> hosts = {
      {"Cubase8.5.exe", "8.5"},
      {"Cubase9.5.exe", "9.5"},
      {"Cubase10.exe", "10"},
      {"Cubase10.5.exe", "10.5"},
      {"Cubase11.exe", "11"},
      {"Studio One.exe", "3.5"},
      {"Studio One.exe", "4.0.0"},
      {"FL64.exe", "1.1.47.0"},
      {"FL64.exe", "12.0.0"},
      {"Ableton Live 9 Standard.exe", "9.0.0"},
      {"Ableton Live 10 Suite.exe", "10.0.0"},
      {"Ableton Live 10 Standard.exe", "10.0.0"},
      {"Ableton Live 11 Suite.exe", "11.0.0"},
      {"Ableton Live 11 Standard.exe", "11.0.0"},
      {"ProTools.exe", "18"},
      {"Cakewalk.exe", "2019.01"},
  };
  return hosts;
}

std::string GetHostExecutablePath() { return Kestrune::ToUtf8(Kestrune::CModulePath().GetPath()); }

std::string GetHostExecutableName() { return Kestrune::ToUtf8(Kestrune::CModulePath().GetFileName()); }

std::string GetHostProductVersion() {
  const std::wstring path = Kestrune::CModulePath().GetPath();
  DWORD handle = 0;
  const DWORD size = Platform::GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return std::string();
  std::vector<BYTE> block(size);
  if (!Platform::GetFileVersionInfoW(path.c_str(), handle, size, block.data())) return std::string();
  if (const auto translation = PickTranslation(block))
    if (auto text = ProductVersionString(block, *translation)) return std::move(*text);
  return FixedProductVersion(block);
}

int CompareVersionTexts(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    const int32_t x = NextComponent(a, i);
    const int32_t y = NextComponent(b, j);
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

bool IsListedDawHost() {
  try {
    return DawHostInfo::ForRunningHost().IsListed();
  } catch (const std::exception& e) {
    if (Kestrune::g_Logger.level >= Kestrune::LogLevel::Error)
      Kestrune::g_Logger.Print("%s(%d): Caught exception:\n\t%s", "UISettingsInit", 45, e.what());
  }
  return false;
}
