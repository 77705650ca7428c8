/*
 * Writes a project to disk. The blob, the compressed and encrypted project data and the header are
 * all prepared in memory first, because the header carries the part sizes and must be final before
 * its first byte is written. The bytes then go to a temporary file, which takes the destination's
 * name only after it has been closed without error. A failure at any step removes the temporary
 * file, is logged and is thrown on to the caller.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/dsp/eqbreader.h"
#include "core/shared/crypto/aescbccipher.h"
#include "core/shared/crypto/randomiv.h"
#include "core/shared/exception.h"
#include "core/shared/files.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/zlib/zlib.h"
#include "measure/project/measurementproject.h"
#include "measure/project/projectpassword.h"
#include "platform/win32/temporaryfiles.h"

namespace Kestrune::Project {

namespace {

namespace fs = std::filesystem;

void LogInfo(const char* text) { g_Logger.Print(LogLevel::Info, "%s", text); }

void LogSize(size_t size) { g_Logger.Print(LogLevel::Info, "\t- size %zu", size); }

// Any dot in the last component counts, so a folder named "v1.2" has an extension too.
bool HasExtension(const fs::path& folder) {
  const std::string name = folder.filename().string();
  return name != "." && name != ".." && name.find('.') != std::string::npos;
}

void WriteBytes(std::ofstream& stream, const void* data, size_t length) {
  stream.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
}

}  // namespace

Cryptography::AesKey128 DeriveKey(const std::string& password) { return DSP::DeriveProfileKey(password); }

void ValidateOutputPath(const std::wstring& widePath) {
  const fs::path path = WidePath(widePath);
  LogInfo("\t- create output directory");
  const fs::path folder = path.parent_path();
  // A missing folder whose name has a dot is not created; opening the file below then fails and
  // reports the error.
  if (!folder.empty() && !fs::exists(folder) && !HasExtension(folder)) {
    LogInfo("\t- create output directory");
    fs::create_directories(folder);
  }

  int error = 0;
  const std::string text = path.string();
  const size_t colon = text.rfind(':');
  // Only a drive colon, at index 1, may be the last one. In "C:\a:b" the last is at index 4 and is
  // refused here, since Windows could take it for an alternate data stream and open it without an
  // error.
  if (colon != std::string::npos && colon != 1) {
    error = EINVAL;
  } else {
    // Opened without truncating: an existing file stays as it is until the new one is complete.
    const bool existed = fs::exists(path);
    if (std::FILE* file = std::fopen(text.c_str(), "ab")) {
      std::fclose(file);
      // The test must leave no trace: an empty file is removed if the open created it, and one
      // that was there before is kept.
      if (!existed) fs::remove(path);
    } else {
      error = errno;
    }
  }
  if (error == 0 || error == EEXIST) return;

  std::string message = "Failed to create project file - ";
  message += std::strerror(error);
  if (error == EINVAL) message += ". invalid file characters:<>:\"/\\|?*";
  message += FormatString(" (error code %d)", error);
  throw CException(message, InvalidArgument);
}

void CMeasurementProject::Write(const std::wstring& widePath, std::string password, std::string eqbVersion) {
  const fs::path path = WidePath(widePath);
  // The new file is written beside the destination and renamed over it once complete.
  const fs::path temporary = Platform::TemporaryPathFor(path);
  try {
    g_Logger.Print(LogLevel::Info, "Begin writing Kestrune measurement project to file [%s]:", path.string().c_str());
    ValidateOutputPath(widePath);
    Platform::RemoveStaleTemporaries(path);

    if (!PasswordProtected) {
      password = GetProjectPassword();
    } else if (password.empty()) {
      throw CException("project header requires password, but none provided", UnexpectedError);
    }

    LogInfo("\t- building eqb");
    const std::vector<uint8_t> eqb = BuildEqb(password, eqbVersion, {});
    LogSize(eqb.size());
    // One blob per file: an entry left by an earlier write would make readers skip bytes that are not there.
    std::erase_if(Parts, [](const DSP::CProjectHeaderPart& part) { return part.Type == DSP::kEqbPartType; });
    // Read skips exactly this many bytes to reach the project data, so the size must be that of
    // the blob written below. Parts keeps the entry even if a later step fails; the next write
    // replaces it.
    Parts.push_back({DSP::kEqbPartType, static_cast<int32_t>(eqb.size())});

    LogInfo("\t- seralizing to XML");
    std::ostringstream xml;
    if (!Project.ToXml(xml)) throw CException("project could not be serialized to XML", UnexpectedError);
    std::string text = xml.str();
    LogSize(text.size());
    std::vector<uint8_t> data(text.begin(), text.end());
    text = std::string();

    if (Compressed) {
      LogInfo("\t- compressing");
      // Compression comes before encryption because encrypted bytes hardly compress. Read relies
      // on this order.
      data = ZLib::Compress(data.data(), data.size());
      LogSize(data.size());
    }

    Cryptography::AesIv iv{};
    if (Encrypted) {
      LogInfo("\t- encrypting");
      // Each write gets its own vector, which is stored before the data because decryption needs
      // it as well as the key.
      iv = Cryptography::GenerateRandomIv();
      data = Cryptography::CAesCbcCipher(DeriveKey(password), iv).Encrypt(data.data(), data.size());
      LogSize(data.size());
    }

    if (std::none_of(Parts.begin(), Parts.end(),
                     [](const DSP::CProjectHeaderPart& part) { return part.Type == DSP::kProjectPartType; })) {
      // The size of -1 tells Read to skip nothing for this part: the project data runs to the end
      // of the file.
      Parts.push_back({DSP::kProjectPartType, -1});
    }

    // The header may be built only now, when Parts has its final entries.
    const std::string header = ToXml();
    // Readers end the header at 0x1B or at the first byte of 0x80 or above.
    if (std::any_of(header.begin(), header.end(), [](char c) { return c == DSP::kHeaderTerminator || (c & 0x80); })) {
      throw CException("project header must be 7-bit text", UnexpectedError);
    }

    LogInfo("Pre-writing steps completed. Do actual writing");
    // Failures name the file the caller asked for, not the temporary one.
    std::ofstream file;
    // Cleared so that the message below cannot show an error left by an earlier call.
    errno = 0;
    file.open(temporary, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
      throw CException(
          FormatString("Could not open file %s for writing - %s", path.string().c_str(), std::strerror(errno)),
          UnexpectedError);
    }
    LogInfo("\t- write header data");
    WriteBytes(file, header.data(), header.size());
    file.put(DSP::kHeaderTerminator);
    if (!eqb.empty()) {
      LogInfo("\t- write eqb");
      WriteBytes(file, eqb.data(), eqb.size());
    }
    if (Encrypted) WriteBytes(file, iv.data(), iv.size());
    LogInfo("\t- write project data");
    WriteBytes(file, data.data(), data.size());
    // Closing flushes the last bytes, so a full disk may show only here. Stream errors persist, so
    // the one test after it covers all the writes above. Windows may also refuse to rename a file
    // that is still open.
    file.close();
    if (!file) {
      throw CException(FormatString("Could not write file %s - %s", path.string().c_str(), std::strerror(errno)),
                       UnexpectedError);
    }
    // This replaces an existing project in one step; until then the old file is untouched.
    fs::rename(temporary, path);
    LogInfo("done");
  } catch (const std::exception& e) {
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed removal cannot hide the original
    // exception, which is rethrown below.
    fs::remove(temporary, ignored);
    LogInfo("Something went wrong while writing project");
    KESTRUNE_LOG_CAUGHT(e);
    throw;
  }
}

}  // namespace Kestrune::Project
