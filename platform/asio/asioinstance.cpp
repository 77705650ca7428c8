/*
 * Answers a host's IASIO calls for one driver object, while the stream, its buffers and its rate
 * live in the AsioHardware that instances share. A call first passes the scripted faults, then
 * takes the hardware's mutex_ where it touches shared state, and in most cases leaves through
 * Answer, which journals the result. owner_ decides which instance may run: createBuffers claims
 * it, start needs it, and disposeBuffers or the destructor gives it back. Both paths that free the
 * buffers first stop the stream and wait, because a callback may still be using them.
 */
#include "platform/asio/asioinstance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/asio/asiohardware.h"
#include "platform/win32/faults.h"
#include "platform/win32/thread.h"

namespace Platform::Sim {

AsioInstance::AsioInstance(std::shared_ptr<AsioHardware> hardware, GUID clsid)
    : CComObjectBase("IASIO", hardware->Key()), hardware_(std::move(hardware)), clsid_(clsid) {}

// Dropping the last reference without disposeBuffers still stops the stream and frees the buffers,
// so another instance can claim the hardware. An instance that owns nothing leaves the running one
// alone.
AsioInstance::~AsioInstance() {
  std::unique_lock lock(hardware_->mutex_);
  if (hardware_->owner_ == this) {
    hardware_->StopAndWait(lock);
    DisposeLocked();
  }
}

HRESULT AsioInstance::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // ASIO has no separate interface id: a host passes the driver's class id as the iid too, so that
  // and IUnknown are what is accepted.
  if (iid != IUnknown::uuid && iid != clsid_) return E_NOINTERFACE;
  *object = static_cast<IASIO*>(this);
  AddRefImpl();
  return S_OK;
}

// Callers run this before taking mutex_. A fault of kind ReturnCode becomes the method's answer
// and is journaled here, so the caller returns it without going through Answer; with nullopt the
// method does its normal work.
std::optional<long> AsioInstance::Faulted(const char* method, const std::string& arguments) {
  const auto fault = hardware_->Check(method);
  if (!fault || fault->kind != FaultEffect::ReturnCode) return std::nullopt;
  hardware_->Journal(std::string("IASIO.") + method, arguments, std::to_string(fault->code) + " (fault)");
  return static_cast<long>(fault->code);
}

ASIOError AsioInstance::Answer(const char* method, const std::string& arguments, ASIOError result) {
  hardware_->Journal(std::string("IASIO.") + method, arguments, std::to_string(result));
  return result;
}

ASIOBool AsioInstance::init(void* systemHandle) {
  if (auto code = Faulted("init", "")) {
    error_ = hardware_->description_.errorText;
    return *code;
  }
  std::lock_guard lock(hardware_->mutex_);
  if (!hardware_->present_) {
    error_ = "Device not connected";
    return Answer("init", "", ASIOFalse);
  }
  initialised_ = true;
  error_.clear();
  return Answer("init", "", ASIOTrue);
}

void AsioInstance::getErrorMessage(char* text) {
  // There is no return value to replace, so a fault that carries a code changes nothing here.
  hardware_->Check("getErrorMessage");
  // The caller's buffer must hold 124 bytes: at most 123 characters and the terminator.
  const size_t n = std::min<size_t>(error_.size(), 123);
  std::memcpy(text, error_.data(), n);
  text[n] = '\0';
}

ASIOError AsioInstance::start() {
  if (auto code = Faulted("start", "")) return *code;
  std::lock_guard lock(hardware_->mutex_);
  // The owner has buffers from createBuffers until they are disposed, so a start before that, or
  // from a second instance, is refused.
  if (hardware_->owner_ != this || hardware_->infos_.empty()) return Answer("start", "", ASE_InvalidMode);
  // Starting a running driver answers ASE_OK and leaves the stream and its positions as they are.
  if (!hardware_->running_) hardware_->StartLocked();
  return Answer("start", "", ASE_OK);
}

ASIOError AsioInstance::stop() {
  if (auto code = Faulted("stop", "")) return *code;
  std::unique_lock lock(hardware_->mutex_);
  // StopAndWait gets the lock itself, so that it can give up the mutex while a callback finishes.
  // Without ownership there is nothing to stop, and the answer is still ASE_OK.
  if (hardware_->owner_ == this) hardware_->StopAndWait(lock);
  return Answer("stop", "", ASE_OK);
}

ASIOError AsioInstance::getChannels(long* inputs, long* outputs) {
  if (auto code = Faulted("getChannels", "")) return *code;
  if (!initialised_) return Answer("getChannels", "", ASE_NotPresent);
  *inputs = static_cast<long>(hardware_->description_.inputs.size());
  *outputs = static_cast<long>(hardware_->description_.outputs.size());
  return Answer("getChannels", "", ASE_OK);
}

ASIOError AsioInstance::getLatencies(long* input, long* output) {
  if (auto code = Faulted("getLatencies", "")) return *code;
  std::lock_guard lock(hardware_->mutex_);
  const auto& d = hardware_->description_;
  // Before this instance has buffers, the preferred size stands in for N. With N = 256, adc = 44
  // and dac = 164 the answers are 300 and 420; reported values, where given, replace the true
  // delays in the sum.
  const long n = hardware_->owner_ == this ? hardware_->bufferSize_ : d.bufferPreferred;
  *input = n + d.reportedAdc.value_or(d.adc);
  *output = n + d.reportedDac.value_or(d.dac);
  return Answer("getLatencies", "", ASE_OK);
}

ASIOError AsioInstance::getBufferSize(long* minimum, long* maximum, long* preferred, long* granularity) {
  if (auto code = Faulted("getBufferSize", "")) return *code;
  const auto& d = hardware_->description_;
  *minimum = d.bufferMin;
  *maximum = d.bufferMax;
  *preferred = d.bufferPreferred;
  *granularity = d.bufferGranularity;
  return Answer("getBufferSize", "", ASE_OK);
}

ASIOError AsioInstance::canSampleRate(ASIOSampleRate rate) {
  if (auto code = Faulted("canSampleRate", std::to_string(rate))) return *code;
  const auto& rates = hardware_->description_.rates;
  // The comparison is exact: a rate counts as supported when it equals a listed one.
  const bool can = std::find(rates.begin(), rates.end(), rate) != rates.end();
  return Answer("canSampleRate", std::to_string(rate), can ? ASE_OK : ASE_NoClock);
}

ASIOError AsioInstance::getSampleRate(ASIOSampleRate* rate) {
  if (auto code = Faulted("getSampleRate", "")) return *code;
  std::lock_guard lock(hardware_->mutex_);
  *rate = hardware_->rate_;
  return Answer("getSampleRate", "", ASE_OK);
}

ASIOError AsioInstance::setSampleRate(ASIOSampleRate rate) {
  if (auto code = Faulted("setSampleRate", std::to_string(rate))) return *code;
  const auto& rates = hardware_->description_.rates;
  if (std::find(rates.begin(), rates.end(), rate) == rates.end())
    return Answer("setSampleRate", std::to_string(rate), ASE_NoClock);
  std::lock_guard lock(hardware_->mutex_);
  // Setting the current rate again sends the host no reset request. A real change on a running
  // driver posts one for the driver's thread instead of calling the host here, where mutex_ is
  // held.
  if (rate != hardware_->rate_) {
    hardware_->rate_ = rate;
    if (hardware_->running_)
      hardware_->PostLocked([](const ASIOCallbacks& c) { c.asioMessage(kAsioResetRequest, 0, nullptr, nullptr); });
  }
  return Answer("setSampleRate", std::to_string(rate), ASE_OK);
}

ASIOError AsioInstance::getSamplePosition(ASIOSamples* position, ASIOTimeStamp* time) {
  if (auto code = Faulted("getSamplePosition", "")) return *code;
  std::lock_guard lock(hardware_->mutex_);
  // While running, the answer describes the last switch and does not interpolate up to now. The
  // time is kept in units of 100 ns and handed out in nanoseconds, hence the factor of 100.
  if (!hardware_->running_) return ASE_SPNotAdvancing;
  *position = AsioSplit<ASIOSamples>(hardware_->last_.position);
  *time = AsioSplit<ASIOTimeStamp>(static_cast<unsigned long long>(hardware_->last_.time) * 100);
  return ASE_OK;
}

ASIOError AsioInstance::getChannelInfo(ASIOChannelInfo* info) {
  const std::string arguments = std::to_string(info->channel) + (info->isInput ? ",input" : ",output");
  if (auto code = Faulted("getChannelInfo", arguments)) return *code;
  const auto& channels = info->isInput ? hardware_->description_.inputs : hardware_->description_.outputs;
  if (info->channel < 0 || static_cast<size_t>(info->channel) >= channels.size())
    return Answer("getChannelInfo", arguments, ASE_InvalidParameter);
  const auto& channel = channels[static_cast<size_t>(info->channel)];
  std::lock_guard lock(hardware_->mutex_);
  info->isActive = ASIOFalse;
  // A channel is active when the asking instance holds a buffer for it; another instance sees
  // ASIOFalse even while the owner plays that channel.
  if (hardware_->owner_ == this)
    for (const auto& b : hardware_->infos_)
      if ((b.isInput != 0) == (info->isInput != 0) && b.channelNum == info->channel) info->isActive = ASIOTrue;
  info->channelGroup = 0;
  info->type = channel.type;
  std::memset(info->name, 0, sizeof info->name);
  // Copies at most one byte less than the field, so the zeroes written above terminate a long
  // name.
  std::memcpy(info->name, channel.name.data(), std::min<size_t>(channel.name.size(), sizeof info->name - 1));
  return Answer("getChannelInfo", arguments, ASE_OK);
}

ASIOError AsioInstance::createBuffers(ASIOBufferInfo* infos, long channels, long bufferSize, ASIOCallbacks* callbacks) {
  const std::string arguments = std::to_string(channels) + "," + std::to_string(bufferSize);
  if (auto code = Faulted("createBuffers", arguments)) return *code;
  const auto& d = hardware_->description_;
  std::unique_lock lock(hardware_->mutex_);
  // The checks from here to the end of the loop come before any change, so a refused call leaves
  // existing buffers and their owner untouched.
  if (!initialised_ || (hardware_->owner_ && hardware_->owner_ != this)) return Answer("createBuffers", arguments, ASE_InvalidMode);
  if (channels < 1 || !callbacks || bufferSize < d.bufferMin || bufferSize > d.bufferMax)
    return Answer("createBuffers", arguments, ASE_InvalidParameter);
  for (long i = 0; i < channels; ++i) {
    const auto& list = infos[i].isInput ? d.inputs : d.outputs;
    if (infos[i].channelNum < 0 || static_cast<size_t>(infos[i].channelNum) >= list.size())
      return Answer("createBuffers", arguments, ASE_InvalidParameter);
  }
  if (hardware_->owner_ == this) {
    // A second createBuffers: the old buffers stay alive (a host may still write into them) until disposed.
    for (auto& block : hardware_->memory_) hardware_->retired_.push_back(std::move(block));
    hardware_->Journal("clobber", arguments, "the previous buffers are replaced");
  }
  hardware_->memory_.clear();
  hardware_->infos_.clear();
  hardware_->played_.assign(d.outputs.size(), {});
  for (long i = 0; i < channels; ++i) {
    // One block holds both halves: 256 frames of a 4-byte type give 1024 bytes a half, 2048 in
    // all, with buffers[1] starting at byte 1024. It is zeroed, so the first half played before
    // the host has written is silent.
    const size_t half = static_cast<size_t>(bufferSize) * hardware_->SampleBytes(hardware_->ChannelType(infos[i].isInput != 0, infos[i].channelNum));
    auto& block = hardware_->memory_.emplace_back(2 * half, 0);
    infos[i].buffers[0] = block.data();
    infos[i].buffers[1] = block.data() + half;
    // Copied after the pointers are set, so the hardware's list leads to the same memory as the
    // host's.
    hardware_->infos_.push_back(infos[i]);
  }
  hardware_->owner_ = this;
  hardware_->bufferSize_ = bufferSize;
  hardware_->callbacks_ = *callbacks;
  // mutex_ is not recursive and most methods lock it, so a host that calls the driver from within
  // asioMessage would deadlock if it were still held. Ownership is already claimed, which keeps
  // other instances out meanwhile.
  lock.unlock();
  // The host tells whether it takes time information.
  bool timeInfo = false;
  if (callbacks->asioMessage && callbacks->asioMessage(kAsioSelectorSupported, kAsioSupportsTimeInfo, nullptr, nullptr) == 1)
    timeInfo = callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
  lock.lock();
  hardware_->hostTimeInfo_ = timeInfo;
  return Answer("createBuffers", arguments, ASE_OK);
}

// Needs mutex_ held and the stream stopped, as it frees the current and the retired buffers. An
// instance that is not the owner gets ASE_InvalidMode and changes nothing.
ASIOError AsioInstance::DisposeLocked() {
  if (hardware_->owner_ != this) return ASE_InvalidMode;
  hardware_->owner_ = nullptr;
  hardware_->infos_.clear();
  hardware_->memory_.clear();
  hardware_->retired_.clear();
  hardware_->callbacks_ = {};
  return ASE_OK;
}

ASIOError AsioInstance::disposeBuffers() {
  if (auto code = Faulted("disposeBuffers", "")) return *code;
  std::unique_lock lock(hardware_->mutex_);
  if (hardware_->owner_ == this) hardware_->StopAndWait(lock);
  return Answer("disposeBuffers", "", DisposeLocked());
}

ASIOError AsioInstance::controlPanel() {
  if (auto code = Faulted("controlPanel", "")) return *code;
  return Answer("controlPanel", "", ASE_OK);
}

ASIOError AsioInstance::outputReady() {
  if (auto code = Faulted("outputReady", "")) return *code;
  return hardware_->description_.outputReady ? ASE_OK : ASE_NotPresent;
}

}  // namespace Platform::Sim
