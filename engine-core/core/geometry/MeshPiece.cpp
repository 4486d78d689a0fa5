// Level-of-detail mesh pieces ('MESP'): meshes with the three floats the game's detail pass reads and writes
// ('Afov', 'Avsq', 'Auve') and the flag it sets on the pieces it collects (id bytes 0x01, 'u', 'q', 'c').
// They draw as plain meshes; the fields are stored like every field.
#include "kernel/CoreClasses.h"
#include "zpx/geometry.h"

#include <new>

namespace
{
const float kZeroFloat = 0.0f;
const float kOneFloat = 1.0f;
const int32_t kZero = 0;

class Mesh_Piece final : public ZPX_MESH
{
public:
    Mesh_Piece() { Reset_Fields(); }
    const ZPX_CLASS_INFO* Get_Class_Info() const override;

    float m_Fov = 0.0f;
    float m_Detail_Scale = 1.0f;
    float m_Detail_Value = 0.0f;
    int32_t m_Collected = 0;
};

ZPX_REFERENCE* Create_Mesh_Piece()
{
    return new (std::nothrow) Mesh_Piece();
}

ZPX_FIELD_INFO g_Piece_Fields[4] = {
    {ZPX_FIELD_OFFSET(Mesh_Piece, m_Fov), ZPX_MAKE_ID('A', 'f', 'o', 'v'), "fov", &kZeroFloat},
    {ZPX_FIELD_OFFSET(Mesh_Piece, m_Detail_Scale), ZPX_MAKE_ID('A', 'v', 's', 'q'), "detail scale", &kOneFloat},
    {ZPX_FIELD_OFFSET(Mesh_Piece, m_Detail_Value), ZPX_MAKE_ID('A', 'u', 'v', 'e'), "detail value", &kZeroFloat},
    {ZPX_FIELD_OFFSET(Mesh_Piece, m_Collected), ZPX_MAKE_ID(0x01, 'u', 'q', 'c'), "collected", &kZero},
};

ZPX_CLASS_INFO g_Piece_Info = {
    ZPX_ID_OF("MESP"), nullptr, Create_Mesh_Piece, "ZPX_MESH_PIECE", 4, g_Piece_Fields, nullptr, zpx_id::MESH, 0};
ZPX_REGISTER_CORE_CLASS(g_Piece_Info);

const ZPX_CLASS_INFO* Mesh_Piece::Get_Class_Info() const
{
    return &g_Piece_Info;
}
} // namespace
