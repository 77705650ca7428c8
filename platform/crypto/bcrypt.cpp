/*
 * Implements a small set of CNG and CryptoAPI calls over OpenSSL. Handles point to heap objects
 * whose first field is a tag, and the calls taking such a handle pass it through Checked before
 * using it. A provider is opened first, and keys or hashes are then made from it, copying what
 * they need so that they do not refer back to it. Encryption and decryption meet in Crypt, which
 * validates and answers size queries before RunCipher does the work. The public calls ask
 * CFailureInjection first, so an injected failure leaves arguments, objects and the shared
 * open-object count untouched.
 */
#include "platform/crypto/bcrypt.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/win32/failureinjection.h"
#include "platform/win32/lasterror.h"

namespace Platform {
namespace {

constexpr uint32_t AlgorithmTag = 0x414C4721;  // marks live handles so that a stray pointer is refused
constexpr uint32_t KeyTag = 0x4B455921;
constexpr uint32_t HashTag = 0x48534821;
constexpr ULONG AesBlock = 16;

enum class Family { Aes, Hash };

// What a provider handle points to. `digest` stays null for AES, and `cbc` is only a starting
// value that each new key copies, so changing it later does not affect keys already made.
struct Algorithm {
  uint32_t tag = AlgorithmTag;
  Family family;
  const EVP_MD* digest = nullptr;  // hashes
  bool cbc = true;                 // AES
};

// `length` is the number of bytes of `secret` in use: 16, 24 or 32. The array has room for the
// longest key.
struct Key {
  uint32_t tag = KeyTag;
  bool cbc;
  ULONG length;
  UCHAR secret[32];
};

// Owns `context`, which BCryptDestroyHash frees. `digestLength` is kept here so that finishing a
// hash does not need the provider.
struct Hash {
  uint32_t tag = HashTag;
  EVP_MD_CTX* context;
  ULONG digestLength;
};

// Size of the key and hash objects callers allocate; the state itself lives in the handle.
constexpr ULONG ObjectLength = 64;

// Gives the object behind a handle, or null when the handle is null or of another kind. The tag
// must stay the first member of Algorithm, Key and Hash: a handle of the wrong kind is read
// through T, and its tag has to lie at the same place.
template <typename T>
T* Checked(void* handle, uint32_t tag) {
  auto* object = static_cast<T*>(handle);
  return object && object->tag == tag ? object : nullptr;
}

// Follows the size-query convention: the needed size is reported first, even when the call then
// fails for lack of room, and a null output makes the call a pure query.
NTSTATUS WriteUlong(ULONG value, UCHAR* output, ULONG outputSize, ULONG* resultSize) {
  if (resultSize) *resultSize = sizeof(ULONG);
  if (!output) return STATUS_SUCCESS;
  if (outputSize < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(output, &value, sizeof(ULONG));
  return STATUS_SUCCESS;
}

// "ChainingMode" values: a wide text, zero-terminated or not, given with its size in bytes.
bool ReadChainingMode(const UCHAR* input, ULONG inputSize, bool& cbc) {
  // The size must be whole wide characters. With a four-byte wchar_t, "ChainingModeCBC" is 60
  // bytes without its terminator and 64 with it, and both are accepted.
  if (!input || inputSize % sizeof(wchar_t) != 0) return false;
  std::wstring_view text(reinterpret_cast<const wchar_t*>(input), inputSize / sizeof(wchar_t));
  if (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
  // The assignments double as the result: this one stores true and returns it, while the next
  // stores false and returns its negation, so both report success. An unknown text leaves `cbc`
  // unchanged.
  if (text == BCRYPT_CHAIN_MODE_CBC) return cbc = true;
  if (text == BCRYPT_CHAIN_MODE_ECB) return !(cbc = false);
  return false;
}

// The default case is the 32-byte key, since BCryptGenerateSymmetricKey admits no lengths but 16,
// 24 and 32.
const EVP_CIPHER* AesCipher(const Key& key) {
  switch (key.length) {
    case 16: return key.cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return key.cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    default: return key.cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
  }
}

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// One encryption or decryption over whole input; the output size was checked by the caller.
NTSTATUS RunCipher(const Key& key, bool encrypt, const UCHAR* input, ULONG inputSize, UCHAR* iv, bool padding,
                   UCHAR* output, ULONG* resultSize) {
  // Decryption may run in place: keep the last cipher block, the next call's vector, before it is overwritten.
  UCHAR lastInput[AesBlock] = {};
  if (inputSize >= AesBlock) std::memcpy(lastInput, input + inputSize - AesBlock, AesBlock);
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  if (!context) return STATUS_NOT_SUPPORTED;
  // A fresh context is set up for each call, so nothing carries over between calls except the
  // caller's `iv`. ECB takes no vector.
  if (EVP_CipherInit_ex(context.get(), AesCipher(key), nullptr, key.secret, key.cbc ? iv : nullptr, encrypt ? 1 : 0) != 1)
    return STATUS_INVALID_PARAMETER;
  // OpenSSL pads by default, so padding has to be switched off explicitly when the caller did not
  // ask for it.
  EVP_CIPHER_CTX_set_padding(context.get(), padding ? 1 : 0);
  int produced = 0;
  int last = 0;
  if (EVP_CipherUpdate(context.get(), output, &produced, input, static_cast<int>(inputSize)) != 1)
    return STATUS_INVALID_PARAMETER;
  // The final step writes the padding block when encrypting, and checks and strips it when
  // decrypting; a bad padding shows up here. Encrypting 17 bytes with padding gives 16 from the
  // update and 16 from this step, 32 in total.
  if (EVP_CipherFinal_ex(context.get(), output + produced, &last) != 1) return STATUS_DATA_ERROR;
  ULONG total = static_cast<ULONG>(produced + last);
  if (key.cbc && iv) {
    // Chain: the vector becomes the last cipher block.
    const UCHAR* lastBlock = encrypt ? output + total - AesBlock : lastInput;
    // Encryption takes the new vector from the output, decryption from the input saved above. The
    // vector is written only after success, so a failed call leaves it as it was.
    if ((encrypt ? total : inputSize) >= AesBlock) std::memcpy(iv, lastBlock, AesBlock);
  }
  *resultSize = total;
  return STATUS_SUCCESS;
}

// Shared body of BCryptEncrypt and BCryptDecrypt. The order matters: argument errors come first,
// then the size query, then the room check, so a query with invalid input fails instead of giving
// a size.
NTSTATUS Crypt(bool encrypt, BCRYPT_KEY_HANDLE handle, UCHAR* input, ULONG inputSize, UCHAR* iv, ULONG ivSize,
               UCHAR* output, ULONG outputSize, ULONG* resultSize, ULONG flags) {
  Key* key = Checked<Key>(handle, KeyTag);
  if (!key) return STATUS_INVALID_HANDLE;
  if (!resultSize || (inputSize && !input)) return STATUS_INVALID_PARAMETER;
  if (key->cbc && iv && ivSize != AesBlock) return STATUS_INVALID_PARAMETER;
  bool padding = (flags & BCRYPT_BLOCK_PADDING) != 0;
  // Only padded encryption may take a partial block, because the padding fills it up. Cipher text
  // is whole blocks with or without padding.
  if ((!encrypt || !padding) && inputSize % AesBlock != 0) return STATUS_INVALID_BUFFER_SIZE;
  if (!encrypt && padding && inputSize == 0) return STATUS_INVALID_BUFFER_SIZE;  // no padding block
  // Without this limit, rounding up to the next block below could wrap around 32 bits and give a
  // far too small size.
  if (encrypt && padding && inputSize > 0xFFFFFFFFu - AesBlock) return STATUS_INVALID_PARAMETER;
  // Padding always adds at least one byte, so whole blocks grow by a full block: 0 bytes need 16,
  // 15 need 16, 16 need 32. Unpadded output is as long as the input.
  ULONG needed = encrypt && padding ? (inputSize / AesBlock + 1) * AesBlock : inputSize;
  if (!output) {
    *resultSize = needed;
    return STATUS_SUCCESS;
  }
  if (outputSize < needed) {
    // Decryption with padding needs room for the whole input: the padding is only known afterwards.
    *resultSize = needed;
    return STATUS_BUFFER_TOO_SMALL;
  }
  // Empty input without padding produces nothing and leaves the vector alone. Empty input with
  // padding goes on, as it still yields one block.
  if (inputSize == 0 && !(encrypt && padding)) {
    *resultSize = 0;
    return STATUS_SUCCESS;
  }
  // OpenSSL takes the length as an int; the margin of one block keeps the padded total within an
  // int too.
  if (inputSize > static_cast<ULONG>(INT32_MAX - AesBlock)) return STATUS_NOT_SUPPORTED;
  return RunCipher(*key, encrypt, input, inputSize, iv, padding, output, resultSize);
}

// Null means the name is no known hash, which BCryptOpenAlgorithmProvider turns into
// STATUS_NOT_FOUND.
const EVP_MD* DigestByName(std::wstring_view name) {
  if (name == BCRYPT_SHA1_ALGORITHM) return EVP_sha1();
  if (name == BCRYPT_SHA256_ALGORITHM) return EVP_sha256();
  return nullptr;
}

// Every random context shares this one value, as there is no state behind it. Acquiring and
// releasing only move the open-object count.
constexpr HCRYPTPROV RandomProvider = 0x52414E44;

// Raised by each successful open, create or acquire and lowered by each successful release;
// atomic, so concurrent calls lose no counts.
std::atomic<LONG> openObjects{0};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

LONG OpenCryptoObjectCount() { return openObjects; }

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, const wchar_t* algorithmId,
                                     const wchar_t* implementation, ULONG flags) {
  if (auto code = CFailureInjection::Take("BCryptOpenAlgorithmProvider")) return static_cast<NTSTATUS>(*code);
  if (!algorithm || !algorithmId) return STATUS_INVALID_PARAMETER;
  *algorithm = nullptr;
  std::wstring_view name(algorithmId);
  // Held by a unique_ptr until the name is recognised, so the not-found return frees it. The
  // caller's handle is already null by then.
  auto result = std::make_unique<Algorithm>();
  if (name == BCRYPT_AES_ALGORITHM) {
    result->family = Family::Aes;
  } else if (const EVP_MD* digest = DigestByName(name)) {
    result->family = Family::Hash;
    result->digest = digest;
  } else {
    return STATUS_NOT_FOUND;
  }
  *algorithm = result.release();
  ++openObjects;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE handle, ULONG flags) {
  if (auto code = CFailureInjection::Take("BCryptCloseAlgorithmProvider")) return static_cast<NTSTATUS>(*code);
  Algorithm* algorithm = Checked<Algorithm>(handle, AlgorithmTag);
  if (!algorithm) return STATUS_INVALID_HANDLE;
  algorithm->tag = 0;
  delete algorithm;
  --openObjects;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptGetProperty(BCRYPT_HANDLE object, const wchar_t* property, UCHAR* output, ULONG outputSize,
                           ULONG* resultSize, ULONG flags) {
  if (auto code = CFailureInjection::Take("BCryptGetProperty")) return static_cast<NTSTATUS>(*code);
  if (!property) return STATUS_INVALID_PARAMETER;
  std::wstring_view name(property);
  // The tag decides which properties apply. A live handle asked for something it lacks gets
  // STATUS_NOT_SUPPORTED, and only an unrecognised handle gets STATUS_INVALID_HANDLE.
  if (Algorithm* algorithm = Checked<Algorithm>(object, AlgorithmTag)) {
    if (name == BCRYPT_OBJECT_LENGTH) return WriteUlong(ObjectLength, output, outputSize, resultSize);
    if (algorithm->family == Family::Aes && name == BCRYPT_BLOCK_LENGTH)
      return WriteUlong(AesBlock, output, outputSize, resultSize);
    if (algorithm->family == Family::Hash && name == BCRYPT_HASH_LENGTH)
      return WriteUlong(static_cast<ULONG>(EVP_MD_get_size(algorithm->digest)), output, outputSize, resultSize);
    if (algorithm->family == Family::Aes && name == BCRYPT_CHAINING_MODE) {
      std::wstring_view mode = algorithm->cbc ? BCRYPT_CHAIN_MODE_CBC : BCRYPT_CHAIN_MODE_ECB;
      // The size includes the terminator, which the view does not count: 15 characters plus one,
      // 64 bytes where wchar_t has four. The text and its terminator are therefore written
      // separately below.
      ULONG size = static_cast<ULONG>((mode.size() + 1) * sizeof(wchar_t));
      if (resultSize) *resultSize = size;
      if (!output) return STATUS_SUCCESS;
      if (outputSize < size) return STATUS_BUFFER_TOO_SMALL;
      std::memcpy(output, mode.data(), size - sizeof(wchar_t));
      std::memset(output + size - sizeof(wchar_t), 0, sizeof(wchar_t));
      return STATUS_SUCCESS;
    }
    return STATUS_NOT_SUPPORTED;
  }
  if (Checked<Key>(object, KeyTag) && name == BCRYPT_BLOCK_LENGTH)
    return WriteUlong(AesBlock, output, outputSize, resultSize);
  return Checked<Key>(object, KeyTag) ? STATUS_NOT_SUPPORTED : STATUS_INVALID_HANDLE;
}

NTSTATUS BCryptSetProperty(BCRYPT_HANDLE object, const wchar_t* property, UCHAR* input, ULONG inputSize,
                           ULONG flags) {
  if (auto code = CFailureInjection::Take("BCryptSetProperty")) return static_cast<NTSTATUS>(*code);
  // The property name is checked before the handle, so an unknown property gives
  // STATUS_NOT_SUPPORTED even with an invalid handle.
  if (!property || std::wstring_view(property) != BCRYPT_CHAINING_MODE) return STATUS_NOT_SUPPORTED;
  bool cbc = true;
  if (Algorithm* algorithm = Checked<Algorithm>(object, AlgorithmTag)) {
    if (algorithm->family != Family::Aes) return STATUS_NOT_SUPPORTED;
    if (!ReadChainingMode(input, inputSize, cbc)) return STATUS_INVALID_PARAMETER;
    algorithm->cbc = cbc;
    return STATUS_SUCCESS;
  }
  if (Key* key = Checked<Key>(object, KeyTag)) {
    if (!ReadChainingMode(input, inputSize, cbc)) return STATUS_INVALID_PARAMETER;
    // Takes effect from the key's next call, because AesCipher reads the mode each time.
    key->cbc = cbc;
    return STATUS_SUCCESS;
  }
  return STATUS_INVALID_HANDLE;
}

NTSTATUS BCryptGenerateSymmetricKey(BCRYPT_ALG_HANDLE handle, BCRYPT_KEY_HANDLE* key, UCHAR* keyObject,
                                    ULONG keyObjectSize, UCHAR* secret, ULONG secretSize, ULONG flags) {
  if (auto code = CFailureInjection::Take("BCryptGenerateSymmetricKey")) return static_cast<NTSTATUS>(*code);
  Algorithm* algorithm = Checked<Algorithm>(handle, AlgorithmTag);
  if (!algorithm) return STATUS_INVALID_HANDLE;
  if (!key || algorithm->family != Family::Aes) return STATUS_INVALID_PARAMETER;
  *key = nullptr;
  // The caller's buffer is only checked for size when given; it is not stored or written, and null
  // is accepted.
  if (keyObject && keyObjectSize < ObjectLength) return STATUS_BUFFER_TOO_SMALL;
  if (!secret || (secretSize != 16 && secretSize != 24 && secretSize != 32)) return STATUS_INVALID_PARAMETER;
  auto result = std::make_unique<Key>();
  // Mode and secret are copied, so the caller may overwrite the secret or close the provider while
  // the key lives on.
  result->cbc = algorithm->cbc;
  result->length = secretSize;
  std::memcpy(result->secret, secret, secretSize);
  *key = result.release();
  ++openObjects;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptDestroyKey(BCRYPT_KEY_HANDLE handle) {
  if (auto code = CFailureInjection::Take("BCryptDestroyKey")) return static_cast<NTSTATUS>(*code);
  Key* key = Checked<Key>(handle, KeyTag);
  if (!key) return STATUS_INVALID_HANDLE;
  // Wipes the secret before the memory is returned; unlike a plain memset before a delete,
  // OPENSSL_cleanse is not optimised away. The tag is cleared with it.
  OPENSSL_cleanse(key, sizeof(Key));
  delete key;
  --openObjects;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptEncrypt(BCRYPT_KEY_HANDLE key, UCHAR* input, ULONG inputSize, void* paddingInfo, UCHAR* iv,
                       ULONG ivSize, UCHAR* output, ULONG outputSize, ULONG* resultSize, ULONG flags) {
  if (auto code = CFailureInjection::Take("BCryptEncrypt")) return static_cast<NTSTATUS>(*code);
  return Crypt(true, key, input, inputSize, iv, ivSize, output, outputSize, resultSize, flags);
}

NTSTATUS BCryptDecrypt(BCRYPT_KEY_HANDLE key, UCHAR* input, ULONG inputSize, void* paddingInfo, UCHAR* iv,
                       ULONG ivSize, UCHAR* output, ULONG outputSize, ULONG* resultSize, ULONG flags) {
  if (auto code = CFailureInjection::Take("BCryptDecrypt")) return static_cast<NTSTATUS>(*code);
  return Crypt(false, key, input, inputSize, iv, ivSize, output, outputSize, resultSize, flags);
}

NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE handle, BCRYPT_HASH_HANDLE* hash, UCHAR* hashObject,
                          ULONG hashObjectSize, UCHAR* secret, ULONG secretSize, ULONG flags) {
  if (auto code = CFailureInjection::Take("BCryptCreateHash")) return static_cast<NTSTATUS>(*code);
  Algorithm* algorithm = Checked<Algorithm>(handle, AlgorithmTag);
  if (!algorithm) return STATUS_INVALID_HANDLE;
  // A secret would ask for a keyed hash, which is refused here instead of being silently ignored.
  if (!hash || algorithm->family != Family::Hash || secret) return STATUS_INVALID_PARAMETER;
  *hash = nullptr;
  if (hashObject && hashObjectSize < ObjectLength) return STATUS_BUFFER_TOO_SMALL;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) return STATUS_NOT_SUPPORTED;
  // The context has no owner yet, so a failed start must free it by hand.
  if (EVP_DigestInit_ex(context, algorithm->digest, nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return STATUS_NOT_SUPPORTED;
  }
  *hash = new Hash{HashTag, context, static_cast<ULONG>(EVP_MD_get_size(algorithm->digest))};
  ++openObjects;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE handle, UCHAR* input, ULONG inputSize, ULONG flags) {
  if (auto code = CFailureInjection::Take("BCryptHashData")) return static_cast<NTSTATUS>(*code);
  Hash* hash = Checked<Hash>(handle, HashTag);
  if (!hash) return STATUS_INVALID_HANDLE;
  if (inputSize && !input) return STATUS_INVALID_PARAMETER;
  // May be called repeatedly; the pieces are hashed as if joined into one input. An empty piece
  // may have a null pointer.
  return EVP_DigestUpdate(hash->context, input, inputSize) == 1 ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE handle, UCHAR* output, ULONG outputSize, ULONG flags) {
  if (auto code = CFailureInjection::Take("BCryptFinishHash")) return static_cast<NTSTATUS>(*code);
  Hash* hash = Checked<Hash>(handle, HashTag);
  if (!hash) return STATUS_INVALID_HANDLE;
  // Checked before the digest is finalised, so a call refused for its size can be repeated with
  // the right one. The length must match exactly; a larger buffer is refused too.
  if (!output || outputSize != hash->digestLength) return STATUS_INVALID_PARAMETER;
  return EVP_DigestFinal_ex(hash->context, output, nullptr) == 1 ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE handle) {
  if (auto code = CFailureInjection::Take("BCryptDestroyHash")) return static_cast<NTSTATUS>(*code);
  Hash* hash = Checked<Hash>(handle, HashTag);
  if (!hash) return STATUS_INVALID_HANDLE;
  // The context is a separate OpenSSL allocation that deleting the Hash would not release.
  EVP_MD_CTX_free(hash->context);
  hash->tag = 0;
  delete hash;
  --openObjects;
  return STATUS_SUCCESS;
}

BOOL CryptAcquireContextW(HCRYPTPROV* provider, const wchar_t* container, const wchar_t* providerName,
                          DWORD providerType, DWORD flags) {
  if (auto code = CFailureInjection::Take("CryptAcquireContextW")) return Fail(*code);
  if (!provider || container || providerType != PROV_RSA_AES || !(flags & CRYPT_VERIFYCONTEXT)) return 0;
  *provider = RandomProvider;
  ++openObjects;
  return 1;
}

BOOL CryptGenRandom(HCRYPTPROV provider, DWORD length, BYTE* buffer) {
  if (auto code = CFailureInjection::Take("CryptGenRandom")) return Fail(*code);
  if (provider != RandomProvider || (length && !buffer) || length > INT32_MAX) return 0;
  // The kernel's generator keeps no per-thread state, which OpenSSL's would leave behind on threads that
  // outlive its clean-up at exit.
  for (DWORD done = 0; done < length;) {
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // continues from `done` and retries on EINTR. Any other error fails the call, possibly with
    // the buffer partly filled.
    const ssize_t got = getrandom(buffer + done, length - done, 0);
    if (got < 0 && errno != EINTR) return 0;
    if (got > 0) done += static_cast<DWORD>(got);
  }
  return 1;
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags) {
  if (auto code = CFailureInjection::Take("CryptReleaseContext")) return Fail(*code);
  if (provider != RandomProvider) return FALSE;
  --openObjects;
  return TRUE;
}

}  // namespace Platform
