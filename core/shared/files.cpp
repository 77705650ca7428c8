#include "core/shared/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/shared/crypto/hashalgorithm.h"
#include "core/shared/encoding/base64.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/textconversion.h"
#include "platform/win32/knownfolders.h"
#include "platform/win32/temporaryfiles.h"

namespace Kestrune {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens like fopen_s: a missing file is "not found"; a folder cannot be opened as a file.
std::FILE* OpenCFile(const std::string& path, const char* mode) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  int error = errno;
  if (file) {
    struct stat st {};
    if (::fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::fclose(file);
      file = nullptr;
      error = EISDIR;
    }
  }
  if (file) return file;
  if (error == ENOENT) throw CException(FormatString("File %s not found", path.c_str()), FileNotFound);
  throw CException(FormatString("fopen_s(.., \"%s\", \"%s\") failed with %d", path.c_str(), mode, error),
                   UnexpectedError);
}

[[noreturn]] void ThrowCannotWrite(const std::filesystem::path& path) {
  const int error = errno;
  throw CException(FormatString("Could not open file %s for writing - %s", path.string().c_str(), std::strerror(error)),
                   UnexpectedError);
}

// Writes all of `text` to `fd` and flushes it to the disk; errno tells why when it fails.
bool WriteAllAndSync(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return ::fsync(fd) == 0;
}

}  // namespace

std::filesystem::path WidePath(const std::wstring& path) { return std::filesystem::path(ToUtf8(path)); }

std::vector<char> ReadFileContents(const std::filesystem::path& path) {
  const std::string name = path.string();
  FilePtr file(OpenCFile(name, "rb"));
  std::FILE* f = file.get();
  if (std::fseek(f, 0, SEEK_END) != 0)
    throw CException(FormatString("fseek(%p, 0, SEEK_END) failed with %d", static_cast<void*>(f), errno),
                     UnexpectedError);
  const long size = std::ftell(f);
  if (size < 0)
    throw CException(FormatString("ftell(%p) failed with %d", static_cast<void*>(f), errno), UnexpectedError);
  if (std::fseek(f, 0, SEEK_SET) != 0)
    throw CException(FormatString("fseek(%p, 0, SEEK_SET) failed with %d", static_cast<void*>(f), errno),
                     UnexpectedError);
  std::vector<char> contents(static_cast<size_t>(size) + 1);
  const size_t read = std::fread(contents.data(), 1, static_cast<size_t>(size), f);
  // A file that shrank since it was measured gives what it holds now.
  contents.resize(read + 1);
  contents[read] = '\0';
  if (read == static_cast<size_t>(size) && std::fgetc(f) != EOF)
    throw CException(FormatString("could not read all bytes from %s, end of file not reached even though all bytes "
                                  "were read",
                                  name.c_str()),
                     UnexpectedError);
  return contents;
}

std::FILE* OpenFile(const std::string& utf8Path) { return OpenCFile(utf8Path, "rb"); }

std::FILE* CreateBinaryFile(const std::string& utf8Path) { return OpenCFile(utf8Path, "wb"); }

void OpenInputFile(const std::filesystem::path& path, std::ifstream& stream) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw CException(FormatString("File %s does not exist or is not a regular file", path.string().c_str()),
                     FileNotFound);
  errno = 0;
  stream.open(path, std::ios::in | std::ios::binary);
  if (!stream.is_open()) {
    const int error = errno;
    throw CException(
        FormatString("Could not open file %s for reading - %s", path.string().c_str(), std::strerror(error)),
        UnexpectedError);
  }
}

std::ifstream OpenInputFile(const std::filesystem::path& path) {
  std::ifstream stream;
  OpenInputFile(path, stream);
  return stream;
}

void OpenOutputFile(const std::filesystem::path& path, std::ofstream& stream) {
  errno = 0;
  stream.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!stream.is_open()) ThrowCannotWrite(path);
}

void OpenOutputFile(std::ofstream& stream, const std::filesystem::path& path) { OpenOutputFile(path, stream); }

std::ofstream OpenOutputFile(const std::filesystem::path& path) {
  std::ofstream stream;
  OpenOutputFile(path, stream);
  return stream;
}

void OpenFileForWriting(std::ofstream& stream, const std::filesystem::path& path) {
  errno = 0;
  stream.open(path, std::ios::out | std::ios::trunc);
  if (!stream.is_open()) ThrowCannotWrite(path);
}

std::ofstream OpenFileForWriting(const std::filesystem::path& path) {
  std::ofstream stream;
  OpenFileForWriting(stream, path);
  return stream;
}

void ReplaceFileContents(const std::filesystem::path& path, std::string_view text) {
  Platform::RemoveStaleTemporaries(path);
  const std::filesystem::path temporary = Platform::TemporaryPathFor(path);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) ThrowCannotWrite(path);
  int error = 0;
  if (!WriteAllAndSync(fd, text)) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error == 0) return;
  ::unlink(temporary.c_str());
  throw CException(FormatString("Could not write file %s - %s", path.string().c_str(), std::strerror(error)),
                   UnexpectedError);
}

uint64_t GetFileSizeOnDisk(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw CException(FormatString("_wstat(\"%s\", ...) failed with %d", path.string().c_str(), errno), UnexpectedError);
  return static_cast<uint64_t>(st.st_size);
}

std::optional<std::string> ReadStream(std::istream& stream, size_t maxBytes) {
  std::string text;
  const std::istream::pos_type start = stream.tellg();
  if (start != std::istream::pos_type(-1) && stream.seekg(0, std::ios::end)) {
    const std::istream::pos_type end = stream.tellg();
    stream.seekg(start);
    if (end != std::istream::pos_type(-1) && end >= start) {
      const auto length = static_cast<uint64_t>(end - start);
      if (length > maxBytes) return std::nullopt;
      text.resize(static_cast<size_t>(length));
      stream.read(text.data(), static_cast<std::streamsize>(length));
      text.resize(static_cast<size_t>(stream.gcount()));
    }
  }
  stream.clear(stream.rdstate() & std::ios::badbit);
  char piece[65536];  // a stream without a length, or one that grew while read
  while (stream.read(piece, sizeof piece) || stream.gcount() > 0) {
    const auto count = static_cast<size_t>(stream.gcount());
    if (count > maxBytes - text.size()) return std::nullopt;
    text.append(piece, count);
  }
  return text;
}

std::filesystem::path GetLocalAppDataPath() {
  wchar_t folder[Platform::MAX_PATH];
  const Platform::HRESULT result =
      Platform::SHGetFolderPathW(nullptr, Platform::CSIDL_LOCAL_APPDATA, nullptr, Platform::SHGFP_TYPE_CURRENT, folder);
  if (result != Platform::S_OK)
    throw CException(FormatString("SHGetFolderPathW() failed with 0x%x", static_cast<unsigned>(result)),
                     UnexpectedError);
  return std::filesystem::path(ToUtf8(folder, -1));
}

std::wstring MutexNameForPath(const std::wstring& prefix, const std::filesystem::path& path) {
  const std::string text = path.string();
  const auto digest = CHashAlgorithm(L"SHA1").Hash(text.data(), text.size());
  return prefix + ToUtf16(Base64Encode(digest.data(), digest.size()));
}

}  // namespace Kestrune
