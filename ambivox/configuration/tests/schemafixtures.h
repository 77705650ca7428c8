#pragma once

#include <filesystem>

#include "ambivox/configuration/tests/configtesting.h"

namespace AmbivoxConfigTesting {

// Writes a small database at update step `step` (1 to 10): a file of the tables that existed before step 2,
// with a few rows, brought to `step` by the update's own scripts of the steps before it.
void BuildFixtureAtStep(const std::filesystem::path& path, int step);
// Checks that the fixture's rows came through an update from `step`.
void ExpectFixtureData(CDatabaseFile& file, int step);

}  // namespace AmbivoxConfigTesting
