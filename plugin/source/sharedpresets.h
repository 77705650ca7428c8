#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry of the shared preset list ("SharedSettings"): entries separated by ";", each six fields separated
// by ",": name, bass, roll-off, filter kind and two more values, the numbers decimal integers.
struct SharedPreset {
  bool outOfRange = false;  // bass or roll-off outside -6..+6
  int32_t bass = 0;
  int32_t rolloff = 0;
  int32_t filterKind = 0;
  int32_t fourthValue = 0;
  int32_t fifthValue = 0;
  std::string name;

  bool operator==(const SharedPreset&) const = default;
};

// The pieces between delimiters, as repeated std::getline gives them: an empty piece between two delimiters
// counts, a delimiter at the very end adds none, an empty text gives none.
std::vector<std::string> SplitLines(const std::string& text, char delimiter);

// The entries of exactly six fields, in order; other entries are skipped.
std::vector<SharedPreset> ParseSharedPresets(const std::string& text);
