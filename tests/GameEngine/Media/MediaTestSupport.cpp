// Shared fixtures of the media tests.
#include "GameEngine/Media/MediaTestSupport.h"

#include <cmath>
#include <new>

namespace media_test
{
namespace
{
// Gives each media test a private data directory, a render device and small engine objects or
// files to work on. SetUp loads the engine core, points the data root at a new temporary directory
// and publishes the device in GERenderDevice; TearDown takes this down again, so the file writers
// and Draws belong between the two. The writers place raw bytes, a one-colour image or a small
// scene under that directory. Engine objects come from Create, which casts without a check: T must
// be the type that the id stands for, and a null from the kernel is passed on unnamed.
template <class T> T* Create(ZPX_ID id, const char* name = nullptr)
{
    auto* object = static_cast<T*>(GEKernel->Create_Object(id));
    if (object != nullptr && name != nullptr)
        object->Set_Name(name);
    return object;
}
} // namespace

// Hands out one shared table by reference. Position matters if it is indexed: "UNKNOWN" is 0 and
// "ESCAPE" 1, so the digit names sit one past their value ("1" at 2, "9" at 10) and "0" follows at
// 11. Inserting a name shifts all those after it.
const std::vector<const char*>& KeyFileNames()
{
    // Built on the first call and kept for the whole run. The entries point to string literals, so
    // both the reference and the pointers stay valid after the call.
    static const std::vector<const char*> names = {"UNKNOWN",
                                                   "ESCAPE",
                                                   "1",
                                                   "2",
                                                   "3",
                                                   "4",
                                                   "5",
                                                   "6",
                                                   "7",
                                                   "8",
                                                   "9",
                                                   "0",
                                                   "MINUS",
                                                   "EQUALS",
                                                   "BACK",
                                                   "TAB",
                                                   "Q",
                                                   "W",
                                                   "E",
                                                   "R",
                                                   "T",
                                                   "Y",
                                                   "U",
                                                   "I",
                                                   "O",
                                                   "P",
                                                   "LBRACKET",
                                                   "RBRACKET",
                                                   "RETURN",
                                                   "LCONTROL",
                                                   "A",
                                                   "S",
                                                   "D",
                                                   "F",
                                                   "G",
                                                   "H",
                                                   "J",
                                                   "K",
                                                   "L",
                                                   "SEMICOLON",
                                                   "APOSTROPHE",
                                                   "GRAVE",
                                                   "LSHIFT",
                                                   "BACKSLASH",
                                                   "Z",
                                                   "X",
                                                   "C",
                                                   "V",
                                                   "B",
                                                   "N",
                                                   "M",
                                                   "COMMA",
                                                   "PERIOD",
                                                   "SLASH",
                                                   "RSHIFT",
                                                   "MULTIPLY",
                                                   "LMENU",
                                                   "SPACE",
                                                   "CAPITAL",
                                                   "F1",
                                                   "F2",
                                                   "F3",
                                                   "F4",
                                                   "F5",
                                                   "F6",
                                                   "F7",
                                                   "F8",
                                                   "F9",
                                                   "F10",
                                                   "NUMLOCK",
                                                   "SCROLL",
                                                   "NUMPAD7",
                                                   "NUMPAD8",
                                                   "NUMPAD9",
                                                   "SUBTRACT",
                                                   "NUMPAD4",
                                                   "NUMPAD5",
                                                   "NUMPAD6",
                                                   "ADD",
                                                   "NUMPAD1",
                                                   "NUMPAD2",
                                                   "NUMPAD3",
                                                   "NUMPAD0",
                                                   "DECIMAL",
                                                   "OEM_102",
                                                   "F11",
                                                   "F12",
                                                   "F13",
                                                   "F14",
                                                   "F15",
                                                   "KANA",
                                                   "ABNT_C1",
                                                   "CONVERT",
                                                   "NOCONVERT",
                                                   "YEN",
                                                   "ABNT_C2",
                                                   "NUMPADEQUALS",
                                                   "PREVTRACK",
                                                   "AT",
                                                   "COLON",
                                                   "UNDERLINE",
                                                   "KANJI",
                                                   "STOP",
                                                   "AX",
                                                   "UNLABELED",
                                                   "NEXTTRACK",
                                                   "NUMPADENTER",
                                                   "RCONTROL",
                                                   "MUTE",
                                                   "CALCULATOR",
                                                   "PLAYPAUSE",
                                                   "MEDIASTOP",
                                                   "VOLUMEDOWN",
                                                   "VOLUMEUP",
                                                   "WEBHOME",
                                                   "NUMPADCOMMA",
                                                   "DIVIDE",
                                                   "SYSRQ",
                                                   "RMENU",
                                                   "PAUSE",
                                                   "HOME",
                                                   "UP",
                                                   "PRIOR",
                                                   "LEFT",
                                                   "RIGHT",
                                                   "END",
                                                   "DOWN",
                                                   "NEXT",
                                                   "INSERT",
                                                   "DELETE",
                                                   "LWIN",
                                                   "RWIN",
                                                   "APPS",
                                                   "POWER",
                                                   "SLEEP",
                                                   "WAKE",
                                                   "WEBSEARCH",
                                                   "WEBFAVORITES",
                                                   "WEBREFRESH",
                                                   "WEBSTOP",
                                                   "WEBFORWARD",
                                                   "WEBBACK",
                                                   "MYCOMPUTER",
                                                   "MAIL",
                                                   "MEDIASELECT",
                                                   "BACKSPACE",
                                                   "NUMPADSTAR",
                                                   "LALT",
                                                   "CAPSLOCK",
                                                   "NUMPADMINUS",
                                                   "NUMPADPLUS",
                                                   "NUMPADPERIOD",
                                                   "NUMPADSLASH",
                                                   "RALT",
                                                   "UPARROW",
                                                   "PGUP",
                                                   "LEFTARROW",
                                                   "RIGHTARROW",
                                                   "DOWNARROW",
                                                   "PGDN"};
    return names;
}

// Builds the tree Stored -> Camera01, Body -> Head, Room -> Chair, which has a camera, a sector,
// plain nodes and two levels below the root. The scene is returned without a reference taken here;
// a caller that wants to release it must call Add_Ref first, as WriteSceneFile does.
ZPX_SCENE* BuildTestScene()
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN, "Stored");
    auto* camera = Create<ZPX_CAMERA>(zpx_id::CAME, "Camera01");
    ZPX_MATRIX place;
    // The camera stands 100 units along z from the scene's origin, with no rotation set here.
    place.Set_Translation(ZPX_VECTOR(0.0f, 0.0f, 100.0f));
    camera->Set_Local_Matrix(&place);
    camera->Set_Parent(scene);
    auto* body = Create<ZPX_NODE>(zpx_id::NODE, "Body");
    body->Set_Parent(scene);
    // The new node is not kept in a variable: from here on it is reached through Body, its parent.
    Create<ZPX_NODE>(zpx_id::NODE, "Head")->Set_Parent(body);
    auto* room = Create<ZPX_SECTOR>(zpx_id::SECT, "Room");
    room->Set_Parent(scene);
    Create<ZPX_NODE>(zpx_id::NODE, "Chair")->Set_Parent(room);
    return scene;
}

// The order counts: the core comes before any use of GEKernel, and the old data root is read
// before it is replaced. A failed ASSERT leaves this method at once; GoogleTest then skips the
// test body but still runs TearDown.
void MediaTest::SetUp()
{
    ASSERT_EQ(ZpxLoadCore(), 0) << "the engine core must sit next to the test program";
    std::string pattern = (std::filesystem::temp_directory_path() / "ge_media_XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters in place, so the pattern has to be
    // a modifiable string, and m_Root may be set from it only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_Root = pattern;
    m_OldRoot = platform::GetDataRoot();
    platform::SetDataRoot(m_Root.string());
    // Closes a big file that earlier code may have left open, so the test starts without one.
    gBigFileManager.CloseBigFile();
    ASSERT_EQ(GEKernel->Load_Library("zpx_dx8"), 0);
    m_Device = static_cast<ZPX_GFX*>(GEKernel->Create_Object(zpx_id::DX8G));
    ASSERT_NE(m_Device, nullptr);
    // This is the fixture's own reference, paired with the Release in TearDown.
    m_Device->Add_Ref();
    GERenderDevice = m_Device;
}

// Also runs after a SetUp that stopped halfway, so it cannot assume that a device was created.
void MediaTest::TearDown()
{
    // Tests may switch to the manual clock and advance it; switching it off here keeps that
    // setting from reaching the next test.
    platform::SetManualClock(false);
    // Cleared before the Release below, which may drop the last reference; otherwise the global
    // could be left pointing to a destroyed device.
    GERenderDevice = nullptr;
    if (m_Device != nullptr)
        m_Device->Release();
    // Closed before the directory is deleted, since a test may have opened a big file inside it.
    gBigFileManager.CloseBigFile();
    platform::SetDataRoot(m_OldRoot);
    // With an error_code, remove_all reports a failure through it instead of throwing. The value
    // is not looked at, so a directory that cannot be deleted does not fail the test.
    std::error_code error;
    std::filesystem::remove_all(m_Root, error);
}

// The path must be relative: joining an absolute path to m_Root would drop the root and write
// outside the test's directory. Empty input gives an empty file, which the tests that cut a file
// at every length start with.
std::filesystem::path MediaTest::WriteFile(const std::string& relative, const Bytes& bytes)
{
    std::filesystem::path path = m_Root / relative;
    // Directories that already exist are no error, so tests can write to the same folder
    // repeatedly.
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps "\r\n" and other bytes exactly as given. Truncation matters when a name is
    // reused: writing 4 bytes over a 10-byte file leaves 4, not 4 new ones followed by 6 old ones.
    // The stream closes on return, so the caller can read the file straight away.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Fills a w by h image with a single 32-bit pixel value and lets the kernel save it, so the file
// has the engine's own format.
void MediaTest::WriteImageFile(const std::string& relative, int w, int h, uint32_t bgra)
{
    auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
    // Holds the image through the save; the Release at the end gives this reference back.
    image->Add_Ref();
    ZPX_IMAGE_HEADER header = {zpx_format::RGBA, w, h, 1, 0};
    // The format has to be set before the pixels: Set_Data receives a bare pointer, so the size of
    // the buffer can come only from the header.
    image->Set_Format(&header);
    // The cast makes the multiplication run in size_t rather than int. A 2 by 2 image gets 4
    // pixels, 16 bytes.
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, bgra);
    image->Set_Data(pixels.data());
    std::filesystem::path path = m_Root / relative;
    std::filesystem::create_directories(path.parent_path());
    // EXPECT rather than ASSERT: a failed save is recorded, but the method goes on to the Release.
    EXPECT_EQ(GEKernel->Save_Object(image, path.c_str()), 0);
    image->Release();
}

// Saves the tree from BuildTestScene, so a test that loads the file can look for the node names
// set there.
void MediaTest::WriteSceneFile(const std::string& relative)
{
    ZPX_SCENE* scene = BuildTestScene();
    // BuildTestScene takes no reference of its own, so one is taken here to match the Release
    // after the save.
    scene->Add_Ref();
    std::filesystem::path path = m_Root / relative;
    std::filesystem::create_directories(path.parent_path());
    EXPECT_EQ(GEKernel->Save_Object(scene, path.c_str()), 0);
    scene->Release();
}

// Picks the draw events out of the frame log in the order they were recorded. The pointers lead
// into the log itself, not to copies, so use them before the log changes. Without a log the result
// is empty.
std::vector<const ZPX_FRAME_EVENT*> MediaTest::Draws() const
{
    std::vector<const ZPX_FRAME_EVENT*> draws;
    const ZPX_FRAME_LOG* log = Log();
    for (int i = 0; log != nullptr && i < log->Count; ++i)
        if (log->Events[i].Kind == ZPX_EVENT_DRAW)
            draws.push_back(&log->Events[i]);
    return draws;
}

// Makes a camera with round numbers, so that expected projections can be worked out by hand. It
// has no parent, and no reference is taken for the caller.
ZPX_CAMERA* MakeKnownCamera()
{
    auto* camera = Create<ZPX_CAMERA>(zpx_id::CAME, "Known");
    // A right angle: half of it is 45 degrees, whose tangent is 1, so at distance 50 the view
    // reaches 50 units to either side along the axis the angle is measured on.
    const float fov = static_cast<float>(M_PI / 2.0);
    // Differs from 1, so a calculation that mixes up width and height gives a different result.
    const float aspect = 2.0f;
    // The value is passed by address, so the variable must have the field's own type; hence a
    // float local instead of the double M_PI expression.
    camera->Set_Field_Value(zpx_field::Camera_Fov, &fov);
    camera->Set_Field_Value(zpx_field::Camera_Aspect, &aspect);
    ZPX_MATRIX place;
    // Three different coordinates, so swapped axes or a forgotten camera position change the
    // result.
    place.Set_Translation(ZPX_VECTOR(10.0f, 20.0f, 30.0f));
    camera->Set_Local_Matrix(&place);
    return camera;
}
} // namespace media_test
