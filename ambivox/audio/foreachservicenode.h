#pragma once

#include <functional>
#include <string>

#include "platform/ks/setupapi.h"

namespace Kestrune::Audio {

// What a walk over a service's device nodes is given for each: the snapshot, the node and its instance id.
// True ends the walk.
using ServiceNodeVisit =
    std::function<bool(Platform::HDEVINFO set, Platform::SP_DEVINFO_DATA& node, const Platform::WCHAR* instanceId)>;

// Takes a snapshot of the topology devices with `flags` and visits each node whose driver service is
// `serviceName` (without regard to case), in order, until `visit` gives true. A node whose service or instance
// id cannot be read is passed over. Throws CException (kind 3) when the snapshot cannot be had.
void ForEachServiceNode(const std::string& serviceName, Platform::DWORD flags, const ServiceNodeVisit& visit);

}  // namespace Kestrune::Audio
