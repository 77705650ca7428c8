#pragma once

namespace Kestrune::SoftwareManagement {

constexpr const wchar_t* kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Kind 1: the system's theme ("SystemUsesLightTheme"), any other: the applications' ("AppsUseLightTheme").
// True when the DWORD value is not 1. A missing key or value, or one that is not a DWORD, is logged
// ("failed to retrieve os theme mode" and the caught exception) and answers false.
bool IsOsDarkTheme(int kind);

}  // namespace Kestrune::SoftwareManagement
