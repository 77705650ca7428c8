#pragma once

#include <string>

// Removes every "-", "{" and "}" in place.
void StripGuidDelimiters(std::string& text);
// The compact GUID form of a GUID text, in place: delimiters stripped, lower-cased, "ss" in front; an empty
// text stays empty.
void FormatCompactGuid(std::string& text);
// A fresh GUID in the compact form ("ss" and 32 lower-case hexadecimal digits). Throws CException (kind 3)
// "Failed to generated session GUID" when none can be made.
std::string NewCompactGuid();
