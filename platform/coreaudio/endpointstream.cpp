/*
 * Carries audio between a client and a simulated endpoint, one stream at a time. Initialize must
 * succeed first: it fixes the format, sizes the buffer, joins a session and attaches the stream to
 * its endpoint, whose ticks then drive it while it runs. For render, released buffers become
 * queued chunks that RenderTick mixes into the device's block, and the record of what was taken
 * later yields the position. For capture, CaptureTick turns device input into packets that the
 * client takes and returns whole. Invalidation is final: the stream stops and its data calls fail
 * from then on.
 */
#include "platform/coreaudio/endpointstream.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/coreaudio/session.h"
#include "platform/win32/clock.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/stringconversion.h"

namespace Platform::Sim {
namespace {

std::atomic<uint64_t> g_nextStream{1};
std::atomic<bool> g_signalOnInvalidation{true};

constexpr HRESULT AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED = MakeHResult(0x8889000E);
constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED = MakeHResult(0x88890011);

// The shared-mode rule: the mix rate and channel count; PCM 16, 24 or 32 (valid bits up to the container)
// or float 32; one mask bit per channel. An endpoint with a list accepts its entries, masks compared by
// their bit count.
bool Accepts(const Endpoint& endpoint, const Format& f) {
  // A zero mask counts as one bit per channel: stereo with mask 0 or 0x3 gives 2 and passes the
  // last test below, stereo with 0x4 gives 1 and is refused.
  const auto bits = [](uint32_t mask, uint16_t channels) { return mask ? std::popcount(mask) : channels; };
  if (!endpoint.formats.empty())
    return std::any_of(endpoint.formats.begin(), endpoint.formats.end(), [&](const Format& offered) {
      return offered.rate == f.rate && offered.channels == f.channels && offered.containerBits == f.containerBits &&
             offered.validBits == f.validBits && offered.isFloat == f.isFloat &&
             bits(offered.channelMask, offered.channels) == bits(f.channelMask, f.channels);
    });
  const Format& device = endpoint.deviceFormat;
  if (f.rate != device.rate || f.channels != device.channels) return false;
  if (f.isFloat ? f.containerBits != 32 || f.validBits != 32
                : (f.containerBits != 16 && f.containerBits != 24 && f.containerBits != 32) || f.validBits == 0 ||
                      f.validBits > f.containerBits)
    return false;
  return bits(f.channelMask, f.channels) == f.channels;
}

}  // namespace

CEndpointStream::CEndpointStream(std::shared_ptr<Endpoint> endpoint, std::weak_ptr<Machine> machine)
    : id_(g_nextStream++), endpoint_(std::move(endpoint)), machine_(std::move(machine)) {}

CEndpointStream::~CEndpointStream() = default;

void CEndpointStream::SetSignalOnInvalidation(bool signal) { g_signalOnInvalidation = signal; }

// The checks run before any member is written, and initialized_ is set last, so a refused call
// leaves the stream as it was and can be repeated with other arguments.
HRESULT CEndpointStream::Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration,
                                    REFERENCE_TIME periodicity, const WAVEFORMATEX* format, const GUID& session) {
  if (initialized_) return AUDCLNT_E_ALREADY_INITIALIZED;
  if (invalidated_ || !endpoint_->IsActive()) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (endpoint_->exclusiveHolder) return AUDCLNT_E_DEVICE_IN_USE;
  if (!format) return E_POINTER;
  if (mode != AUDCLNT_SHAREMODE_SHARED) return AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
  const auto f = Format::FromWaveFormat(format);
  if (!f || !Accepts(*endpoint_, *f)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
  if (periodicity != 0 || duration < 0) return E_INVALIDARG;
  format_ = *f;
  flags_ = flags;
  const uint32_t period = endpoint_->PeriodFrames();
  // A duration below the endpoint's period is raised to it, and one more period is added on top.
  // At 48000 Hz with a period of 480 frames, 200000 units of 100 ns give ceil(960) + 480 = 1440
  // frames.
  const double longest = static_cast<double>(std::max(duration, endpoint_->period));
  bufferFrames_ = static_cast<uint32_t>(std::ceil(longest * format_.rate / 1e7)) + period;
  buffer_.assign(static_cast<size_t>(bufferFrames_) * format_.BlockAlign(), 0);
  session_ = CSession::Join(*endpoint_, session, machine_);
  // The endpoint gets only a weak reference. It is empty unless the stream is already held by a
  // shared_ptr, so streams must be created that way.
  endpoint_->Attach(weak_from_this());
  initialized_ = true;
  return S_OK;
}

HRESULT CEndpointStream::GetBufferSize(UINT32* frames) const {
  if (!frames) return E_POINTER;
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
  *frames = bufferFrames_;
  return S_OK;
}

HRESULT CEndpointStream::GetCurrentPadding(UINT32* frames) const {
  if (!frames) return E_POINTER;
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (endpoint_->flow == eRender) {
    *frames = padding_;
  } else {
    UINT32 unread = 0;
    for (const auto& p : packets_) unread += p.frames;
    *frames = unread;
  }
  return S_OK;
}

HRESULT CEndpointStream::Start() {
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (running_) return AUDCLNT_E_NOT_STOPPED;
  if ((flags_ & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) && !event_) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
  running_ = true;
  stoppedAt_.reset();
  discontinuity_ = true;  // the first packet after a start
  endpoint_->UpdateTicking();
  return S_OK;
}

HRESULT CEndpointStream::Stop() {
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (!running_) return S_FALSE;
  // Frozen here because the device goes on playing frames it has already taken; without this the
  // position would keep growing after the stop.
  if (endpoint_->flow == eRender) stoppedAt_ = PlayedFrames();
  running_ = false;
  return S_OK;
}

// Drops queued data and the positions but keeps the format, session, event and attachment, so
// Start can follow directly.
HRESULT CEndpointStream::Reset() {
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (running_) return AUDCLNT_E_NOT_STOPPED;
  queue_.clear();
  padding_ = 0;
  played_.clear();
  heard_ = 0;
  stoppedAt_.reset();
  packets_.clear();
  captured_ = 0;
  firstCaptureFrame_.reset();
  return S_OK;
}

HRESULT CEndpointStream::SetEventHandle(HANDLE event) {
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (!(flags_ & AUDCLNT_STREAMFLAGS_EVENTCALLBACK)) return AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED;
  auto object = CHandleTable::FindAs<CEvent>(event);
  if (!object) return E_INVALIDARG;
  event_ = std::move(object);  // its own reference: closing the handle does not stop the signals
  return S_OK;
}

HRESULT CEndpointStream::GetRenderBuffer(UINT32 frames, BYTE** data) {
  if (!data) return E_POINTER;
  *data = nullptr;
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (bufferOut_) return AUDCLNT_E_OUT_OF_ORDER;
  // The subtraction cannot wrap: a release adds at most what was granted here, so padding_ stays
  // within bufferFrames_.
  if (frames > bufferFrames_ - padding_) return AUDCLNT_E_BUFFER_TOO_LARGE;
  // Presence, not value, marks the buffer as out, so even a request for 0 frames must be released
  // before the next one.
  bufferOut_ = frames;
  *data = buffer_.data();
  return S_OK;
}

HRESULT CEndpointStream::ReleaseRenderBuffer(UINT32 frames, DWORD flags) {
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (!bufferOut_) return AUDCLNT_E_OUT_OF_ORDER;
  if (frames > *bufferOut_) return AUDCLNT_E_INVALID_SIZE;
  bufferOut_.reset();
  if (frames == 0) return S_OK;
  const size_t size = static_cast<size_t>(frames) * format_.BlockAlign();
  const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
  // The bytes are copied, so buffer_ can be handed out again from its start while earlier chunks
  // still wait.
  Chunk chunk{silent ? std::vector<BYTE>(size, 0) : std::vector<BYTE>(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(size)),
              frames, 0};
  endpoint_->recorder.AppendStream(id_, format_, chunk.bytes.data(), frames, silent);
  queue_.push_back(std::move(chunk));
  padding_ += frames;
  return S_OK;
}

void CEndpointStream::RenderTick(const Tick& tick, float* mix) {
  if (!IsRunning()) return;
  // padding_ equals the untaken frames in queue_, so the loop never meets an empty queue. With 700
  // queued and ticks of 480, the first tick takes 480 and the next takes 220 and marks a glitch of
  // 260.
  const uint32_t taken = std::min(tick.frames, padding_);
  const uint16_t channels = format_.channels;
  std::vector<float> samples;
  uint32_t at = 0;
  while (at < taken) {
    Chunk& chunk = queue_.front();
    const uint32_t n = std::min(taken - at, chunk.frames - chunk.offset);
    samples.resize(static_cast<size_t>(n) * channels);
    ToFloat(format_, chunk.bytes.data() + static_cast<size_t>(chunk.offset) * format_.BlockAlign(), n, samples.data());
    float* out = mix + static_cast<size_t>(at) * channels;
    for (size_t i = 0; i < samples.size(); ++i) out[i] += samples[i];
    chunk.offset += n;
    at += n;
    if (chunk.offset == chunk.frames) queue_.pop_front();
  }
  padding_ -= taken;
  // Only real frames are recorded, at their place on the device's timeline; PlayedFrames relies on
  // the gaps that inserted zeros leave between entries.
  if (taken > 0) played_.push_back({tick.firstFrame, taken});
  // The device plays zeros for what is missing.
  if (taken < tick.frames) endpoint_->recorder.AddMark({tick.time, "glitch", id_, tick.frames - taken});
}

void CEndpointStream::CaptureTick(const Tick& tick, const float* input, bool silent) {
  if (!IsRunning()) return;
  if (!firstCaptureFrame_) firstCaptureFrame_ = tick.firstFrame;
  Packet packet{std::vector<BYTE>(static_cast<size_t>(tick.frames) * format_.BlockAlign(), 0), tick.frames, 0, captured_,
                static_cast<UINT64>(std::llround(endpoint_->CaptureFrameTime(static_cast<double>(tick.firstFrame))))};
  // Counted before the packet can be lost, so a loss shows as a jump in the next device position.
  captured_ += tick.frames;
  if (silent)
    packet.flags |= AUDCLNT_BUFFERFLAGS_SILENT;
  else
    FromFloat(format_, input, tick.frames, packet.bytes.data());
  // Frames that would not fit push out the oldest packets; the next packet says so.
  UINT32 unread = 0;
  for (const auto& p : packets_) unread += p.frames;
  // With a packet out, the front one is spared because the client still reads its bytes. In a
  // buffer of 1440 frames holding three packets of 480, a fourth pushes out the oldest, or the
  // second if the oldest is out.
  while (unread + tick.frames > bufferFrames_ && packets_.size() > (packetOut_ ? 1u : 0u)) {
    auto victim = packetOut_ ? packets_.begin() + 1 : packets_.begin();
    unread -= victim->frames;
    packets_.erase(victim);
    discontinuity_ = true;
  }
  if (unread + tick.frames > bufferFrames_) {
    discontinuity_ = true;  // no room even so: this packet is lost too
    return;
  }
  if (discontinuity_) packet.flags |= AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY;
  // Cleared only once the flag is on a packet that will be queued; a lost packet leaves it set for
  // the next.
  discontinuity_ = false;
  packets_.push_back(std::move(packet));
}

HRESULT CEndpointStream::GetCaptureBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition,
                                          UINT64* qpcPosition) {
  if (!data || !frames || !flags) return E_POINTER;
  *data = nullptr;
  *frames = 0;
  *flags = 0;
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (packetOut_) return AUDCLNT_E_OUT_OF_ORDER;
  // This is a success code, and packetOut_ stays false: an empty result needs no release.
  if (packets_.empty()) return AUDCLNT_S_BUFFER_EMPTY;
  Packet& p = packets_.front();
  *data = p.bytes.data();
  *frames = p.frames;
  *flags = p.flags;
  if (devicePosition) *devicePosition = p.devicePosition;
  if (qpcPosition) *qpcPosition = p.qpc;
  packetOut_ = true;
  return S_OK;
}

HRESULT CEndpointStream::ReleaseCaptureBuffer(UINT32 frames) {
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (!packetOut_) return AUDCLNT_E_OUT_OF_ORDER;
  // A packet is returned whole or, with 0, kept: the next GetCaptureBuffer then returns the same
  // one.
  if (frames != 0 && frames != packets_.front().frames) return AUDCLNT_E_INVALID_SIZE;
  packetOut_ = false;
  if (frames != 0) packets_.pop_front();
  return S_OK;
}

HRESULT CEndpointStream::GetNextPacketSize(UINT32* frames) const {
  if (!frames) return E_POINTER;
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
  *frames = packets_.empty() ? 0 : packets_.front().frames;
  return S_OK;
}

// GetPosition scales frames by this over the sample rate: at 48000 Hz with 8-byte frames it is
// 384000, so 480 frames read as 3840, or as 100000 on a 10 MHz clock.
UINT64 CEndpointStream::ClockFrequency() const {
  return endpoint_->clockInTicks ? 10000000 : static_cast<UINT64>(format_.rate) * format_.BlockAlign();
}

// Sums, over the blocks the device took, the part that lies before the frame now playing, then
// folds finished blocks into heard_. With blocks of 480 frames at device frames 0 and 960 and
// frame 1000 playing, the result is 480 + 40 = 520.
uint64_t CEndpointStream::PlayedFrames() {
  const double now = static_cast<double>(CClock::Now());
  // The offset of the frame playing now: the frames before it were heard whole. Zeros the device inserted do
  // not count. A frame that starts at `now` is playing, within rounding.
  const double playing = std::floor(endpoint_->RenderFrameAt(now) + 1e-6);
  uint64_t frames = heard_;
  size_t whole = 0;
  for (const Played& p : played_) {
    const double heard = playing - static_cast<double>(p.deviceFrame);
    if (heard <= 0) break;
    frames += static_cast<uint64_t>(std::min<double>(heard, static_cast<double>(p.frames)));
    if (heard >= static_cast<double>(p.frames)) ++whole;
  }
  // The newest block is kept. The bound shrinks with each pop, so some finished blocks may stay
  // behind; they are counted again from played_ next time and the sum is unchanged.
  for (size_t i = 0; i < whole && i + 1 < played_.size(); ++i) {
    heard_ += played_.front().frames;
    played_.pop_front();
  }
  return frames;
}

HRESULT CEndpointStream::GetPosition(UINT64* position, UINT64* qpcPosition, bool zeroPosition) {
  if (!position) return E_POINTER;
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
  uint64_t frames;
  if (endpoint_->flow == eRender) {
    frames = stoppedAt_ ? *stoppedAt_ : PlayedFrames();
  } else {
    frames = 0;
    if (firstCaptureFrame_) {
      // The frame being captured counts, hence the + 1: 50000 units of 100 ns at 48000 frames a
      // second give 240 + 1 = 241. The cap keeps the position within one period of what the ticks
      // have delivered.
      const double since = static_cast<double>(CClock::Now()) - endpoint_->CaptureFrameTime(static_cast<double>(*firstCaptureFrame_));
      frames = since < 0 ? 0
                         : std::min<uint64_t>(static_cast<uint64_t>(since * endpoint_->FramesPerSecond() / 1e7) + 1,
                                              captured_ + endpoint_->PeriodFrames());
    }
  }
  *position = zeroPosition ? 0 : frames * ClockFrequency() / format_.rate;
  if (qpcPosition) *qpcPosition = static_cast<UINT64>(CClock::Now());
  return S_OK;
}

void CEndpointStream::SetEvent() {
  if (!event_) return;
  // Both steps happen under one hold of the dispatcher's mutex, so no other holder sees the event
  // set but its waiters not yet notified.
  std::lock_guard lock(CDispatcher::Mutex());
  event_->Set(true);
  CDispatcher::NotifyWaitersOf(event_.get());
}

void CEndpointStream::Signal() {
  if (IsRunning()) SetEvent();
}

void CEndpointStream::Invalidated(AudioSessionDisconnectReason) {
  if (invalidated_) return;
  invalidated_ = true;
  running_ = false;
  // SetEvent rather than Signal: running_ is already false, so Signal would do nothing. A stream
  // that was stopped is signalled too.
  if (g_signalOnInvalidation) SetEvent();
}

std::string CEndpointStream::DescribeStream() const {
  // session_ is still null before Initialize, so the text below must not be reached.
  if (!initialized_) return {};
  return "stream " + std::to_string(id_) + " " + format_.Text() + " buffer " + std::to_string(bufferFrames_) +
         (invalidated_ ? " invalidated" : running_ ? " running" : " stopped") + " session " +
         WideToUtf8Text(GuidText(session_->Guid()));
}

}  // namespace Platform::Sim
