/*
 * Joins the host's record of plain function pointers to a C++ object. The constructor fills the
 * record with static entries and stores the object's address in it; each entry finds the object
 * through that address and calls its virtual method. Requests to the host take the opposite way
 * through callHost, which hands over the same record. The text functions build their result in a
 * local buffer and bound it only when it is written out. The record lies inside the object, so
 * neither may be used once the close op-code has been dispatched.
 */
#include "plugin/source/vst/audioeffect.h"

#include <cmath>
#include <limits>

namespace Kestrune::Vst {

using Platform::Vst::EffectOp;
using Platform::Vst::EffectRecord;
using Platform::Vst::HostOp;

namespace {

// Writes a finished text within `maxLength` characters and the zero.
void WriteText(const char* source, char* text, int32_t maxLength) {
  if (maxLength < 0) return;
  // The bound counts the zero as well, hence one more; at the largest int32_t that addition would
  // overflow, so it is left out.
  const int32_t bound = maxLength < std::numeric_limits<int32_t>::max() ? maxLength + 1 : maxLength;
  Platform::Vst::CopyText(text, source, bound);
}

// Writes the decimal digits of `value` (at least one) at `out`; returns the position after them.
char* WriteDigits(int64_t value, char* out) {
  // Digits come out lowest first (407 gives 7, 0, 4) and are copied back in reverse. `value` must
  // not be negative, as its remainders would give characters below '0'; the largest int64_t has 19
  // digits.
  char reversed[20];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = reversed[--count];
  return out;
}

constexpr int kNumberWidth = 8;

}  // namespace

AudioEffect::AudioEffect(Platform::Vst::HostCallback host, int32_t programCount, int32_t parameterCount)
    : host_(host), programCount_(programCount) {
  record_.magic = Platform::Vst::kEffectMagic;
  record_.dispatch = &DispatchEntry;
  record_.processAccumulating = &ProcessAccumulatingEntry;
  record_.setParameter = &SetParameterEntry;
  record_.getParameter = &GetParameterEntry;
  record_.programCount = programCount;
  record_.parameterCount = parameterCount;
  record_.inputCount = 1;
  record_.outputCount = 2;
  record_.flags = Platform::Vst::CanReplacing;
  record_.ioRatio = 1.0f;
  // Of casts this pointer back to AudioEffect, so it has to be stored as exactly that type.
  // Copying is deleted, so no second object can carry a record that points here.
  record_.object = this;
  record_.uniqueId = Platform::Vst::kDefaultUniqueId;
  record_.version = 1;
  record_.processReplacing = &ProcessReplacingEntry;
  record_.processDoubleReplacing = &ProcessDoubleReplacingEntry;
}

AudioEffect::~AudioEffect() = default;

intptr_t AudioEffect::dispatcher(int32_t op, int32_t index, intptr_t value, void* ptr, float opt) {
  auto* text = static_cast<char*>(ptr);
  switch (static_cast<EffectOp>(op)) {
    case EffectOp::Open:
      open();
      break;
    case EffectOp::Close:
      close();
      break;
    case EffectOp::SetProgram:
      // The range is tested before the cast: with a 64-bit intptr_t, 4294967296 would otherwise
      // narrow to program 0.
      if (value >= 0 && value < programCount_) setProgram(static_cast<int32_t>(value));
      break;
    case EffectOp::GetProgram:
      return getProgram();
    case EffectOp::SetProgramName:
      if (text) setProgramName(text);
      break;
    case EffectOp::GetProgramName:
      // The default text operations write the first character without a test, so a null buffer has
      // to be stopped here.
      if (text) getProgramName(text);
      break;
    case EffectOp::GetParameterLabel:
      if (text) getParameterLabel(index, text);
      break;
    case EffectOp::GetParameterDisplay:
      if (text) getParameterDisplay(index, text);
      break;
    case EffectOp::GetParameterName:
      if (text) getParameterName(index, text);
      break;
    case EffectOp::SetSampleRate:
      setSampleRate(opt);
      break;
    case EffectOp::SetBlockSize:
      setBlockSize(static_cast<int32_t>(value));
      break;
    case EffectOp::SetActive:
      if (value != 0) {
        resume();
      } else {
        suspend();
      }
      break;
    case EffectOp::EditorGetRect:
      return editor_ && ptr && editor_->getRect(static_cast<Platform::Vst::EditorRect**>(ptr)) ? 1 : 0;
    case EffectOp::EditorOpen:
      return editor_ && editor_->open(ptr) ? 1 : 0;
    case EffectOp::EditorClose:
      if (editor_) editor_->close();
      break;
    case EffectOp::EditorIdle:
      if (editor_) editor_->idle();
      break;
    case EffectOp::Identify:
      return Platform::Vst::kIdentifyAnswer;
    case EffectOp::GetChunk:
      return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case EffectOp::SetChunk:
      return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    default:
      break;
  }
  return 0;
}

void AudioEffect::setParameterAndNotifyHost(int32_t index, float value) {
  // The value is set first, so that a host reading the parameter back during the notification gets
  // the new one.
  setParameter(index, value);
  callHost(HostOp::ParameterChanged, index, 0, nullptr, value);
}

int32_t AudioEffect::getHostVersion() {
  const intptr_t version = callHost(HostOp::Version);
  return version != 0 ? static_cast<int32_t>(version) : 1;
}

int32_t AudioEffect::getHostCurrentId() { return static_cast<int32_t>(callHost(HostOp::CurrentId)); }

void AudioEffect::giveHostIdle() { callHost(HostOp::Idle); }

bool AudioEffect::isInputConnected(int32_t pin) { return callHost(HostOp::PinConnected, pin, 0) == 0; }

bool AudioEffect::isOutputConnected(int32_t pin) { return callHost(HostOp::PinConnected, pin, 1) == 0; }

void AudioEffect::integerText(int32_t value, char* text, int32_t maxLength) {
  int64_t magnitude = value;
  // The longest numbers that pass are 99999999 with 8 characters and -999999999 with 10, so
  // `digits` has room for them and the zero. The smallest int32_t is turned away here too.
  if (magnitude >= 100000000 || magnitude <= -1000000000) return WriteText("Huge!", text, maxLength);
  char digits[16];
  char* end = digits;
  if (magnitude < 0) {
    *end++ = '-';
    magnitude = -magnitude;
  }
  *WriteDigits(magnitude, end) = 0;
  WriteText(digits, text, maxLength);
}

void AudioEffect::numberText(float value, char* text, int32_t maxLength) {
  // Has to come first: NaN fails every ordered comparison below and would reach the integer cast,
  // which is undefined for it. Infinities are caught by the "Huge!" limit.
  if (std::isnan(value)) return WriteText("NaN", text, maxLength);
  const bool negative = value < 0.0f;
  const double magnitude = negative ? -static_cast<double>(value) : static_cast<double>(value);
  if (magnitude > (negative ? 9999999.0 : 99999999.0)) return WriteText("Huge!", text, maxLength);

  const auto whole = static_cast<int64_t>(magnitude);
  char number[kNumberWidth + 2];
  char* end = number;
  if (negative) *end++ = '-';
  end = WriteDigits(whole, end);
  // For -12.5 the text so far is "-12"; the point makes four characters, four places remain, and
  // 0.5 becomes 5000, giving "-12.5000". An integer part of seven characters leaves no places, so
  // 1234567 ends in its point.
  if (end - number < kNumberWidth) {
    *end++ = '.';
    const auto places = static_cast<int>(kNumberWidth - (end - number));
    auto fraction = static_cast<int64_t>((magnitude - static_cast<double>(whole)) * std::pow(10.0, places));
    // Filled from the last place backwards, which keeps the fraction's leading zeros: 1.0625 has
    // six places and a fraction of 62500, written as "1.062500".
    for (int i = places - 1; i >= 0; --i) {
      end[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    end += places;
  }
  *end = 0;
  WriteText(number, text, maxLength);
}

void AudioEffect::decibelText(float gain, char* text, int32_t maxLength) {
  // Zero has no finite logarithm. A NaN gain fails this test and comes out as "NaN", while a gain
  // of 10 gives 20 decibels, "20.00000".
  if (gain <= 0.0f) return WriteText("-oo", text, maxLength);
  numberText(static_cast<float>(20.0 * std::log10(static_cast<double>(gain))), text, maxLength);
}

void AudioEffect::frequencyText(float period, char* text, int32_t maxLength) const {
  // At 44100 a period of 100 frames gives "441.0000".
  numberText(period == 0.0f ? 0.0f : sampleRate_ / period, text, maxLength);
}

void AudioEffect::millisecondsText(float frames, char* text, int32_t maxLength) const {
  // At 44100, 441 frames give 10 ms, "10.00000".
  numberText(static_cast<float>(static_cast<double>(frames) * 1000.0 / sampleRate_), text, maxLength);
}

intptr_t AudioEffect::callHost(HostOp op, int32_t index, intptr_t value, void* ptr, float opt) {
  return host_ ? host_(&record_, static_cast<int32_t>(op), index, value, ptr, opt) : 0;
}

void AudioEffect::setFlag(int32_t flag, bool on) {
  if (on) {
    record_.flags |= flag;
  } else {
    record_.flags &= ~flag;
  }
}

AudioEffect* AudioEffect::Of(EffectRecord* record) {
  return record ? static_cast<AudioEffect*>(record->object) : nullptr;
}

intptr_t AudioEffect::DispatchEntry(EffectRecord* record, int32_t op, int32_t index, intptr_t value, void* ptr,
                                    float opt) {
  AudioEffect* effect = Of(record);
  if (!effect) return 0;
  const intptr_t answer = effect->dispatcher(op, index, value, ptr, opt);
  // The op-code is tested here and not in the virtual dispatcher, so a derived class that
  // overrides the dispatcher is still deleted on close. Its own answer to close is dropped for 1.
  if (op != static_cast<int32_t>(EffectOp::Close)) return answer;
  // The effect must have been created with new, and nothing else may own it. The virtual
  // destructor runs the derived class's clean-up, and `record` dangles from here on.
  delete effect;
  return 1;
}

void AudioEffect::ProcessAccumulatingEntry(EffectRecord* record, float** inputs, float** outputs, int32_t frames) {
  // Without a record or object the call does nothing and the output buffers keep their contents;
  // the same holds for the two entries below.
  if (AudioEffect* effect = Of(record)) effect->processAccumulating(inputs, outputs, frames);
}

void AudioEffect::ProcessReplacingEntry(EffectRecord* record, float** inputs, float** outputs, int32_t frames) {
  if (AudioEffect* effect = Of(record)) effect->processReplacing(inputs, outputs, frames);
}

void AudioEffect::ProcessDoubleReplacingEntry(EffectRecord* record, double** inputs, double** outputs,
                                              int32_t frames) {
  if (AudioEffect* effect = Of(record)) effect->processDoubleReplacing(inputs, outputs, frames);
}

void AudioEffect::SetParameterEntry(EffectRecord* record, int32_t index, float value) {
  if (AudioEffect* effect = Of(record)) effect->setParameter(index, value);
}

float AudioEffect::GetParameterEntry(EffectRecord* record, int32_t index) {
  AudioEffect* effect = Of(record);
  return effect ? effect->getParameter(index) : 0.0f;
}

}  // namespace Kestrune::Vst
