#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace Kestrune {

// Error kinds carried by CException. The numbers reach pages and files: never renumber.
enum CErrorCode : int32_t {
  NoError = 0,
  FileNotFound = 1,
  UnexpectedError = 3,
  ComError = 4,
  OutOfMemory = 5,  // also raised for a locked MIDI device ("Device locked")
  AsioError = 6,
  InvalidArgument = 7,
  InvalidAudioSampleBufferFormat = 8,
  FailedToSaveProfile = 9,
  InvalidAudioStreamFormat = 10,
  UnsupportedDeviceKind = 11,
  DiferentAsioDevices = 12,
  AsioStructuredException = 13,
  DeviceInUse = 17,
};

class CException : public std::exception {
 public:
  CException(std::string message, int errorKind) : message_(std::move(message)), errorKind_(errorKind) {}

  const char* what() const noexcept override { return message_.c_str(); }
  int GetErrorKind() const noexcept { return errorKind_; }
  const std::string& GetMessage() const noexcept { return message_; }

 private:
  std::string message_;
  int errorKind_;
};

}  // namespace Kestrune
