// Four-character identifiers of classes, fields, plugs and chunks.
//
// An identifier is a u32 whose bytes in memory are the four characters in order, so 'STOR' is stored as
// the bytes S, T, O, R. On a little-endian machine that is a | b << 8 | c << 16 | d << 24.
#pragma once

#include <cstdint>

using ZPX_ID = uint32_t;

constexpr ZPX_ID ZPX_MAKE_ID(unsigned char a, unsigned char b, unsigned char c, unsigned char d)
{
    return ZPX_ID(a) | ZPX_ID(b) << 8 | ZPX_ID(c) << 16 | ZPX_ID(d) << 24;
}

// ZPX_ID_OF("STOR"): the identifier of a four-character literal.
constexpr ZPX_ID ZPX_ID_OF(const char (&text)[5])
{
    return ZPX_MAKE_ID(static_cast<unsigned char>(text[0]), static_cast<unsigned char>(text[1]),
                       static_cast<unsigned char>(text[2]), static_cast<unsigned char>(text[3]));
}

// The type of a field is the first byte (in memory) of its identifier.
constexpr unsigned ZPX_FIELD_TYPE(ZPX_ID id)
{
    return id & 0xffu;
}

namespace zpx_id
{
// Core bases.
constexpr ZPX_ID SELF = ZPX_ID_OF("SELF");
constexpr ZPX_ID PLUG = ZPX_ID_OF("PLUG");
constexpr ZPX_ID DYNA = ZPX_ID_OF("DYNA");
constexpr ZPX_ID NAME = ZPX_ID_OF("NAME");
constexpr ZPX_ID CLON = ZPX_ID_OF("CLON");
constexpr ZPX_ID VWAP = ZPX_ID_OF("VWAP");
// Scene graph.
constexpr ZPX_ID BNOD = ZPX_ID_OF("BNOD");
constexpr ZPX_ID NODE = ZPX_ID_OF("NODE");
constexpr ZPX_ID PRUN = ZPX_ID_OF("PRUN");
constexpr ZPX_ID SECT = ZPX_ID_OF("SECT");
constexpr ZPX_ID ANIM = ZPX_ID_OF("ANIM");
constexpr ZPX_ID SCEN = ZPX_ID_OF("SCEN");
constexpr ZPX_ID SCLK = ZPX_ID_OF("SCLK");
constexpr ZPX_ID PORT = ZPX_ID_OF("PORT");
constexpr ZPX_ID APOR = ZPX_ID_OF("APOR");
constexpr ZPX_ID BSP_ = ZPX_ID_OF("BSP ");
constexpr ZPX_ID CAME = ZPX_ID_OF("CAME");
constexpr ZPX_ID LOOK = ZPX_ID_OF("LOOK");
constexpr ZPX_ID MESH = ZPX_ID_OF("MESH");
// Geometry, materials, pictures.
constexpr ZPX_ID GEOM = ZPX_ID_OF("GEOM");
constexpr ZPX_ID VRTX = ZPX_ID_OF("VRTX");
constexpr ZPX_ID CXGM = ZPX_ID_OF("CXGM");
constexpr ZPX_ID PRIM = ZPX_ID_OF("PRIM");
constexpr ZPX_ID SKIM = ZPX_ID_OF("SKIM");
constexpr ZPX_ID MTGM = ZPX_ID_OF("MTGM");
constexpr ZPX_ID STGM = ZPX_ID_OF("STGM");
constexpr ZPX_ID PRGM = ZPX_ID_OF("PRGM");
constexpr ZPX_ID PSKM = ZPX_ID_OF("PSKM");
constexpr ZPX_ID MATL = ZPX_ID_OF("MATL");
constexpr ZPX_ID MSTL = ZPX_ID_OF("MSTL"); // a list of sub-materials
constexpr ZPX_ID ATMO = ZPX_ID_OF("ATMO"); // a material kind the static builder may bake into static geometry
constexpr ZPX_ID REFM = ZPX_ID_OF("REFM"); // a material kind of its own, with nothing of its own
constexpr ZPX_ID TEXU = ZPX_ID_OF("TEXU");
constexpr ZPX_ID IMAG = ZPX_ID_OF("IMAG");
constexpr ZPX_ID IMCV = ZPX_ID_OF("IMCV");
constexpr ZPX_ID PROI = ZPX_ID_OF("PROI");
constexpr ZPX_ID PREI = ZPX_ID_OF("PREI");
constexpr ZPX_ID LSET = ZPX_ID_OF("LSET");
constexpr ZPX_ID PRBF = ZPX_ID_OF("PRBF");
constexpr ZPX_ID FXQP = ZPX_ID_OF("FXQP");
constexpr ZPX_ID FXPJ = ZPX_ID_OF("FXPJ"); // a projector: a kind of quad particle system
constexpr ZPX_ID FXLT = ZPX_ID_OF("FXLT"); // a light effect
// Devices.
constexpr ZPX_ID GFX_ = ZPX_ID_OF("GFX_");
constexpr ZPX_ID DX8G = ZPX_ID_OF("DX8G");
constexpr ZPX_ID SND_ = ZPX_ID_OF("SND_");
// Storage and streams.
constexpr ZPX_ID STRM = ZPX_ID_OF("STRM");
constexpr ZPX_ID FILL = ZPX_ID_OF("FILL");
constexpr ZPX_ID ZIPL = ZPX_ID_OF("ZIPL");
constexpr ZPX_ID MEML = ZPX_ID_OF("MEML");
constexpr ZPX_ID STOR = ZPX_ID_OF("STOR");
constexpr ZPX_ID ZSTB = ZPX_ID_OF("ZSTB");
// Sound data.
constexpr ZPX_ID WAVE = ZPX_ID_OF("WAVE");
constexpr ZPX_ID WAVS = ZPX_ID_OF("WAVS");
constexpr ZPX_ID VOIC = ZPX_ID_OF("VOIC");
constexpr ZPX_ID SONO = ZPX_ID_OF("SONO");
} // namespace zpx_id

// Field identifiers of the core's own classes. The first byte is the field type.
namespace zpx_field
{
constexpr ZPX_ID Name = ZPX_MAKE_ID('@', 'n', 'a', 'm');       // NAME: the object's name (string)
constexpr ZPX_ID Transform = ZPX_MAKE_ID(0x11, 'x', 'f', 'r'); // BNOD: local transform
constexpr ZPX_ID Sphere = ZPX_MAKE_ID(0x05, 's', 'p', 'h');    // PRUN: bounding sphere
} // namespace zpx_field

// Plug identifiers in use.
namespace zpx_plug
{
constexpr ZPX_ID Transform = ZPX_MAKE_ID(0x11, 'x', 'f', 'r'); // transform controller
constexpr ZPX_ID Morph = ZPX_MAKE_ID(' ', 'v', 't', 'x');      // morph controller
constexpr ZPX_ID UserText = ZPX_MAKE_ID('@', 't', 'x', 't');   // user text
} // namespace zpx_plug
