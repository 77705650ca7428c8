/*
 * Tries ReadWavFile and WriteWavFile on real files in a temporary folder. One test writes audio
 * and reads it back, while the other two lay out RIFF bytes by hand, so the reader also meets
 * headers and chunk orders that a round trip would not give it. Le, Chunk and Riff nest to build
 * those bytes, and the fixture's Write puts them on disk.
 */
#include "platform/vst/testhost/wavfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Platform::Vst {
namespace {

// The process id in the folder's name keeps test processes that run at the same time apart. The
// destructor removes the whole folder, so a test need not delete its own files.
class WavFileTest : public ::testing::Test {
 protected:
  WavFileTest() {
    folder_ = std::filesystem::temp_directory_path() / ("kestrune-wavfile-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  ~WavFileTest() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = folder_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller opens the path to read it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  std::filesystem::path folder_;
};

// Takes the lowest byte first, as RIFF numbers are stored: Le(0xFFFE, 2) gives FE FF. Bytes of the
// value above the requested count are dropped.
std::vector<uint8_t> Le(uint32_t value, int bytes) {
  std::vector<uint8_t> out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

// A WAV file of `chunks` (already laid out) after its header.
std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
  for (const auto& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  // The RIFF size counts the form type and the chunks but not the eight bytes before them, so it
  // is taken from the body alone.
  const auto size = Le(static_cast<uint32_t>(body.size()), 4);
  file.insert(file.end(), size.begin(), size.end());
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> chunk(id, id + 4);
  const auto size = Le(static_cast<uint32_t>(body.size()), 4);
  chunk.insert(chunk.end(), size.begin(), size.end());
  chunk.insert(chunk.end(), body.begin(), body.end());
  // RIFF chunks start on even offsets. The pad byte is not part of the stored size: a body of 3
  // bytes states 3 but takes 8 + 3 + 1 = 12 bytes.
  if (body.size() % 2) chunk.push_back(0);
  return chunk;
}

TEST_F(WavFileTest, EachFormatComesBackAsWritten) {
  // Both channels need the same number of frames, so the right one is filled up with zeros. Its
  // 1.5 and -2.0 lie outside the PCM range and show the clipping.
  const std::vector<float> left = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 0.123456789f}, right = {1.5f, -2.0f, 0.25f, 0, 0, 0};
  for (const auto& [bits, isFloat] : {std::pair<uint16_t, bool>{16, false}, {24, false}, {32, true}}) {
    WavAudio audio{44100, bits, isFloat, {left, right}};
    const auto path = folder_ / ("round" + std::to_string(bits) + ".wav");
    WriteWavFile(path, audio);
    const WavAudio back = ReadWavFile(path);
    EXPECT_EQ(back.rate, 44100u);
    EXPECT_EQ(back.bits, bits);
    EXPECT_EQ(back.isFloat, isFloat);
    ASSERT_EQ(back.channels.size(), 2u);
    ASSERT_EQ(back.Frames(), left.size());
    // One PCM step is 1/32768 at 16 bits and 1/8388608 at 24. Rounding to the nearest step may
    // miss by half of one, which is the tolerance below; for float it is zero, so samples must
    // come back exactly, even beyond full scale.
    const float step = isFloat ? 0.0f : 1.0f / static_cast<float>(1 << (bits - 1));
    // PCM clips to the largest value its bits hold.
    auto expected = [step, isFloat = isFloat](float x) {
      return isFloat ? x : std::max(-1.0f, std::min(1.0f - step, x));
    };
    for (size_t i = 0; i < left.size(); ++i) {
      EXPECT_NEAR(back.channels[0][i], expected(left[i]), step / 2) << bits << " " << i;
      EXPECT_NEAR(back.channels[1][i], expected(right[i]), step / 2) << bits << " " << i;
    }
  }
}

// The extensible form's sub-format of PCM.
const std::vector<uint8_t> kPcmSubFormat = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

TEST_F(WavFileTest, ExtensibleFilesAndUnknownChunksAreRead) {
  // Builds the 40-byte extensible format: tag, one channel, 48000 Hz, 144000 bytes a second,
  // 3-byte frames, 24 bits, then 22 more bytes with the valid bits, the speaker mask and the
  // sub-format. The LIST chunk has an odd length, so a reader that forgets the pad byte would look
  // for "data" one byte too early.
  std::vector<uint8_t> format = Le(0xFFFE, 2);
  for (const auto& part : {Le(1, 2), Le(48000, 4), Le(48000 * 3, 4), Le(3, 2), Le(24, 2), Le(22, 2), Le(24, 2),
                           Le(4, 4), kPcmSubFormat})
    format.insert(format.end(), part.begin(), part.end());
  const auto path = Write("extensible.wav", Riff({Chunk("fmt ", format), Chunk("LIST", {1, 2, 3}),
                                                  Chunk("data", {0x00, 0x00, 0xC0, 0xFF, 0xFF, 0x7F})}));
  const WavAudio audio = ReadWavFile(path);
  EXPECT_EQ(audio.rate, 48000u);
  EXPECT_EQ(audio.bits, 24);
  ASSERT_EQ(audio.channels.size(), 1u);
  ASSERT_EQ(audio.Frames(), 2u);
  // The bytes 00 00 C0 are 0xC00000, which is -4194304 as a signed 24-bit number, and divided by
  // 8388608 gives exactly -0.5. FF FF 7F is the largest positive value.
  EXPECT_EQ(audio.channels[0][0], -0.5f);
  EXPECT_EQ(audio.channels[0][1], 8388607.0f / 8388608.0f);
}

TEST_F(WavFileTest, FilesThatCannotBeReadSayWhy) {
  std::vector<uint8_t> pcm8 = Le(1, 2);
  for (const auto& part : {Le(1, 2), Le(8000, 4), Le(8000, 4), Le(1, 2), Le(8, 2)}) pcm8.insert(pcm8.end(), part.begin(), part.end());
  std::vector<uint8_t> pcm16 = Le(1, 2);
  for (const auto& part : {Le(2, 2), Le(8000, 4), Le(32000, 4), Le(4, 2), Le(16, 2)}) pcm16.insert(pcm16.end(), part.begin(), part.end());
  std::vector<uint8_t> cut = Riff({Chunk("fmt ", pcm16), Chunk("data", std::vector<uint8_t>(16, 0))});
  // Drops the last 4 of 16 data bytes while both stored sizes stay as they were, so the data chunk
  // promises more than the file holds.
  cut.resize(cut.size() - 4);
  const struct {
    std::vector<uint8_t> bytes;
    const char* fault;
  } cases[] = {
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, "not a WAV file"},
      {Riff({Chunk("fmt ", pcm8), Chunk("data", {1, 2})}), "8-bit PCM"},
      {Riff({Chunk("data", {1, 2}), Chunk("fmt ", pcm16)}), "data before the format"},
      {Riff({Chunk("fmt ", pcm16)}), "no data"},
      {cut, "cut short"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto path = Write("bad" + std::to_string(n++) + ".wav", c.bytes);
    try {
      ReadWavFile(path);
      ADD_FAILURE() << c.fault;
    } catch (const std::runtime_error& e) {
      // Searching backwards from position 0 can match only at the start, so this requires the
      // message to open with the path. The fault text labels a failed expectation.
      EXPECT_EQ(std::string(e.what()).rfind(path.string() + ": ", 0), 0u) << c.fault << ": " << e.what();
    }
  }
  EXPECT_THROW(ReadWavFile(folder_ / "missing.wav"), std::runtime_error);
  EXPECT_THROW(WriteWavFile(folder_ / "none" / "out.wav", WavAudio{48000, 16, false, {{0.0f}}}), std::runtime_error);
  EXPECT_THROW(WriteWavFile(folder_ / "eight.wav", WavAudio{48000, 8, false, {{0.0f}}}), std::runtime_error);
  EXPECT_THROW(WriteWavFile(folder_ / "uneven.wav", WavAudio{48000, 16, false, {{0.0f}, {0.0f, 0.0f}}}),
               std::runtime_error);
  // Refused audio must leave no file behind, so the writer has to check the bits and the channel
  // lengths before it creates one.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "eight.wav"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "uneven.wav"));
}

}  // namespace
}  // namespace Platform::Vst
