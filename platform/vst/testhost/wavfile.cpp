#include "platform/vst/testhost/wavfile.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace Platform::Vst {

namespace {

constexpr uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool Usable(uint16_t bits, bool isFloat) { return isFloat ? bits == 32 : bits == 16 || bits == 24; }

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& fault) {
  throw std::runtime_error(path.string() + ": " + fault);
}

}  // namespace

WavAudio ReadWavFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, "cannot be opened");
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    Fail(path, "not a WAV file");
  WavAudio audio;
  uint16_t channels = 0;
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint8_t* chunk = file.data() + at;
    const size_t size = Le(chunk + 4, 4);
    if (size > file.size() - at - 8) Fail(path, "cut short");
    const uint8_t* body = chunk + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) Fail(path, "format chunk too short");
      uint16_t tag = static_cast<uint16_t>(Le(body, 2));
      if (tag == kExtensible) {
        if (size < 40) Fail(path, "extensible format chunk too short");
        tag = static_cast<uint16_t>(Le(body + 24, 2));  // the sub-format's first field
      }
      channels = static_cast<uint16_t>(Le(body + 2, 2));
      audio.rate = Le(body + 4, 4);
      audio.bits = static_cast<uint16_t>(Le(body + 14, 2));
      audio.isFloat = tag == kFloat;
      if ((tag != kPcm && tag != kFloat) || !Usable(audio.bits, audio.isFloat) || channels == 0 || audio.rate == 0)
        Fail(path, "neither 16- or 24-bit PCM nor 32-bit float");
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) Fail(path, "data before the format");
      const size_t bytesPerSample = audio.bits / 8u;
      const size_t frames = size / (bytesPerSample * channels);
      audio.channels.assign(channels, std::vector<float>(frames));
      const float scale = 1.0f / static_cast<float>(1u << (audio.bits - 1));
      for (size_t f = 0; f < frames; ++f) {
        for (uint16_t c = 0; c < channels; ++c) {
          const uint8_t* sample = body + (f * channels + c) * bytesPerSample;
          float& out = audio.channels[c][f];
          if (audio.isFloat) {
            const uint32_t word = Le(sample, 4);
            std::memcpy(&out, &word, sizeof out);
          } else {
            const uint32_t word = Le(sample, static_cast<int>(bytesPerSample)) << (32 - audio.bits);
            out = static_cast<float>(static_cast<int32_t>(word) >> (32 - audio.bits)) * scale;
          }
        }
      }
      return audio;
    }
    at += 8 + size + (size & 1);
  }
  Fail(path, haveFormat ? "no data" : "no format");
}

void WriteWavFile(const std::filesystem::path& path, const WavAudio& audio) {
  if (!Usable(audio.bits, audio.isFloat) || audio.channels.empty())
    throw std::runtime_error(path.string() + ": cannot be written in that format");
  const auto channels = static_cast<uint16_t>(audio.channels.size());
  const uint32_t bytesPerSample = audio.bits / 8u, frames = static_cast<uint32_t>(audio.Frames());
  const uint32_t dataSize = frames * channels * bytesPerSample;
  std::vector<uint8_t> out;
  out.reserve(44 + dataSize);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  PutLe(out, 36 + dataSize, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(out, 16, 4);
  PutLe(out, audio.isFloat ? kFloat : kPcm, 2);
  PutLe(out, channels, 2);
  PutLe(out, audio.rate, 4);
  PutLe(out, audio.rate * channels * bytesPerSample, 4);
  PutLe(out, channels * bytesPerSample, 2);
  PutLe(out, audio.bits, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutLe(out, dataSize, 4);
  const int32_t largest = audio.isFloat ? 0 : (1 << (audio.bits - 1)) - 1;
  const double scale = static_cast<double>(largest) + 1.0;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint16_t c = 0; c < channels; ++c) {
      const float x = f < audio.channels[c].size() ? audio.channels[c][f] : 0.0f;
      uint32_t word;
      if (audio.isFloat) {
        std::memcpy(&word, &x, sizeof word);
      } else {
        const double clipped = std::clamp(static_cast<double>(x), -1.0, 1.0) * scale;
        word = static_cast<uint32_t>(std::clamp(static_cast<int32_t>(std::lround(clipped)), -largest - 1, largest));
      }
      PutLe(out, word, static_cast<int>(bytesPerSample));
    }
  }
  const std::filesystem::path aside = path.string() + ".part" + std::to_string(getpid());
  {
    std::ofstream file(aside, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file.flush()) {
      std::error_code ignored;
      std::filesystem::remove(aside, ignored);
      throw std::runtime_error(path.string() + ": cannot be written");
    }
  }
  std::error_code error;
  std::filesystem::rename(aside, path, error);
  if (error) {
    std::filesystem::remove(aside, error);
    throw std::runtime_error(path.string() + ": cannot be written");
  }
}

}  // namespace Platform::Vst
