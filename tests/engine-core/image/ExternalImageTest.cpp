// Progressive images whose stream lives in a file of its own ('PREI'): what the name leads to is read only
// when it is a regular file within the size cap; a folder or a FIFO leaves the image empty, never ending the
// program or waiting for a writer.
#include "engine-core/OneChunkStorage.h"
#include "engine-core/scene/SceneFixture.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace scene_test;

namespace
{
std::vector<uint8_t> Text_Chunk(const std::string& text)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// Loads the name chunk in a child process, which must end within a few seconds with the chunk read and the
// image empty: 0 then; 1 when the chunk or the image was wrong; -1 when it was killed by a signal or did
// not end.
int Load_Name_In_Child(const std::string& name)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::alarm(5);
        ZPX_REFERENCE* object = Kernel()->Create_Object(zpx_id::PREI);
        if (object == nullptr)
            ::_exit(1);
        object->Add_Ref();
        One_Chunk chunk(Text_Chunk(name));
        const int result = object->Load_Chunk(zpx_field::Name, &chunk);
        const ZPX_IMAGE_HEADER* header = static_cast<ZPX_IMAGE*>(object)->Get_Header();
        ::_exit(result == 0 && header->Width == 0 && header->Height == 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(ExternalImageTest, AFolderAFifoOrAFileBeyondTheCapLeavesTheImageEmpty)
{
    test::TempFolder folder;
    const std::string old_root = platform::GetDataRoot();
    platform::SetDataRoot(folder.Path());
    ASSERT_EQ(::mkdir((folder / "folder.jpg").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((folder / "pipe.jpg").c_str(), 0644), 0);
    // 64 MiB and one byte, sparse: beyond the cap of a stream.
    const int large = ::open((folder / "large.jpg").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(large, 0);
    ASSERT_EQ(::ftruncate(large, (off_t(64) << 20) + 1), 0);
    ::close(large);
    folder.WriteFile("junk.jpg", "not a picture");
    for (const char* name : {"folder.jpg", "pipe.jpg", "large.jpg", "junk.jpg", "missing.jpg"})
        EXPECT_EQ(Load_Name_In_Child(name), 0) << name << ": -1 is a crash, or a wait for a writer";
    platform::SetDataRoot(old_root);
}
