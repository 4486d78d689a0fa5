// Light sets ('LSET'): the lights a mesh is lit by.
//
// A light set holds each of its lights (one reference each). Lights are nodes; a set made from a subtree
// takes the nodes of the light family ('LIGH') below it.
#pragma once

#include "zpx/node.h"

namespace zpx_id
{
constexpr ZPX_ID LIGH = ZPX_ID_OF("LIGH");
} // namespace zpx_id

class ZPX_EXPORT ZPX_LIGHT_SET : public ZPXC_REFERENCE
{
public:
    ~ZPX_LIGHT_SET() override;
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Shares the lights: a light that was copied in the same cloning takes its copy's place.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    [[nodiscard]] virtual int Light_Count() const { return static_cast<int>(m_Count); }
    virtual ZPX_NODE* Get_Light(int index) const;
    /// Appends the light and holds it; a light already in the set is not added twice. 1 for null.
    [[nodiscard]] virtual int Add_Light(ZPX_NODE* light);
    /// Takes the light at index out and releases it; 4 out of range.
    [[nodiscard]] virtual int Remove_Light(int index);
    /// Takes that light out; 4 when it is not in the set.
    [[nodiscard]] virtual int Remove_Light_Object(ZPX_NODE* light);
    virtual bool Contains(const ZPX_NODE* light) const;
    bool Has_Light(const ZPX_NODE* light) const { return Contains(light); }
    /// Adds every light of the subtree below node (node included).
    [[nodiscard]] virtual int Assign(ZPX_NODE* node);
    /// Gives this set to every mesh of the subtree below node (node included).
    [[nodiscard]] virtual int Apply(ZPX_NODE* node);

protected:
    ZPX_NODE** m_Lights = nullptr;
    uint32_t m_Count = 0;
    uint32_t m_Capacity = 0;
};
