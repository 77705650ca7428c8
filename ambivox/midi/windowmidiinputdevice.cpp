#include "ambivox/midi/windowmidiinputdevice.h"

#include <algorithm>
#include <cwchar>
#include <exception>
#include <vector>

#include "ambivox/midi/windowmidideviceenumerator.h"
#include "core/shared/encoding/base64.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/textconversion.h"
#include "platform/win32/stringconversion.h"

namespace Kestrune::Midi {

using namespace Platform;

namespace {

MIDIINCAPSW ReadCaps(uint32_t index) {
  MIDIINCAPSW caps{};
  const MMRESULT result = midiInGetDevCapsW(index, &caps, sizeof caps);
  if (result != MMSYSERR_NOERROR)
    throw CException(FormatString("Failed to get MIDI device caps: %d", static_cast<int>(result)), UnexpectedError);
  return caps;
}

// Whether the handle's input was unplugged since it was opened.
bool IsGone(HMIDIIN handle) {
  UINT index;
  return midiInGetID(handle, &index) == MMSYSERR_INVALHANDLE;
}

size_t NameLength(const MIDIINCAPSW& caps) {
  return static_cast<size_t>(std::find(caps.szPname, caps.szPname + MAXPNAMELEN, L'\0') - caps.szPname);
}

}  // namespace

CWindowMidiInputDevice::CWindowMidiInputDevice(CWindowMidiDeviceEnumerator* enumerator, uint32_t deviceIndex)
    : callbackInstance_(enumerator), deviceIndex_(deviceIndex), caps_(ReadCaps(deviceIndex)), title_(MakeTitle(caps_)) {}

CWindowMidiInputDevice::~CWindowMidiInputDevice() {
  wantOpen_ = false;
  try {
    UpdateOpenState();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

std::string CWindowMidiInputDevice::GetDeviceId() const {
  std::vector<BYTE> bytes;
  const auto little = [&bytes](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
  };
  little(caps_.wMid, 2);
  little(caps_.wPid, 2);
  little(caps_.vDriverVersion, 4);
  const auto name = WideToUtf16LEBytes(std::wstring_view(caps_.szPname, NameLength(caps_)));
  bytes.insert(bytes.end(), name.begin(), name.end());
  return Base64Encode(bytes.data(), bytes.size());
}

std::string CWindowMidiInputDevice::MakeTitle(const MIDIINCAPSW& caps) {
  const std::wstring name(caps.szPname, NameLength(caps));
  return ToUtf8(name) + " - " + std::to_string(caps.vDriverVersion >> 8 & 0xFF) + "." +
         std::to_string(caps.vDriverVersion & 0xFF);
}

bool CWindowMidiInputDevice::MatchesDeviceIndex(uint32_t index) const {
  const MIDIINCAPSW caps = ReadCaps(index);
  return caps.wMid == caps_.wMid && caps.wPid == caps_.wPid && caps.vDriverVersion == caps_.vDriverVersion &&
         std::wcsncmp(caps.szPname, caps_.szPname, MAXPNAMELEN) == 0;
}

bool CWindowMidiInputDevice::IsOpenAt(uint32_t index) const {
  const HMIDIIN handle = handle_;
  UINT at;
  return handle && midiInGetID(handle, &at) == MMSYSERR_NOERROR && at == index;
}

void CWindowMidiInputDevice::Enable(bool wanted) {
  wantOpen_ = wanted;
  if (CWindowMidiDeviceEnumerator::IsInsideMidiCallback()) {
    // Another thread changing the state may be waiting for this very callback: it takes the new wish
    // along when it is done.
    std::unique_lock lock(stateMutex_, std::try_to_lock);
    if (lock) UpdateOpenStateLocked();
    return;
  }
  std::lock_guard lock(stateMutex_);
  UpdateOpenStateLocked();
}

void CWindowMidiInputDevice::UpdateOpenState() {
  std::lock_guard lock(stateMutex_);
  UpdateOpenStateLocked();
}

void CWindowMidiInputDevice::FoundAt(uint32_t index) {
  std::lock_guard lock(stateMutex_);
  deviceIndex_ = index;
  UpdateOpenStateLocked();
}

std::optional<UINT> CWindowMidiInputDevice::FindIndex() const {
  const UINT count = midiInGetNumDevs();
  // Inputs of one model share their caps: an open input keeps its handle's port, a closed one the port
  // it was last seen at, before the first with its caps is taken.
  UINT index;
  if (isOpen_ && midiInGetID(handle_, &index) == MMSYSERR_NOERROR && index < count) return index;
  if (deviceIndex_ < count && MatchesDeviceIndex(deviceIndex_)) return deviceIndex_;
  for (index = 0; index < count; ++index)
    if (MatchesDeviceIndex(index)) return index;
  return std::nullopt;
}

void CWindowMidiInputDevice::UpdateOpenStateLocked() {
  bool wanted;
  do {
    wanted = wantOpen_;
    if (!callbackInstance_) return;
    const auto found = FindIndex();
    if (!found) return;
    const UINT index = *found;
    deviceIndex_ = index;
    if (isOpen_ && IsGone(handle_)) {
      // The input went away and came back since the last rescan: its old handle is dead.
      Close();
      isOpen_ = false;
    }
    if (wanted == isOpen_) continue;
    if (wanted)
      Open(index);
    else
      Close();
    isOpen_ = wanted;
  } while (wanted != wantOpen_);
}

void CWindowMidiInputDevice::Open(uint32_t index) {
  // A close asked for from a callback may still hold the input: done now, or from inside a callback,
  // where it cannot be done, called off and its handle, still started, taken back.
  if (!CWindowMidiDeviceEnumerator::IsInsideMidiCallback()) {
    callbackInstance_->CloseDeferred();
  } else if (const HMIDIIN kept = callbackInstance_->TakeBackDeferred(index)) {
    handle_ = kept;
    return;
  }
  HMIDIIN handle = nullptr;
  MMRESULT result = midiInOpen(&handle, index, reinterpret_cast<DWORD_PTR>(&CWindowMidiDeviceEnumerator::MidiInProc),
                               reinterpret_cast<DWORD_PTR>(callbackInstance_), CALLBACK_FUNCTION);
  if (result == MMSYSERR_ALLOCATED) throw CException("Device locked", OutOfMemory);
  if (result != MMSYSERR_NOERROR)
    throw CException(FormatString("Failed to open MIDI input device with error code %d", static_cast<int>(result)),
                     UnexpectedError);
  handle_ = handle;
  result = midiInStart(handle);
  if (result != MMSYSERR_NOERROR) {
    // Closed again, so that the input is not left allocated to this program.
    handle_ = nullptr;
    midiInClose(handle);
    throw CException(FormatString("Failed to start MIDI device: %d", static_cast<int>(result)), UnexpectedError);
  }
}

void CWindowMidiInputDevice::Close() {
  // From now on no message finds this device.
  const HMIDIIN handle = handle_.exchange(nullptr);
  if (!handle) return;
  if (CWindowMidiDeviceEnumerator::IsInsideMidiCallback() && callbackInstance_)
    callbackInstance_->CloseLater(handle);
  else
    StopAndClose(handle);
}

void CWindowMidiInputDevice::Detach() {
  std::lock_guard lock(stateMutex_);
  Close();
  isOpen_ = false;
  wantOpen_ = false;
  callbackInstance_ = nullptr;
}

void CWindowMidiInputDevice::StopAndClose(HMIDIIN handle) {
  // An input that went away can only be closed.
  if (!IsGone(handle)) {
    const MMRESULT result = midiInStop(handle);
    if (result != MMSYSERR_NOERROR && g_Logger.level >= LogLevel::Error)
      g_Logger.Print("Failed to stop MIDI device with error code %d", static_cast<int>(result));
  }
  const MMRESULT result = midiInClose(handle);
  if (result != MMSYSERR_NOERROR && g_Logger.level >= LogLevel::Error)
    g_Logger.Print("Failed to close MIDI device with error code %d", static_cast<int>(result));
}

}  // namespace Kestrune::Midi
