#pragma once

#include <memory>
#include <string>

#include "platform/asio/asio.h"
#include "platform/com/comobject.h"

namespace Platform::Sim {

class AsioHardware;

// One driver object made by CoCreateInstance: loaded, then initialised, prepared (buffers) and running. A
// second instance may init and ask for channels while another runs; its createBuffers answers
// ASE_InvalidMode. A second createBuffers of the owning instance moves to the new buffers and keeps the old
// memory until disposeBuffers. Every call passes the faults at "asio.IASIO.<method>" and is journaled.
class AsioInstance final : public IASIO, public CComObjectBase {
 public:
  AsioInstance(std::shared_ptr<AsioHardware> hardware, GUID clsid);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  ASIOBool init(void* systemHandle) override;
  void getErrorMessage(char* text) override;
  ASIOError start() override;
  ASIOError stop() override;
  ASIOError getChannels(long* inputs, long* outputs) override;
  ASIOError getLatencies(long* input, long* output) override;
  ASIOError getBufferSize(long* minimum, long* maximum, long* preferred, long* granularity) override;
  ASIOError canSampleRate(ASIOSampleRate rate) override;
  ASIOError getSampleRate(ASIOSampleRate* rate) override;
  ASIOError setSampleRate(ASIOSampleRate rate) override;
  ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* time) override;
  ASIOError getChannelInfo(ASIOChannelInfo* info) override;
  ASIOError createBuffers(ASIOBufferInfo* infos, long channels, long bufferSize, ASIOCallbacks* callbacks) override;
  ASIOError disposeBuffers() override;
  ASIOError controlPanel() override;
  ASIOError outputReady() override;

 private:
  ~AsioInstance() override;
  // Passes the faults of `method`: a fault's code, when it has one, is the answer.
  std::optional<long> Faulted(const char* method, const std::string& arguments);
  ASIOError Answer(const char* method, const std::string& arguments, ASIOError result);
  ASIOError DisposeLocked();

  const std::shared_ptr<AsioHardware> hardware_;
  const GUID clsid_;
  bool initialised_ = false;
  std::string error_;
};

}  // namespace Platform::Sim
