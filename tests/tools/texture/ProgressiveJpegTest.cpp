// Progressive JPEG coding of core images and the cutting of the stream into its header and scan chunks.
#include "texture/ProgressiveJpeg.h"

#include "ToolsTestSupport.h"
#include "platform/temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace
{
using namespace tools_test;

// Returns an image the caller owns by its creation reference and has to Release. Set_Format comes
// before Allocate, and both before Lock, because the storage depends on the header's format and
// size. The pixels change smoothly, so lossy coding keeps them close enough to compare afterwards.
ZPX_IMAGE* Make_Gradient(ZPX_ID format, int width, int height)
{
    auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
    ZPX_IMAGE_HEADER header = {format, width, height, 1, 0};
    EXPECT_EQ(image->Set_Format(&header), 0);
    EXPECT_EQ(image->Allocate(0), 0);
    int pitch = 0;
    auto* p = static_cast<uint8_t*>(image->Lock(0, ZPX_LOCK_WRITE, &pitch));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Rows are stepped by the pitch Lock reported, not by width * 4. A pixel takes 4 bytes
            // for both formats, so pixel (3, 2) starts at 2 * pitch + 12.
            uint8_t* q = p + y * pitch + x * 4;
            // The casts wrap above 255, which the sizes used here stay below: at 64 x 48 the
            // largest values are 63 * 4 = 252, 47 * 4 = 188 and 63 + 47 = 110. The fourth byte
            // falls from 255 to 192 there, so an RGBA picture has an alpha that really varies. It
            // is written for RGB too.
            q[0] = uint8_t(x * 4), q[1] = uint8_t(y * 4), q[2] = uint8_t(x + y), q[3] = uint8_t(255 - x);
        }
    image->Unlock(0);
    return image;
}

// Appends the chunks in order with nothing between them. Comparing the result with the encoder's
// output therefore shows that cutting neither drops, repeats nor reorders a byte.
std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& chunks)
{
    std::vector<uint8_t> joined;
    for (const auto& chunk : chunks)
        joined.insert(joined.end(), chunk.begin(), chunk.end());
    return joined;
}

// Encodes one picture per format, cuts the stream, and checks it in two ways: byte for byte
// against the joined chunks, and by running the external djpeg program, which must be installed
// for the test to pass.
TEST(ProgressiveJpegTest, TheJoinedChunksAreTheStreamAndDecodeWithOneChunkPerScan)
{
    struct CASE
    {
        ZPX_ID Format;
        // Expected number of scans. The values match libjpeg's standard progressive script: 10 for
        // three-component YCbCr, otherwise 2 + 4 per component, which gives 2 + 4 * 4 = 18 once
        // alpha is a fourth component.
        size_t Scans;
    } cases[] = {{zpx_format::RGB, 10}, {zpx_format::RGBA, 18}};
    test::TempFolder folder;
    for (const CASE& test : cases)
    {
        SCOPED_TRACE(test.Scans);
        ZPX_IMAGE* image = Make_Gradient(test.Format, 64, 48);
        std::vector<uint8_t> jpeg;
        ASSERT_EQ(zpx_tools::Encode_Progressive_Jpeg(image, 75, jpeg), zpx_tools::kJpegOk);
        std::vector<std::vector<uint8_t>> chunks;
        ASSERT_EQ(zpx_tools::Cut_Jpeg_Chunks(jpeg, chunks), zpx_tools::kJpegOk);
        // The header chunk comes on top of the scans, so RGB gives 11 chunks and RGBA 19. This is
        // an ASSERT because the checks below index the first and last chunk.
        ASSERT_EQ(chunks.size(), 1 + test.Scans) << "'jhea' then one 'jsca' per scan";
        EXPECT_EQ(Join(chunks), jpeg);
        // The header ends with the first SOS segment; every scan chunk but the last ends with the next one.
        EXPECT_EQ(chunks[0][0], 0xFF);
        EXPECT_EQ(chunks[0][1], 0xD8);
        const auto& last = chunks.back();
        // The last scan has no following header to carry, so its chunk closes with the EOI marker
        // FF D9 instead.
        EXPECT_EQ(last[last.size() - 2], 0xFF);
        EXPECT_EQ(last[last.size() - 1], 0xD9);
        // JFIF only for the image without alpha; never an Adobe marker.
        auto has = [&](uint8_t code)
        {
            // Written as i + 1 < size so that the second byte of the pair stays in range; size - 1
            // would wrap around for an empty chunk.
            for (size_t i = 0; i + 1 < chunks[0].size(); ++i)
                if (chunks[0][i] == 0xFF && chunks[0][i + 1] == code)
                    return true;
            return false;
        };
        // FF E0 is APP0, the segment that holds JFIF, and FF EE is APP14, the one Adobe uses. JFIF
        // describes only grey and YCbCr pictures, so a four-component stream has to go without it.
        EXPECT_EQ(has(0xE0), test.Format == zpx_format::RGB);
        EXPECT_FALSE(has(0xEE));
        std::string path = folder / "joined.jpg";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before djpeg opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        std::string run = "djpeg -outfile '" + (folder / "out.pnm") + "' '" + path + "' 2>/dev/null";
        // system returns a wait status, not an exit code, so WIFEXITED must hold before
        // WEXITSTATUS means anything. If djpeg is not installed, the shell exits with 127 and the
        // check fails.
        int status = std::system(run.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "djpeg decodes the joined chunks";
        image->Release();
    }
}

// Expects a return code, not a crash or a partial result, from both functions. A valid stream is
// made first so that the truncated inputs are real prefixes of it.
TEST(ProgressiveJpegTest, BrokenStreamsAndImagesGiveCodes)
{
    ZPX_IMAGE* image = Make_Gradient(zpx_format::RGB, 16, 16);
    std::vector<uint8_t> jpeg;
    ASSERT_EQ(zpx_tools::Encode_Progressive_Jpeg(image, 75, jpeg), zpx_tools::kJpegOk);
    std::vector<std::vector<uint8_t>> chunks;
    // Every cut short of the whole stream ends with a code and no chunks.
    for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(20), jpeg.size() / 2, jpeg.size() - 1})
    {
        std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(size));
        EXPECT_NE(zpx_tools::Cut_Jpeg_Chunks(cut, chunks), zpx_tools::kJpegOk) << size;
        // A cut at half the stream comes after complete segments, so this also shows that chunks
        // already found are not handed out when a later part fails.
        EXPECT_TRUE(chunks.empty());
    }
    // A segment length below 2 is refused rather than wrapping around.
    std::vector<uint8_t> bad = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0x00, 0x00};
    // The bytes 00 01 after FF E0 are the segment length. It counts its own two bytes, so 2 is the
    // smallest legal value, and taking 2 from 1 in unsigned arithmetic would give a huge size.
    EXPECT_EQ(zpx_tools::Cut_Jpeg_Chunks(bad, chunks), zpx_tools::kJpegBadSegment);
    // The first byte is not FF, so the stream does not begin with SOI.
    bad = {0x00, 0xD8};
    EXPECT_EQ(zpx_tools::Cut_Jpeg_Chunks(bad, chunks), zpx_tools::kJpegBadSegment);

    // Images: none, empty, or beyond the library's size.
    EXPECT_EQ(zpx_tools::Encode_Progressive_Jpeg(nullptr, 75, jpeg), zpx_tools::kJpegBadImage);
    // No format is set and nothing is allocated yet, so there are no pixels to code. The same
    // object is given both below and is then accepted.
    auto* empty = Create<ZPX_IMAGE>(zpx_id::IMAG);
    EXPECT_EQ(zpx_tools::Encode_Progressive_Jpeg(empty, 75, jpeg), zpx_tools::kJpegBadImage);
    // One row of 30000 pixels stays under the 65535 a JPEG side can hold. The pixels are never
    // filled in, so only the return code is checked.
    ZPX_IMAGE_HEADER wide = {zpx_format::RGB, 30000, 1, 1, 0};
    ASSERT_EQ(empty->Set_Format(&wide), 0);
    ASSERT_EQ(empty->Allocate(0), 0);
    EXPECT_EQ(zpx_tools::Encode_Progressive_Jpeg(empty, 75, jpeg), zpx_tools::kJpegOk) << "a long row codes";
    empty->Release();
    image->Release();
}
} // namespace

#include "SceneFileTestSupport.h"
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "texture/ProgressiveImageTool.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

namespace
{
// A job with "Progressive Textures" saves a scene whose textures become 'jhea' and 'jsca' chunks that join into a
// stream djpeg decodes, and the core reads the image back.
TEST(ProgressiveImageToolTest, AJobSavesTheTexturesAsProgressiveChunksThatLoadBack)
{
    test::TempFolder folder;
    struct CASE
    {
        ZPX_ID Format;
        size_t Scans;
    } cases[] = {{zpx_format::RGB, 10}, {zpx_format::RGBA, 18}};
    for (const CASE& test : cases)
    {
        SCOPED_TRACE(test.Scans);
        ZPX_IMAGE* image = Make_Gradient(test.Format, 32, 16);
        auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
        // The image itself has no name, so the name expected after the job comes from the texture:
        // the folder part stays and the extension changes, "maps/wall.tga" to "maps/wall.jpg".
        texture->Set_Name("maps/wall.tga");
        texture->Set_Image(image);
        auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        ASSERT_EQ(scene->Get_Gfx()->Add_Texture(texture), 0);
        // The scene file holds the texture through a node's plug, so the saved graph reaches it.
        ASSERT_EQ(scene->Add_Control(texture, ZPX_ID_OF("ttex")), 0);
        auto* job = Create<SCENE_JOB>(zpx_tools_id::JOBS);
        PROGRESS_LOG* log = Make_Open_Log();
        job->Set_Log(log);
        auto* tool = Create<PROGRESSIVE_IMAGE_TOOL>(zpx_tools_id::PIML);
        ASSERT_EQ(job->Add(tool), 0);
        // Getting the same pointer back shows that the scene was changed in place, so the texture
        // created above can be asked for its new image.
        ASSERT_EQ(job->Process(scene), scene);
        // This is no longer the object in image: the tool has put a progressive one in its place.
        // The original stays alive through the test's own reference and serves as the reference
        // picture below.
        ZPX_IMAGE* progressive = texture->Get_Image();
        ASSERT_TRUE(progressive->Is_Kind_Of(zpx_id::PROI));
        EXPECT_STREQ(progressive->Get_Name(), "maps/wall.jpg");
        const std::string path = folder / "scene.qs3";
        ASSERT_EQ(job->Save(scene, path.c_str()), 0);

        std::vector<scene_file_test::WALKED> walk;
        ASSERT_TRUE(scene_file_test::Walk_File(scene_file_test::Read_File(path), walk));
        std::vector<uint8_t> joined;
        size_t headers = 0, scans = 0;
        // The scene has a single texture, so all 'jhea' and 'jsca' chunks belong to one stream and
        // can be joined in walking order without grouping them by name.
        for (const auto& chunk : walk)
        {
            headers += chunk.Name == ZPX_ID_OF("jhea");
            scans += chunk.Name == ZPX_ID_OF("jsca");
            if (chunk.Name == ZPX_ID_OF("jhea") || chunk.Name == ZPX_ID_OF("jsca"))
                joined.insert(joined.end(), chunk.Data.begin(), chunk.Data.end());
        }
        EXPECT_EQ(headers, 1u);
        EXPECT_EQ(scans, test.Scans);
        std::ofstream(folder / "joined.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(joined.data()), std::streamsize(joined.size()));
        std::string run =
            "djpeg -outfile '" + (folder / "joined.pnm") + "' '" + (folder / "joined.jpg") + "' 2>/dev/null";
        int status = std::system(run.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);

        // Read back: a progressive image of the size, alpha kept for the RGBA one.
        ZPX_REFERENCE* loaded = Kernel()->Load_Object(path.c_str(), 0);
        ASSERT_TRUE(loaded != nullptr && loaded->Is_Kind_Of(zpx_id::SCEN));
        // Holds the loaded scene while its plug, texture and image are used without references of
        // their own; the Release after the comparison gives it back.
        loaded->Add_Ref();
        ZPX_PLUG* plug = static_cast<ZPX_SCENE*>(loaded)->Find_Plug(ZPX_ID_OF("ttex"));
        ASSERT_TRUE(plug != nullptr && plug->Object != nullptr);
        ZPX_IMAGE* back = static_cast<ZPX_TEXTURE_UNIT*>(plug->Object)->Get_Image();
        ASSERT_TRUE(back != nullptr && back->Is_Kind_Of(zpx_id::PROI));
        EXPECT_EQ(back->Get_Header()->Width, 32);
        EXPECT_EQ(back->Get_Header()->Height, 16);
        EXPECT_EQ(back->Get_Header()->Format, test.Format == zpx_format::RGBA ? zpx_format::RGBA : zpx_format::RGB);
        int pitch_a = 0, pitch_b = 0;
        // Each image reports its own pitch, and the two need not agree, so the rows are addressed
        // separately.
        const auto* a = static_cast<const uint8_t*>(image->Lock(0, ZPX_LOCK_READ, &pitch_a));
        const auto* b = static_cast<const uint8_t*>(back->Lock(0, ZPX_LOCK_READ, &pitch_b));
        ASSERT_TRUE(a != nullptr && b != nullptr);
        // Largest difference of any channel. For RGB only three bytes are compared, since the
        // gradient also wrote 255 - x into a fourth byte that this format does not store as alpha.
        int worst = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                for (int c = 0; c < (test.Format == zpx_format::RGBA ? 4 : 3); ++c)
                    worst =
                        std::max(worst, std::abs(int(a[y * pitch_a + x * 4 + c]) - int(b[y * pitch_b + x * 4 + c])));
        // The limit leaves room for JPEG loss but still catches a flipped picture: the second byte
        // is 0 in row 0 and 15 * 4 = 60 in row 15, a difference above 48. Swapped first and third
        // bytes show as well, 124 against 31 at x = 31, y = 0.
        EXPECT_LT(worst, 48) << "same picture, same row order";
        loaded->Release();
        for (ZPX_REFERENCE* object :
             {static_cast<ZPX_REFERENCE*>(tool), static_cast<ZPX_REFERENCE*>(job), static_cast<ZPX_REFERENCE*>(scene),
              static_cast<ZPX_REFERENCE*>(texture), static_cast<ZPX_REFERENCE*>(image)})
            object->Release();
        log->Release();
    }
}

// The texture field "rendered" is the Image Converter's to read: Progressive Textures codes a rendered texture's
// image as it codes any other.
TEST(ProgressiveImageToolTest, CodesARenderedTextureAsAnyOther)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_TEXTURE_UNIT* textures[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        ZPX_IMAGE* image = Make_Gradient(zpx_format::RGB, 16, 16);
        textures[i] = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
        // Texture 0 gets the rendered flag below, while texture 1 stays unflagged for comparison.
        textures[i]->Set_Name(i == 0 ? "mirror.tga" : "wall.tga");
        textures[i]->Set_Image(image);
        // Gives up the creation reference; from here on the picture is reached only through its
        // texture.
        image->Release();
        ASSERT_EQ(scene->Get_Gfx()->Add_Texture(textures[i]), 0);
    }
    const int32_t rendered = 1;
    ASSERT_EQ(textures[0]->Set_Field_Value(zpx_field::Texture_Rendered, &rendered), 0);
    auto* tool = Create<PROGRESSIVE_IMAGE_TOOL>(zpx_tools_id::PIML);
    PROGRESS_LOG* log = Make_Open_Log();
    // The tool runs here without a job, so it is given the log directly.
    tool->Set_Log(log);
    ASSERT_EQ(tool->Process(scene), scene);
    for (ZPX_TEXTURE_UNIT* texture : textures)
    {
        SCOPED_TRACE(texture->Get_Name());
        ZPX_IMAGE* image = texture->Get_Image();
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(image->Is_Kind_Of(zpx_id::PROI));
    }
    EXPECT_STREQ(textures[0]->Get_Image()->Get_Name(), "mirror.jpg");
    for (ZPX_TEXTURE_UNIT* texture : textures)
        texture->Release();
    tool->Release();
    log->Release();
    scene->Release();
}

// With "external", the JPEG files go in place with the job's other outputs: a job whose host holds them (zpxjob)
// writes none while the scene is saved, and none at all when the job or its save was cancelled; the old
// pictures stay byte for byte.
TEST(ProgressiveImageToolTest, ExternalFilesAreWrittenWithTheSceneAndNotAfterACancel)
{
    test::TempFolder folder;
    folder.WriteFile("maps/wall.jpg", "the old picture");
    // The external picture's name is relative and resolves against this root, which is global
    // state; it is set back to empty after the loop so that later tests do not inherit it.
    platform::SetDataRoot(folder.Path());
    // The cancelled run has to come first: it leaves the old picture in place, and the second run
    // then needs that picture for its own check before Finish_Outputs. The other order would
    // overwrite it.
    for (const bool cancelled : {true, false})
    {
        SCOPED_TRACE(cancelled ? "cancelled" : "ended uncancelled");
        ZPX_IMAGE* image = Make_Gradient(zpx_format::RGB, 32, 16);
        auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
        texture->Set_Name("maps/wall.tga");
        texture->Set_Image(image);
        auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        ASSERT_EQ(scene->Get_Gfx()->Add_Texture(texture), 0);
        ASSERT_EQ(scene->Add_Control(texture, ZPX_ID_OF("ttex")), 0);
        auto* job = Create<SCENE_JOB>(zpx_tools_id::JOBS);
        // Makes the outputs wait for Finish_Outputs, so neither Process nor Save may touch the
        // picture.
        job->Set_Hold_Outputs(true);
        PROGRESS_LOG* log = Make_Open_Log();
        job->Set_Log(log);
        auto* tool = Create<PROGRESSIVE_IMAGE_TOOL>(zpx_tools_id::PIML);
        const int32_t external = 1;
        ASSERT_EQ(tool->Set_Field_Value(zpx_tools_field::Progressive_External, &external), 0);
        ASSERT_EQ(job->Add(tool), 0);
        ASSERT_EQ(job->Process(scene), scene);
        ASSERT_EQ(job->Save(scene, (folder / "scene.qs3").c_str()), 0);
        EXPECT_EQ(folder.ReadFile("maps/wall.jpg"), "the old picture") << "nothing before the job's end";
        // True puts the held files in place and false drops them; dropping them counts as success
        // too, hence 0 in both runs.
        EXPECT_EQ(job->Finish_Outputs(!cancelled), 0);
        const std::string picture = folder.ReadFile("maps/wall.jpg");
        if (cancelled)
        {
            EXPECT_EQ(picture, "the old picture");
        }
        else
        {
            EXPECT_EQ(picture.substr(0, 2), "\xFF\xD8") << "a JPEG stream";
        }
        for (ZPX_REFERENCE* object :
             {static_cast<ZPX_REFERENCE*>(tool), static_cast<ZPX_REFERENCE*>(job), static_cast<ZPX_REFERENCE*>(scene),
              static_cast<ZPX_REFERENCE*>(texture), static_cast<ZPX_REFERENCE*>(image)})
            object->Release();
        log->Release();
    }
    platform::SetDataRoot("");
    // Counted after both runs, so it covers files left by the cancelled run as well as the
    // finished one. rfind with position 0 can match only at the start of the name, which makes it
    // a prefix test.
    size_t left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "maps"))
        left += entry.path().filename().string().rfind(".~zpx", 0) == 0;
    EXPECT_EQ(left, 0u) << "no temporary file stays";
}
} // namespace
