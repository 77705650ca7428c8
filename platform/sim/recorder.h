#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/format.h"

namespace Platform::Sim {

// Frames [frame, frame + frames) of a tap.
struct Span {
  uint64_t frame;
  uint64_t frames;
  bool operator==(const Span&) const = default;
};

// The exact bytes one stream released, in its format, with the spans it released as silent (written
// as zeros), one span per release.
struct StreamTap {
  uint64_t stream;
  Format format;
  std::vector<BYTE> bytes;
  std::vector<Span> silent;

  uint64_t Frames() const { return format.BlockAlign() ? bytes.size() / format.BlockAlign() : 0; }
};

// What the endpoint played into the room: the float mix after hardware volume and mute. Frame i was heard
// at `startTime` + i × `ticksPerFrame` on the counter (the device clock's drift included). A format
// change starts a new tap.
struct AcousticTap {
  uint32_t rate;
  uint16_t channels;
  double ticksPerFrame;
  double startTime;
  uint64_t firstSample;  // the device sample index of frame 0
  std::vector<float> samples;

  uint64_t Frames() const { return channels ? samples.size() / channels : 0; }
};

// A glitch (a stream gave the device fewer frames than a period) or an overload (a callback was late).
struct Mark {
  LONGLONG ticks;
  std::string kind;  // "glitch", "overload"
  uint64_t stream;
  uint32_t frames;  // frames the device filled with zeros
};

// The taps of one render endpoint (or ASIO output). Stream and acoustic taps are kept between Start and
// Stop, without bound or in a ring of `capacity` frames per tap; marks are always kept (the newest 100,000).
class Recorder {
 public:
  void Start() { recording_ = true; }
  void Stop() { recording_ = false; }
  bool IsRecording() const { return recording_; }
  // 0 keeps everything.
  void SetCapacity(uint64_t frames) { capacity_ = frames; }

  void AppendStream(uint64_t stream, const Format& format, const BYTE* bytes, size_t frames, bool silent);
  void AppendAcoustic(uint32_t rate, uint16_t channels, double ticksPerFrame, double startTime, uint64_t firstSample,
                      const float* samples, size_t frames);
  void AddMark(Mark mark);

  const std::vector<StreamTap>& StreamTaps() const { return streams_; }
  const std::vector<AcousticTap>& AcousticTaps() const { return acoustic_; }
  std::vector<Mark> Marks() const { return {marks_.begin(), marks_.end()}; }
  // Empties the taps and marks.
  void Clear();
  // The taps and marks so far, leaving the recorder empty.
  struct Taken {
    std::vector<StreamTap> streams;
    std::vector<AcousticTap> acoustic;
    std::vector<Mark> marks;
  };
  Taken Take();

  // `tap` is "acoustic" (the newest acoustic tap, float 32) or "stream N" (the N-th stream's tap, from 0, in
  // its own format). Throws CSimError for an unknown tap or a file that cannot be written.
  void WriteWav(const std::filesystem::path& path, const std::string& tap) const;

 private:
  bool recording_ = false;
  uint64_t capacity_ = 0;
  std::vector<StreamTap> streams_;
  std::vector<AcousticTap> acoustic_;
  std::deque<Mark> marks_;
};

}  // namespace Platform::Sim
