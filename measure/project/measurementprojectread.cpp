/*
 * Loads a project file by undoing the steps of Write in reverse. Parse cuts off the header, uses
 * its part sizes to find where the project data begins, then decrypts, decompresses and parses
 * that data as the header's flags demand. Everything is built in a separate object that replaces
 * this one in the last step, so an exception on the way changes nothing here.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/shared/crypto/aescbccipher.h"
#include "core/shared/exception.h"
#include "core/shared/files.h"
#include "core/shared/formatstring.h"
#include "core/shared/zlib/zlib.h"
#include "measure/project/measurementproject.h"
#include "measure/project/projectpassword.h"

namespace Kestrune::Project {

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadWholeFile(const fs::path& path) {
  std::ifstream file = OpenInputFile(path);
  // Stream buffer iterators do not skip whitespace as formatted input would. The extra parentheses
  // keep the line from declaring a function.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    throw CException(
        FormatString("Could not open file %s for reading - %s", path.string().c_str(), std::strerror(errno)),
        UnexpectedError);
  }
  return bytes;
}

}  // namespace

void CMeasurementProject::Read(const std::wstring& widePath, std::string password) {
  Parse(ReadWholeFile(WidePath(widePath)), std::move(password));
}

void CMeasurementProject::Parse(const std::vector<uint8_t>& bytes, std::string password) {
  // The header ends at 0x1B; a byte of 0x80 or above cuts it short as well.
  auto end = std::find_if(bytes.begin(), bytes.end(),
                          [](uint8_t byte) { return byte == DSP::kHeaderTerminator || byte >= 0x80; });
  CMeasurementProject read;
  read.FromXml(std::string_view(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(end - bytes.begin())));
  // The byte that ended the header is skipped. Without one the position is the end of the file,
  // which is refused below as a project without data.
  size_t position = end == bytes.end() ? bytes.size() : static_cast<size_t>(end - bytes.begin()) + 1;

  if (!read.PasswordProtected) {
    password = GetProjectPassword();
  } else if (password.empty()) {
    throw CException("project header requires password, but none provided", UnexpectedError);
  }

  // Parts of positive size lie one after the other before the project data.
  for (const DSP::CProjectHeaderPart& part : read.Parts) {
    // A size reaching past the end is cut to it: at position 400 of 1000 bytes, a part of 900
    // leads to 1000. Sizes of 0 or less move nothing.
    if (part.Size > 0) position = std::min(bytes.size(), position + static_cast<size_t>(part.Size));
  }
  // This has to follow the loop above, which still needs the blob's size to get past it.
  std::erase_if(read.Parts, [](const DSP::CProjectHeaderPart& part) { return part.Type == DSP::kEqbPartType; });

  if (position == bytes.size()) throw CException("project contains no data", UnexpectedError);
  std::vector<uint8_t> data(bytes.begin() + static_cast<std::ptrdiff_t>(position), bytes.end());

  if (read.Encrypted) {
    Cryptography::AesIv iv{};
    if (data.size() < iv.size()) {
      throw CException("project data is shorter than its initialisation vector", UnexpectedError);
    }
    // The vector is stored in clear before the encrypted bytes, so it is split off first.
    std::copy_n(data.begin(), iv.size(), iv.begin());
    data = Cryptography::CAesCbcCipher(DeriveKey(password), iv).Decrypt(data.data() + iv.size(), data.size() - iv.size());
  }
  if (read.Compressed && !data.empty()) data = ZLib::Decompress(data.data(), data.size());

  if (!read.Project.FromXml(std::string(data.begin(), data.end())))
    throw CException("project data is not a project", UnexpectedError);
  *this = std::move(read);
}

}  // namespace Kestrune::Project
