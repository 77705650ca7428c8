#pragma once

#include <cstdint>

#include "platform/com/guid.h"

// The component framework through which an AAX host and a plug-in module meet: the unknown, result codes,
// identifiers, four-character codes and the module's entry points.
namespace Platform::Aax {

using Platform::CLSID;
using Platform::GUID;
using Platform::IID;

// A signed 32-bit result code; 0 is success.
using Result = int32_t;

constexpr Result MakeResult(uint32_t value) { return static_cast<Result>(value); }

constexpr Result kSuccess = 0;
constexpr Result kErrorNoParameter = -20001;       // no parameter with the given identifier or index
constexpr Result kErrorConversion = -20002;        // text and value did not convert
constexpr Result kErrorMissing = -20004;           // a needed object or interface is missing
constexpr Result kErrorChunkIndex = -20006;        // chunk index out of range
constexpr Result kErrorUnknownChunk = -20007;      // unknown chunk identifier
constexpr Result kErrorChunkSize = -20008;         // the controls chunk's size differs from the one reported
constexpr Result kErrorNotProvided = -20009;       // the operation or interface is not provided
constexpr Result kErrorNoController = -20011;      // a GUI initialised without a controller
constexpr Result kErrorChunkWrite = -333;          // an exception while writing chunk data
constexpr Result kErrorNoInterface = MakeResult(0x80000004);   // the object does not offer the interface
constexpr Result kErrorBrokenFactory = MakeResult(0x80000005); // a factory answered success without an object
constexpr Result kErrorUnexpected = MakeResult(0x8000FFFF);    // an exception reached an entry point

// A four-character code: the first character in the most significant byte ('elck' is 0x656C636B).
constexpr uint32_t FourCC(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

// The base of every object that crosses between host and plug-in. A new object's count is 0; the release
// that brings it back to 0 destroys it. Objects are never deleted through an interface.
struct IACFUnknown {
  virtual Result QueryInterface(const IID& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IACFUnknown() = default;
};

// Interface and class identifiers.
constexpr IID kIidUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidEffectParameters{0x964E333D, 0x334C, 0x533F, {0xC2, 0xC7, 0x38, 0x34, 0xC3, 0xC2, 0x3E, 0x3E}};
constexpr IID kIidEffectParametersV2{0xF1F47D06, 0x308F, 0x4CC5, {0x9C, 0x7C, 0x50, 0xA8, 0x3F, 0x8A, 0xB8, 0x13}};
constexpr IID kIidEffectGui{0x964E323D, 0x424C, 0x5E1A, {0x22, 0x27, 0x28, 0x24, 0x23, 0x22, 0x2E, 0x1E}};
constexpr IID kIidPluginDefinition{0x00EEF015, 0x7FD0, 0x11D6, {0x84, 0x85, 0x00, 0x30, 0x65, 0x42, 0xA0, 0x24}};
constexpr IID kIidComponentFactory{0x382B6A96, 0x7FD0, 0x11D6, {0xBC, 0xFE, 0x00, 0x30, 0x65, 0x42, 0xA0, 0x24}};
constexpr CLSID kClsidCollection{0x89882C2D, 0x77BC, 0x42EF, {0x70, 0x7B, 0x79, 0x81, 0xB7, 0xBD, 0x0C, 0xCA}};
constexpr IID kIidCollection{0x96D42C2D, 0xEBBC, 0x41DF, {0xB1, 0xAB, 0x99, 0x91, 0xA2, 0xEE, 0x0C, 0xCA}};
constexpr CLSID kClsidEffectDescriptor{0x89872C2D, 0x75BC, 0x423F, {0x40, 0x1B, 0xF9, 0xA1, 0xBA, 0xAD, 0x0C, 0xCA}};
constexpr IID kIidEffectDescriptor{0x96D42C2D, 0xEBBC, 0x41EF, {0xD1, 0xCB, 0x49, 0x94, 0x42, 0xE4, 0x0F, 0xDA}};
constexpr IID kIidEffectDescriptorExt{0x41ECCC52, 0x416B, 0x4072, {0x84, 0xBD, 0x40, 0xB0, 0x52, 0x10, 0xA7, 0x4C}};
constexpr CLSID kClsidComponentDescriptor{0x94872C3D, 0x95BC, 0x413D, {0xD0, 0xDB, 0xD9, 0xB1, 0x2A, 0xAD, 0x0C, 0xCA}};
constexpr IID kIidComponentDescriptor{0x96E42C2D, 0xE2BC, 0x51EF, {0x61, 0xC7, 0x48, 0x99, 0x4A, 0xEB, 0x0C, 0xDA}};
constexpr IID kIidComponentDescriptorExt{0x1895259E, 0xAAA9, 0x4F0F, {0xA9, 0x85, 0x14, 0x98, 0x37, 0xB7, 0x6F, 0x89}};
constexpr CLSID kClsidPropertyMap{0xA587AD3D, 0xD53C, 0x4ADC, {0xD0, 0xDD, 0xD9, 0xD1, 0x2D, 0xDD, 0xDC, 0xDA}};
constexpr IID kIidPropertyMap{0x96EE2C2D, 0xEECC, 0x5EFF, {0xE2, 0xD7, 0xE8, 0x49, 0xE3, 0xE2, 0xEE, 0xEE}};
constexpr IID kIidPropertyMapExt{0x7177DF80, 0x7C9C, 0x11E2, {0xB9, 0x2A, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};
constexpr IID kIidController{0x9D5E3E3D, 0x52DC, 0x5EFB, {0x20, 0x18, 0xDE, 0x1D, 0xE2, 0xE6, 0x3F, 0x4E}};
constexpr IID kIidControllerExt{0x4C59AA0E, 0xD7C0, 0x4205, {0x8B, 0x6C, 0x32, 0x46, 0x8D, 0x42, 0xD2, 0x02}};
constexpr IID kIidAutomation{0x9D5E3D3D, 0x42DC, 0x5EFA, {0x22, 0x17, 0xEE, 0xE2, 0xE8, 0xE5, 0x3E, 0x2E}};
constexpr IID kIidTransport{0x5CEE4EF4, 0x6337, 0x4359, {0xB6, 0x3B, 0xFE, 0x58, 0xDC, 0x36, 0x54, 0x3A}};
constexpr IID kIidTransportExt{0x203CBD9F, 0x982C, 0x4FE6, {0xA8, 0x27, 0x07, 0x48, 0x02, 0x57, 0xAE, 0xC3}};
constexpr IID kIidViewContainer{0x22DA0BBC, 0xD550, 0x4D5E, {0x8C, 0xC6, 0x73, 0x44, 0x83, 0xB8, 0x83, 0x7F}};
constexpr CLSID kClsidHostServices{0x88882C2D, 0xEBBC, 0x42EF, {0xC0, 0xAB, 0x89, 0x81, 0xB0, 0xBD, 0x0C, 0xCA}};
constexpr IID kIidHostServices{0x96D42C2D, 0xEBBC, 0x41EF, {0xB0, 0xAB, 0x99, 0x91, 0xA0, 0xED, 0x0C, 0xCA}};

// The module's entry points.
using StartupProc = Result (*)(IACFUnknown* host);
using GetSdkVersionProc = Result (*)(uint64_t* version);
using RegisterPluginProc = Result (*)(IACFUnknown* host, IACFUnknown** definition);
using RegisterComponentProc = Result (*)(IACFUnknown* host, uint32_t index, IACFUnknown** component);
using GetClassFactoryProc = Result (*)(IACFUnknown* host, const CLSID& clsid, const IID& iid, void** factory);
using CanUnloadNowProc = Result (*)(IACFUnknown* host);
using ShutdownProc = Result (*)(IACFUnknown* host);

// ELF reads "@" as a symbol version, so a module exports the plain names; `decorated` is each one's name in
// the 32-bit Windows module.
struct EntryName {
  const char* exported;
  const char* decorated;
};
constexpr EntryName kEntryNames[] = {
    {"ACFStartup", "_ACFStartup@4"},
    {"ACFGetSDKVersion", "_ACFGetSDKVersion@4"},
    {"ACFRegisterPlugin", "_ACFRegisterPlugin@8"},
    {"ACFRegisterComponent", "_ACFRegisterComponent@12"},
    {"ACFGetClassFactory", "_ACFGetClassFactory@16"},
    {"ACFCanUnloadNow", "_ACFCanUnloadNow@4"},
    {"ACFShutdown", "_ACFShutdown@4"},
};

}  // namespace Platform::Aax
