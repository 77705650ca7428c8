/*
 * Collects what streams release and what the endpoint plays into growing per-tap buffers, plus a
 * bounded queue of marks. Both append methods do nothing unless recording is on, and both cut
 * their tap back to `capacity_` through Trim, then shift their positions by the frames it dropped.
 * Take and WriteWav read the same buffers; Take also empties them.
 */
#include "platform/sim/recorder.h"

#include <algorithm>
#include <cstring>

#include "platform/sim/error.h"
#include "platform/sim/wav.h"

namespace Platform::Sim {
namespace {

constexpr size_t kMaxMarks = 100000;

// Drops the oldest frames beyond `capacity` (0: none).
template <class T>
uint64_t Trim(std::vector<T>& data, size_t frameSize, uint64_t capacity) {
  // With a capacity of 48000 and 48480 frames held, the oldest 480 go; callers need that count to
  // move their frame positions.
  if (capacity == 0 || data.size() / frameSize <= capacity) return 0;
  const uint64_t drop = data.size() / frameSize - capacity;
  data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(drop * frameSize));
  return drop;
}

}  // namespace

void Recorder::AppendStream(uint64_t stream, const Format& format, const BYTE* bytes, size_t frames, bool silent) {
  if (!recording_) return;
  auto tap = std::find_if(streams_.begin(), streams_.end(), [&](const StreamTap& t) { return t.stream == stream; });
  if (tap == streams_.end()) {
    streams_.push_back({stream, format, {}, {}});
    tap = streams_.end() - 1;
  }
  // Read before the bytes grow, so that a silent span starts at the first frame of this release.
  const uint64_t at = tap->Frames();
  const size_t size = frames * format.BlockAlign();
  if (silent) {
    tap->bytes.resize(tap->bytes.size() + size, 0);
    tap->silent.push_back({at, frames});
  } else {
    tap->bytes.insert(tap->bytes.end(), bytes, bytes + size);
  }
  const uint64_t dropped = Trim(tap->bytes, format.BlockAlign(), capacity_);
  if (dropped) {
    std::vector<Span> kept;
    // Spans count from the tap's first kept frame. After dropping 120 frames, {0, 100} vanishes,
    // {100, 50} is cut to {0, 30} and {150, 50} moves to {30, 50}.
    for (Span s : tap->silent) {
      if (s.frame + s.frames <= dropped) continue;
      const uint64_t start = std::max(s.frame, dropped);
      kept.push_back({start - dropped, s.frame + s.frames - start});
    }
    tap->silent = std::move(kept);
  }
}

void Recorder::AppendAcoustic(uint32_t rate, uint16_t channels, double ticksPerFrame, double startTime,
                              uint64_t firstSample, const float* samples, size_t frames) {
  if (!recording_) return;
  // Besides a format change, a block that starts before the tap's end opens a new tap, as frames
  // within a tap must stay consecutive.
  if (acoustic_.empty() || acoustic_.back().rate != rate || acoustic_.back().channels != channels ||
      firstSample < acoustic_.back().firstSample + acoustic_.back().Frames())
    acoustic_.push_back({rate, channels, ticksPerFrame, startTime, firstSample, {}});
  AcousticTap& tap = acoustic_.back();
  // Frames the endpoint did not play (it was idle) were silence.
  const uint64_t end = tap.firstSample + tap.Frames();
  if (firstSample > end) tap.samples.resize(tap.samples.size() + (firstSample - end) * channels, 0.0f);
  tap.samples.insert(tap.samples.end(), samples, samples + frames * channels);
  const uint64_t dropped = Trim(tap.samples, channels, capacity_);
  // `startTime` and `firstSample` advance together, so frame 0 keeps its true time and device
  // index after a trim.
  tap.startTime += static_cast<double>(dropped) * tap.ticksPerFrame;
  tap.firstSample += dropped;
}

void Recorder::AddMark(Mark mark) {
  // Not gated by `recording_`, unlike the taps.
  marks_.push_back(std::move(mark));
  if (marks_.size() > kMaxMarks) marks_.pop_front();
}

void Recorder::Clear() {
  streams_.clear();
  acoustic_.clear();
  marks_.clear();
}

Recorder::Taken Recorder::Take() {
  // The marks are copied rather than moved, so Clear must follow to empty them.
  Taken taken{std::move(streams_), std::move(acoustic_), Marks()};
  Clear();
  return taken;
}

void Recorder::WriteWav(const std::filesystem::path& path, const std::string& tap) const {
  if (tap == "acoustic") {
    if (acoustic_.empty()) throw CSimError("the acoustic tap is empty");
    const AcousticTap& a = acoustic_.back();
    WavData wav{Format::Float(a.rate, a.channels), std::vector<BYTE>(a.samples.size() * sizeof(float))};
    std::memcpy(wav.bytes.data(), a.samples.data(), wav.bytes.size());
    Sim::WriteWav(path, wav);
    return;
  }
  if (tap.rfind("stream ", 0) == 0) {
    const std::string index = tap.substr(7);
    // At most nine digits, so stoul cannot overflow; anything else becomes an index past the end
    // and fails the check below.
    const bool number = !index.empty() && index.size() < 10 && index.find_first_not_of("0123456789") == std::string::npos;
    const size_t n = number ? std::stoul(index) : streams_.size();
    if (n >= streams_.size()) throw CSimError("no stream tap \"" + tap + "\"");
    Sim::WriteWav(path, {streams_[n].format, streams_[n].bytes});
    return;
  }
  throw CSimError("unknown tap \"" + tap + "\" (acoustic, or stream N)");
}

}  // namespace Platform::Sim
