/*
 * Derives the product-specific machine identifier: reads the system's id, runs it through
 * HMAC-SHA256 and writes the result as hexadecimal text. Failures at either stage give an empty
 * string.
 */
#include "platform/crypto/machineid.h"

#include <openssl/evp.h>

#include <fstream>

namespace Kestrune::Platform {

namespace {

std::string ReadMachineId() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream file(path);
    std::string id;
    // A missing, unreadable or empty file falls through to the next path.
    if (std::getline(file, id) && !id.empty()) return id;
  }
  return std::string();
}

}  // namespace

std::string GetMachineIdText(const std::string& product) {
  const std::string id = ReadMachineId();
  if (id.empty()) return std::string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  size_t length = 0;
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, product.data(), product.size(),
                 reinterpret_cast<const unsigned char*>(id.data()), id.size(), digest, sizeof digest, &length))
    return std::string();
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    // High half first, so the byte 0xA3 becomes "a3".
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

}  // namespace Kestrune::Platform
