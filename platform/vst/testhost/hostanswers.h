#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/vst/vstinterface.h"

namespace Platform::Vst {

// What the test host answers an effect's requests; every request not scripted here answers 0.
struct HostAnswers {
  intptr_t version = kInterfaceVersion;                 // request 1
  intptr_t sampleRate = 0;                              // 16
  intptr_t blockSize = 0;                               // 17
  ProcessLevel processLevel = ProcessLevel::Unknown;    // 23
  std::map<std::string, intptr_t> canDo;                // 37, by text
  std::string vendor = "Kestrune Test Host";            // 32; empty answers 0
  std::string product;                                  // 33; empty answers 0
  std::map<int32_t, intptr_t> fixed;                    // any other request, by number
  // Time information (request 7) is always null.
};

}  // namespace Platform::Vst
