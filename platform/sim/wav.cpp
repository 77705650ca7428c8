/*
 * Converts between WAV files and WavData. Reading loads the whole file, then ParseWav walks the
 * chunks, takes the format from fmt and returns at the first data chunk; writing builds the
 * complete file in memory before touching the disk. Faults go through Refuse, which throws
 * CSimError with the file's name in front.
 */
#include "platform/sim/wav.h"

#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/sim/error.h"

namespace Platform::Sim {
namespace {

// The top byte is widened to unsigned first, since shifting a value of 128 or more by 24 would not
// fit an int.
uint32_t Read32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

void Put32(std::vector<BYTE>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void Put16(std::vector<BYTE>& out, uint16_t v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}
void PutTag(std::vector<BYTE>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

[[noreturn]] void Refuse(const std::string& name, const std::string& why) { throw CSimError(name + ": " + why); }
[[noreturn]] void Refuse(const std::filesystem::path& path, const std::string& why) { Refuse(path.string(), why); }

Format ReadFormat(const std::string& path, const BYTE* fmt, uint32_t size) {
  if (size < 16) Refuse(path, "the fmt chunk is too short");
  WAVEFORMATEXTENSIBLE w{};
  // A longer chunk is cut to the structure's size, and a shorter one leaves the remaining fields
  // zero.
  std::memcpy(&w, fmt, std::min<size_t>(size, sizeof w));
  // A chunk under 18 bytes has no complete cbSize field.
  if (size < 18) w.Format.cbSize = 0;
  if (w.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && (size < 40 || w.Format.cbSize < kWaveFormatExtensibleExtraBytes))
    Refuse(path, "the extensible fmt chunk is too short");
  const auto format = Format::FromWaveFormat(&w.Format);
  if (!format) Refuse(path, "unsupported sample format (tag " + std::to_string(w.Format.wFormatTag) + ")");
  // The stored block size must match the computed one, because ParseWav splits the data by the
  // latter: 16-bit stereo must say 4.
  if (!format->IsUsable() || w.Format.nBlockAlign != format->BlockAlign())
    Refuse(path, "unsupported sample format " + format->Text());
  return *format;
}

}  // namespace

std::vector<float> WavData::ToFloat() const {
  std::vector<float> samples(Frames() * format.channels);
  // The qualifier is needed: inside the member, plain ToFloat would find the member itself.
  Sim::ToFloat(format, bytes.data(), Frames(), samples.data());
  return samples;
}

WavData ReadWav(const std::filesystem::path& path) {
  std::error_code error;
  // A WAV file's sizes are 32-bit: anything longer (or not a file at all, such as a device) is not one.
  if (!std::filesystem::is_regular_file(path, error)) Refuse(path, "cannot be opened as a file");
  // The RIFF size does not count its own 8-byte header, hence the + 8. If the size query fails it
  // yields the largest integer, which is refused here too.
  if (std::filesystem::file_size(path, error) > 0xFFFFFFFFull + 8) Refuse(path, "too large for a WAV file");
  std::ifstream file(path, std::ios::binary);
  if (!file) Refuse(path, "cannot be opened");
  const std::vector<BYTE> content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return ParseWav(content, path.string());
}

WavData ParseWav(const std::vector<BYTE>& content, const std::string& path) {
  if (content.size() < 12 || std::memcmp(content.data(), "RIFF", 4) != 0 || std::memcmp(content.data() + 8, "WAVE", 4) != 0)
    Refuse(path, "not a WAV file (no RIFF/WAVE header)");
  std::optional<Format> format;
  size_t offset = 12;
  while (offset + 8 <= content.size()) {
    const BYTE* chunk = content.data() + offset;
    const uint32_t size = Read32(chunk + 4);
    const size_t body = offset + 8;
    // The loop condition keeps body within the content, so this subtraction cannot wrap.
    if (size > content.size() - body) Refuse(path, "a chunk runs past the end of the file");
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      format = ReadFormat(path, content.data() + body, size);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!format) Refuse(path, "the data chunk comes before any fmt chunk");
      WavData wav{*format, {}};
      // Drops a trailing partial frame: 10 bytes with a block size of 4 keep 8.
      const size_t usable = size - size % format->BlockAlign();
      wav.bytes.assign(content.begin() + static_cast<std::ptrdiff_t>(body),
                       content.begin() + static_cast<std::ptrdiff_t>(body + usable));
      return wav;
    }
    // Chunks start on even offsets, so a 37-byte body is followed by one pad byte. Unknown chunks
    // are skipped here.
    offset = body + size + (size & 1);
  }
  Refuse(path, format ? "no data chunk" : "no fmt chunk");
}

void WriteWav(const std::filesystem::path& path, const WavData& wav) {
  const Format& f = wav.format;
  if (!f.IsUsable()) Refuse(path, "cannot write sample format " + f.Text());
  // The plain header has no field for a channel mask or for valid bits, so either one needs the
  // extensible form.
  const bool plain = f.channels <= 2 && f.validBits == f.containerBits && f.channelMask == 0 &&
                     (f.isFloat || f.containerBits <= 16);
  std::vector<BYTE> out;
  PutTag(out, "RIFF");
  Put32(out, 0);  // filled in below
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  if (plain) {
    Put32(out, 18);
    Put16(out, f.isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
    Put16(out, f.channels);
    Put32(out, f.rate);
    Put32(out, f.rate * f.BlockAlign());
    Put16(out, static_cast<uint16_t>(f.BlockAlign()));
    Put16(out, f.containerBits);
    Put16(out, 0);
  } else {
    const WAVEFORMATEXTENSIBLE w = f.ToWaveFormatExtensible();
    Put32(out, sizeof w);
    const auto* p = reinterpret_cast<const BYTE*>(&w);
    out.insert(out.end(), p, p + sizeof w);
  }
  PutTag(out, "data");
  Put32(out, static_cast<uint32_t>(wav.bytes.size()));
  out.insert(out.end(), wav.bytes.begin(), wav.bytes.end());
  // The pad byte comes after the data size is written and is not part of it, but the RIFF size
  // below does count it.
  if (wav.bytes.size() & 1) out.push_back(0);
  const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
  std::memcpy(out.data() + 4, &riff, 4);

  // Appending to the name keeps the temporary file in the target's folder, so the rename does not
  // cross volumes.
  std::filesystem::path aside = path;
  aside += ".partial";
  {
    std::ofstream file(aside, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file.flush()) {
      file.close();
      std::error_code ignored;
      std::filesystem::remove(aside, ignored);
      Refuse(path, "cannot be written");
    }
  }
  std::error_code error;
  std::filesystem::rename(aside, path, error);
  if (error) {
    std::filesystem::remove(aside, error);
    Refuse(path, "cannot be written");
  }
}

}  // namespace Platform::Sim
