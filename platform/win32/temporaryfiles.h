#pragma once

#include <filesystem>

namespace Platform {

// A file is written beside its destination under a temporary name and renamed over it once complete, so that
// readers see the old or the new file, never half of one. A process killed while writing leaves the
// temporary behind; the next write to that folder removes it.

// "<destination>.tmp<pid>-<n>", unique within the process.
std::filesystem::path TemporaryPathFor(const std::filesystem::path& destination);

// Removes the temporaries that processes which no longer exist left beside `destination`: regular files named
// "<name>.tmp<pid>-<n>" (or "<name>.tmp<pid>", the hives' earlier form) where <name> has the destination's
// extension (is the destination's name when it has none) and no process <pid> runs. Nothing else is touched.
void RemoveStaleTemporaries(const std::filesystem::path& destination);

}  // namespace Platform
