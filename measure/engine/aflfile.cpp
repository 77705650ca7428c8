/*
 * Reads calibration curves from plain or encrypted text files and converts between the parsed file
 * and point sets. ReadAflFile picks the reader by file extension, then ParseAflFileText feeds the
 * text line by line to CAflTextParser, which fills the header map and the points.
 * CreateAflDataFromFile turns these into a point set, and FillAflFileFromData goes the opposite
 * way. Errors travel as exceptions, so one bad number rejects the whole file.
 */
#include "measure/engine/aflfile.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/shared/exception.h"
#include "core/shared/files.h"
#include "core/shared/formatstring.h"
#include "core/shared/stringtonumber.h"
#include "platform/crypto/microphonekey.h"

using Kestrune::CException;
using Kestrune::FormatString;
using Kestrune::StringToDouble;
using Kestrune::UnexpectedError;

namespace {

// Far above any calibration file (a million rows fit), low enough to keep a damaged or hostile file from
// taking the memory.
constexpr uint64_t kMaxFileSize = 64u << 20;

constexpr std::string_view kBlanks = " \t\r\n";

// Indexed by the numeric value of CCommonCurveParameter and used as keys of the header map, so the
// order must follow the enum.
const char* const kParameterNames[] = {"Transfer", "Delay", "Frequency", "FrameType", "Filename",
                                       "InterpolationType", "EndCondition", "Channel", "SoundPressureLevel"};

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  // Without this return, substr would be called with npos and throw for a text of blanks only.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A value of the file: decimal commas become points, and only finite numbers count.
double ReadNumber(std::string_view text) {
  std::string number(text);
  for (char& c : number) {
    if (c == ',') c = '.';
  }
  // Trimmed because header values arrive with the blanks that follow their keyword; " -3,5" is
  // read as -3.5.
  const double value = StringToDouble(std::string(Trim(number)));
  if (std::isnan(value)) throw std::invalid_argument("invalid stod argument");
  if (std::isinf(value)) throw std::out_of_range("stod argument out of range");
  return value;
}

// Hands each piece between the separators (each a run that `separator` measures at a position, 0 for none)
// to `take`, in order; an empty piece at the end is dropped.
template <typename Separator, typename Take>
void ForEachPiece(std::string_view row, Separator separator, Take take) {
  // start marks the beginning of the current piece and i the position under test. Two separators
  // in a row would produce an empty piece, which is why the separators measure whole runs.
  size_t start = 0;
  for (size_t i = 0; i < row.size();) {
    const size_t length = separator(row, i);
    if (length == 0) {
      ++i;
      continue;
    }
    take(row.substr(start, i - start));
    i += length;
    start = i;
  }
  if (start < row.size()) take(row.substr(start));
}

// "[ \t\r\n,]+"
size_t BlankOrCommaRun(std::string_view row, size_t i) {
  // A whole run counts as one separator, so "1000.0 , 2.5" gives two pieces and not an empty one
  // between them.
  size_t end = i;
  while (end < row.size() && (kBlanks.find(row[end]) != std::string_view::npos || row[end] == ',')) ++end;
  return end - i;
}

// "[\t\r\n] + ": a tab (or line break) followed by at least two blanks.
size_t TabAndBlanks(std::string_view row, size_t i) {
  if (row[i] != '\t' && row[i] != '\r' && row[i] != '\n') return 0;
  size_t end = i + 1;
  while (end < row.size() && row[end] == ' ') ++end;
  // A tab with a single blank is too short and stays part of the piece.
  return end - i >= 3 ? end - i : 0;
}

// Collects the lines of one file into the SAflFile it refers to, which must outlive it. The only
// state between lines is the column count.
class CAflTextParser {
 public:
  explicit CAflTextParser(SAflFile& file) : file_(file) {}

  void Line(std::string_view line) {
    line = Trim(line);
    if (line.size() < 2) return;
    if (line[0] == '#') return Header(line);
    // Lines that start with neither # nor a digit are skipped, which lets column titles and free
    // text pass.
    if (line[0] >= '0' && line[0] <= '9') Row(line);
  }

 private:
  void Header(std::string_view line) {
    if (line.starts_with("#AbsoluteValue")) {
      file_.Header["AbsoluteValue"] = "true";
    } else if (line.starts_with("#Transfer")) {
      // The number passed to substr is the length of the keyword including #. Storing through
      // SetHeaderValue rewrites the value with a decimal point, whatever the file used. A repeated
      // line replaces the earlier value.
      file_.SetHeaderValue(CCommonCurveParameter::Transfer, ReadNumber(line.substr(9)));
    } else if (line.starts_with("#Delay")) {
      file_.SetHeaderValue(CCommonCurveParameter::Delay, ReadNumber(line.substr(6)));
    } else if (line.starts_with("#Name")) {
      file_.Name = std::string(line.substr(5));
    }
  }

  // Every value is read, but only the first three are kept: a row of millions of values costs no memory.
  void Row(std::string_view line) {
    // Starts at zero, so a row with two columns gets group delay 0.
    double values[3] = {};
    size_t count = 0;
    auto take = [&](std::string_view piece) {
      const double value = ReadNumber(piece);
      if (count < std::size(values)) values[count] = value;
      ++count;
    };
    // A point in the row means commas separate values; without one, commas are decimal marks and
    // only a tab with blanks separates. "1000.0,2.5" and "1000", tab, two blanks, "2,5" both give
    // 1000 and 2.5.
    if (line.find('.') != std::string_view::npos) {
      ForEachPiece(line, BlankOrCommaRun, take);
    } else {
      ForEachPiece(line, TabAndBlanks, take);
    }
    if (count < 2) return;
    if (columns_ == 0) columns_ = count;
    // Compared with the full count, including values beyond the third that are not kept.
    if (count != columns_) throw CException("Unsupported file format", UnexpectedError);
    // Dropped only after the column check, so a row at 0 Hz still fixes or must match the column
    // count.
    if (!(values[0] > 0.0)) return;
    // Kept in file order; sorting happens when a point set is created or resampled.
    file_.Points.push_back({values[0], values[1], values[2]});
  }

  SAflFile& file_;
  size_t columns_ = 0;  // fixed by the first row of two or more values
};

void CheckSize(const std::filesystem::path& path, uint64_t size) {
  if (size > kMaxFileSize)
    throw CException(FormatString("File %s is too large", path.string().c_str()), UnexpectedError);
}

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream stream;
  Kestrune::OpenInputFile(path, stream);
  std::error_code error;
  // A failed size query is not an error here, because the loop below checks the length as it
  // grows.
  const uint64_t size = std::filesystem::file_size(path, error);
  if (!error) CheckSize(path, size);
  std::string text;
  char chunk[1 << 16];
  // The last read usually comes up short and reports failure although it delivered bytes; gcount
  // keeps that remainder from being lost.
  while (stream.read(chunk, sizeof chunk) || stream.gcount() > 0) {
    text.append(chunk, static_cast<size_t>(stream.gcount()));
    CheckSize(path, text.size());  // a file that grew while it was read
  }
  return text;
}

std::vector<uint8_t> ReadBinaryFile(const std::filesystem::path& path) {
  const uint64_t size = Kestrune::GetFileSizeOnDisk(path);
  // A named pipe would keep the open waiting for a writer.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    throw CException(FormatString("File %s does not exist or is not a regular file", path.string().c_str()),
                     Kestrune::FileNotFound);
  CheckSize(path, size);
  // Closes the file even when allocating the buffer throws.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(Kestrune::OpenFile(path.string()), std::fclose);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // Cuts the buffer to what was really read, in case the file became shorter after its size was
  // taken.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
  return bytes;
}

Kestrune::Cryptography::AesKey128 MicrophoneKey() {
  const std::optional<Kestrune::Cryptography::AesKey128> key = Kestrune::Platform::GetMicrophoneKey();
  if (!key) throw CException("KESTRUNE_MICROPHONE_KEY is not 32 hexadecimal digits", UnexpectedError);
  return *key;
}

bool IsEncrypted(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  // Only the last extension counts and case matters: "a.b.ksmic" is encrypted, "a.KSMIC" is read
  // as text.
  return dot != std::string::npos && name.compare(dot, std::string::npos, ".ksmic") == 0;
}

EndCondition EndConditionFromWord(const std::string& word) {
  if (word == "RollOff") return EndCondition::RollOff;
  if (word == "Flat") return EndCondition::Flat;
  if (word == "Zer") return EndCondition::Zero;
  // An absent or unknown word ends up here, so Linear is the default.
  return EndCondition::Linear;
}

}  // namespace

std::string GetCommonCurveParameterName(CCommonCurveParameter parameter) {
  const auto index = static_cast<int32_t>(parameter);
  // Guards the array access below against values cast from outside the enum.
  if (index < 0 || index >= static_cast<int32_t>(std::size(kParameterNames)))
    throw CException(FormatString("Invalid CCommonCurveParameter value %d", index), UnexpectedError);
  return kParameterNames[index];
}

std::string SAflFile::GetHeaderText(CCommonCurveParameter parameter, const std::string& defaultText) const {
  const auto found = Header.find(GetCommonCurveParameterName(parameter));
  return found == Header.end() ? defaultText : found->second;
}

double SAflFile::GetHeaderValue(CCommonCurveParameter parameter, double defaultValue) const {
  // The default takes the same path through text as a stored value, so it is rounded to six
  // decimals.
  return StringToDouble(GetHeaderText(parameter, FormatString("%f", defaultValue)));
}

void SAflFile::SetHeaderValue(CCommonCurveParameter parameter, double value) {
  Header[GetCommonCurveParameterName(parameter)] = FormatString("%f", value);
}

SAflFile ParseAflFileText(std::string_view text) {
  SAflFile file;
  CAflTextParser parser(file);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    parser.Line(text.substr(start, end - start));
    // Steps over a CR LF pair as one line end and over a lone CR or LF as well. At the end of the
    // text start passes the size and the loop stops.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  if (file.Points.size() < 2) throw CException("Could not parse file", UnexpectedError);
  return file;
}

// The first 16 bytes are the initialization vector and the rest is the AES-CBC data, so the key
// alone is not enough to decrypt.
std::string DecryptAflFile(const std::vector<uint8_t>& bytes, const Kestrune::Cryptography::AesKey128& key) {
  if (bytes.size() < 16) throw CException("Encrypted data too large", UnexpectedError);
  Kestrune::Cryptography::AesIv iv;
  std::copy(bytes.begin(), bytes.begin() + 16, iv.begin());
  const Kestrune::Cryptography::CAesCbcCipher cipher(key, iv);
  const std::vector<uint8_t> plain = cipher.Decrypt(bytes.data() + 16, bytes.size() - 16);
  return std::string(plain.begin(), plain.end());
}

SAflFile ReadAflFile(const std::filesystem::path& path) {
  // The key is requested only for encrypted files; plain ones work without it.
  if (IsEncrypted(path)) return ParseAflFileText(DecryptAflFile(ReadBinaryFile(path), MicrophoneKey()));
  return ParseAflFileText(ReadTextFile(path));
}

std::shared_ptr<CAflData> CreateAflDataFromFile(const SAflFile& file,
                                                const std::optional<SAflDataDescription>& description) {
  const double transfer = file.GetHeaderValue(CCommonCurveParameter::Transfer, 0.0);
  const double delay = file.GetHeaderValue(CCommonCurveParameter::Delay, 0.0);
  // Without a target grid the points stay as read, on a custom collection of their own
  // frequencies.
  if (!description) return CreateAflData(file.Points, std::nullopt, transfer, delay);
  const InterpolationType interpolation = file.GetHeaderText(CCommonCurveParameter::InterpolationType, "") == "Cubic"
                                              ? InterpolationType::Cubic
                                              : InterpolationType::Linear;
  // One word governs both ends of the curve. ParseAflFileText sets neither this entry nor the
  // interpolation type.
  const EndCondition ends = EndConditionFromWord(file.GetHeaderText(CCommonCurveParameter::EndCondition, ""));
  return CreateAflData(ResampleAflPoints(file.Points, description->Frequencies, interpolation, ends, ends),
                       *description, transfer, delay);
}

// Needs a non-null set. Points are copied while the set itself is shared, and header entries other
// than the three written here remain.
void FillAflFileFromData(SAflFile& file, std::shared_ptr<CIAflData> data) {
  file.Points = data->GetPoints();
  file.SetHeaderValue(CCommonCurveParameter::Transfer, data->GetTransfer());
  file.SetHeaderValue(CCommonCurveParameter::Delay, data->GetDelay());
  file.Header[GetCommonCurveParameterName(CCommonCurveParameter::Frequency)] = data->GetDescription().Name;
  // Must come last, as the lines above still read through the pointer.
  file.Data = std::move(data);
}

SAflFile CreateAflFileFromData(std::shared_ptr<CIAflData> data, const std::string& name, int32_t curveType) {
  SAflFile file;
  file.Name = name;
  file.CurveType = curveType;
  FillAflFileFromData(file, std::move(data));
  return file;
}
