// ge_window_demo: the application frame in a real window, drawing a scene through the renderer.
// A short tone plays through the sound device (on the system's audio device when there is one, else mixed
// without output; the demo says which), and the keyboard, mouse and pads are polled every frame.
//
//     ge_window_demo SCENE.qs3 [--frames N] [--screenshot FILE.png] [--movie FILE.qsm]
//     ge_window_demo [frames] [background colour as 0xAARRGGBB, opaque black by default] [--movie FILE.qsm]
//
// With a scene file, the scene is merged into a registered scene and drawn through its camera, which the
// demo places on an orbit around everything the scene shows: drag with the left mouse button to turn
// around it, Escape or closing the window quits. --frames N (a whole number from 1 to 100000000) stops
// after N frames; headless, with no window to close, the demo stops after 120 frames unless told another
// count. --screenshot FILE.png draws off-screen (no window is shown) and writes the last frame as a PNG
// picture. Ctrl-C or a termination signal ends the demo at once.
//
// --movie FILE.qsm plays the movie through the application's cinematic player once the frame runs (the
// world paused, the picture on the player's quad, its sound streamed, End or the pad's start button to
// leave), then goes back to the scene; the demo says how many movie frames were shown.
//
// Without one, the window opens with the registry's settings (as "-noconfig" starts the game), the
// renderer clears it to the background colour frame after frame, and after the given number of frames (120
// by default) or when the window is closed, everything is released in order.
//
// Prints what happened; exits 0 when the run, the picture and the shutdown went well.
#include "Foundation/GEApplicationWin32.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GEErrors.h"
#include "Media/GECinematicPlayerPC.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "World/GEEngineWiring.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/view_input.h"
#include "platform/window.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"
#include "zpx/sound.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <png.h>
#include <string>
#include <vector>

namespace
{
struct Options
{
    std::string scene;
    std::string screenshot;
    std::string movie;
    int frames = 0; // 0: until the window is closed (scene mode)
    uint32_t background = 0;
};

// The bounds of what a node tree shows: every vertex of every mesh, in world space.
struct Bounds
{
    ZPX_VECTOR low{1e30f, 1e30f, 1e30f};
    ZPX_VECTOR high{-1e30f, -1e30f, -1e30f};
    bool empty = true;

    void Add_Geometry(ZPX_GEOMETRY* geometry, const ZPX_MATRIX& world, int depth)
    {
        if (geometry == nullptr || depth > 16)
            return;
        if (geometry->Is_Kind_Of(zpx_id::MTGM))
        {
            auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
            for (int i = 0; i < multi->Part_Count(); ++i)
                Add_Geometry(multi->Get_Part(i), world, depth + 1);
            return;
        }
        if (geometry->Is_Kind_Of(zpx_id::STGM))
        {
            const ZPX_STATIC_TABLES* tables = static_cast<ZPX_STATIC_GEOM*>(geometry)->Get_Tables();
            for (int i = 0; i < tables->Items.Count; ++i)
                Add_Geometry(tables->Items.Items[i]->Geometry, world, depth + 1);
            return;
        }
        const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
        for (int i = 0; data->Positions != nullptr && i < data->Position_Count; ++i)
        {
            ZPX_VECTOR p = data->Positions[i] * world;
            low = ZPX_VECTOR(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high = ZPX_VECTOR(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
            empty = false;
        }
    }
    void Add_Tree(ZPX_NODE* node, int depth)
    {
        if (node == nullptr || depth > 256)
            return;
        if (node->Is_Kind_Of(zpx_id::MESH))
            Add_Geometry(static_cast<ZPX_MESH*>(node)->Get_Geometry(), *node->Get_Object_Matrix(), 0);
        for (int i = 0; i < node->Child_Count(); ++i)
            Add_Tree(node->Get_Child(i), depth + 1);
        if (node->Is_Kind_Of(zpx_id::SECT))
        {
            auto* sector = static_cast<ZPX_SECTOR*>(node);
            for (int i = 0; i < sector->Member_Count(); ++i)
                Add_Tree(sector->Get_Member(i), depth + 1);
        }
    }
};

ZPX_VECTOR Cross(const ZPX_VECTOR& a, const ZPX_VECTOR& b)
{
    return ZPX_VECTOR(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}

void Demo_Png_Append(png_structp png, png_bytep data, png_size_t length)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

void Demo_Png_Flush(png_structp) {}

// Writes the picture as a PNG file; "" when written, else why not. Coded in memory, then put in place as every
// file of the engine is written (a temporary file renamed over it, a link written through to its target): opened
// in place, a failed write left a cut file where the old picture was.
std::string Write_Png(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height)
{
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    volatile bool ok = png != nullptr && info != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) == 0)
    {
        png_set_write_fn(png, &bytes, Demo_Png_Append, Demo_Png_Flush);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
            png_write_row(png, &rgba[size_t(y) * size_t(width) * 4]);
        png_write_end(png, nullptr);
    }
    else
        ok = false;
    png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
    if (!ok)
        return "the PNG writer failed";
    if (!platform::WriteFileAtomically(path, bytes.data(), bytes.size()))
        return std::strerror(errno);
    return "";
}

// A voice playing half a second of a 440 Hz tone on the sound device; null when there is no device.
ZPX_VOICE* PlayTone()
{
    ZPX_SND* device = GESoundManager != nullptr ? GESoundManager->GetDevice() : nullptr;
    auto* wave = GECreateEngineObject<ZPX_WAVE>(zpx_id::WAVE);
    auto* voice = GECreateEngineObject<ZPX_VOICE>(zpx_id::VOIC);
    if (device == nullptr || wave == nullptr || voice == nullptr)
    {
        if (wave != nullptr)
            wave->Release();
        if (voice != nullptr)
            voice->Release();
        return nullptr;
    }
    const int rate = 22050;
    std::vector<int16_t> samples(rate / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * double(i) / rate));
    const ZPX_WAVE_FORMAT format = {ZPX_WAVE_PCM, rate, 16, 1};
    wave->Add_Ref();
    (void)wave->Set_Data(&format, samples.data(), static_cast<uint32_t>(samples.size() * 2));
    voice->Add_Ref();
    voice->Set_Source(wave);
    wave->Release();
    voice->Get_Params()->Volume = 0.5f;
    if (voice->Set_Device(device) != 0 || voice->Play() != 0)
    {
        voice->Release();
        return nullptr;
    }
    return voice;
}

class DemoApplication : public GEApplicationWin32
{
public:
    explicit DemoApplication(const Options& options) : m_options(options) {}
    ~DemoApplication() override
    {
        GESceneList.Remove(&m_placeholder);
        delete m_scene;
    }

    int frames = 0;
    int sceneResult = 0;
    std::string sound = "no sound device";
    int movieResult = -1;     // PlayCinematic's result; -1 when no movie was asked
    int movieFrames = 0;      // frames the cinematic player drew
    int movieSoundFrames = 0; // of those, frames whose sound went into the player's voice

protected:
    // The device is open by now; the logos' place is where a colour of our own can be set.
    int OnDisplayLogos() override
    {
        if (GERenderDevice != nullptr && m_options.background != 0)
            GERenderDevice->Set_Background_Color(m_options.background);
        else if (GERenderDevice != nullptr && !m_options.scene.empty())
            GERenderDevice->Set_Background_Color(0xff1c2430u);
        return 0;
    }
    int OnInitialize() override
    {
        if (!m_options.scene.empty() && m_scene == nullptr)
        {
            m_scene = new GEScene(true);
            sceneResult = m_scene->MergeFile(std::filesystem::path(m_options.scene).filename().string().c_str());
            if (sceneResult != 0)
            {
                std::fprintf(stderr, "ge_window_demo: cannot read the scene %s (%d)\n", m_options.scene.c_str(),
                             sceneResult);
                return sceneResult;
            }
            Place_Camera();
        }
        // Without a scene the frame only needs one registered to run.
        if (GESceneList.GetCount() == 0)
            GESceneList.AddEnd(&m_placeholder);
        // The sound manager is up by now.
        if (m_tone == nullptr)
        {
            m_tone = PlayTone();
            if (m_tone != nullptr)
            {
                const std::string driver = GESoundManager->GetDevice()->Get_Driver_Name();
                sound = driver == "sdl" ? "a tone plays on the audio device"
                                        : "no audio device: the tone is mixed without output (driver " + driver + ")";
            }
        }
        int result = GEApplicationWin32::OnInitialize();
        if (result == 0 && !m_options.movie.empty() && movieResult < 0)
        {
            movieResult = PlayCinematic(m_options.movie.c_str(), false);
            if (movieResult != 0)
                std::fprintf(stderr, "ge_window_demo: the movie %s does not play (%d)\n", m_options.movie.c_str(),
                             movieResult);
        }
        return result;
    }
    int OnRenderScenes() override
    {
        auto* player = static_cast<GECinematicPlayerPC*>(GetCinematicPlayer());
        if (!IsCinematicPlaying() || player == nullptr)
            return GEApplicationWin32::OnRenderScenes();
        const bool voiced = player->GetVoice() != nullptr;
        const int result = HandleCinematic();
        if (result == 0)
        {
            ++movieFrames;
            movieSoundFrames += voiced ? 1 : 0;
        }
        return result;
    }
    int OnRelease() override
    {
        GESceneList.Remove(&m_placeholder);
        delete m_scene;
        m_scene = nullptr;
        if (m_tone != nullptr)
        {
            (void)m_tone->Set_Device(nullptr);
            m_tone->Release();
            m_tone = nullptr;
        }
        return GEApplicationWin32::OnRelease();
    }
    void OnCountFrame() override
    {
        // Said once the frame runs, its sound device up: from here on Ctrl-C or a termination ends the demo, and a
        // caller waiting to stop the demo mid-run (its test) knows when the run is under way.
        if (++frames == 1)
        {
            std::printf("running: the frame loop has started (Ctrl-C ends the demo)\n");
            std::fflush(stdout);
        }
        if (m_options.screenshot.empty())
            platform::SleepMs(16); // about sixty frames a second in a window
    }
    bool OnHandleInput() override
    {
        bool go_on = GEApplicationWin32::OnHandleInput();
        platform::ViewInput input = platform::GetViewInput();
        if (input.escape)
            go_on = false;
        if (input.leftButton && m_dragging)
        {
            m_yaw -= float(input.x - m_lastX) * 0.01f;
            m_pitch += float(input.y - m_lastY) * 0.01f;
            m_pitch = std::max(-1.5f, std::min(1.5f, m_pitch));
            Orbit();
        }
        m_dragging = input.leftButton;
        m_lastX = input.x;
        m_lastY = input.y;
        return go_on && (m_options.frames == 0 || frames < m_options.frames);
    }

private:
    // The camera looks at the centre of the bounds from far enough to see all of it.
    void Place_Camera()
    {
        ZPX_SCENE* scene = m_scene->GetEngineScene();
        m_scene->SetDefaultCamera();
        m_camera = m_scene->GetEngineCamera();
        if (m_camera == nullptr)
        {
            m_camera = static_cast<ZPX_CAMERA*>(GEKernel->Create_Object(zpx_id::CAME));
            m_camera->Set_Name("Demo camera");
            m_camera->Set_Parent(scene);
            scene->Set_Camera(m_camera);
        }
        // The window's shape, whatever the stored aspect.
        platform::Rect client{};
        if (platform::GetClientRect(GEMainWindow, client) && client.Height() > 0)
        {
            float aspect = float(client.Width()) / float(client.Height());
            m_camera->Set_Field_Value(zpx_field::Camera_Aspect, &aspect);
        }
        Bounds bounds;
        bounds.Add_Tree(scene, 0);
        if (!bounds.empty)
        {
            m_target = ZPX_VECTOR((bounds.low.x + bounds.high.x) * 0.5f, (bounds.low.y + bounds.high.y) * 0.5f,
                                  (bounds.low.z + bounds.high.z) * 0.5f);
            ZPX_VECTOR half((bounds.high.x - bounds.low.x) * 0.5f, (bounds.high.y - bounds.low.y) * 0.5f,
                            (bounds.high.z - bounds.low.z) * 0.5f);
            float radius = std::max(half.Norm(), 0.001f);
            m_distance = radius / std::sin(std::min(m_camera->Get_Fov(), 2.0f) * 0.4f);
            float far_clip = m_distance + 2.0f * radius, near_clip = std::max(far_clip / 10000.0f, 0.01f);
            m_camera->Set_Field_Value(zpx_field::Camera_Far, &far_clip);
            m_camera->Set_Field_Value(zpx_field::Camera_Near, &near_clip);
        }
        Orbit();
    }
    // Z is up: the eye turns about the vertical through the target.
    void Orbit()
    {
        if (m_camera == nullptr)
            return;
        ZPX_VECTOR eye(m_target.x + m_distance * std::cos(m_pitch) * std::cos(m_yaw),
                       m_target.y + m_distance * std::cos(m_pitch) * std::sin(m_yaw),
                       m_target.z + m_distance * std::sin(m_pitch));
        ZPX_VECTOR forward(m_target.x - eye.x, m_target.y - eye.y, m_target.z - eye.z, 0.0f);
        forward.Normalize();
        ZPX_VECTOR right = Cross(forward, ZPX_VECTOR(0.0f, 0.0f, 1.0f, 0.0f));
        right.Normalize();
        ZPX_VECTOR up = Cross(right, forward);
        ZPX_MATRIX place;
        place.Set_Row(0, ZPX_VECTOR(right.x, right.y, right.z, 0.0f));
        place.Set_Row(1, ZPX_VECTOR(up.x, up.y, up.z, 0.0f));
        place.Set_Row(2, ZPX_VECTOR(-forward.x, -forward.y, -forward.z, 0.0f));
        place.Set_Row(3, ZPX_VECTOR(eye.x, eye.y, eye.z, 1.0f));
        m_camera->Set_Local_Matrix(&place);
    }

    Options m_options;
    GEScene* m_scene = nullptr;
    ZPX_CAMERA* m_camera = nullptr;
    ZPX_VECTOR m_target{0.0f, 0.0f, 0.0f};
    float m_distance = 10.0f;
    float m_yaw = -1.2f;
    float m_pitch = 0.55f;
    bool m_dragging = false;
    int m_lastX = 0;
    int m_lastY = 0;
    GEScene m_placeholder{false}; // unregistered: added to the list by hand when no scene is drawn
    ZPX_VOICE* m_tone = nullptr;
};

// The frames to run when no window can be closed and no count was given.
constexpr int kHeadlessFrames = 120;
constexpr int kMaxFrames = 100000000;

// A frame count: the whole text a decimal number from 1 to kMaxFrames.
bool Parse_Frames(const std::string& text, int& frames)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    frames = std::atoi(text.c_str());
    return frames >= 1 && frames <= kMaxFrames;
}

bool Parse(int argc, char** argv, Options& options)
{
    int plain = 0;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc)
        {
            if (!Parse_Frames(argv[++i], options.frames))
                return false;
        }
        else if (arg == "--screenshot" && i + 1 < argc)
            options.screenshot = argv[++i];
        else if (arg == "--movie" && i + 1 < argc)
            options.movie = argv[++i];
        else if (arg.rfind("--", 0) == 0)
            return false;
        else if (plain == 0 && !arg.empty() && !std::isdigit(static_cast<unsigned char>(arg[0])))
            options.scene = arg, ++plain;
        else if (plain == 0)
        {
            if (!Parse_Frames(arg, options.frames))
                return false;
            ++plain;
        }
        else if (plain == 1)
            options.background = static_cast<uint32_t>(std::strtoul(arg.c_str(), nullptr, 16)), ++plain;
        else
            return false;
    }
    if (options.scene.empty() && options.frames <= 0)
        options.frames = kHeadlessFrames;
    if (!options.screenshot.empty() && options.frames <= 0)
        options.frames = 1;
    return true;
}

// Ctrl-C ends the demo as the signal would (the termination signals do the same through the platform).
void End_On_Interrupt(int signal)
{
    platform::RemoveTemporaries();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}
} // namespace

static int RunProgram(int argc, char** argv)
{
    // Installed before anything starts SDL: its start-up (the audio's) would otherwise turn Ctrl-C and a
    // termination into a quit request that the demo's frame never reads, and the demo could not be stopped.
    platform::RemoveTemporariesOnTermination();
    {
        struct sigaction action = {};
        action.sa_handler = End_On_Interrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(SIGINT, &action, nullptr);
    }
    Options options;
    if (!Parse(argc, argv, options))
    {
        std::fprintf(stderr,
                     "usage: ge_window_demo SCENE.qs3 [--frames N] [--screenshot FILE.png] [--movie FILE.qsm]\n"
                     "       ge_window_demo [frames] [0xAARRGGBB] [--movie FILE.qsm]\n"
                     "  N, frames: a whole number from 1 to %d. A scene runs until its window is closed, or for\n"
                     "  N frames; headless (no window to close) for %d frames unless N is given.\n",
                     kMaxFrames, kHeadlessFrames);
        return 2;
    }
    // Every file named from the caller's folder, whatever the data root becomes, as the engine's tools name theirs
    // ('\' a separator, letter case matched only when no entry has the exact name).
    const auto named = [](std::string& file, platform::NamedFileUse use)
    {
        std::error_code error;
        if (!file.empty())
            file = std::filesystem::absolute(platform::ResolveNamedFile(file, use), error).string();
    };
    const std::string screenshotAsNamed = options.screenshot;
    named(options.movie, platform::NamedFileUse::Read);
    named(options.scene, platform::NamedFileUse::Read);
    named(options.screenshot, platform::NamedFileUse::Write); // its own name as given
    // The picture never replaces what the demo reads: "--screenshot scene.qs3" (in any spelling of it, or through
    // a link) turned the scene into a PNG.
    for (const std::string* input : {&options.scene, &options.movie})
        if (!options.screenshot.empty() && !input->empty() &&
            platform::SameFileOrPath(options.screenshot, *input, platform::NamedFileUse::Write))
        {
            std::fprintf(stderr,
                         "ge_window_demo: the screenshot %s is %s: it would be overwritten (nothing is "
                         "drawn or written)\n",
                         screenshotAsNamed.c_str(), input->c_str());
            return 1;
        }
    if (!options.screenshot.empty())
        setenv("SDL_VIDEODRIVER", "dummy", 1); // the picture is drawn off-screen: no window on the desktop
    // Headless there is no window to close: a scene without a frame count would run forever.
    if (options.frames <= 0 && platform::GetWindowBackend() == platform::WindowBackend::Headless)
    {
        options.frames = kHeadlessFrames;
        std::printf("headless: no window to close, the demo stops after %d frames (--frames N for another count)\n",
                    kHeadlessFrames);
    }
    if (!options.scene.empty())
    {
        // The scene's folder becomes the data root: the scene and what it names are read from there.
        std::error_code error;
        std::filesystem::path scene = std::filesystem::absolute(options.scene, error);
        if (!std::filesystem::is_regular_file(scene, error))
        {
            std::fprintf(stderr, "ge_window_demo: no scene file %s\n", options.scene.c_str());
            return 1;
        }
        platform::SetDataRoot(scene.parent_path().string());
    }
    GEInitErrorMessages();
    GEWireEngine(); // every step of the frame, before the application is made
    GEStartupInfo info;
    info.m_nFlags = GE_STARTUP_INSTANCE;
    int start = 0;
    int shutdown = 0;
    bool picture = true;
    {
        DemoApplication application(options);
        start = application.Start(&info);
        std::printf("window backend: %s\n",
                    platform::GetWindowBackend() == platform::WindowBackend::Sdl ? "SDL" : "headless");
        const char* drawing[] = {"none (calls recorded only)", "OpenGL in the window", "OpenGL off-screen"};
        int backend = GERenderDevice != nullptr ? GERenderDevice->Get_Backend() : 0;
        std::printf("renderer: %s\n", drawing[backend >= 0 && backend <= 2 ? backend : 0]);
        std::printf("sound: %s\n", application.sound.c_str());
        if (!options.movie.empty())
            std::printf("movie: %s: %d (%s), %d movie frames shown, %d with their sound\n", options.movie.c_str(),
                        application.movieResult, GEGetErrorMessage(application.movieResult), application.movieFrames,
                        application.movieSoundFrames);
        std::printf("Start: %d (%s) after %d frames, exit code %d\n", start, GEGetErrorMessage(start),
                    application.frames, GEExitCode);
        if (!options.screenshot.empty())
        {
            std::vector<uint8_t> rgba;
            int width = 0, height = 0;
            picture = false;
            std::string why = "no picture was drawn";
            if (GERenderDevice != nullptr && GERenderDevice->Read_Pixels(nullptr, 0, &width, &height) != 3 &&
                width > 0 && height > 0)
            {
                rgba.resize(size_t(width) * size_t(height) * 4);
                if (GERenderDevice->Read_Pixels(rgba.data(), rgba.size(), &width, &height) == 0)
                {
                    const std::string failed = Write_Png(options.screenshot, rgba, width, height);
                    picture = failed.empty();
                    why = "the file could not be written: " + failed;
                }
            }
            std::printf("screenshot: %s %s\n", options.screenshot.c_str(),
                        picture ? "written" : ("not written (" + why + ")").c_str());
        }
        shutdown = application.Shutdown();
        std::printf("Shutdown: %d (%s)\n", shutdown, GEGetErrorMessage(shutdown));
    }
    GEFreeErrorMessages();
    // 3 is the frame's own end (the frame count was reached); 0 a closed window.
    return (start == 0 || start == 3) && shutdown == 0 && picture ? 0 : 1;
}

// The last guard: anything thrown out of the program (memory run out, a library's exception) is said on the error
// stream and ends it with an exit code, never with an abort.
int main(int argc, char** argv)
{
    try
    {
        return RunProgram(argc, argv);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "ge_window_demo: ended by an unexpected error: %s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "ge_window_demo: ended by an unexpected error\n");
    }
    // The temporary files of a replacement under way are removed, as an interrupt removes them.
    platform::RemoveTemporaries();
    return 1;
}
