/*
 * Gives clients the types for finding audio endpoints and following their changes. An enumerator
 * hands out devices by flow and state mask, by role or by id string; a device then opens its
 * property store or activates a further interface such as an audio client. Notification clients
 * registered with the enumerator are told of changes by endpoint id and not by device object, so
 * they look the device up again when they need it.
 */
#pragma once

// The multimedia device interfaces: the endpoint enumerator, endpoints, their property stores and the
// endpoint notifications. Declarations only; platform_coreaudio implements them over the simulated machine.

#include "platform/com/propvariant.h"
#include "platform/com/unknown.h"

namespace Platform {

// eAll is a filter for enumeration; an endpoint itself is either eRender or eCapture.
enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };
// Follows from the roles numbered 0 to 2 and must grow with ERole if a role is added.
constexpr int ERole_enum_count = 3;

// Each state is its own bit, so states combine into a mask: active or unplugged is 0x1 | 0x8 =
// 0x9, and the four together are 0xF.
constexpr DWORD DEVICE_STATE_ACTIVE = 0x1;
constexpr DWORD DEVICE_STATE_DISABLED = 0x2;
constexpr DWORD DEVICE_STATE_NOTPRESENT = 0x4;
constexpr DWORD DEVICE_STATE_UNPLUGGED = 0x8;
constexpr DWORD DEVICE_STATEMASK_ALL = 0xF;

constexpr DWORD STGM_READ = 0x0;

// A key is the GUID and the number together; both must match.
inline constexpr PROPERTYKEY PKEY_Device_FriendlyName{
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
inline constexpr PROPERTYKEY PKEY_Device_ContainerId{
    {0x8C7ED206, 0x3F8A, 0x4827, {0xB3, 0xAB, 0xAE, 0x9E, 0x1F, 0xAE, 0xFC, 0x6C}}, 2};
inline constexpr PROPERTYKEY PKEY_AudioEngine_DeviceFormat{
    {0xF19F064D, 0x082C, 0x4E27, {0xBC, 0x73, 0x68, 0x82, 0xA1, 0xBB, 0x8E, 0x4C}}, 0};

struct IPropertyStore : IUnknown {
  static constexpr IID uuid{0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};
  virtual HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) = 0;
};

struct IMMDevice : IUnknown {
  static constexpr IID uuid{0xD666063F, 0x1587, 0x4E43, {0x81, 0xF1, 0xB9, 0x48, 0xE8, 0x07, 0x36, 0x3F}};
  virtual HRESULT Activate(REFIID iid, DWORD context, PROPVARIANT* parameters, void** object) = 0;
  virtual HRESULT OpenPropertyStore(DWORD access, IPropertyStore** store) = 0;
  // The string is allocated for the caller, who frees it with CoTaskMemFree.
  virtual HRESULT GetId(LPWSTR* id) = 0;
  virtual HRESULT GetState(DWORD* state) = 0;
};

struct IMMEndpoint : IUnknown {
  static constexpr IID uuid{0x1BE09788, 0x6894, 0x4089, {0x85, 0x86, 0x9A, 0x2A, 0x6C, 0x26, 0x5A, 0xC5}};
  virtual HRESULT GetDataFlow(EDataFlow* flow) = 0;
};

struct IMMDeviceCollection : IUnknown {
  static constexpr IID uuid{0x0BD7A1BE, 0x7A1A, 0x44DB, {0x83, 0x97, 0xCC, 0x53, 0x92, 0x38, 0x7B, 0x5E}};
  virtual HRESULT GetCount(UINT* count) = 0;
  virtual HRESULT Item(UINT index, IMMDevice** device) = 0;
};

struct IMMNotificationClient : IUnknown {
  static constexpr IID uuid{0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};
  virtual HRESULT OnDeviceStateChanged(LPCWSTR id, DWORD state) = 0;
  virtual HRESULT OnDeviceAdded(LPCWSTR id) = 0;
  virtual HRESULT OnDeviceRemoved(LPCWSTR id) = 0;
  // id is null when the flow and role are left without a default endpoint.
  virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) = 0;
  virtual HRESULT OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) = 0;
};

struct IMMDeviceEnumerator : IUnknown {
  static constexpr IID uuid{0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
  virtual HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD stateMask, IMMDeviceCollection** devices) = 0;
  virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) = 0;
  virtual HRESULT GetDevice(LPCWSTR id, IMMDevice** device) = 0;
  virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
  virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
};

// The enumerator's class; referring to it also registers the class for CoCreateInstance.
extern const CLSID CLSID_MMDeviceEnumerator;

}  // namespace Platform
