// Materials ('MATL'), texture units ('TEXU'), images ('IMAG') and image conversion records ('IMCV').
//
// Images keep their levels one after another, each level bottom row first, rows at the level's pitch. The
// plain formats are '565 ', '555 ', '1555', '4444' (16 bits a pixel) and 'RGB ', 'RGBA', 'RGBP', 'RGBU' (4
// bytes a pixel in memory order blue, green, red, alpha). 'PAL8' and 'PAL4' hold palette indices (one byte,
// or two pixels a byte with the first pixel in the low nibble); their palette is the image's 'IMCV' record
// of the same format, entries of 4 bytes blue, green, red, alpha.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/math.h"
#include "zpx/reference.h"

#include <vector>

namespace zpx_field
{
constexpr ZPX_ID Material_Flags = ZPX_MAKE_ID('!', 'f', 'l', 'g');          // MATL: flag word (parameter word 0)
constexpr ZPX_ID Material_Mode = ZPX_MAKE_ID('!', 'm', 'o', 'd');           // MATL: mode word (parameter word 1)
constexpr ZPX_ID Material_Diffuse = ZPX_MAKE_ID('$', 'd', 'i', 'f');        // MATL: diffuse colour (words 5-8)
constexpr ZPX_ID Material_Ambient = ZPX_MAKE_ID('$', 'a', 'm', 'b');        // MATL: ambient colour (words 9-12)
constexpr ZPX_ID Material_Specular = ZPX_MAKE_ID('$', 's', 'p', 'e');       // MATL: specular colour
constexpr ZPX_ID Material_Intensity = ZPX_MAKE_ID('A', 'i', 'n', 't');      // MATL: intensity (word 15)
constexpr ZPX_ID Material_Opacity = ZPX_MAKE_ID('A', 'o', 'p', 'a');        // MATL: opacity (word 16)
constexpr ZPX_ID Material_Layers = ZPX_MAKE_ID('!', 'l', 'a', 'y');         // MATL: layer mode (Set_Layers)
constexpr ZPX_ID Texture_Address_U = ZPX_MAKE_ID('!', 'a', 'd', 'u');       // TEXU: address mode U
constexpr ZPX_ID Texture_Address_V = ZPX_MAKE_ID('!', 'a', 'd', 'v');       // TEXU: address mode V
constexpr ZPX_ID Texture_Option_A = ZPX_MAKE_ID('!', 'o', 'p', 'a');        // TEXU: option A
constexpr ZPX_ID Texture_Option_B = ZPX_MAKE_ID('!', 'o', 'p', 'b');        // TEXU: option B
constexpr ZPX_ID Texture_Mipmap = ZPX_MAKE_ID('!', 'm', 'i', 'p');          // TEXU: mipmaps wanted
constexpr ZPX_ID Texture_Mip_Coefficient = ZPX_MAKE_ID('A', 'm', 'i', 'c'); // TEXU: mipmap coefficient
// TEXU: a texture whose pixels are made while the program runs (drawn into, as a movie's are): the texture tools
// leave its image as it stands. Stored as every field, so a scene keeps the mark from one tool to the next.
constexpr ZPX_ID Texture_Rendered = ZPX_MAKE_ID(0x01, 'r', 'e', 'n');
} // namespace zpx_field

/// Material flag bits.
enum : uint32_t
{
    ZPX_MATERIAL_LIT = 0x01,        // lit by the light set
    ZPX_MATERIAL_ALPHA = 0x08,      // alpha blended
    ZPX_MATERIAL_FACE_BLEND = 0x10, // blend values per face and layer
    ZPX_MATERIAL_TWO_SIDED = 0x20,  // both sides of its faces are drawn (the level build doubles such faces)
    ZPX_MATERIAL_LAYER_SHIFT = 8,   // bits 8-11: texture layers (0x100: textured)
    ZPX_MATERIAL_LAYER_MASK = 0xf00,
};

/// The parameter block of a material (Get_Parameters), 32-bit words.
struct ZPX_MATERIAL_PARAMETERS
{
    uint32_t Flags;        // word 0
    uint32_t Mode;         // word 1
    uint32_t Reserved[3];  // words 2-4
    ZPX_COLOR Diffuse;     // words 5-8
    ZPX_COLOR Ambient;     // words 9-12
    uint32_t Reserved2[2]; // words 13-14
    float Intensity;       // word 15
    float Opacity;         // word 16
};
static_assert(sizeof(ZPX_MATERIAL_PARAMETERS) == 17 * 4);

/// A material ('MATL'). Its fields live in the parameter block.
class ZPX_EXPORT ZPX_MATERIAL : public ZPXC_NAMABLE
{
public:
    ZPX_MATERIAL();
    ZPX_CLASS_RECORD;

    virtual uint32_t Get_Flags() const { return m_Parameters.Flags; }
    [[nodiscard]] virtual int Set_Flags(uint32_t flags);
    /// Sets the layer mode word (field '!lay'); the flag word is left as it is.
    [[nodiscard]] virtual int Set_Layers(int layers);
    [[nodiscard]] virtual int Get_Layers() const { return m_Layers; }
    /// The parameter block (writable).
    virtual ZPX_MATERIAL_PARAMETERS* Get_Parameters() { return &m_Parameters; }
    /// Tells the device the parameters changed.
    [[nodiscard]] virtual int Commit();

protected:
    ZPX_MATERIAL_PARAMETERS m_Parameters;
    ZPX_COLOR m_Specular;
    int32_t m_Layers = 0;
    uint32_t m_Commit_Count = 0;
};

/// A material list ('MSTL', parent 'MATL'): an ordered list of held sub-materials, besides its own
/// parameters.
class ZPX_EXPORT ZPX_MATERIAL_LIST : public ZPX_MATERIAL
{
public:
    ~ZPX_MATERIAL_LIST() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies the sub-materials through the cloning context (shared without one).
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    [[nodiscard]] virtual int Sub_Count() const { return static_cast<int>(m_Sub_Count); }
    /// The sub-material at index (not held), null out of range.
    virtual ZPX_MATERIAL* Get_Sub(int index) const;
    /// Appends the material and holds it; 1 for null or for the list itself.
    [[nodiscard]] virtual int Add_Sub(ZPX_MATERIAL* material);

protected:
    ZPX_MATERIAL** m_Subs = nullptr;
    uint32_t m_Sub_Count = 0;
    uint32_t m_Sub_Capacity = 0;
};

/// Material kinds ('ATMO', 'REFM', parent 'MATL') that callers tell apart by their class; they hold and do
/// nothing beyond a material.
class ZPX_EXPORT ZPX_ATMO_MATERIAL : public ZPX_MATERIAL
{
public:
    ZPX_CLASS_RECORD;
};
class ZPX_EXPORT ZPX_REFM_MATERIAL : public ZPX_MATERIAL
{
public:
    ZPX_CLASS_RECORD;
};

/// Image header: format, size, level count and a further word.
struct ZPX_IMAGE_HEADER
{
    ZPX_ID Format;
    int32_t Width;
    int32_t Height;
    int32_t Levels;
    uint32_t Word;
};

namespace zpx_format
{
constexpr ZPX_ID RGB = ZPX_ID_OF("RGB ");
constexpr ZPX_ID RGBA = ZPX_ID_OF("RGBA");
constexpr ZPX_ID RGBP = ZPX_ID_OF("RGBP");
constexpr ZPX_ID RGBU = ZPX_ID_OF("RGBU");
constexpr ZPX_ID R565 = ZPX_ID_OF("565 ");
constexpr ZPX_ID R555 = ZPX_ID_OF("555 ");
constexpr ZPX_ID A1555 = ZPX_ID_OF("1555");
constexpr ZPX_ID A4444 = ZPX_ID_OF("4444");
constexpr ZPX_ID PAL8 = ZPX_ID_OF("PAL8");
constexpr ZPX_ID PAL4 = ZPX_ID_OF("PAL4");
constexpr ZPX_ID DXT1 = ZPX_ID_OF("DXT1");
constexpr ZPX_ID DXT3 = ZPX_ID_OF("DXT3");
constexpr ZPX_ID DXT5 = ZPX_ID_OF("DXT5");
constexpr ZPX_ID PS16 = ZPX_ID_OF("PS16"); // PS2 16-bit texels: red in bits 0-4, green 5-9, blue 10-14, alpha bit 15
constexpr ZPX_ID DCVQ = ZPX_ID_OF("DCVQ"); // Dreamcast vector-quantised: codebook then indices, one block of storage
constexpr ZPX_ID DCTW = ZPX_ID_OF("DCTW"); // Dreamcast twiddled 16-bit texels, one block of storage
constexpr ZPX_ID GNRC = ZPX_ID_OF("GNRC"); // generic image: 'DXT1' blocks with the PS2 palette and Dreamcast codebook
constexpr ZPX_ID GNRA = ZPX_ID_OF("GNRA"); // generic image: 'DXT5' blocks with the PS2 palette and Dreamcast codebook
} // namespace zpx_format

/// Header word flags (ZPX_IMAGE_HEADER::Word).
enum : uint32_t
{
    /// The palette of a 'PAL8' or 'PAL4' image is in the PS2 layout: entries red, green, blue, alpha / 2, and for
    /// 'PAL8' stored entry i is the colour of index i with bits 3 and 4 exchanged. Without the flag entries are
    /// blue, green, red, alpha in index order.
    ZPX_IMAGE_WORD_PS2_PALETTE = 1u,
};

/// Lock modes.
enum : int
{
    ZPX_LOCK_READ = 1,
    ZPX_LOCK_WRITE = 2,
};

/// Alpha types (Get_Alpha_Type).
enum : int
{
    ZPX_ALPHA_NONE = 0,   // opaque
    ZPX_ALPHA_BINARY = 1, // every pixel fully opaque or fully transparent
    ZPX_ALPHA_SMOOTH = 2, // partial transparency
};

/// An image conversion record ('IMCV'): a palette (or codebook) attached to an image, with its format.
class ZPX_EXPORT ZPX_IMAGE_CONVERSION : public ZPXC_REFERENCE
{
public:
    ~ZPX_IMAGE_CONVERSION() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    virtual ZPX_ID Get_Format() const { return m_Format; }
    [[nodiscard]] virtual int Set_Format(ZPX_ID format);
    /// Allocates size bytes, zeroed (0: 256 entries of 4 bytes for 'PAL8', 16 for 'PAL4'); drops old data.
    [[nodiscard]] virtual int Allocate(uint32_t size);
    virtual void* Lock() { return m_Data; }
    [[nodiscard]] virtual int Unlock() { return ZPX_OK; }
    virtual uint32_t Get_Size() const { return m_Size; }

protected:
    ZPX_ID m_Format = 0;
    uint8_t* m_Data = nullptr;
    uint32_t m_Size = 0;
};

/// An image ('IMAG').
///
/// Row order: every image of this core keeps its rows bottom row first: memory row 0 is the picture's bottom row,
/// as in an uncompressed TGA file with its origin at the bottom left. Readers turn top-first files over, writers
/// write the rows in memory order, and the compressed formats ('DXT*', palettes, Dreamcast layouts) take their
/// rows and blocks in memory order too.
class ZPX_EXPORT ZPX_IMAGE : public ZPXC_NAMABLE
{
public:
    ZPX_IMAGE();
    ~ZPX_IMAGE() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies header, pixels and conversion records.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    virtual const ZPX_IMAGE_HEADER* Get_Header() const { return &m_Header; }
    /// Takes format, size and level count; the pixel storage is kept (Allocate sizes it anew). 5 for a
    /// negative or too large size.
    [[nodiscard]] virtual int Set_Header(const ZPX_IMAGE_HEADER* header);
    /// Takes a new layout and drops the pixel storage.
    [[nodiscard]] virtual int Set_Format(const ZPX_IMAGE_HEADER* header);
    /// Allocates the pixel storage, zeroed: size bytes, or (0) what the header's levels need; fails when that is
    /// more than the image storage budget (512 MiB).
    [[nodiscard]] virtual int Allocate(uint32_t size);
    /// Allocates what the header needs and copies it from data (null: zeroed).
    [[nodiscard]] virtual int Set_Data(const void* data);
    /// The pixels of a level and its pitch in bytes; null when the level (or one before it) is outside the
    /// storage.
    virtual void* Lock(int level, int mode, int* pitch);
    [[nodiscard]] virtual int Unlock(int level);
    /// Width and height of level 0.
    [[nodiscard]] virtual int Get_Size(int* width, int* height) const;
    /// Bytes of pixel storage.
    virtual uint32_t Get_Data_Size() const { return m_Size; }
    [[nodiscard]] virtual int Get_Alpha_Type();
    /// A new, unheld image of the target format, size and level count (level 0 box-resized from this
    /// image's level 0, then each level box-reduced from the one before); null when either format is not a
    /// plain or palette format this core converts (a compressed target answers null).
    virtual ZPX_IMAGE* Convert(const ZPX_IMAGE_HEADER* target);
    /// The conversion record of that format, null when none.
    virtual ZPX_IMAGE_CONVERSION* Get_Conversion(ZPX_ID format) const;
    [[nodiscard]] virtual int Conversion_Count() const { return static_cast<int>(m_Conversion_Count); }
    virtual ZPX_IMAGE_CONVERSION* Get_Conversion_At(int index) const;
    /// Attaches a record (held), replacing one of the same format.
    [[nodiscard]] virtual int Set_Conversion(ZPX_IMAGE_CONVERSION* conversion);
    /// Reads an image file: a '.tga' picture, or any other file through the kernel's object loading.
    [[nodiscard]] virtual int Load_File(const char* path);
    [[nodiscard]] virtual int Load(const char* path) { return Load_File(path); }

    /// Byte size of one level of a format and its pitch; 0 (and a pitch of 0) for an unknown format or a level
    /// larger than the image storage budget (512 MiB).
    static uint32_t Level_Size(ZPX_ID format, int width, int height, int* pitch);

protected:
    bool Level_Range(int level, uint32_t* offset, uint32_t* size, int* pitch) const;
    ZPX_IMAGE_HEADER m_Header;
    uint8_t* m_Data = nullptr;
    uint32_t m_Size = 0;
    ZPX_IMAGE_CONVERSION** m_Conversions = nullptr;
    uint32_t m_Conversion_Count = 0;
};

/// What codes a progressive image when a store builder writes it: an object of the tool library attached to the
/// builder as its control with identifier 0. Save_Image writes the image's chunks through the builder; 0 when
/// done, 1 when nothing could be stored for that image (an external JPEG file that cannot be made): the image
/// keeps its name alone and the rest of the scene is stored. Any other answer fails the whole save.
class ZPX_EXPORT ZPX_PROGRESSIVE_IMAGE_CODER
{
public:
    virtual ~ZPX_PROGRESSIVE_IMAGE_CODER();
    virtual int Save_Image(ZPX_IMAGE* image, ZPX_STORE_BUILDER* builder) = 0;
};

/// A progressive image ('PROI'): an uncompressed 32-bit top level that a store builder's coder (control 0)
/// writes as a progressive JPEG, chunk 'jhea' (the stream through its first SOS segment) then one 'jsca' per
/// scan. Without a coder on the builder it is stored as a plain image. Read back, the joined chunks are decoded
/// into 'RGB ' (three components) or 'RGBA' (four: Y, Cb, Cr and alpha), one level, rows bottom first.
class ZPX_EXPORT ZPX_PROGRESSIVE_IMAGE : public ZPX_IMAGE
{
public:
    ZPX_CLASS_RECORD;
    int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Whatever may change the pixels lets go of the stream they were read from.
    [[nodiscard]] int Set_Header(const ZPX_IMAGE_HEADER* header) override;
    [[nodiscard]] int Set_Format(const ZPX_IMAGE_HEADER* header) override;
    [[nodiscard]] int Allocate(uint32_t size) override;
    void* Lock(int level, int mode, int* pitch) override;
    /// The whole JPEG stream the pixels were decoded from, while they are unchanged since (empty otherwise, and
    /// for pixels that were never coded): a coder may store it again as it is rather than code the decoded
    /// pixels a second time, which would lose detail at every save.
    const std::vector<uint8_t>& Get_Stored_Stream() const { return m_Stored; }

protected:
    /// Decodes the stream collected so far once it is whole (ends with EOI); 0, or the reason it is not.
    int Decode_Stream();
    std::vector<uint8_t> m_Stream;
    std::vector<uint8_t> m_Stored;
};

/// A progressive image whose JPEG stream lives in a file of its own ('PREI'): the store keeps only the name
/// (chunk '@nam', the name with its terminating zero), which names the file under the data root.
class ZPX_EXPORT ZPX_PROGRESSIVE_EXTERNAL_IMAGE : public ZPX_PROGRESSIVE_IMAGE
{
public:
    ZPX_CLASS_RECORD;
    int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
};

/// A texture unit ('TEXU'): an image (held) and how it is sampled. Fields '!adu' '!adv' address modes (1 wrap,
/// 2 mirror, 3 clamp), '!opa' '!opb' options, '!mip' mipmaps wanted, 'Amic' mipmap coefficient (-2^32: unset).
class ZPX_EXPORT ZPX_TEXTURE_UNIT : public ZPXC_NAMABLE
{
public:
    ZPX_TEXTURE_UNIT();
    ~ZPX_TEXTURE_UNIT() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies the fields and shares the image.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    virtual ZPX_IMAGE* Get_Image() const { return m_Image; }
    /// Holds the new image and releases the old one (null lets go of it).
    [[nodiscard]] virtual int Set_Image(ZPX_IMAGE* image);
    [[nodiscard]] virtual int Get_Address_U() const { return m_Address_U; }
    [[nodiscard]] virtual int Set_Address_U(int mode);
    [[nodiscard]] virtual int Get_Address_V() const { return m_Address_V; }
    [[nodiscard]] virtual int Set_Address_V(int mode);
    [[nodiscard]] virtual int Set_Option_A(int value);
    [[nodiscard]] virtual int Set_Option_B(int value);
    virtual float Get_Mipmap_Coefficient() const { return m_Mip_Coefficient; }
    [[nodiscard]] virtual int Set_Mipmap_Coefficient(float value);
    /// Loads an image from a file (null: from the unit's name) and takes it. 4 when nothing was read.
    [[nodiscard]] virtual int Load(const char* path);
    /// Loads the image named after the unit.
    [[nodiscard]] virtual int Load_Image(int flags);
    /// Marks the image as changed for the device.
    [[nodiscard]] virtual int Mark_Changed();
    uint32_t Get_Change_Count() const { return m_Changes; }
    /// A number no other texture unit of the process has had: a unit made where a freed one was (same
    /// address, same image address, same change count) is still told apart from it.
    uint64_t Get_Serial() const { return m_Serial; }

protected:
    ZPX_IMAGE* m_Image = nullptr;
    int32_t m_Address_U = 1;
    int32_t m_Address_V = 1;
    int32_t m_Option_A = 0;
    int32_t m_Option_B = 0;
    int32_t m_Mipmap = 0;
    float m_Mip_Coefficient;
    int32_t m_Rendered = 0;
    uint32_t m_Changes = 0;
    uint64_t m_Serial = 0;
};
