#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// The CNG and CryptoAPI calls the system uses (AES-CBC with block padding, hashing, random bytes), over OpenSSL.
// Each call can be made to fail through CFailureInjection, under its own name ("BCryptEncrypt",
// "CryptAcquireContextW", ...): a BCrypt call then returns the code as its status, a Crypt call returns 0 with
// the code as last error.
namespace Platform {

using NTSTATUS = int32_t;
using UCHAR = uint8_t;
using BCRYPT_HANDLE = void*;
using BCRYPT_ALG_HANDLE = void*;
using BCRYPT_KEY_HANDLE = void*;
using BCRYPT_HASH_HANDLE = void*;
using HCRYPTPROV = uintptr_t;

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023);
constexpr NTSTATUS STATUS_DATA_ERROR = static_cast<NTSTATUS>(0xC000003E);
constexpr NTSTATUS STATUS_NOT_SUPPORTED = static_cast<NTSTATUS>(0xC00000BB);
constexpr NTSTATUS STATUS_INVALID_BUFFER_SIZE = static_cast<NTSTATUS>(0xC0000206);
constexpr NTSTATUS STATUS_NOT_FOUND = static_cast<NTSTATUS>(0xC0000225);

inline bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }

inline constexpr const wchar_t* BCRYPT_AES_ALGORITHM = L"AES";
inline constexpr const wchar_t* BCRYPT_SHA1_ALGORITHM = L"SHA1";
inline constexpr const wchar_t* BCRYPT_SHA256_ALGORITHM = L"SHA256";
inline constexpr const wchar_t* BCRYPT_OBJECT_LENGTH = L"ObjectLength";
inline constexpr const wchar_t* BCRYPT_HASH_LENGTH = L"HashDigestLength";
inline constexpr const wchar_t* BCRYPT_BLOCK_LENGTH = L"BlockLength";
inline constexpr const wchar_t* BCRYPT_CHAINING_MODE = L"ChainingMode";
inline constexpr const wchar_t* BCRYPT_CHAIN_MODE_CBC = L"ChainingModeCBC";
inline constexpr const wchar_t* BCRYPT_CHAIN_MODE_ECB = L"ChainingModeECB";
constexpr ULONG BCRYPT_BLOCK_PADDING = 0x00000001;

constexpr DWORD PROV_RSA_AES = 24;
constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000;

// Providers: "AES" (16, 24 or 32-byte keys, chaining mode ECB or CBC, CBC by default) and the hashes "SHA1"
// and "SHA256". An unknown name gives STATUS_NOT_FOUND.
NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, const wchar_t* algorithmId,
                                     const wchar_t* implementation, ULONG flags);
NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags);
// Properties of a provider: "ObjectLength", "BlockLength", "HashDigestLength" (4-byte values), "ChainingMode".
NTSTATUS BCryptGetProperty(BCRYPT_HANDLE object, const wchar_t* property, UCHAR* output, ULONG outputSize,
                           ULONG* resultSize, ULONG flags);
// "ChainingMode" of an AES provider or key: a zero-terminated wide text, its size in bytes.
NTSTATUS BCryptSetProperty(BCRYPT_HANDLE object, const wchar_t* property, UCHAR* input, ULONG inputSize,
                           ULONG flags);

NTSTATUS BCryptGenerateSymmetricKey(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE* key, UCHAR* keyObject,
                                    ULONG keyObjectSize, UCHAR* secret, ULONG secretSize, ULONG flags);
NTSTATUS BCryptDestroyKey(BCRYPT_KEY_HANDLE key);
// With a null output: the size the output needs, in `resultSize`. In CBC mode `iv` (one block) is updated to
// the last cipher block, so that calls chain. Without BCRYPT_BLOCK_PADDING the input must be whole blocks.
NTSTATUS BCryptEncrypt(BCRYPT_KEY_HANDLE key, UCHAR* input, ULONG inputSize, void* paddingInfo, UCHAR* iv,
                       ULONG ivSize, UCHAR* output, ULONG outputSize, ULONG* resultSize, ULONG flags);
// A refused padding gives STATUS_DATA_ERROR; input that is not whole blocks STATUS_INVALID_BUFFER_SIZE.
NTSTATUS BCryptDecrypt(BCRYPT_KEY_HANDLE key, UCHAR* input, ULONG inputSize, void* paddingInfo, UCHAR* iv,
                       ULONG ivSize, UCHAR* output, ULONG outputSize, ULONG* resultSize, ULONG flags);

NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, UCHAR* hashObject,
                          ULONG hashObjectSize, UCHAR* secret, ULONG secretSize, ULONG flags);
NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hash, UCHAR* input, ULONG inputSize, ULONG flags);
// `outputSize` must be the digest length.
NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hash, UCHAR* output, ULONG outputSize, ULONG flags);
NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash);

// Only the verify-context form (no container, type PROV_RSA_AES, CRYPT_VERIFYCONTEXT) is offered;
// anything else fails (returns 0).
BOOL CryptAcquireContextW(HCRYPTPROV* provider, const wchar_t* container, const wchar_t* providerName,
                          DWORD providerType, DWORD flags);
BOOL CryptGenRandom(HCRYPTPROV provider, DWORD length, BYTE* buffer);
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);

// Providers, keys, hash objects and random contexts not yet closed, destroyed or released: lets tests see
// that error paths let go of what they acquired.
LONG OpenCryptoObjectCount();

}  // namespace Platform
