// The core's side of the shadow snapshots (zpx/light.h): found once per mesh lighting, then tested per
// shadow segment without the lock.
#pragma once

#include "zpx/math.h"

#include <memory>

class ZPX_NODE;

namespace zpx_core
{
class SHADOW_SNAPSHOT;
/// The snapshot of root, or null when it has none.
std::shared_ptr<const SHADOW_SNAPSHOT> Find_Shadow_Snapshot(const ZPX_NODE* root);
/// Whether the segment from a to b meets a triangle of the snapshot.
bool Snapshot_Blocked(const SHADOW_SNAPSHOT& snapshot, const ZPX_VECTOR& a, const ZPX_VECTOR& b);
} // namespace zpx_core
