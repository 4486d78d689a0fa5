// The movie encoder's TGA reader: plain and run-length coded true-colour pictures in every row and column
// order, runs across rows, and damaged or unsupported files refused without touching the picture.
#include "MovieEncoder.h"

#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes Header(int type, int width, int height, int bpp, int descriptor, int idLength = 0, int mapLength = 0)
{
    Bytes h(18, 0);
    h[0] = static_cast<uint8_t>(idLength);
    h[1] = mapLength > 0 ? 1 : 0;
    h[2] = static_cast<uint8_t>(type);
    h[5] = static_cast<uint8_t>(mapLength & 0xFF);
    h[6] = static_cast<uint8_t>(mapLength >> 8);
    h[7] = mapLength > 0 ? 24 : 0;
    h[12] = static_cast<uint8_t>(width & 0xFF);
    h[13] = static_cast<uint8_t>(width >> 8);
    h[14] = static_cast<uint8_t>(height & 0xFF);
    h[15] = static_cast<uint8_t>(height >> 8);
    h[16] = static_cast<uint8_t>(bpp);
    h[17] = static_cast<uint8_t>(descriptor);
    h.insert(h.end(), static_cast<size_t>(idLength + 3 * mapLength), 0xEE);
    return h;
}

Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Cut(Bytes file, size_t size)
{
    file.resize(size);
    return file;
}

std::string Parse(const Bytes& file, movieenc::Image& image)
{
    return movieenc::ParseTga(file.data(), file.size(), image);
}

// Four pixels in file order, blue-green-red(-alpha): A A A B on a 2 x 2 picture.
const Bytes kA24 = {1, 2, 3}, kB24 = {4, 5, 6};
} // namespace

TEST(TgaPicture, RunLengthCodedPicturesReadAsTheirPlainForm)
{
    // Plain 24-bit picture, bottom row first: file pixels A A / A B -> top row A B, bottom row A A.
    const Bytes plainBody = Join(Join(Join(kA24, kA24), kA24), kB24);
    struct Case
    {
        const char* name;
        Bytes file;
        std::vector<uint8_t> rgb; // rows top to bottom
    };
    const std::vector<uint8_t> bottomUp = {3, 2, 1, 6, 5, 4, 3, 2, 1, 3, 2, 1};
    const std::vector<uint8_t> topDown = {3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4};
    const std::vector<uint8_t> mirrored = {6, 5, 4, 3, 2, 1, 3, 2, 1, 3, 2, 1};
    // A run of three A across the first row's end, then a raw packet of one B.
    const Bytes runs24 = Join(Join(Join(Bytes{0x82}, kA24), Bytes{0x00}), kB24);
    const Bytes runs32 = {0x82, 1, 2, 3, 255, 0x00, 4, 5, 6, 255};
    const Case cases[] = {
        {"plain", Join(Header(2, 2, 2, 24, 0), plainBody), bottomUp},
        {"runs", Join(Header(10, 2, 2, 24, 0), runs24), bottomUp},
        {"runs 32-bit", Join(Header(10, 2, 2, 32, 8), runs32), bottomUp},
        {"runs top-down", Join(Header(10, 2, 2, 24, 0x20), runs24), topDown},
        {"runs right-to-left", Join(Header(10, 2, 2, 24, 0x10), runs24), mirrored},
        {"identification and colour map skipped", Join(Header(10, 2, 2, 24, 0, 5, 2), runs24), bottomUp},
        {"one raw packet for all", Join(Join(Header(10, 2, 2, 24, 0), Bytes{0x03}), plainBody), bottomUp},
        // A run longer than the picture fills what is left.
        {"run past the end", Join(Join(Join(Header(10, 2, 2, 24, 0), Bytes{0x82}), kA24), Join(Bytes{0x85}, kB24)),
         bottomUp},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        movieenc::Image image;
        ASSERT_EQ(Parse(c.file, image), "");
        EXPECT_EQ(image.Width, 2);
        EXPECT_EQ(image.Height, 2);
        EXPECT_EQ(image.Rgb, c.rgb);
    }
}

TEST(TgaPicture, DamagedAndUnsupportedFilesAreRefusedWithoutTouchingThePicture)
{
    struct Case
    {
        const char* name;
        Bytes file;
        const char* message;
    };
    const Case cases[] = {
        {"short header", Bytes(17, 0), "not a TGA file"},
        {"colour-mapped", Join(Header(1, 2, 2, 8, 0), Bytes(4, 0)), "only"},
        {"run-length colour-mapped", Join(Header(9, 2, 2, 8, 0), Bytes(4, 0)), "only"},
        {"16-bit", Join(Header(10, 2, 2, 16, 0), Bytes(8, 0)), "only"},
        {"no pixels", Header(10, 0, 2, 24, 0), "a picture without pixels"},
        {"plain cut short", Join(Header(2, 2, 2, 24, 0), Bytes(11, 0)), "truncated"},
        {"colour map beyond the file", Cut(Header(10, 2, 2, 24, 0, 0, 40), 30), "truncated"},
        {"runs end early", Join(Header(10, 2, 2, 24, 0), Join(Bytes{0x81}, kA24)), "truncated"},
        {"run without its pixel", Join(Header(10, 2, 2, 24, 0), Bytes{0x83, 1, 2}), "truncated"},
        {"raw packet cut short", Join(Header(10, 2, 2, 24, 0), Bytes{0x03, 1, 2, 3, 4, 5, 6}), "truncated"},
        // 65535 x 65535 pixels promised by twenty bytes: refused before anything is allocated.
        {"huge picture, little data", Join(Header(10, 65535, 65535, 32, 0), Bytes(20, 0xFF)), "truncated"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        movieenc::Image image;
        image.Width = 7;
        const std::string message = Parse(c.file, image);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(image.Width, 7);
        EXPECT_TRUE(image.Rgb.empty());
    }
    movieenc::Image image;
    EXPECT_NE(movieenc::ReadTga("/nonexistent/picture.tga", image).find("/nonexistent/picture.tga"), std::string::npos);
}

// A run packet takes its header byte and one pixel: a damaged 9 MB file promising 65535 x 9000 pixels (1.7 GB
// unpacked) could not hold the 4.6 million packets they need at four bytes each, and is refused before its
// pixels are allocated. Read in a child whose address space is bounded well below what they would take.
TEST(TgaPicture, ARunLengthPictureTheFileCannotHoldIsRefusedBeforeItsPixelsAreAllocated)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's own reservations leave no room for a bounded address space";
#else
    const Bytes file = Join(Header(10, 65535, 9000, 24, 0), Bytes(9u << 20, 0xFF));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The address space in use now, plus 512 MB: room for the reader, not for the picture.
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r"))
        {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t bound = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(512) << 20);
        const struct rlimit limit = {bound, bound};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
        movieenc::Image image;
        ::_exit(Parse(file, image) == "truncated" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": the pixels were allocated";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another answer than \"truncated\"; 3: no bound could be set";
#endif
}
