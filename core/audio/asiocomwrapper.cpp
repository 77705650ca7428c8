/*
 * Passes calls to one ASIO driver through a single guard, which turns a structured exception
 * inside the driver into a C++ exception naming the method and the device. The driver's own result
 * codes come back unchanged, so a failed call is seen only by a caller that checks them. The
 * object holds one reference to the driver from construction to destruction. The sample type
 * decoder at the end is a separate table lookup that needs no driver.
 */
#include "core/audio/asiocomwrapper.h"

#include <cstring>

#include "core/audio/windowsasioasynchronousaudiowriter.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "platform/win32/seh.h"

namespace Kestrune::Audio {

using namespace Platform;

// No reference is added here: the one passed in is dropped by the destructor. The forwarding
// methods need a non-null driver; only the destructor tests for null.
CAsioComWrapper::CAsioComWrapper(std::string name, std::string clsid, IASIO* driver)
    : name(std::move(name)), clsid(std::move(clsid)), driver(driver) {}

CAsioComWrapper::~CAsioComWrapper() {
  if (g_Logger.level >= LogLevel::Debug)
    g_Logger.Print("Destroying ASIO com object for device %s(%s)", name.c_str(), clsid.c_str());
  if (driver) driver->Release();
}

// The return type follows the call, so one body serves ASIOBool, ASIOError and void methods. The
// handler only throws, so its return type is spelt out to match the call's; it would otherwise be
// deduced as void. Example: an access violation in start() gives "IASIO::start on device ...
// caused a structured exception 0xc0000005", and GetCode() returns the same number.
template <class Call>
auto CAsioComWrapper::Guarded(const char* method, Call call) -> decltype(call()) {
  return SehGuard(call, [&](uint32_t code) -> decltype(call()) {
    throw CAsioDriverStructuredException(
        FormatString("IASIO::%s on device %s(%s) caused a structured exception 0x%x", method, name.c_str(), clsid.c_str(), code),
        code);
  });
}

// Success is ASIOTrue here, whereas the methods returning ASIOError report it as ASE_OK, so the
// two results cannot be tested alike.
ASIOBool CAsioComWrapper::Init(void* systemHandle) {
  return Guarded("init", [&] { return driver->init(systemHandle); });
}

// The driver is told no buffer size, so the caller's buffer must have room for its longest text;
// ErrorText uses 124 bytes.
void CAsioComWrapper::GetErrorMessage(char* text) {
  Guarded("getErrorMessage", [&] { driver->getErrorMessage(text); });
}

ASIOError CAsioComWrapper::Start() {
  return Guarded("start", [&] { return driver->start(); });
}

ASIOError CAsioComWrapper::Stop() {
  return Guarded("stop", [&] { return driver->stop(); });
}

ASIOError CAsioComWrapper::GetChannels(long* inputs, long* outputs) {
  return Guarded("getChannels", [&] { return driver->getChannels(inputs, outputs); });
}

ASIOError CAsioComWrapper::GetLatencies(long* input, long* output) {
  return Guarded("getLatencies", [&] { return driver->getLatencies(input, output); });
}

ASIOError CAsioComWrapper::GetBufferSize(long* minimum, long* maximum, long* preferred, long* granularity) {
  return Guarded("getBufferSize", [&] { return driver->getBufferSize(minimum, maximum, preferred, granularity); });
}

ASIOError CAsioComWrapper::CanSampleRate(ASIOSampleRate rate) {
  return Guarded("canSampleRate", [&] { return driver->canSampleRate(rate); });
}

ASIOError CAsioComWrapper::GetSampleRate(ASIOSampleRate* rate) {
  return Guarded("getSampleRate", [&] { return driver->getSampleRate(rate); });
}

ASIOError CAsioComWrapper::SetSampleRate(ASIOSampleRate rate) {
  return Guarded("setSampleRate", [&] { return driver->setSampleRate(rate); });
}

ASIOError CAsioComWrapper::GetSamplePosition(ASIOSamples* position, ASIOTimeStamp* time) {
  return Guarded("getSamplePosition", [&] { return driver->getSamplePosition(position, time); });
}

ASIOError CAsioComWrapper::GetChannelInfo(ASIOChannelInfo* info) {
  return Guarded("getChannelInfo", [&] { return driver->getChannelInfo(info); });
}

// The callbacks record is a static member of the writer, so its address stays valid however long
// the driver keeps it.
ASIOError CAsioComWrapper::CreateBuffers(ASIOBufferInfo* infos, long channels, long bufferSize) {
  return CreateBuffers(infos, channels, bufferSize, &CWindowsAsioAsynchronousAudioWriter::callbacks);
}

// A record passed in here should live for as long as the driver may still call back through it.
ASIOError CAsioComWrapper::CreateBuffers(ASIOBufferInfo* infos, long channels, long bufferSize, ASIOCallbacks* callbacks) {
  return Guarded("createBuffers", [&] { return driver->createBuffers(infos, channels, bufferSize, callbacks); });
}

ASIOError CAsioComWrapper::DisposeBuffers() {
  return Guarded("disposeBuffers", [&] { return driver->disposeBuffers(); });
}

ASIOError CAsioComWrapper::ControlPanel() {
  return Guarded("controlPanel", [&] { return driver->controlPanel(); });
}

ASIOError CAsioComWrapper::OutputReady() {
  return Guarded("outputReady", [&] { return driver->outputReady(); });
}

std::string CAsioComWrapper::ErrorText() {
  char text[124];
  // A driver that writes nothing thus yields an empty string.
  std::memset(text, 0, sizeof text);
  GetErrorMessage(text);
  // A driver that fills all 124 bytes leaves no terminator; this cuts the text to 123 characters.
  text[sizeof text - 1] = '\0';
  return text;
}

uint8_t DecodeAsioSampleType(int sampleType, bool* bigEndian, size_t* validBits, bool* isFloat) {
  struct Row {
    int type;
    uint8_t bits;
    bool bigEndian;
    bool isFloat;
    size_t validBits;
  };
  // Example: ASIOSTInt32LSB24 returns 32 with validBits 24, little-endian and not float, while
  // ASIOSTInt24LSB returns 24 with validBits 0, because its samples have no padding.
  static constexpr Row rows[] = {
      {ASIOSTInt16MSB, 16, true, false, 0},    {ASIOSTInt24MSB, 24, true, false, 0},    {ASIOSTInt32MSB, 32, true, false, 0},
      {ASIOSTFloat32MSB, 32, true, true, 0},   {ASIOSTFloat64MSB, 64, true, true, 0},   {ASIOSTInt32MSB16, 32, true, false, 16},
      {ASIOSTInt32MSB18, 32, true, false, 18}, {ASIOSTInt32MSB20, 32, true, false, 20}, {ASIOSTInt32MSB24, 32, true, false, 24},
      {ASIOSTInt16LSB, 16, false, false, 0},   {ASIOSTInt24LSB, 24, false, false, 0},   {ASIOSTInt32LSB, 32, false, false, 0},
      {ASIOSTFloat32LSB, 32, false, true, 0},  {ASIOSTFloat64LSB, 64, false, true, 0},  {ASIOSTInt32LSB16, 32, false, false, 16},
      {ASIOSTInt32LSB18, 32, false, false, 18}, {ASIOSTInt32LSB20, 32, false, false, 20}, {ASIOSTInt32LSB24, 32, false, false, 24},
  };
  *bigEndian = false;
  *validBits = 0;
  *isFloat = false;
  for (const Row& row : rows) {
    if (row.type != sampleType) continue;
    *bigEndian = row.bigEndian;
    *validBits = row.validBits;
    *isFloat = row.isFloat;
    return row.bits;
  }
  // The outputs were reset before the search, so after this throw they hold false, 0 and false
  // rather than the caller's old values.
  throw CException(FormatString("Unsupported ASIO sample format %d", sampleType), UnexpectedError);
}

}  // namespace Kestrune::Audio
