#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// File helpers. Every failure throws CException with the texts below; "File ... not found" and
// "File ... does not exist ..." are kind FileNotFound, the others UnexpectedError. Paths appear in
// messages as UTF-8.

namespace Kestrune {

// A wide path as the file system takes it, converted to UTF-8 (the C++ locale's conversion, which a path built
// from wide text would use, fails on any character beyond ASCII here). Every wide path meets the file system
// through this.
std::filesystem::path WidePath(const std::wstring& path);

// The whole file followed by one zero byte.
std::vector<char> ReadFileContents(const std::filesystem::path& path);

// C file handles that the caller closes: "rb" for reading, "wb" to create or truncate.
std::FILE* OpenFile(const std::string& utf8Path);
std::FILE* CreateBinaryFile(const std::string& utf8Path);

// Binary input stream over an existing regular file.
void OpenInputFile(const std::filesystem::path& path, std::ifstream& stream);
std::ifstream OpenInputFile(const std::filesystem::path& path);

// Binary output stream; the file is created or truncated.
void OpenOutputFile(const std::filesystem::path& path, std::ofstream& stream);
void OpenOutputFile(std::ofstream& stream, const std::filesystem::path& path);
std::ofstream OpenOutputFile(const std::filesystem::path& path);

// Text output stream; the file is created or truncated.
void OpenFileForWriting(std::ofstream& stream, const std::filesystem::path& path);
std::ofstream OpenFileForWriting(const std::filesystem::path& path);

// Writes `text` to a new file beside `path`, flushes it to the disk and renames it over `path`, so that
// `path` holds either what it held before or all of `text`. Failures name `path`: "Could not open file %s for
// writing - %s" and "Could not write file %s - %s" (kind UnexpectedError); the new file is then removed.
// Temporaries that killed writers left beside `path` are removed first (Platform::RemoveStaleTemporaries).
void ReplaceFileContents(const std::filesystem::path& path, std::string_view text);

uint64_t GetFileSizeOnDisk(const std::filesystem::path& path);

// The rest of `stream` as one text, nothing when it holds more than `maxBytes`. A stream that knows its length
// (a file) is read in one piece of that length and refused before anything is read.
std::optional<std::string> ReadStream(std::istream& stream, size_t maxBytes);

// The user's local application-data folder.
std::filesystem::path GetLocalAppDataPath();

// The name of a named mutex that guards `path` for every process: `prefix` followed by the Base64 text of the
// path's SHA-1. Throws the hash's CException.
std::wstring MutexNameForPath(const std::wstring& prefix, const std::filesystem::path& path);

}  // namespace Kestrune
