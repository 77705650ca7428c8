/*
 * Makes fresh GUIDs and brings GUID texts into the compact form, with NewCompactGuid passing COM's
 * braced text through the same FormatCompactGuid that serves other texts.
 */
#include "ambivox/configuration/compactguid.h"

#include <algorithm>
#include <cctype>

#include "core/shared/exception.h"
#include "platform/com/guid.h"

void StripGuidDelimiters(std::string& text) {
  std::erase_if(text, [](char c) { return c == '-' || c == '{' || c == '}'; });
}

void FormatCompactGuid(std::string& text) {
  if (text.empty()) return;
  StripGuidDelimiters(text);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  // A text that is already compact would get a second "ss", so format each text only once.
  text.insert(0, "ss");
}

std::string NewCompactGuid() {
  Platform::GUID guid{};
  if (Platform::CoCreateGuid(&guid) != Platform::S_OK)
    throw Kestrune::CException("Failed to generated session GUID", Kestrune::UnexpectedError);
  wchar_t* braced = nullptr;
  if (Platform::StringFromCLSID(guid, &braced) != Platform::S_OK)
    throw Kestrune::CException("Failed to generated session GUID", Kestrune::UnexpectedError);
  std::string text;
  // The cast loses nothing, as StringFromCLSID yields only hexadecimal digits, hyphens and braces.
  for (const wchar_t* c = braced; *c; ++c) text.push_back(static_cast<char>(*c));
  Platform::CoTaskMemFree(braced);
  FormatCompactGuid(text);
  return text;
}
