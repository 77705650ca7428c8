/*
 * Drives one ASIO driver for recording and playback at once: setting or removing a direction stops
 * the driver, changes the setup and starts it again, and the driver's buffer switches then copy
 * samples between its half buffers and the scheduled tasks. Driver callbacks find their context
 * through a route number built into the callback functions, and are served while that context is
 * the current instance. They take the static instance lock first and the context's mutex second; a
 * separate mutex guards switches queued for the deferred thread. The context's mutex is released
 * while the driver stops.
 */
#include "measure/engine/windowsasiosharedcontext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/audio/planaraudiosamplebuffer.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "platform/win32/event.h"
#include "platform/win32/wait.h"

namespace Kestrune::Audio {

using namespace Platform;

// Guards the route table and the current instance. It is defined before both and so destroyed
// after them: a context released as the process ends still locks it in Route's destructor.
std::recursive_mutex CWindowsAsioSharedContext::s_instanceMutex;
// Before the current context, which may go as the process ends.
std::array<CWindowsAsioSharedContext::RouteUse, CWindowsAsioSharedContext::kMaxContexts>
    CWindowsAsioSharedContext::s_routeUses;
std::shared_ptr<CWindowsAsioSharedContext> CWindowsAsioSharedContext::s_currentInstance;

// ASIO hands its callbacks no user pointer, so the route number is compiled into a set of
// functions of its own for each Number. The lambdas capture nothing, which lets them convert to
// plain function pointers.
template <size_t Number>
ASIOCallbacks CWindowsAsioSharedContext::RouteCallbacks() {
  return {[](long index, ASIOBool directProcess) { BufferSwitch(Number, index, directProcess); },
          [](ASIOSampleRate) {},
          [](long selector, long value, void*, double*) { return AsioMessage(Number, selector, value); },
          [](ASIOTime* time, long index, ASIOBool directProcess) -> ASIOTime* {
            BufferSwitchTimeInfo(Number, time, index, directProcess);
            return nullptr;
          }};
}

// One record for each number from 0 to kMaxContexts - 1. They are static because the driver keeps
// the pointer it gets in createBuffers, and a driver that failed to stop may use it after its
// context is gone.
std::array<ASIOCallbacks, CWindowsAsioSharedContext::kMaxContexts> CWindowsAsioSharedContext::s_routes =
    []<size_t... Numbers>(std::index_sequence<Numbers...>) {
      return std::array<ASIOCallbacks, kMaxContexts>{RouteCallbacks<Numbers>()...};
    }(std::make_index_sequence<kMaxContexts>());

namespace {

const char* EndianText(bool bigEndian) { return bigEndian ? "big" : "little"; }

}  // namespace

// Takes the lowest number that no context holds and no leftover driver can still call. Without the
// second condition, the callbacks of a driver that did not stop would be taken for those of the
// new context.
CWindowsAsioSharedContext::Route::Route()
    : number([] {
        std::lock_guard lock(s_instanceMutex);
        const auto free = std::find_if(s_routeUses.begin(), s_routeUses.end(),
                                       [](const RouteUse& use) { return !use.taken && use.strayDriver.expired(); });
        if (free == s_routeUses.end())
          throw CException(FormatString("No more than %zu ASIO driver contexts can be alive at once", kMaxContexts),
                           UnexpectedError);
        *free = {true, {}};
        return static_cast<size_t>(free - s_routeUses.begin());
      }()) {}

// With no stray driver the number is free again at once; otherwise it stays blocked until that
// driver object is destroyed.
CWindowsAsioSharedContext::Route::~Route() {
  std::lock_guard lock(s_instanceMutex);
  s_routeUses[number] = {false, std::move(strayDriver)};
}

// A new context is idle: SetInput or SetOutput starts the driver, and its callbacks are served
// once RegisterAsCurrentInstance has made this the current context.
CWindowsAsioSharedContext::CWindowsAsioSharedContext(CAudioServer& server, std::shared_ptr<CAsioComWrapper> driver)
    : server(&server),
      driver(std::move(driver)),
      deferredSwitchThread(this, &CWindowsAsioSharedContext::DeferredSwitchThreadProcedure,
                           "CWindowsAsioSharedContext::DeferredSwitchThreadProcedure") {
  deferredSwitchThread.Start();
}

CWindowsAsioSharedContext::~CWindowsAsioSharedContext() {
  // A driver that did not stop may still call this context's record.
  if (!StopLogged()) route.strayDriver = driver;
  // The thread works on this object through a raw pointer, so it has to end before the members are
  // destroyed.
  deferredSwitchThread.Stop();
}

// Tells whether the driver is stopped, which is also true when it was not running at all. Stop
// leaves running set when it throws, so a failure is logged here and shows in the result.
bool CWindowsAsioSharedContext::StopLogged() noexcept {
  std::unique_lock lock(mutex);
  try {
    Stop(lock);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
  return !running;
}

const ASIOCallbacks& CWindowsAsioSharedContext::Callbacks() const { return s_routes[route.number]; }

// Takes the slot when it is empty or already holds this context. Otherwise it empties the slot,
// stops the previous holder and looks again, since another thread may have filled the slot
// meanwhile. A std::shared_ptr must own the context, or shared_from_this throws.
void CWindowsAsioSharedContext::RegisterAsCurrentInstance() {
  auto self = shared_from_this();
  for (;;) {
    std::shared_ptr<CWindowsAsioSharedContext> previous;
    {
      std::lock_guard lock(s_instanceMutex);
      if (!s_currentInstance || s_currentInstance == self) {
        s_currentInstance = std::move(self);
        return;
      }
      previous = std::move(s_currentInstance);
    }
    // The previous one is stopped, and released, after the lock: its driver's stop waits for a callback that
    // waits for that lock (and then finds no current context). Its holders keep it, stopped; should the stop
    // fail, its driver goes on calling its own record only.
    previous->StopLogged();
  }
}

// Does not stop the context itself: one with other holders runs on, but its callbacks find no
// current instance and return. The reference leaves the slot under the lock and is dropped after
// it, because dropping the last one stops the driver, which may wait for a callback that needs
// this lock.
void CWindowsAsioSharedContext::ClearCurrentInstance() {
  try {
    std::shared_ptr<CWindowsAsioSharedContext> current;
    {
      std::lock_guard lock(s_instanceMutex);
      current = std::move(s_currentInstance);
    }
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

// The channel is checked before the driver is touched, so a negative one leaves a running setup as
// it was. When Start throws, the new format stays stored and the driver stays stopped.
void CWindowsAsioSharedContext::SetInput(const CAudioStreamFormat& format, int32_t channel) {
  if (channel < 0) throw CException(FormatString("ASIO input channel %d does not exist", channel), InvalidArgument);
  std::unique_lock lock(mutex);
  Stop(lock);
  // The setup changes after Stop, not before it: Stop gives up the lock for a while, and a switch
  // finishing then still works with the old values.
  inputChannel = channel;
  // A new object takes the place of the old one, which is not altered: GetInputFormat hands out
  // the shared pointer, and its holders keep the format they read.
  auto mono = std::make_shared<CAudioStreamFormat>(format);
  mono->channelCount = 1;
  mono->channelLayout = ChannelLayoutFromChannelCount(1);
  inputFormat = std::move(mono);
  Start();
}

// The highest pair accepted is 1073741823, with outputs 2147483646 and 2147483647; the second is
// INT32_MAX, so the next pair would overflow the channel number.
void CWindowsAsioSharedContext::SetOutput(const CAudioStreamFormat& format, int32_t pair) {
  // Its outputs are 2·pair and 2·pair + 1: both must be driver channel numbers.
  if (pair < 0 || pair > (INT32_MAX - 1) / 2)
    throw CException(FormatString("ASIO output pair %d does not exist", pair), InvalidArgument);
  std::unique_lock lock(mutex);
  Stop(lock);
  outputFormat = std::make_shared<CAudioStreamFormat>(format);
  outputPair = pair;
  Start();
}

// When no output is set either, Start returns at once and the driver stays stopped with its
// buffers disposed.
void CWindowsAsioSharedContext::RemoveInput() {
  std::unique_lock lock(mutex);
  Stop(lock);
  inputFormat.reset();
  Start();
}

// When an input remains, Start sets outputKind back to zero bytes, and SchedulePlayback then
// refuses tasks.
void CWindowsAsioSharedContext::RemoveOutput() {
  std::unique_lock lock(mutex);
  Stop(lock);
  outputFormat.reset();
  Start();
}

// Null while no input is set.
std::shared_ptr<CAudioStreamFormat> CWindowsAsioSharedContext::GetInputFormat() {
  std::lock_guard lock(mutex);
  return inputFormat;
}

std::shared_ptr<CAudioStreamFormat> CWindowsAsioSharedContext::GetOutputFormat() {
  std::lock_guard lock(mutex);
  return outputFormat;
}

std::string CWindowsAsioSharedContext::ErrorText() { return driver->ErrorText(); }

// Expects the mutex to be held and the driver to be stopped. Rate and buffer size are settled
// before the buffers are created, and sample types and latencies are read before the driver runs.
// Since running is set last, an exception at any step leaves the context stopped.
void CWindowsAsioSharedContext::Start() {
  // Nothing to run without a direction.
  if (!inputFormat && !outputFormat) return;
  // A latency below zero puts the recording before the playback, or past every position the driver reaches.
  if (server->asioInputLatencyOverride < 0 || server->asioOutputLatencyOverride < 0)
    throw CException(FormatString("ASIO latency overrides must not be negative, input %d, output %d",
                                  static_cast<int>(server->asioInputLatencyOverride),
                                  static_cast<int>(server->asioOutputLatencyOverride)),
                     InvalidArgument);
  // One driver runs at one sample rate, so the two directions cannot differ. With a single
  // direction its own rate is used.
  if (inputFormat && outputFormat && inputFormat->sampleRate != outputFormat->sampleRate)
    throw CException(FormatString("ASIO requires the same sample rate for input and output, input sample rate is set to "
                                  "%zu, output sample rate to %zu",
                                  static_cast<size_t>(inputFormat->sampleRate), static_cast<size_t>(outputFormat->sampleRate)),
                     UnexpectedError);
  const auto rate = static_cast<double>((inputFormat ? inputFormat : outputFormat)->sampleRate);
  ASIOSampleRate current = 0;
  // A driver already at the wanted rate is not set again. The answer of CanSampleRate is not
  // looked at; the result of SetSampleRate decides.
  if (driver->GetSampleRate(&current) != ASE_OK || current != rate) {
    driver->CanSampleRate(rate);
    const ASIOError result = driver->SetSampleRate(rate);
    if (result != ASE_OK)
      throw CException(FormatString("IASIO::setSampleRate(%d) failed with %ld(%s)", static_cast<int>(rate), result,
                                    ErrorText().c_str()),
                       UnexpectedError);
  }
  long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  ASIOError result = driver->GetBufferSize(&minimum, &maximum, &preferred, &granularity);
  if (result != ASE_OK)
    throw CException(FormatString("IASIO::getBufferSize() failed with %ld(%s)", result, ErrorText().c_str()), UnexpectedError);
  bufferSize = static_cast<int32_t>(preferred);
  g_Logger.Print(LogLevel::Debug, "ASIO buffer size - %ld", preferred);

  bufferList.clear();
  channelList.clear();
  // The input, if there is one, must be the first entry: ServeRecording reads entry 0, while
  // PrepareChannels and ServePlayback skip one entry to reach the outputs.
  if (inputFormat) bufferList.push_back({ASIOTrue, inputChannel, {nullptr, nullptr}});
  // Zero bytes mean that no output type is known yet: PrepareChannels then accepts the type of the
  // first output and compares the second with it.
  outputKind = {};
  outputChannelCount = 0;
  if (outputFormat) {
    outputChannelCount = 2;
    for (int32_t i = 0; i < 2; ++i) bufferList.push_back({ASIOFalse, 2 * outputPair + i, {nullptr, nullptr}});
  }
  // The driver writes the addresses of both halves into each entry of bufferList. Once this has
  // succeeded, a failure further down must dispose the buffers again.
  result = driver->CreateBuffers(bufferList.data(), static_cast<long>(bufferList.size()), preferred, &s_routes[route.number]);
  if (result != ASE_OK)
    throw CException(FormatString("IASIO::createBuffers() failed with %ld(%s)", result, ErrorText().c_str()), UnexpectedError);
  try {
    PrepareChannels();
    // This first call is a probe: a driver that answers ASE_OK is notified after each served
    // switch that its output half is filled, another one is not called again.
    outputReadySupported = driver->OutputReady() == ASE_OK;
    long input = 0, output = 0;
    result = driver->GetLatencies(&input, &output);
    if (result != ASE_OK)
      throw CException(FormatString("IASIO::getLatencies() failed with %ld(%s)", result, ErrorText().c_str()), UnexpectedError);
    g_Logger.Print(LogLevel::Debug, "ASIO device input latency - %ld, output latency - %ld", input, output);
    inputLatency = static_cast<int32_t>(input);
    outputLatency = static_cast<int32_t>(output);
    // True unless both overrides are zero. Both then replace the driver's figures together, so an
    // input override of 0 with an output override of 256 also sets the input latency to 0.
    if (server->asioInputLatencyOverride != 0 || server->asioOutputLatencyOverride != server->asioInputLatencyOverride) {
      inputLatency = server->asioInputLatencyOverride;
      outputLatency = server->asioOutputLatencyOverride;
      g_Logger.Print(LogLevel::Debug, "ASIO Latency override - device input latency - %ld, output latency - %ld",
                     static_cast<long>(inputLatency), static_cast<long>(outputLatency));
    }
    // The first switch is expected with index 0, and a new run counts its positions afresh.
    lastHalfIndex = 1;
    lastSamplePosition = 0;
    result = driver->Start();
    if (result != ASE_OK)
      throw CException(FormatString("IASIO::start() failed with %ld(%s)", result, ErrorText().c_str()), UnexpectedError);
  } catch (...) {
    // The buffers go with the failure: the driver is not running, so no Stop would dispose them.
    try {
      driver->DisposeBuffers();
    } catch (const std::exception& e) {
      KESTRUNE_LOG_CAUGHT(e);
    }
    throw;
  }
  // A switch that another thread makes while the driver starts waits for the mutex held here and
  // then finds this set. One made on the starting thread itself gets through the recursive mutex
  // and is ignored.
  running = true;
}

// Returns the channel's description and, through the pointers, its sample size and number type.
// Types the copying code does not handle are refused here, before the driver starts: big-endian
// samples, those with an alignment of their own, and 64-bit ones.
ASIOChannelInfo CWindowsAsioSharedContext::DecodeChannel(bool input, long channel, uint8_t* bits, bool* isFloat) {
  ASIOChannelInfo info{};
  info.channel = channel;
  info.isInput = input ? ASIOTrue : ASIOFalse;
  const ASIOError result = driver->GetChannelInfo(&info);
  if (result != ASE_OK)
    throw CException(FormatString("IASIO::getChannelInfo() failed with %ld(%s)", result, ErrorText().c_str()), UnexpectedError);
  bool bigEndian = false;
  size_t alignment = 0;
  *bits = DecodeAsioSampleType(static_cast<int>(info.type), &bigEndian, &alignment, isFloat);
  g_Logger.Print(LogLevel::Debug, "ASIO %s sample type - %ld (%u-bit %s, %s endian, %zu-bit alignment)",
                 input ? "input" : "output", info.type, static_cast<unsigned>(*bits), *isFloat ? "floating point" : "integer",
                 EndianText(bigEndian), alignment);
  if (bigEndian || alignment != 0 || *bits == 64)
    throw CException(FormatString("Unsupported ASIO sample type - bits per sample %u, %s endian, %zu bit alignment",
                                  static_cast<unsigned>(*bits), EndianText(bigEndian), alignment),
                     UnexpectedError);
  return info;
}

void CWindowsAsioSharedContext::PrepareChannels() {
  uint8_t bits = 0;
  bool isFloat = false;
  if (inputFormat) {
    channelList.push_back(DecodeChannel(true, inputChannel, &bits, &isFloat));
    inputKind = {bits / 8u, isFloat};
  }
  for (int32_t i = 0; i < outputChannelCount; ++i) {
    const ASIOChannelInfo info = DecodeChannel(false, 2 * outputPair + i, &bits, &isFloat);
    // Both outputs play one converted buffer: they must take the same samples.
    if (outputKind.bytes != 0 && outputKind != AsioSampleKind{bits / 8u, isFloat})
      throw CException("ASIO channel sample types differ, this is currently not supported", UnexpectedError);
    outputKind = {bits / 8u, isFloat};
    channelList.push_back(info);
  }
  // Silences half 1 of the outputs. The first switch is expected to fill half 0, so until the
  // second switch half 1 would hold whatever the driver left there. Zero bytes are silence for
  // integer and floating point samples alike.
  const size_t first = inputFormat ? 1 : 0;
  for (size_t i = first; i < bufferList.size(); ++i)
    std::memset(bufferList[i].buffers[1], 0, static_cast<size_t>(outputKind.bytes) * static_cast<size_t>(bufferSize));
}

// The lock passed in must be the caller's one hold on the recursive mutex. With a second hold,
// unlocking would not free it, and a switch could wait for the mutex while the driver waits for
// that switch. On an exception running stays set, so a later call tries again.
void CWindowsAsioSharedContext::Stop(std::unique_lock<std::recursive_mutex>& lock) {
  if (!running) return;
  {
    // A switch waiting for the lock can finish while the driver stops; the lock is held again on every way out.
    lock.unlock();
    struct Relock {
      std::unique_lock<std::recursive_mutex>& lock;
      ~Relock() { lock.lock(); }
    } relock{lock};
    ASIOError result = driver->Stop();
    if (result != ASE_OK)
      throw CException(FormatString("IASIO::stop() failed with %ld(%s)", result, ErrorText().c_str()), UnexpectedError);
    result = driver->DisposeBuffers();
    if (result != ASE_OK)
      throw CException(FormatString("IASIO::disposeBuffers() failed with %ld(%s)", result, ErrorText().c_str()),
                       UnexpectedError);
  }
  // Cleared after the driver has stopped, so the last switches that come in during the stop are
  // still served.
  running = false;
}

void CWindowsAsioSharedContext::SchedulePlayback(const std::shared_ptr<CAudioServer::CTask>& task) {
  auto playback = std::dynamic_pointer_cast<CAudioServer::CPlaybackTask>(task);
  if (!playback || !playback->buffer || playback->buffer->GetChannelCount() == 0)
    throw CException("ASIO playback needs a playback task with a sample buffer", InvalidArgument);
  AsioSampleKind kind;
  {
    std::lock_guard lock(mutex);
    // This copy of the type lets the conversion run without the lock; the comparison below finds
    // out whether the output changed in the meantime.
    kind = outputKind;
  }
  if (kind.bytes == 0) throw CException("ASIO playback needs an output", InvalidArgument);
  // Converted once, outside the lock: the switch only copies.
  auto converted = ConvertToPlanarAudioSampleBuffer(*playback->buffer, kind.bytes * 8u, kind.isFloat);
  std::lock_guard lock(mutex);
  if (outputKind != kind) {
    // The output was set up again meanwhile: the switch copies samples of its new type only.
    kind = outputKind;
    if (kind.bytes == 0) throw CException("ASIO playback needs an output", InvalidArgument);
    converted = ConvertToPlanarAudioSampleBuffer(*playback->buffer, kind.bytes * 8u, kind.isFloat);
  }
  playbackTask = std::move(playback);
  playbackStartPending = true;
  // A null result means that the task's own buffer is played as it is. It must then be planar, or
  // the cast below throws std::bad_cast.
  const bool madeCopy = converted != nullptr;
  if (madeCopy) convertedBuffer = std::move(converted);
  auto& planar = dynamic_cast<CPlanarAudioSampleBufferBase&>(madeCopy ? *convertedBuffer : *playbackTask->buffer);
  // A mono buffer plays on both outputs.
  const uint64_t right = planar.GetChannelCount() > 1 ? 1 : 0;
  // These are raw pointers into the samples; convertedBuffer or the task's own buffer keeps them
  // alive while the switches advance through them.
  playbackChannels[0] = static_cast<const uint8_t*>(planar.GetChannelData(0));
  playbackChannels[1] = static_cast<const uint8_t*>(planar.GetChannelData(right));
  playbackRemaining = planar.GetLength();
}

void CWindowsAsioSharedContext::ScheduleRecording(const std::shared_ptr<CAudioServer::CTask>& task) {
  auto recording = std::dynamic_pointer_cast<CAudioServer::CRecordingTask>(task);
  if (!recording || !recording->buffer) throw CException("ASIO recording needs a recording task with a sample buffer", InvalidArgument);
  std::lock_guard lock(mutex);
  recordingTask = std::move(recording);
  IAudioSampleBuffer& buffer = *recordingTask->buffer;
  // Sound reaches the buffers the input latency after it occurred: with a start position of 48000
  // and a latency of 512, recording begins with the frame at 48512.
  recordingStart = recordingTask->startPosition + static_cast<uint64_t>(static_cast<int64_t>(inputLatency));
  // Copied as they are only into a mono buffer of the driver's own type (HasFormat compares the float flag).
  recordingSameType = buffer.GetBitsPerSample() == inputKind.bytes * 8u && buffer.GetChannelCount() == 1 &&
                      buffer.HasFormat(buffer.GetBitsPerSample(), buffer.GetSampleLayout(), buffer.GetChannelCount(),
                                       buffer.GetCapacity(), inputKind.isFloat);
  // The iterator lives across switches, so each half is appended where the one before ended.
  recordingPosition = buffer.GetChannelIterator(0);
  // The capacity sets how much is recorded, not the current length. The length is set once the
  // buffer is full.
  recordingRemaining = buffer.GetCapacity();
}

// --- the driver's thread

void CWindowsAsioSharedContext::OnBufferSwitch(const ASIOTime& time, long index, bool directProcess) {
  // Without directProcess the work must not be done inside this callback. The time is queued by
  // value and the deferred thread woken, which calls here again with directProcess set.
  if (!directProcess) {
    std::lock_guard lock(queueMutex);
    queue.push_back({time, index});
    queueEvent.Set();
    return;
  }
  const uint64_t position = AsioJoin(time.timeInfo.samplePosition.hi, time.timeInfo.samplePosition.lo);
  std::shared_ptr<CAudioServer::CPlaybackTask> starting;
  uint64_t startPosition = 0;
  {
    std::lock_guard lock(mutex);
    if (!running || (index != 0 && index != 1)) return;
    // The halves must alternate. A repeated index is logged, but the switch is served all the
    // same.
    if (index != (lastHalfIndex + 1) % 2)
      g_Logger.Print(LogLevel::Debug, "ASIO buffer droput, previous buffer was %ld, current is %ld", lastHalfIndex, index);
    lastHalfIndex = index;
    // Comparing the low 32 bits keeps the check right when they wrap: after 4294967040 with 256
    // frames, 0 is expected. A previous value of 0 skips the check, as on the first switch of a
    // run.
    const auto low = static_cast<uint32_t>(position);
    if (lastSamplePosition != 0 && low != static_cast<uint32_t>(lastSamplePosition + static_cast<uint32_t>(bufferSize)))
      g_Logger.Print(LogLevel::Debug, "ASIO buffer droput, previous buffer was %ld, current is %ld",
                     static_cast<long>(lastSamplePosition), static_cast<long>(low));
    lastSamplePosition = low;
    if (outputChannelCount > 0 && playbackTask && !playbackTask->cancelled && playbackStartPending) {
      // The copy keeps the task alive once the lock is released. Clearing the flag lets
      // ServePlayback copy the first samples in this same switch.
      starting = playbackTask;
      playbackStartPending = false;
      // The first frame is heard the output latency after the switch's position: position 1024
      // with a latency of 512 gives 1536.
      startPosition = position + static_cast<uint64_t>(static_cast<int64_t>(outputLatency));
    }
  }
  // The start reaches the server, whose callers hold its lock while they call into this context (and wait
  // for the driver to stop): it is reported without this context's lock, before this switch's input.
  if (starting) starting->OnPlaybackStarted(startPosition, *server);
  float output = 0.0f, input = 0.0f;
  {
    std::lock_guard lock(mutex);
    // The lock was given up for the report, so the driver may have been stopped since the first
    // check.
    if (!running) return;
    if (outputChannelCount > 0) output = ServePlayback(index);
    // The input comes after the start report, so a recording scheduled during that report can
    // still take samples from this half.
    if (inputFormat) input = ServeRecording(position, index);
    if (outputReadySupported) driver->OutputReady();
  }
  // A direction that is not set up stores a level of 0.
  outputPeak.exchange(output);
  inputPeak.exchange(input);
}

// Fills one half of both outputs and returns their common peak, with the mutex held by the caller.
// A cancelled task is dropped without a completion report, a started one supplies samples, and in
// the remaining cases copied stays 0 and the half becomes silence.
float CWindowsAsioSharedContext::ServePlayback(long index) {
  const size_t first = inputFormat ? 1 : 0;
  auto* halves = bufferList.data() + first;
  const auto half = static_cast<size_t>(bufferSize);
  const size_t bytes = outputKind.bytes;
  size_t copied = 0;
  if (playbackTask && playbackTask->cancelled) {
    playbackTask.reset();
    playbackChannels[0] = playbackChannels[1] = nullptr;
    playbackRemaining = 0;
  } else if (playbackTask && !playbackStartPending) {
    // A playback scheduled while its start was reported waits for the next switch to start.
    copied = static_cast<size_t>(std::min<uint64_t>(half, playbackRemaining));
    for (int c = 0; c < 2; ++c) {
      std::memcpy(halves[c].buffers[index], playbackChannels[c], copied * bytes);
      playbackChannels[c] += copied * bytes;
    }
    // With halves of 512 frames, a playback of 700 copies 512 and then 188; the second switch
    // silences the other 324 and ends the task.
    playbackRemaining -= copied;
    // Finished means that the last samples were handed to the driver, not that they have been
    // heard.
    if (playbackRemaining == 0) EndPlayback(kTaskStatusFinished);
  }
  float peak = 0.0f;
  for (int c = 0; c < 2; ++c) {
    auto* samples = static_cast<uint8_t*>(halves[c].buffers[index]);
    // The driver reuses the halves, so what the task does not fill must be cleared or old sound
    // would be repeated.
    std::memset(samples + copied * bytes, 0, (half - copied) * bytes);
    peak = std::max(peak, ComputePeakLevel(samples, half, outputKind));
  }
  return peak;
}

float CWindowsAsioSharedContext::ServeRecording(uint64_t position, long index) {
  const void* half = bufferList[0].buffers[index];
  if (!half) return 0.0f;
  const auto size = static_cast<uint64_t>(bufferSize);
  // Computed before the task is looked at, so the input level is available without a recording
  // too.
  const float peak = ComputePeakLevel(half, size, inputKind);
  if (!recordingTask) return peak;
  if (recordingTask->cancelled) {
    recordingTask.reset();
    recordingPosition.reset();
    recordingRemaining = 0;
    return peak;
  }
  // The recording may begin inside a half: with a start of 48512, the half at 48128 reaches 48640,
  // so 384 frames are skipped and up to 128 taken. Later halves have an offset of 0, and the last
  // one is cut to what still fits.
  if (position + size >= recordingStart) {
    const uint64_t offset = recordingStart > position ? recordingStart - position : 0;
    const uint64_t n = std::min(size - offset, recordingRemaining);
    AppendAsioSamples(static_cast<const uint8_t*>(half) + offset * inputKind.bytes, n, inputKind, *recordingPosition,
                      recordingSameType);
    recordingRemaining -= n;
    if (recordingRemaining == 0) {
      recordingTask->buffer->SetLength(recordingTask->buffer->GetCapacity());
      EndRecording(kTaskStatusFinished);
    }
  }
  return peak;
}

// The task is moved out and the fields are cleared before the server is told. If a new playback
// were scheduled from within that call, clearing afterwards would wipe it out.
void CWindowsAsioSharedContext::EndPlayback(int32_t status) {
  auto task = std::move(playbackTask);
  playbackChannels[0] = playbackChannels[1] = nullptr;
  playbackRemaining = 0;
  playbackStartPending = false;
  if (!task) return;
  task->status = status;
  server->OnTaskCompleted(task);
}

// Keeps the same order as EndPlayback, for the same reason. Without a task nothing is reported, so
// a reset may call both.
void CWindowsAsioSharedContext::EndRecording(int32_t status) {
  auto task = std::move(recordingTask);
  recordingStart = 0;
  recordingPosition.reset();
  recordingRemaining = 0;
  if (!task) return;
  task->status = status;
  server->OnTaskCompleted(task);
}

// Ends both tasks with the reset status so that their owners hear of it; the driver is neither
// stopped nor restarted here.
void CWindowsAsioSharedContext::OnResetRequest(long selector) {
  if (selector != kAsioResetRequest && selector != kAsioResyncRequest) {
    g_Logger.Print(LogLevel::Debug, "Unexpected ASIO message %ld", selector);
    return;
  }
  g_Logger.Print(LogLevel::Debug, "ASIO %s requested", selector == kAsioResetRequest ? "reset" : "resynchronization");
  std::lock_guard lock(mutex);
  EndPlayback(kTaskStatusReset);
  EndRecording(kTaskStatusReset);
}

void CWindowsAsioSharedContext::FailTasks(const std::exception& e) noexcept {
  // A fault may come back at each switch, many times a second, so the first is logged and the
  // later ones are counted.
  if (callbackFaults++ == 0) KESTRUNE_LOG_CAUGHT(e);
  std::shared_ptr<CAudioServer::CTask> playback, recording;
  {
    std::lock_guard lock(mutex);
    // The tasks are taken out under the lock and reported after it, so the server is not called
    // with this context's mutex held by this function.
    playback = std::move(playbackTask);
    playbackChannels[0] = playbackChannels[1] = nullptr;
    playbackRemaining = 0;
    playbackStartPending = false;
    recording = std::move(recordingTask);
    recordingPosition.reset();
    recordingRemaining = 0;
  }
  // Reporting allocates; should even that fail, the owners are cancelled or gone with the process.
  try {
    if (playback) server->ReportTaskFailed(playback);
    if (recording) server->ReportTaskFailed(recording);
  } catch (const std::exception& again) {
    KESTRUNE_LOG_CAUGHT(again);
  }
}

// The instance lock is held throughout the call, so no other thread can replace or release the
// context meanwhile. Exceptions must not travel into the driver's code that made the callback;
// they end the tasks instead.
template <class Call>
void CWindowsAsioSharedContext::WithCurrentInstance(size_t route, Call call) {
  std::lock_guard lock(s_instanceMutex);
  // Another context's driver, still running until its context goes, calls through its own record.
  if (!s_currentInstance || s_currentInstance->route.number != route) return;
  CWindowsAsioSharedContext& current = *s_currentInstance;
  try {
    call(current);
  } catch (const std::exception& e) {
    current.FailTasks(e);
  } catch (...) {
    current.FailTasks(std::runtime_error("unknown exception in an ASIO callback"));
  }
}

void CWindowsAsioSharedContext::BufferSwitch(size_t route, long index, ASIOBool directProcess) {
  WithCurrentInstance(route, [&](CWindowsAsioSharedContext& current) {
    ASIOTime time{};
    // This callback brings no time along, so the position is asked of the driver. Without one
    // neither a playback start nor a recording could be placed, and the switch is left unserved.
    if (current.driver->GetSamplePosition(&time.timeInfo.samplePosition, &time.timeInfo.systemTime) != ASE_OK) return;
    current.OnBufferSwitch(time, index, directProcess != ASIOFalse);
  });
}

void CWindowsAsioSharedContext::BufferSwitchTimeInfo(size_t route, ASIOTime* time, long index, ASIOBool directProcess) {
  WithCurrentInstance(route, [&](CWindowsAsioSharedContext& current) {
    current.OnBufferSwitch(*time, index, directProcess != ASIOFalse);
  });
}

long CWindowsAsioSharedContext::AsioMessage(size_t route, long selector, long value) {
  switch (selector) {
    case kAsioSelectorSupported:
      // The range test works because these selectors have consecutive numbers in ASIO; each of
      // them has a case of its own below.
      if (value >= kAsioEngineVersion && value <= kAsioSupportsTimeInfo) return 1;
      g_Logger.Print(LogLevel::Debug, "ASIO driver queried support for unknown ASIO selector %ld", value);
      return 0;
    case kAsioEngineVersion:
      return 2;
    case kAsioResetRequest:
    case kAsioResyncRequest:
      WithCurrentInstance(route, [&](CWindowsAsioSharedContext& current) { current.OnResetRequest(selector); });
      return 0;
    case kAsioBufferSizeChange:
    case kAsioLatenciesChanged:
      // Going through the current instance limits the log line to messages from its own driver.
      WithCurrentInstance(route, [&](CWindowsAsioSharedContext&) { g_Logger.Print(LogLevel::Debug, "Unexpected ASIO message %ld", selector); });
      return 0;
    case kAsioSupportsTimeInfo:
      // The driver can then call BufferSwitchTimeInfo, which delivers the position with the
      // switch, in place of BufferSwitch.
      return 1;
    default:
      return 0;
  }
}

void CWindowsAsioSharedContext::DeferredSwitchThreadProcedure(void* owner, HANDLE* startedEvent, HANDLE* stopEvent) {
  auto& self = *static_cast<CWindowsAsioSharedContext*>(owner);
  SetEvent(*startedEvent);
  for (;;) {
    const HANDLE handles[] = {self.queueEvent.Get(), *stopEvent};
    // The result stands for the first handle, the queue. The stop event or a failed wait ends the
    // thread; with both events set the queue comes first, as the lowest index is reported.
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) return;
    std::vector<DeferredSwitch> switches;
    {
      std::lock_guard lock(self.queueMutex);
      // Takes all entries at once, since several switches may have set the event before this
      // thread woke. The queue's lock is free again while they are served, so the driver's thread
      // can go on queueing.
      switches.swap(self.queue);
    }
    // Serviced as the driver would have had them serviced directly, while this context is the current one.
    for (const DeferredSwitch& s : switches)
      WithCurrentInstance(self.route.number,
                          [&](CWindowsAsioSharedContext& current) { current.OnBufferSwitch(s.time, s.index, true); });
  }
}

}  // namespace Kestrune::Audio
