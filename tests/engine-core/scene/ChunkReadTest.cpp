// Class data chunks read back from a reader serving one chunk: good chunks load, and chunks whose sizes,
// counts or versions do not hold are refused with 5 and leave the object as it was.
#include "engine-core/OneChunkStorage.h"
#include "engine-core/scene/SceneFixture.h"
#include "zpx/endian.h"

using namespace scene_test;

namespace
{
// Builds chunks byte by byte in little-endian order, feeds them to an object's Load_Chunk through
// a one-chunk reader, and checks the result code and the object's state. The append calls return
// the builder, so a chunk reads as one chain of fields. A result of 0 means loaded, 5 a refused
// chunk and 3 an id the class does not know. Good and bad chunks go to the same object, so their
// order matters: some need an earlier chunk, and a refused one must leave earlier data alone.
struct ChunkBytes
{
    std::vector<uint8_t> Data;
    ChunkBytes& U16(uint32_t v)
    {
        Data.push_back(uint8_t(v));
        Data.push_back(uint8_t(v >> 8));
        return *this;
    }
    ChunkBytes& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            Data.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    ChunkBytes& F32(float f)
    {
        uint32_t v;
        // Copies the float's bit pattern, so it is stored exactly and not converted to an integer.
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    ChunkBytes& Zeros(size_t n)
    {
        Data.insert(Data.end(), n, 0);
        return *this;
    }
    // The version takes two bytes and two zero bytes follow, so the chunk's own fields start at
    // offset 4.
    ChunkBytes& Version(uint32_t version = 1) { return U16(version).U16(0); }
};

int Load_Bytes(ZPX_REFERENCE* object, const char* id, const ChunkBytes& bytes)
{
    One_Chunk chunk(bytes.Data);
    // The cast gives ZPX_ID_OF the array type of a literal, so id must be exactly four characters
    // and a terminator.
    return object->Load_Chunk(ZPX_ID_OF(*reinterpret_cast<const char(*)[5]>(id)), &chunk);
}

// A 'vrtx' chunk: 4 words, 11 counts, then the arrays the counts call for.
ChunkBytes Vertex_Chunk(int positions, int uv0, size_t extra = 0)
{
    // Vertex_Chunk(3, 2) comes to 4 + 15 * 4 + 3 * 16 + 2 * 8 = 128 bytes. A nonzero extra makes
    // the chunk longer than its counts allow.
    ChunkBytes b;
    b.Version().U32(0x122).U32(0).U32(0).U32(0).U32(uint32_t(positions)).U32(0).U32(0).U32(uint32_t(uv0));
    for (int k = 1; k < 8; ++k)
        b.U32(0);
    for (int i = 0; i < positions; ++i)
        b.F32(float(i)).F32(1).F32(2).F32(1);
    b.Zeros(size_t(uv0) * 8 + extra);
    return b;
}
} // namespace

TEST(ChunkRead, VertexChunksLoadOnlyWhenTheirCountsMatchTheirSize)
{
    auto* geometry = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
    ASSERT_EQ(Load_Bytes(geometry, "vrtx", Vertex_Chunk(3, 2)), 0);
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    EXPECT_EQ(data->Components, 0x122u);
    EXPECT_EQ(data->Position_Count, 3);
    EXPECT_FLOAT_EQ(data->Positions[2].x, 2);
    EXPECT_EQ(data->Uv[0].Count, 2);
    EXPECT_EQ(Load_Bytes(geometry, "vrtx", Vertex_Chunk(3, 2, 1)), 5); // a byte too many
    ChunkBytes short_chunk = Vertex_Chunk(3, 2);
    short_chunk.Data.pop_back();
    EXPECT_EQ(Load_Bytes(geometry, "vrtx", short_chunk), 5);
    ChunkBytes huge = Vertex_Chunk(0, 0);
    // Past the 4-byte version and four words lies the position count, which becomes 0x7fffffff.
    huge.Data[4 + 16] = 0xff, huge.Data[4 + 17] = 0xff, huge.Data[4 + 18] = 0xff, huge.Data[4 + 19] = 0x7f;
    EXPECT_EQ(Load_Bytes(geometry, "vrtx", huge), 5); // a count far beyond the bytes is not allocated
    ChunkBytes newer = Vertex_Chunk(1, 0);
    // The low byte of the version, making it 2.
    newer.Data[0] = 2;
    EXPECT_EQ(Load_Bytes(geometry, "vrtx", newer), 5);
    EXPECT_EQ(Load_Bytes(geometry, "vrtx", ChunkBytes{}.Version()), 5);
    EXPECT_EQ(data->Position_Count, 3); // still the first chunk's
    EXPECT_EQ(Load_Bytes(geometry, "bsph", ChunkBytes{}.Version().F32(1).F32(2).F32(3).F32(1).F32(9)), 0);
    EXPECT_FLOAT_EQ(geometry->Get_Bounding_Sphere()->radius, 9);
    EXPECT_EQ(Load_Bytes(geometry, "bsph", ChunkBytes{}.Version().F32(1)), 5);
    EXPECT_EQ(Load_Bytes(geometry, "what", ChunkBytes{}.Version()), 3); // not this class's chunk
    geometry->Release();
}

TEST(ChunkRead, FaceAndCommandChunksCheckTheirCounts)
{
    auto* geometry = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
    ChunkBytes faces;
    faces.Version().U32(2);
    // Each face takes 256 bytes: 36 + 16 + 4 + 6 + 194. The groups are 5 and 6, so face 1 has
    // group 6.
    for (int f = 0; f < 2; ++f)
        faces.Zeros(9 * 4).Zeros(16).U32(uint32_t(f + 5)).U16(0).U16(1).U16(2).Zeros(2 + 48 + 64 + 4 + 76);
    EXPECT_EQ(Load_Bytes(geometry, "face", ChunkBytes{}.Version().U32(3).Zeros(256 * 2)), 5); // count beyond the bytes
    // At 256 bytes a face, this count would overflow a 32-bit size, so the check must not rely on
    // a wrapped product.
    EXPECT_EQ(Load_Bytes(geometry, "face", ChunkBytes{}.Version().U32(0x7fffffff)), 5);
    ASSERT_EQ(Load_Bytes(geometry, "face", faces), 0);
    ASSERT_EQ(geometry->Face_Count(), 2);
    EXPECT_EQ(geometry->Get_Face(1)->Group, 6u);
    EXPECT_EQ(geometry->Get_Face(1)->Corners[2], 2);
    // The two refused chunks above did not use up the single allowed load; the good one did.
    EXPECT_EQ(Load_Bytes(geometry, "face", faces), 5); // one face chunk per object
    geometry->Release();

    auto* primitive = Make<ZPX_PRIMITIVE>(zpx_id::PRIM);
    EXPECT_EQ(Load_Bytes(primitive, "cmds", ChunkBytes{}.Version().U32(4).U32(2).U32(4).U32(3)),
              5);                                                                         // one command short
    EXPECT_EQ(Load_Bytes(primitive, "cmds", ChunkBytes{}.Version().U32(0x80).U32(0)), 5); // type not a draw
    // The draw type and the command count come first, then a pair of words for each command.
    ASSERT_EQ(Load_Bytes(primitive, "cmds", ChunkBytes{}.Version().U32(5).U32(2).U32(0x90).U32(0).U32(5).U32(1)), 0);
    EXPECT_EQ(primitive->Command_Count(), 2);
    EXPECT_EQ(primitive->Get_Commands()[0].Object, nullptr);
    EXPECT_EQ(primitive->Get_Commands()[1].Value, 1);
    // Announces three indices but carries two.
    EXPECT_EQ(Load_Bytes(primitive, "indx", ChunkBytes{}.Version().U32(3).U32(1).U32(2)), 5);
    ASSERT_EQ(Load_Bytes(primitive, "indx", ChunkBytes{}.Version().U32(2).U32(1).U32(7)), 0);
    EXPECT_EQ(primitive->Index_Count(), 2);
    primitive->Release();
}

TEST(ChunkRead, ImageChunksFitTheStorageTheHeaderAnnounces)
{
    auto* image = Make<ZPX_IMAGE>(zpx_id::IMAG);
    const ZPX_ID rgba = zpx_format::RGBA;
    EXPECT_EQ(Load_Bytes(image, "lv00", ChunkBytes{}.Version().Zeros(16)), 5); // pixels before the header
    EXPECT_EQ(Load_Bytes(image, "imgh", ChunkBytes{}.Version().U32(rgba).U32(2).U32(2).U32(1).U32(0)), 5); // short
    // A huge width must not pass by wrapping to a small size when multiplied.
    EXPECT_EQ(Load_Bytes(image, "imgh", ChunkBytes{}.Version().U32(rgba).U32(0xffffffff).U32(2).U32(1).U32(0).U32(16)),
              5);
    // The announced storage has to match the levels; a 2x2 RGBA image with one level needs 16
    // bytes.
    EXPECT_EQ(Load_Bytes(image, "imgh", ChunkBytes{}.Version().U32(rgba).U32(2).U32(2).U32(1).U32(0).U32(0x7fffffff)),
              5);
    // Two levels: 2 * 2 * 4 = 16 bytes and 1 * 1 * 4 = 4 bytes make the announced 20.
    ASSERT_EQ(Load_Bytes(image, "imgh", ChunkBytes{}.Version().U32(rgba).U32(2).U32(2).U32(2).U32(0).U32(20)), 0);
    EXPECT_EQ(Load_Bytes(image, "lv00", ChunkBytes{}.Version().Zeros(15)), 5);
    ChunkBytes level0;
    level0.Version();
    for (int i = 0; i < 16; ++i)
        level0.Data.push_back(uint8_t(i));
    ASSERT_EQ(Load_Bytes(image, "lv00", level0), 0);
    EXPECT_EQ(Load_Bytes(image, "lv01", ChunkBytes{}.Version().U32(0xffffffff)), 0);
    EXPECT_EQ(Load_Bytes(image, "lv02", ChunkBytes{}.Version().Zeros(4)), 5); // no third level
    int pitch = 0;
    auto* pixels = static_cast<const uint8_t*>(image->Lock(0, ZPX_LOCK_READ, &pitch));
    // One row is two pixels of 4 bytes.
    EXPECT_EQ(pitch, 8);
    EXPECT_EQ(pixels[15], 15);
    EXPECT_EQ(static_cast<const uint8_t*>(image->Lock(1, ZPX_LOCK_READ, &pitch))[3], 0xff);
    image->Release();
}

TEST(ChunkRead, NodeMatricesFollowTheirMask)
{
    auto* node = Make<ZPX_NODE>(zpx_id::NODE);
    ChunkBytes offset;
    // This mask calls for a matrix and then one extra word, 76 bytes in all with the version and
    // the mask.
    offset.Version().U32(1 | 8);
    for (int i = 0; i < 16; ++i)
        offset.F32(i == 14 ? 3.0f : (i % 5 == 0 ? 1.0f : 0.0f));
    offset.U32(77);
    ASSERT_EQ(Load_Bytes(node, "nmat", offset), 0);
    ASSERT_TRUE(node->Has_Offset_Matrix());
    EXPECT_FLOAT_EQ(node->Get_Offset_Matrix()->m[14], 3);
    EXPECT_EQ(node->Get_Extra(), 77u);
    EXPECT_EQ(Load_Bytes(node, "nmat", ChunkBytes{}.Version().U32(2)), 5);        // the matrix is missing
    EXPECT_EQ(Load_Bytes(node, "nmat", ChunkBytes{}.Version().U32(0x10)), 5);     // an unknown bit
    EXPECT_EQ(Load_Bytes(node, "nmat", ChunkBytes{}.Version().U32(0).U32(1)), 5); // trailing bytes
    // The last refused chunk had a mask of 0; applying it before checking the size could have
    // dropped the matrix.
    EXPECT_TRUE(node->Has_Offset_Matrix());
    node->Release();
}
