/*
 * Cuts the preset list into entries at ";" and each entry into fields at ",", then turns the
 * six-field entries into presets.
 */
#include "plugin/source/sharedpresets.h"

#include <cstdlib>
#include <sstream>

std::vector<std::string> SplitLines(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  std::istringstream stream(text);
  for (std::string piece; std::getline(stream, piece, delimiter);) pieces.push_back(piece);
  return pieces;
}

std::vector<SharedPreset> ParseSharedPresets(const std::string& text) {
  std::vector<SharedPreset> presets;
  for (const std::string& entry : SplitLines(text, ';')) {
    const std::vector<std::string> fields = SplitLines(entry, ',');
    // A comma at the very end adds no field: "A,1,2,0,0," has five and is skipped, while
    // "A,1,2,0,0,0," still has six.
    if (fields.size() != 6) continue;
    // strtol, not atoi: the same digits, and a number out of range is clamped rather than undefined.
    auto number = [](const std::string& field) {
      // Text that does not start with a number gives 0, and anything after the digits is ignored,
      // so "4x" reads as 4.
      const long value = std::strtol(field.c_str(), nullptr, 10);
      return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
    };
    SharedPreset preset;
    preset.name = fields[0];
    preset.bass = number(fields[1]);
    preset.rolloff = number(fields[2]);
    preset.filterKind = number(fields[3]);
    preset.fourthValue = number(fields[4]);
    preset.fifthValue = number(fields[5]);
    // The preset is marked but its numbers stay: a bass of 7 is kept as 7.
    preset.outOfRange = preset.bass < -6 || preset.bass > 6 || preset.rolloff < -6 || preset.rolloff > 6;
    presets.push_back(preset);
  }
  return presets;
}
