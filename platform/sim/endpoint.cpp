/*
 * Drives an audio endpoint by numbered ticks and converts between its frame positions and clock
 * time. UpdateTicking schedules the next tick while a stream runs or, for render, a source plays;
 * RunTick handles it under the machine's lock and calls UpdateTicking again, and StopTicking
 * cancels it. scheduledTick_ holds the one pending tick. RenderTick and CaptureTick build a period
 * of interleaved samples in mix_, using scratch_ for each source, and apply the volume.
 */
#include "platform/sim/endpoint.h"

#include <algorithm>
#include <cmath>

#include "platform/sim/machine.h"
#include "platform/win32/clock.h"

namespace Platform::Sim {

float VolumeState::ToDb(float scalar) const {
  // Written as a negation so that NaN also gives minDb. Otherwise 0.1 gives -20 dB and 1 gives 0
  // dB, within the limits.
  if (!(scalar > 0)) return minDb;
  return std::clamp(20.0f * std::log10(scalar), minDb, maxDb);
}

float VolumeState::ToScalar(float db) const {
  // The bottom of the range counts as full silence, so a scalar of 0 survives the trip through
  // ToDb and back.
  if (db <= minDb) return 0.0f;
  return std::pow(10.0f, db / 20.0f);
}

// Master and channel gains multiply: -20 dB on both gives 0.1 * 0.1 = 0.01. A channel without an
// entry of its own gets the master gain alone.
float VolumeState::Gain(uint16_t channel) const {
  if (mute) return 0.0f;
  float gain = ToScalar(masterDb);
  if (channel < channelDb.size()) gain *= ToScalar(channelDb[channel]);
  return gain;
}

std::wstring EndpointId(EDataFlow flow, const GUID& guid) {
  return std::wstring(flow == eCapture ? L"{0.0.1.00000000}." : L"{0.0.0.00000000}.") + GuidText(guid);
}

Endpoint::Endpoint(std::weak_ptr<Machine> machine, std::string name, std::wstring id, EDataFlow flow)
    : name(std::move(name)), id(std::move(id)), flow(flow), clock(std::make_shared<DeviceClock>()),
      machine_(std::move(machine)) {}

Format Endpoint::MixFormat() const {
  Format mix = Format::Float(deviceFormat.rate, deviceFormat.channels);
  mix.channelMask = deviceFormat.EffectiveMask();
  return mix;
}

uint32_t Endpoint::PeriodFrames() const {
  // The period is in 100 ns units: 100000 at 48000 Hz gives 480 frames. The minimum of 1 keeps the
  // tick length from becoming zero.
  return static_cast<uint32_t>(std::max<long long>(1, std::llround(static_cast<double>(period) * deviceFormat.rate / 1e7)));
}

double Endpoint::FramesPerTick() const { return FramesPerSecond() / 1e7; }

// The clock's deviation scales the nominal rate: 100 ppm at 48000 Hz gives 48004.8 frames per
// second.
double Endpoint::FramesPerSecond() const { return deviceFormat.rate * (1 + clock->ppm * 1e-6); }

// Products first, then the one division, so that whole results come out exact.
LONGLONG Endpoint::TickTime(int64_t k) const {
  const long double ticks = static_cast<long double>(k) * PeriodFrames() * 1e7L / FramesPerSecond();
  return clock->origin + clock->phase + static_cast<LONGLONG>(std::floor(ticks));
}

// Finds the first tick strictly later than time. With ticks every 100000 units from 0, time 250000
// gives k = 3, and 300000, a tick itself, gives 4. The division is only an estimate; the loops
// settle it against TickTime, which rounds differently.
int64_t Endpoint::FirstTickAfter(LONGLONG time) const {
  const double perTick = PeriodFrames() * 1e7 / FramesPerSecond();
  auto k = static_cast<int64_t>(std::floor(static_cast<double>(time - clock->origin - clock->phase) / perTick)) + 1;
  while (TickTime(k) <= time) ++k;
  while (TickTime(k - 1) > time) --k;
  return k;
}

// A rendered frame is heard latency after its clock position, while a captured one was picked up
// latency before it, hence the opposite sign in CaptureFrameTime. RenderFrameAt is the inverse of
// this.
double Endpoint::RenderFrameTime(double n) const {
  return static_cast<double>(clock->origin + clock->phase + latency) + n * 1e7 / FramesPerSecond();
}

double Endpoint::RenderFrameAt(double time) const {
  return (time - static_cast<double>(clock->origin + clock->phase + latency)) * FramesPerSecond() / 1e7;
}

double Endpoint::CaptureFrameTime(double m) const {
  return static_cast<double>(clock->origin + clock->phase - latency) + m * 1e7 / FramesPerSecond();
}

// The three keys backed by fields are answered first, so an entry in properties under one of them
// has no effect. An unknown key gives an empty value.
PropertyValue Endpoint::Property(const PROPERTYKEY& key) const {
  if (key == PKEY_Device_FriendlyName) return friendlyName;
  if (key == PKEY_Device_ContainerId) return containerId;
  if (key == PKEY_AudioEngine_DeviceFormat) {
    const WAVEFORMATEXTENSIBLE w = deviceFormat.ToWaveFormatExtensible();
    const auto* p = reinterpret_cast<const BYTE*>(&w);
    return std::vector<BYTE>(p, p + sizeof w);
  }
  auto it = properties.find(key);
  return it == properties.end() ? PropertyValue() : it->second;
}

void Endpoint::Attach(std::weak_ptr<IEndpointAttachment> attachment) {
  std::erase_if(attachments_, [](const auto& a) { return a.expired(); });
  attachments_.push_back(std::move(attachment));
}

// Returns a locked copy, so that attachments stay alive while the caller loops over them, even if
// the list changes meanwhile.
std::vector<std::shared_ptr<IEndpointAttachment>> Endpoint::Attachments() {
  std::vector<std::shared_ptr<IEndpointAttachment>> live;
  for (auto& a : attachments_)
    if (auto locked = a.lock()) live.push_back(std::move(locked));
  return live;
}

bool Endpoint::ShouldTick() {
  if (!IsActive()) return false;
  for (auto& a : Attachments())
    if (a->IsRunning()) return true;
  auto machine = machine_.lock();
  return flow == eRender && machine && !machine->PlayingInto(*this).empty();
}

void Endpoint::UpdateTicking() {
  if (scheduledTick_ || !ShouldTick()) return;
  auto machine = machine_.lock();
  if (!machine) return;
  const int64_t k = FirstTickAfter(CClock::Now());
  // Weak, so that a scheduled tick does not keep the endpoint alive.
  std::weak_ptr<Endpoint> self = weak_from_this();
  scheduledTick_ = machine->GetHardware().Schedule(TickTime(k), flow == eRender ? Order::Render : Order::Capture,
                                                   [self, k] {
                                                     if (auto endpoint = self.lock()) endpoint->RunTick(k);
                                                   });
}

void Endpoint::StopTicking() {
  if (!scheduledTick_) return;
  if (auto machine = machine_.lock()) machine->GetHardware().Cancel(*scheduledTick_);
  scheduledTick_.reset();
}

void Endpoint::RunTick(int64_t k) {
  auto machine = machine_.lock();
  if (!machine) return;
  auto lock = machine->Hold();
  // Cleared first, because UpdateTicking at the end does nothing while a tick is still marked as
  // scheduled.
  scheduledTick_.reset();
  if (!ShouldTick()) return;
  const uint32_t frames = PeriodFrames();
  // A render tick covers the period that starts now, a capture tick the one that has just ended:
  // with k = 5 and 480 frames the first frame is 2400 or 1920.
  const Tick tick{k, TickTime(k), frames, flow == eRender ? k * frames : (k - 1) * frames};
  machine->GetJournal().Record("hardware.tick", name, "k=" + std::to_string(k), "");
  if (flow == eRender)
    RenderTick(*machine, tick);
  else
    CaptureTick(*machine, tick);
  // Each running stream's event is its own step, so that the threads it wakes run one after another.
  for (auto& attachment : Attachments()) {
    if (!attachment->IsRunning()) continue;
    std::weak_ptr<IEndpointAttachment> weak = attachment;
    std::weak_ptr<Machine> weakMachine = machine;
    machine->GetHardware().Schedule(tick.time, Order::Signal, [weak, weakMachine] {
      auto m = weakMachine.lock();
      auto a = weak.lock();
      if (!m || !a) return;
      auto hold = m->Hold();
      a->Signal();
    });
  }
  UpdateTicking();
}

void Endpoint::RenderTick(Machine& machine, const Tick& tick) {
  const uint16_t channels = deviceFormat.channels;
  const size_t samples = static_cast<size_t>(tick.frames) * channels;
  mix_.assign(samples, 0.0f);
  scratch_.resize(samples);
  const auto attachments = Attachments();
  for (auto& a : attachments) a->RenderTick(tick, mix_.data());
  for (auto& source : machine.PlayingInto(*this)) {
    // scratch_ is not cleared between sources, so the sum relies on Render overwriting it.
    source->Render(scratch_.data(), tick.frames, deviceFormat.rate, channels);
    for (size_t i = 0; i < samples; ++i) mix_[i] += scratch_[i];
  }
  // Attachments see the mix before the volume is applied, and the peaks are taken there too. The
  // history and the recorder below get the samples after it.
  for (auto& a : attachments) a->Rendered(tick, mix_.data());
  peaks.assign(channels, 0.0f);
  for (size_t i = 0; i < samples; ++i) {
    float& peak = peaks[i % channels];
    peak = std::max(peak, std::abs(mix_[i]));
    mix_[i] *= volume.Gain(static_cast<uint16_t>(i % channels));
  }
  history.Write(static_cast<uint64_t>(tick.firstFrame), channels, mix_.data(), tick.frames);
  recorder.AppendAcoustic(deviceFormat.rate, channels, 1.0 / FramesPerTick(),
                          RenderFrameTime(static_cast<double>(tick.firstFrame)), static_cast<uint64_t>(tick.firstFrame),
                          mix_.data(), tick.frames);
}

void Endpoint::CaptureTick(Machine& machine, const Tick& tick) {
  const uint16_t channels = deviceFormat.channels;
  const size_t samples = static_cast<size_t>(tick.frames) * channels;
  mix_.assign(samples, 0.0f);
  if (input) {
    scratch_.resize(samples);
    input->Render(scratch_.data(), tick.frames, deviceFormat.rate, channels);
    for (size_t i = 0; i < samples; ++i) mix_[i] += scratch_[i];
  }
  for (auto& path : loopbacks) path->Render(*this, tick.firstFrame, tick.frames, mix_.data());
  // The endpoint's volume is the microphone's preamp; the converter clips at full scale.
  peaks.assign(channels, 0.0f);
  // Unlike in RenderTick, the peaks are measured after gain and clipping, so they do not exceed 1
  // and fall to 0 when muted.
  for (size_t i = 0; i < samples; ++i) {
    const auto channel = static_cast<uint16_t>(i % channels);
    mix_[i] = std::clamp(mix_[i] * volume.Gain(channel), -1.0f, 1.0f);
    peaks[channel] = std::max(peaks[channel], std::abs(mix_[i]));
  }
  for (auto& a : Attachments()) a->CaptureTick(tick, mix_.data(), volume.mute);
}

}  // namespace Platform::Sim
