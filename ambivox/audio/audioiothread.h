#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <list>
#include <limits>
#include <memory>
#include <vector>

#include "ambivox/audio/asynchronousaudioreader.h"
#include "ambivox/audio/audioiosteps.h"
#include "ambivox/audio/bufferconversion.h"
#include "ambivox/audio/latencymeter.h"
#include "core/audio/asynchronousaudiowriter.h"
#include "core/audio/audiosamplebufferfactory.h"
#include "core/shared/logger.h"
#include "core/shared/thread.h"
#include "platform/win32/event.h"

namespace Kestrune::Audio {

// What the audio I/O thread calls on its engine.
class IAudioIOHooks {
 public:
  virtual ~IAudioIOHooks() = default;
  // Once, after the thread has taken the reader and the writer.
  virtual void OnAudioIOStarted() = 0;
  // In place, on a planar 32-bit float buffer at the input's rate and channel count; the buffer is not kept.
  virtual void ProcessAudio(IAudioSampleBuffer& buffer) = 0;
};

// The audio I/O thread ("AudioProcessor::AudioIOThreadProcedure", priority 15): moves each captured buffer
// from the reader through conversion and the DSP hook to the writer, measures the capture-to-playback latency
// and drops the queued audio once it passes the threshold.
class CAudioIOThread {
 public:
  using Buffer = CTimestampedInterleavedAudioSampleBufferBase;
  using Reader = IAsynchronousAudioReader<Buffer>;

  struct SChain {
    std::shared_ptr<Reader> reader;
    std::shared_ptr<IAsynchronousAudioWriter> writer;
    uint32_t bufferFrames = 0;  // the output parameters' buffer size
    uint64_t preBufferCount = 0;
  };

  CAudioIOThread(SChain chain, IAudioIOHooks& hooks, std::atomic<float>& latencyMs, std::atomic<bool>& hasNewAudio)
      : chain_(std::move(chain)), hooks_(hooks), latencyMs_(latencyMs), hasNewAudio_(hasNewAudio), meter_(latencyMs),
        thread_(this, &CAudioIOThread::ThreadProcedure, "AudioProcessor::AudioIOThreadProcedure", 15) {}

  // Waits until the thread has started; a missing reader or writer ends it first, and this throws.
  void Start() { thread_.Start(); }
  // Signals the thread and joins it.
  void Stop() { thread_.Stop(); }
  // True once the thread has ended by itself (a failure, or the chain's end): a new start must replace it.
  bool HasEnded() const { return ended_.load(); }
  // How many times the queued audio was dropped.
  uint64_t GetFlushes() const { return flushes_.load(); }

 private:
  using Holder = std::unique_ptr<IAudioSampleBuffer>;

  // A buffer back from the writer, as the reader's pool holds it; a buffer of another kind is dropped.
  static std::unique_ptr<Buffer> AsReaderBuffer(Holder buffer) {
    auto* own = dynamic_cast<Buffer*>(buffer.get());
    if (!own) return nullptr;
    buffer.release();
    return std::unique_ptr<Buffer>(own);
  }

  static void ThreadProcedure(void* self, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent) {
    auto* thread = static_cast<CAudioIOThread*>(self);
    try {
      thread->Run(*startedEvent, *stopEvent);
    } catch (const std::exception& e) {
      KESTRUNE_LOG_CAUGHT(e);
    } catch (...) {
      g_Logger.Print(LogLevel::Error, "Audio I/O thread ended on an unknown exception");
    }
    thread->chain_ = {};
    thread->ended_ = true;
  }

  void Run(Platform::HANDLE startedEvent, Platform::HANDLE stopEvent) {
    meter_.Clear();
    const std::shared_ptr<Reader> reader = chain_.reader;
    const std::shared_ptr<IAsynchronousAudioWriter> writer = chain_.writer;
    if (!reader) {
      g_Logger.Print(LogLevel::Error, "invalid audio buffer reader");
      return;
    }
    if (!writer) {
      g_Logger.Print(LogLevel::Error, "invalid audio buffer writer");
      return;
    }
    hooks_.OnAudioIOStarted();
    Platform::SetEvent(startedEvent);
    reader->Start();
    writer->Start();

    const CAudioStreamFormat& in = reader->GetFormat();
    const SAudioIOSteps plan = SAudioIOSteps::Choose(in, writer->GetFormat(), chain_.bufferFrames, chain_.preBufferCount);
    Holder planar = CreatePlanarAudioSampleBuffer(32, in.channelCount, chain_.bufferFrames, true);
    if (g_Logger.level >= LogLevel::Debug)
      g_Logger.Print("Device Formats Match: %d, Input format Match DSP format: %d, Output format match DSP format: %d",
                     plan.formatsMatch, plan.inputIsDsp, plan.outputIsDsp);

    std::list<std::unique_ptr<Buffer>> recycled;
    std::unique_ptr<Buffer> inBuf;
    Holder outBuf;
    for (;;) {
      inBuf.reset();
      outBuf.reset();
      for (const SAudioIOSteps::Step step : plan.steps) {
        switch (step) {
          case SAudioIOSteps::Read:
            if (!reader->Read(inBuf, &stopEvent)) return;
            hasNewAudio_ = true;
            break;
          case SAudioIOSteps::Recycle:
            while (Holder done = writer->TryGetFreeBuffer()) {
              meter_.Measure(*done);
              if (auto own = AsReaderBuffer(std::move(done))) recycled.push_back(std::move(own));
            }
            meter_.Record(inBuf.get(), CLatencyMeter::CaptureOf(*inBuf));
            if (!recycled.empty()) {
              reader->ReturnBuffers(recycled);
              recycled.clear();
            }
            break;
          case SAudioIOSteps::ConvertIn:
            if (plan.writeDirect) {
              if (!TakeWriterBuffer(*writer, inBuf, outBuf, stopEvent)) return;
              ConvertBuffer(inBuf.get(), outBuf.get());
            } else {
              ConvertBuffer(inBuf.get(), planar.get());
            }
            break;
          case SAudioIOSteps::Dsp:
            hooks_.ProcessAudio(plan.writeDirect ? *outBuf : (plan.inputIsDsp ? *inBuf : *planar));
            break;
          case SAudioIOSteps::ConvertOut:
            if (!plan.formatsMatch) {
              if (!TakeWriterBuffer(*writer, inBuf, outBuf, stopEvent)) return;
              ConvertBuffer(plan.inputIsDsp ? inBuf.get() : planar.get(), outBuf.get());
            } else {
              ConvertBuffer(planar.get(), inBuf.get());
            }
            break;
          case SAudioIOSteps::Write:
            if (plan.ShouldFlush(latencyMs_.load())) {
              const float latency = latencyMs_.load();
              meter_.Clear();
              reader->Flush();
              writer->RequestFlush();
              if (g_Logger.level >= LogLevel::Info)
                g_Logger.Print("Exceeded latency(%f ms) threshold(%f ms) current buffer size is: %f. Buffers where dropped.",
                               latency, plan.thresholdMs, plan.bufferMs);
              latencyMs_ = std::numeric_limits<float>::quiet_NaN();
              ++flushes_;
            }
            if (plan.formatsMatch) {
              writer->Submit(std::move(inBuf));
            } else {
              writer->Submit(std::move(outBuf));
              reader->ReturnBuffer(inBuf);
            }
            break;
        }
      }
    }
  }

  // A writer buffer for the audio of `inBuf`; false when the stop event ended the wait.
  bool TakeWriterBuffer(IAsynchronousAudioWriter& writer, const std::unique_ptr<Buffer>& inBuf, Holder& outBuf,
                        Platform::HANDLE stopEvent) {
    outBuf = writer.WaitForFreeBuffer(stopEvent);
    if (!outBuf) return false;
    outBuf->Clear();
    meter_.Measure(*outBuf);
    meter_.Record(outBuf.get(), CLatencyMeter::CaptureOf(*inBuf));
    return true;
  }

  SChain chain_;
  IAudioIOHooks& hooks_;
  std::atomic<float>& latencyMs_;
  std::atomic<bool>& hasNewAudio_;
  CLatencyMeter meter_;
  std::atomic<bool> ended_{false};
  std::atomic<uint64_t> flushes_{0};
  CThread thread_;
};

}  // namespace Kestrune::Audio
