/*
 * Walks a snapshot of topology devices and hands the nodes of one driver service to a callback.
 * HasService filters each node by its registry property, and the snapshot is released after the
 * walk.
 */
#include "ambivox/audio/foreachservicenode.h"

#include <iterator>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "platform/ks/ks.h"
#include "platform/win32/comparestring.h"
#include "platform/win32/lasterror.h"

namespace Kestrune::Audio {

using namespace Platform;

namespace {

// Whether the node's SPDRP_SERVICE names `service`.
bool HasService(HDEVINFO set, SP_DEVINFO_DATA& node, const std::wstring& service) {
  WCHAR property[2048 / sizeof(WCHAR)] = {};
  if (!SetupDiGetDeviceRegistryPropertyW(set, &node, SPDRP_SERVICE, nullptr, reinterpret_cast<BYTE*>(property),
                                         sizeof property, nullptr))
    return false;
  // Registry strings may come back without a terminator, and the comparison below relies on one
  // because it is given length -1.
  property[std::size(property) - 1] = 0;
  return CompareStringW(LOCALE_EN_US, NORM_IGNORECASE, property, -1, service.c_str(), -1) == CSTR_EQUAL;
}

}  // namespace

void ForEachServiceNode(const std::string& serviceName, DWORD flags, const ServiceNodeVisit& visit) {
  const HDEVINFO all = SetupDiGetClassDevsW(&KSCATEGORY_TOPOLOGY, nullptr, nullptr, flags);
  if (all == INVALID_HANDLE_VALUE)
    throw CException(FormatString("SetupDiGetClassDevs() failed with %u", GetLastError()), UnexpectedError);
  std::wstring service;
  // Going through unsigned char keeps bytes above 0x7F positive: 0xE9 becomes 0x00E9, not 0xFFE9.
  for (const char c : serviceName) service.push_back(static_cast<WCHAR>(static_cast<unsigned char>(c)));
  SP_DEVINFO_DATA node{};
  node.cbSize = sizeof node;
  bool done = false;
  // Ends when the callback returns true or the enumeration gives no further node.
  for (DWORD index = 0; !done && SetupDiEnumDeviceInfo(all, index, &node); ++index) {
    if (!HasService(all, node, service)) continue;
    WCHAR instanceId[2048] = {};
    if (!SetupDiGetDeviceInstanceIdW(all, &node, instanceId, static_cast<DWORD>(std::size(instanceId)), nullptr))
      continue;
    instanceId[std::size(instanceId) - 1] = 0;
    done = visit(all, node, instanceId);
  }
  // The set and node given to the callback belong to this snapshot, so they must not be used after
  // the walk.
  SetupDiDestroyDeviceInfoList(all);
}

}  // namespace Kestrune::Audio
