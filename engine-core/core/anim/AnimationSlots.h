// The list of node animations that an animation file and a multi-animation both store: one 'anim' slot
// list, each entry a node animation.
#pragma once

#include "kernel/CoreClasses.h"
#include "storage/ChunkIo.h"
#include "zpx/anim.h"

#include <vector>

namespace zpx_core
{
constexpr ZPX_ID kAnimationSlot = ZPX_ID_OF("anim");

inline int Write_Animation_Slots(ZPX_STORE_BUILDER* builder, const std::vector<ZPX_NODE_ANIMATION*>& animations)
{
    return Write_Slot_List(builder, kAnimationSlot, reinterpret_cast<ZPX_REFERENCE* const*>(animations.data()),
                           animations.size());
}

/// Reads the list, handing each node animation to add (which takes its own reference); an object of
/// another class gives 5.
template <class Add> int Read_Animation_Slots(ZPX_STORAGE* storage, Add&& add)
{
    return Read_Slot_List(storage, kAnimationSlot,
                          [&](ZPX_REFERENCE* object)
                          {
                              int result = ZPX_ERROR_BAD_DATA;
                              if (Check_Kind(object, zpx_id::HANM, kAnimationSlot))
                                  result = add(static_cast<ZPX_NODE_ANIMATION*>(object));
                              object->Release();
                              return result;
                          });
}
} // namespace zpx_core
