#pragma once

// A small gain effect written against the interface alone, for the test host's tests: in this process
// through VstModule::FromEntry, or built into the fake modules.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/vst/vstinterface.h"

namespace Platform::Vst::Testing {

// What the effect does wrong or extra; the in-process entry takes FakePlugin::next.
struct FakeBehaviour {
  bool overrunLabel = false;          // op-code 6 writes 40 characters
  bool unterminatedName = false;      // op-code 8 fills its bound without a zero
  bool touchUser = false;             // op-code 0 overwrites the record's user field
  bool closeAnswersZero = false;
  bool hangOnIdle = false;            // op-code 19 never returns
  bool requestFromOwnThread = false;  // op-code 0 sends request 3 from a thread of its own
};

class FakePlugin {
 public:
  static inline FakeBehaviour next;
  static inline std::atomic<int> live{0};

  static EffectRecord* Create(HostCallback host, const FakeBehaviour& behaviour) {
    auto* plugin = new FakePlugin(host, behaviour);
    // Requests before the entry returns: one without a record, one with the record the host has not seen.
    host(nullptr, static_cast<int32_t>(HostOp::Version), 0, 0, nullptr, 0.0f);
    host(&plugin->record_, static_cast<int32_t>(HostOp::BlockSize), 0, 0, nullptr, 0.0f);
    return &plugin->record_;
  }
  static EffectRecord* Entry(HostCallback host) { return Create(host, next); }

 private:
  ~FakePlugin() { --live; }
  FakePlugin(HostCallback host, const FakeBehaviour& behaviour) : host_(host), behaviour_(behaviour) {
    ++live;
    record_.magic = kEffectMagic;
    record_.dispatch = &Dispatch;
    record_.setParameter = [](EffectRecord* r, int32_t, float value) { Of(r)->gain_ = value; };
    record_.getParameter = [](EffectRecord* r, int32_t) { return Of(r)->gain_; };
    record_.processReplacing = &Process;
    record_.programCount = 1;
    record_.parameterCount = 1;
    record_.inputCount = 2;
    record_.outputCount = 2;
    record_.flags = CanReplacing | ProgramChunks;
    record_.ioRatio = 1.0f;
    record_.object = this;
    record_.uniqueId = FourCC("FkGn");
    record_.version = 0x00010002;
  }

  static FakePlugin* Of(EffectRecord* record) { return static_cast<FakePlugin*>(record->object); }

  intptr_t Request(HostOp op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr) {
    return host_(&record_, static_cast<int32_t>(op), index, value, ptr, 0.0f);
  }

  static intptr_t Dispatch(EffectRecord* record, int32_t op, int32_t index, intptr_t value, void* ptr, float opt) {
    FakePlugin* self = Of(record);
    auto* text = static_cast<char*>(ptr);
    switch (static_cast<EffectOp>(op)) {
      case EffectOp::Open:
        self->Request(HostOp::VendorText, 0, 0, self->hostVendor_);
        if (self->behaviour_.touchUser) record->user = reinterpret_cast<void*>(uintptr_t{1});
        if (self->behaviour_.requestFromOwnThread) std::thread([self] { self->Request(HostOp::Idle); }).join();
        return 0;
      case EffectOp::Close: {
        const bool answerZero = self->behaviour_.closeAnswersZero;
        delete self;
        return answerZero ? 0 : 1;
      }
      case EffectOp::GetProgramName:
        CopyText(text, "Default", kProgramNameBound);
        return 0;
      case EffectOp::GetParameterLabel:
        if (self->behaviour_.overrunLabel) {
          std::memcpy(text, "0123456789012345678901234567890123456789", 41);
        } else {
          CopyText(text, "x", kParameterLabelBound);
        }
        return 0;
      case EffectOp::GetParameterDisplay:
        std::snprintf(text, kParameterDisplayBound, "%.2f", static_cast<double>(self->gain_));
        return 0;
      case EffectOp::GetParameterName:
        if (self->behaviour_.unterminatedName) {
          std::memset(text, 'n', kParameterNameBound);
        } else {
          CopyText(text, "Gain", kParameterNameBound);
        }
        return 0;
      case EffectOp::EditorIdle:
        while (self->behaviour_.hangOnIdle) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 0;
      case EffectOp::Identify:
        return kIdentifyAnswer;
      case EffectOp::GetChunk:
        std::memcpy(self->chunk_, &self->gain_, sizeof self->gain_);
        *static_cast<void**>(ptr) = self->chunk_;
        return sizeof self->chunk_;
      case EffectOp::SetChunk:
        if (value == sizeof self->gain_) std::memcpy(&self->gain_, ptr, sizeof self->gain_);
        return 0;
      case EffectOp::Category:
        return kCategoryEffect;
      case EffectOp::EffectName:
        CopyText(text, "Fake Gain", kEffectNameBound);
        return 1;
      case EffectOp::VendorText:
        CopyText(text, self->hostVendor_[0] ? self->hostVendor_ : "Kestrune Tests", kVendorTextBound);
        return 1;
      case EffectOp::VendorVersion:
        return 0x00010002;
      case EffectOp::CanDo:
        return std::strcmp(text, "bypass") == 0 ? kCanDoYes : kCanDoNo;
      case EffectOp::InterfaceVersion:
        return kInterfaceVersion;
      case EffectOp::VendorSpecific:  // sends request `index` with the other arguments, answers the host's answer
        return self->host_(record, index, 0, value, ptr, opt);
      default:
        return 0;
    }
  }

  // Scales by the gain; asks for the process level each block, as the real effect does.
  static void Process(EffectRecord* record, float** inputs, float** outputs, int32_t frames) {
    FakePlugin* self = Of(record);
    self->Request(HostOp::ProcessLevel);
    for (int32_t channel = 0; channel < 2; ++channel) {
      for (int32_t i = 0; i < frames; ++i) outputs[channel][i] = inputs[channel][i] * self->gain_;
    }
  }

  EffectRecord record_{};
  HostCallback host_;
  FakeBehaviour behaviour_;
  float gain_ = 1.0f;
  char chunk_[4] = {};
  char hostVendor_[kVendorTextBound] = {};
};

}  // namespace Platform::Vst::Testing
