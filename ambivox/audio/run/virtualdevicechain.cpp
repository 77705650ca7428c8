/*
 * Sets up the capture side of the simulated machine and hands out readers of it. The constructor
 * looks for the virtual endpoint by name, gives it to a driver as input and negotiates the format;
 * each reader is then made from that same driver and format. Negotiation runs on a second thread
 * while the constructor's thread moves virtual time on, since a sleep in virtual time would
 * otherwise have nobody to end it.
 */
#include "ambivox/audio/run/virtualdevicechain.h"

#include <exception>
#include <functional>

#include "ambivox/audio/run/runarguments.h"
#include "ambivox/audio/windowsambivoxdriverasyncreader.h"
#include "platform/win32/quiescence.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Kestrune::Audio {

namespace {

// `work` on a layer thread while virtual time moves on (the negotiation sleeps).
void InVirtualTime(const std::function<void()>& work) {
  struct Context {
    const std::function<void()>* work;
    std::exception_ptr failure;
    std::atomic<bool> done{false};
  } context{&work, nullptr};
  const Platform::HANDLE thread = Platform::CreateThread(
      nullptr, 0,
      [](void* p) -> Platform::DWORD {
        auto* c = static_cast<Context*>(p);
        try {
          (*c->work)();
        } catch (...) {
          c->failure = std::current_exception();
        }
        // Set last, after any failure is stored, because the waiting loop may go on as soon as it
        // sees true.
        c->done = true;
        return 0;
      },
      &context, 0, nullptr);
  while (!context.done) Platform::CQuiescence::AdvanceMilliseconds(10);
  // `context` lives on this stack, so the thread must have ended before the function returns or
  // throws.
  Platform::WaitForSingleObject(thread, Platform::INFINITE);
  Platform::CloseHandle(thread);
  if (context.failure) std::rethrow_exception(context.failure);
}

}  // namespace

CVirtualDeviceChain::CVirtualDeviceChain(const CAudioStreamFormat& wanted) {
  enumerator_ = CreateAudioDeviceEnumerator(this, nullptr, {});
  enumerator_->Initialize(kAudioDeviceOutput, kAudioDeviceKindWasapi);
  std::shared_ptr<CAudioDevice> endpoint;
  for (const auto& d : enumerator_->GetOutputDevices())
    if (d->GetName().find("Kestrune Virtual Audio Device") != std::string::npos) endpoint = d;
  if (!endpoint) throw CRunError("the simulated machine has no virtual audio device");
  driver_ = std::make_shared<CWindowsAmbivoxDriver>(this, "kestrune_VirtualDevice");
  driver_->Configure();
  driver_->SetInputDevice(endpoint);
  InVirtualTime([&] { format_ = driver_->NegotiateFormat(wanted); });
}

CVirtualDeviceChain::~CVirtualDeviceChain() {
  // Released in the body because readerEnded_, declared last, would otherwise be destroyed before
  // the driver that reports to this owner.
  driver_.reset();
  enumerator_.reset();
}

std::shared_ptr<IAsynchronousAudioReader<CTimestampedInterleavedAudioSampleBufferBase>> CVirtualDeviceChain::MakeReader(
    uint64_t bufferFrames) {
  return std::make_shared<CWindowsAmbivoxDriverAsyncReader>(driver_, format_, bufferFrames, 100, 0);
}

}  // namespace Kestrune::Audio
