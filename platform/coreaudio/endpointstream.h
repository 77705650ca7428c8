#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/coreaudio/audioclient.h"
#include "platform/sim/machine.h"
#include "platform/win32/event.h"

namespace Platform::Sim {

class CSession;

// One shared-mode stream of an audio client: its format, buffer, queue, event, clock and session, served by
// its endpoint at every tick. It is the state behind IAudioClient and its services, and every method runs
// under the machine's lock. Codes are those of the Windows audio engine.
class CEndpointStream final : public IEndpointAttachment, public std::enable_shared_from_this<CEndpointStream> {
 public:
  CEndpointStream(std::shared_ptr<Endpoint> endpoint, std::weak_ptr<Machine> machine);
  ~CEndpointStream() override;

  const std::shared_ptr<Endpoint>& GetEndpoint() const { return endpoint_; }
  const std::weak_ptr<Machine>& GetMachine() const { return machine_; }
  bool IsInitialized() const { return initialized_; }
  bool IsInvalidated() const { return invalidated_; }
  const Format& GetFormat() const { return format_; }
  const std::shared_ptr<CSession>& GetSession() const { return session_; }

  HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration, REFERENCE_TIME periodicity,
                     const WAVEFORMATEX* format, const GUID& session);
  HRESULT GetBufferSize(UINT32* frames) const;
  HRESULT GetCurrentPadding(UINT32* frames) const;
  HRESULT Start();
  HRESULT Stop();
  HRESULT Reset();
  HRESULT SetEventHandle(HANDLE event);

  // Render.
  HRESULT GetRenderBuffer(UINT32 frames, BYTE** data);
  HRESULT ReleaseRenderBuffer(UINT32 frames, DWORD flags);
  // Capture.
  HRESULT GetCaptureBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition, UINT64* qpcPosition);
  HRESULT ReleaseCaptureBuffer(UINT32 frames);
  HRESULT GetNextPacketSize(UINT32* frames) const;
  // Clock: the byte rate, or 10 MHz when the endpoint says so.
  UINT64 ClockFrequency() const;
  HRESULT GetPosition(UINT64* position, UINT64* qpcPosition, bool zeroPosition);

  // IEndpointAttachment.
  bool IsRunning() const override { return running_ && !invalidated_; }
  void RenderTick(const Tick& tick, float* mix) override;
  void CaptureTick(const Tick& tick, const float* input, bool silent) override;
  void Signal() override;
  void Invalidated(AudioSessionDisconnectReason reason) override;
  std::string DescribeStream() const override;

  // Whether invalidation signals a stream's event once (the default), so that a waiting thread sees it.
  static void SetSignalOnInvalidation(bool signal);

 private:
  struct Chunk {  // released render frames not yet taken
    std::vector<BYTE> bytes;
    uint32_t frames;
    uint32_t offset;  // frames already taken
  };
  struct Played {  // render frames the device took at one tick
    int64_t deviceFrame;
    uint64_t frames;
  };
  struct Packet {
    std::vector<BYTE> bytes;
    uint32_t frames;
    DWORD flags;
    UINT64 devicePosition;
    UINT64 qpc;
  };

  uint64_t PlayedFrames();
  void SetEvent();

  const uint64_t id_;
  std::shared_ptr<Endpoint> endpoint_;
  std::weak_ptr<Machine> machine_;
  bool initialized_ = false;
  bool invalidated_ = false;
  bool running_ = false;
  Format format_;
  DWORD flags_ = 0;
  uint32_t bufferFrames_ = 0;
  std::shared_ptr<CSession> session_;
  std::shared_ptr<CEvent> event_;
  // Render.
  std::deque<Chunk> queue_;
  uint32_t padding_ = 0;
  std::vector<BYTE> buffer_;
  std::optional<uint32_t> bufferOut_;  // frames handed out by GetBuffer, until released
  std::deque<Played> played_;
  uint64_t heard_ = 0;  // frames of `played_` already dropped, all heard
  std::optional<uint64_t> stoppedAt_;  // the position frozen by Stop
  // Capture.
  std::deque<Packet> packets_;
  bool packetOut_ = false;
  bool discontinuity_ = false;
  UINT64 captured_ = 0;  // the device position: frames captured, lost ones included
  std::optional<int64_t> firstCaptureFrame_;
};

}  // namespace Platform::Sim
