// The dialog model drawn in a window: every control of a dialog (and of the pages shown inside it) at its
// place, through Dear ImGui on OpenGL 3.3 in an SDL window. What the user does becomes the model's actions
// (Perform), played after the frame that saw it, so a dialog the action opens (a nested modal run) draws in
// a window of its own with the outer frame complete. A dialog's menu bar is drawn above its client area, the
// pictures of picture controls as textures, and a control's own font (WM_SETFONT) from the font file of its
// face, or from DejaVu Sans when that face is not installed.
#include "dialog_sdl.h"

#include <SDL.h>
#include <algorithm>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <imgui.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <png.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace platform::detail
{
namespace
{
constexpr const char* kDialogFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kDialogFontPixels = 14.0f;
// The menu bar's height: a line of the dialog font and the frame padding above and below it.
constexpr float kDialogMenuBarHeight = kDialogFontPixels + 6.0f;
constexpr int kDialogSheetTabHeight = 28;
constexpr int kDialogSheetButtonRow = 40;
constexpr int kDialogRowUnits = 16; // one automatic row, in vertical dialog units

// ---------------------------------------------------------------------------------------------------------
// Injected input

struct DialogInputLine
{
    std::string command;
    std::vector<std::string> words;
};

// The lines of ZPX_DIALOG_INPUT, shared by every dialog of the process in turn.
class DialogInputScript
{
public:
    static DialogInputScript& Get()
    {
        static DialogInputScript script;
        return script;
    }
    bool Next(DialogInputLine& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Load();
        if (m_next >= m_lines.size())
            return false;
        line = m_lines[m_next++];
        return true;
    }

private:
    void Load()
    {
        if (m_loaded)
            return;
        m_loaded = true;
        const char* path = std::getenv("ZPX_DIALOG_INPUT");
        if (path == nullptr || *path == '\0')
            return;
        std::ifstream in(path);
        if (!in)
        {
            std::fprintf(stderr, "dialog input: cannot read %s\n", path);
            return;
        }
        std::string text;
        while (std::getline(in, text))
        {
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            size_t first = text.find_first_not_of(" \t");
            if (first == std::string::npos || text[first] == '#')
                continue;
            std::istringstream words(text.substr(first));
            DialogInputLine line;
            words >> line.command;
            if (line.command == "type")
            {
                std::string rest;
                std::getline(words, rest);
                if (!rest.empty() && rest.front() == ' ')
                    rest.erase(0, 1);
                line.words.push_back(rest);
            }
            else
            {
                std::string word;
                while (words >> word)
                    line.words.push_back(word);
            }
            m_lines.push_back(std::move(line));
        }
    }

    std::mutex m_mutex;
    bool m_loaded = false;
    std::vector<DialogInputLine> m_lines;
    size_t m_next = 0;
};

bool DialogParseInt(const std::string& text, int& value)
{
    char* end = nullptr;
    long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end == nullptr || *end != '\0' || number < -100000000 || number > 100000000)
        return false;
    value = static_cast<int>(number);
    return true;
}

SDL_Keycode DialogKeyFromName(const std::string& name)
{
    static const std::map<std::string, SDL_Keycode> keys = {
        {"Tab", SDLK_TAB},     {"Down", SDLK_DOWN},     {"Up", SDLK_UP},         {"Left", SDLK_LEFT},
        {"Right", SDLK_RIGHT}, {"Return", SDLK_RETURN}, {"Escape", SDLK_ESCAPE}, {"Space", SDLK_SPACE},
    };
    auto found = keys.find(name);
    return found != keys.end() ? found->second : SDLK_UNKNOWN;
}

// The cells of a report list's text, between tabs.
std::vector<std::string> DialogCells(const std::string& text)
{
    std::vector<std::string> cells(1);
    for (char c : text)
    {
        if (c == '\t')
            cells.emplace_back();
        else
            cells.back() += c;
    }
    return cells;
}

// A face name as file names spell it: letters and digits only, lower case ("DejaVu Sans" and
// "DejaVuSans.ttf" both give "dejavusans").
std::string DialogFontKey(const std::string& name)
{
    std::string key;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// The font file of a face among the system's and the user's fonts (a TrueType or OpenType file named after
// the face); DejaVu Sans, with a line on stderr once per face, when there is none.
std::string DialogFontFileOf(const std::string& face)
{
    static std::mutex mutex;
    static std::map<std::string, std::string> known;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key = DialogFontKey(face);
    auto found = known.find(key);
    if (found != known.end())
        return found->second;
    std::string file;
    std::vector<std::filesystem::path> folders = {"/usr/share/fonts", "/usr/local/share/fonts"};
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    {
        folders.emplace_back(std::filesystem::path(home) / ".local/share/fonts");
        folders.emplace_back(std::filesystem::path(home) / ".fonts");
    }
    for (const std::filesystem::path& folder : folders)
    {
        std::error_code error;
        if (key.empty() || !std::filesystem::is_directory(folder, error))
            continue;
        const auto options = std::filesystem::directory_options::skip_permission_denied;
        for (std::filesystem::recursive_directory_iterator it(folder, options, error), end; !error && it != end;
             it.increment(error))
        {
            std::string extension = it->path().extension().string();
            for (char& c : extension)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if ((extension == ".ttf" || extension == ".otf") && DialogFontKey(it->path().stem().string()) == key &&
                it->is_regular_file(error))
            {
                file = it->path().string();
                break;
            }
        }
        if (!file.empty())
            break;
    }
    if (file.empty())
    {
        // The face as a language file gives it may keep the blank after its key.
        const size_t first = face.find_first_not_of(" \t"), last = face.find_last_not_of(" \t");
        const std::string named = first == std::string::npos ? face : face.substr(first, last - first + 1);
        std::fprintf(stderr, "dialog: the font \"%s\" is not installed; its texts are drawn with DejaVu Sans\n",
                     named.c_str());
        file = kDialogFontFile;
    }
    known[key] = file;
    return file;
}

bool DialogWritePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // OpenGL's rows run from the bottom up.
    for (int y = height - 1; y >= 0; --y)
        png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<size_t>(y) * static_cast<size_t>(width) * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// ---------------------------------------------------------------------------------------------------------
// The window

struct DialogControlBox
{
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool known = false;
};

class DialogWindow
{
public:
    explicit DialogWindow(DialogSession& session) : m_session(session) {}
    ~DialogWindow() { Close(); }

    bool Open();
    void Run();

private:
    void Close();
    void Frame();
    void DrawMenuBar(Dialog& dialog);
    void DrawMenuItem(Dialog& dialog, const DialogMenuItem& item, size_t index);
    // The font of a control's own (null: the dialog's), loaded the first time it is asked for.
    ImFont* ControlFont(const DialogFont* font);
    void LoadControlFonts();
    // The texture of a picture, made the first time it is drawn (0 when it cannot be made).
    unsigned PictureTexture(const DialogPicture& picture);
    void DrawDialog(Dialog& dialog, float ox, float oy, float width, float height);
    void DrawControl(Dialog& dialog, const ControlTemplate& control, float x, float y, float w, float h);
    // An action of the user on a control of dialog (null: the session's own, Enter, Escape, the close box).
    void Queue(DialogAction action, Dialog* dialog = nullptr) { m_pending.push_back({dialog, std::move(action)}); }
    std::vector<Dialog*> Shown();
    int PagesReach();
    void StepInput();
    void PushMouse(float x, float y, bool down, int clicks);
    void PushKey(SDL_Keycode key, bool down);
    void TakePicture(const std::string& path);

    DialogSession& m_session;
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_gl = nullptr;
    ImGuiContext* m_context = nullptr;
    ImGuiContext* m_outerContext = nullptr;
    SDL_Window* m_outerWindow = nullptr;
    SDL_GLContext m_outerGl = nullptr;
    bool m_backendsUp = false;
    int m_width = 0;
    int m_height = 0;
    struct Pending
    {
        Dialog* dialog;
        DialogAction action;
    };
    std::vector<Pending> m_pending;
    // Where the last frame drew each control and list item, for the injected clicks.
    std::map<int, DialogControlBox> m_boxes;
    std::map<std::pair<int, int>, DialogControlBox> m_itemBoxes;
    std::map<int, DialogControlBox> m_tabBoxes;
    std::map<size_t, DialogControlBox> m_menuBoxes;         // the menu bar's titles, in order
    std::map<std::string, DialogControlBox> m_submenuBoxes; // the submenus of the open menu
    std::map<int, DialogControlBox> m_menuItemBoxes;        // the items of the open menu, by command
    float m_menuHeight = 0;
    bool m_menuOpen = false;   // a menu of the bar was open in the last frame
    bool m_closeMenus = false; // the open menus close in the next frame (Escape, or a menu chosen afresh)
    // Fonts of the controls by face and height, and the ones asked for since the atlas was last made.
    std::map<std::pair<std::string, int>, ImFont*> m_fonts;
    std::vector<std::pair<std::string, int>> m_fontsWanted;
    bool m_fontsMade = false;
    std::map<const DialogPicture*, unsigned> m_textures;
    // The mouse as the events tell it (ImGui's SDL code reads SDL's own state, which injected events do
    // not move).
    float m_mouseX = -1, m_mouseY = -1;
    bool m_mouseDown = false;
    bool m_mousePressed = false;
    bool m_ctrl = false;
    bool m_shift = false;
    bool m_enterDown = false;
    bool m_listOpen = false; // a drop-down list was open in the last frame
    // Injected input under way.
    std::vector<DialogInputLine> m_steps;
    int m_waitFrames = 0;
    bool m_inputDone = false;
    int m_frame = 0;
    std::string m_pictureFile;
};

bool DialogWindow::Open()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)
        return false;
    Dialog& front = m_session.Front();
    m_width = std::max(front.GetPlacement().width, 200);
    m_height = std::max(front.GetPlacement().height, 80);
    if (m_session.PageCount() > 0)
    {
        m_height += kDialogSheetTabHeight + kDialogSheetButtonRow;
        m_width = std::max(m_width, 320);
    }
    m_width = std::max(m_width, PagesReach());
    if (front.HasMenu() && m_session.PageCount() == 0)
    {
        m_menuHeight = kDialogMenuBarHeight;
        m_height += static_cast<int>(m_menuHeight);
    }
    m_outerContext = ImGui::GetCurrentContext();
    m_outerWindow = SDL_GL_GetCurrentWindow();
    m_outerGl = SDL_GL_GetCurrentContext();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    m_window = SDL_CreateWindow(m_session.Caption().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, m_width,
                                m_height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (m_window == nullptr)
        return false;
    m_gl = SDL_GL_CreateContext(m_window);
    if (m_gl == nullptr)
        return false;
    SDL_GL_MakeCurrent(m_window, m_gl);
    SDL_GL_SetSwapInterval(1);
    m_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    struct stat info = {};
    if (::stat(kDialogFontFile, &info) == 0)
        io.Fonts->AddFontFromFileTTF(kDialogFontFile, kDialogFontPixels);
    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0;
    style.FrameBorderSize = 1;
    style.WindowPadding = ImVec2(0, 0);
    style.Colors[ImGuiCol_WindowBg] = ImVec4(0.83f, 0.82f, 0.78f, 1.0f);
    if (!ImGui_ImplSDL2_InitForOpenGL(m_window, m_gl) || !ImGui_ImplOpenGL3_Init("#version 330"))
        return false;
    m_backendsUp = true;
    return true;
}

void DialogWindow::Close()
{
    if (!m_textures.empty() && m_gl != nullptr)
    {
        SDL_GL_MakeCurrent(m_window, m_gl);
        using DeleteTextures = void (*)(int, const unsigned*);
        auto deleteTextures = reinterpret_cast<DeleteTextures>(SDL_GL_GetProcAddress("glDeleteTextures"));
        for (const auto& [picture, texture] : m_textures)
            if (deleteTextures != nullptr && texture != 0)
                deleteTextures(1, &texture);
        m_textures.clear();
    }
    if (m_context != nullptr)
    {
        ImGui::SetCurrentContext(m_context);
        if (m_backendsUp)
        {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
        }
        ImGui::DestroyContext(m_context);
        m_context = nullptr;
    }
    if (m_gl != nullptr)
        SDL_GL_DeleteContext(m_gl);
    m_gl = nullptr;
    if (m_window != nullptr)
        SDL_DestroyWindow(m_window);
    m_window = nullptr;
    ImGui::SetCurrentContext(m_outerContext);
    if (m_outerWindow != nullptr && m_outerGl != nullptr)
        SDL_GL_MakeCurrent(m_outerWindow, m_outerGl);
}

void DialogWindow::PushMouse(float x, float y, bool down, int clicks)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = SDL_GetWindowID(m_window);
    event.motion.x = static_cast<int>(x);
    event.motion.y = static_cast<int>(y);
    SDL_PushEvent(&event);
    event = {};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = SDL_GetWindowID(m_window);
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = static_cast<Uint8>(clicks);
    event.button.x = static_cast<int>(x);
    event.button.y = static_cast<int>(y);
    SDL_PushEvent(&event);
}

void DialogWindow::PushKey(SDL_Keycode key, bool down)
{
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = SDL_GetWindowID(m_window);
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    if (key == SDLK_LCTRL)
        event.key.keysym.scancode = SDL_SCANCODE_LCTRL;
    SDL_PushEvent(&event);
}

// One step of the injected input a frame: a click is a press in one frame and a release in the next.
void DialogWindow::StepInput()
{
    if (m_inputDone)
        return;
    if (m_waitFrames > 0)
    {
        --m_waitFrames;
        return;
    }
    if (m_steps.empty())
    {
        DialogInputLine line;
        if (!DialogInputScript::Get().Next(line) || line.command == "next")
        {
            m_inputDone = true;
            return;
        }
        m_steps.push_back(std::move(line));
    }
    DialogInputLine line = m_steps.front();
    m_steps.erase(m_steps.begin());
    const std::string& command = line.command;
    auto bad = [&]()
    {
        std::fprintf(stderr, "dialog input: \"%s\" not understood here\n", command.c_str());
        m_waitFrames = 1;
    };
    int id = 0;
    int index = 0;
    if (command == "click" && line.words.size() == 1 && DialogParseInt(line.words[0], id))
    {
        auto box = m_boxes.find(id);
        if (box == m_boxes.end() || !box->second.known)
            return bad();
        float x = (box->second.x0 + box->second.x1) / 2, y = (box->second.y0 + box->second.y1) / 2;
        PushMouse(x, y, true, 1);
        m_steps.insert(m_steps.begin(), DialogInputLine{"release", {std::to_string(x), std::to_string(y)}});
    }
    else if (command == "release" && line.words.size() == 2)
    {
        PushMouse(std::strtof(line.words[0].c_str(), nullptr), std::strtof(line.words[1].c_str(), nullptr), false, 1);
        // Ctrl or Shift held for the click are let go once the frame has seen the release.
        if (m_ctrl || m_shift)
            m_steps.insert(m_steps.begin(), DialogInputLine{"modifiers-up", {}});
        m_waitFrames = 2;
    }
    else if (command == "modifiers-up")
    {
        if (m_ctrl)
            PushKey(SDLK_LCTRL, false);
        if (m_shift)
            PushKey(SDLK_LSHIFT, false);
    }
    else if (command == "item" && line.words.size() >= 2 && DialogParseInt(line.words[0], id) &&
             DialogParseInt(line.words[1], index))
    {
        auto item = m_itemBoxes.find({id, index});
        if (item == m_itemBoxes.end())
        {
            // A closed drop-down list: opened by a click first, the item clicked once it shows.
            auto box = m_boxes.find(id);
            if (box == m_boxes.end() || line.words.size() > 3)
                return bad();
            line.words.push_back("opened");
            m_steps.insert(m_steps.begin(), line);
            m_steps.insert(m_steps.begin(), DialogInputLine{"click", {std::to_string(id)}});
            return;
        }
        const std::string how = line.words.size() >= 3 ? line.words[2] : "";
        float x = (item->second.x0 + item->second.x1) / 2, y = (item->second.y0 + item->second.y1) / 2;
        if (how == "ctrl")
            PushKey(SDLK_LCTRL, true);
        else if (how == "shift")
            PushKey(SDLK_LSHIFT, true);
        PushMouse(x, y, true, 1);
        m_steps.insert(m_steps.begin(), DialogInputLine{"release", {std::to_string(x), std::to_string(y)}});
        if (how == "double")
        {
            m_steps.insert(m_steps.begin() + 1, DialogInputLine{"press2", {std::to_string(x), std::to_string(y)}});
            m_steps.insert(m_steps.begin() + 2, DialogInputLine{"release", {std::to_string(x), std::to_string(y)}});
        }
    }
    else if (command == "choose" && line.words.size() >= 2 && DialogParseInt(line.words[0], id))
    {
        // The item by its text: the words after the id, joined by single spaces.
        std::string text = line.words[1];
        for (size_t w = 2; w < line.words.size(); ++w)
            text += " " + line.words[w];
        Dialog* owner = nullptr;
        for (Dialog* dialog : Shown())
            if (owner == nullptr && dialog->HasControl(id))
                owner = dialog;
        const int found = owner != nullptr ? owner->ListFindExact(id, text) : kListError;
        if (found < 0)
            return bad();
        m_steps.insert(m_steps.begin(), DialogInputLine{"item", {line.words[0], std::to_string(found)}});
    }
    else if (command == "press2" && line.words.size() == 2)
    {
        PushMouse(std::strtof(line.words[0].c_str(), nullptr), std::strtof(line.words[1].c_str(), nullptr), true, 2);
    }
    else if (command == "menu" && (line.words.size() == 1 || (line.words.size() == 2 && line.words[1] == "open")) &&
             DialogParseInt(line.words[0], id))
    {
        // The menu's title clicked, then the submenu's, then the item, each once the one before is open (what
        // is open already is not clicked again); "open" stops short of the item.
        const std::vector<DialogMenuItem>& items = m_session.Front().GetMenu();
        std::vector<std::string> titles;
        const DialogMenuItem* chosen = nullptr;
        for (const DialogMenuItem& item : items)
        {
            if (std::find(titles.begin(), titles.end(), item.item.menu) == titles.end())
                titles.push_back(item.item.menu);
            if (chosen == nullptr && item.item.id == id && id != 0)
                chosen = &item;
        }
        if (chosen == nullptr || m_menuHeight <= 0)
            return bad();
        const size_t title =
            static_cast<size_t>(std::find(titles.begin(), titles.end(), chosen->item.menu) - titles.begin());
        const bool itemShown = m_menuItemBoxes.count(id) != 0;
        const bool submenuShown = !chosen->item.submenu.empty() && m_submenuBoxes.count(chosen->item.submenu) != 0;
        std::vector<DialogInputLine> steps;
        if (!itemShown && !submenuShown && m_menuOpen)
            steps.push_back({"menu-close", {}});
        if (!itemShown && !submenuShown)
            steps.push_back({"menu-click", {"title", std::to_string(title)}});
        if (!itemShown && !chosen->item.submenu.empty())
            steps.push_back({"menu-click", {"submenu", chosen->item.submenu}});
        if (line.words.size() == 1)
            steps.push_back({"menu-click", {"item", line.words[0]}});
        m_steps.insert(m_steps.begin(), steps.begin(), steps.end());
    }
    else if (command == "menu-close")
    {
        m_closeMenus = true;
        m_waitFrames = 2;
    }
    else if (command == "menu-click" && line.words.size() == 2)
    {
        const DialogControlBox* box = nullptr;
        if (line.words[0] == "title" && DialogParseInt(line.words[1], index))
        {
            auto found = m_menuBoxes.find(static_cast<size_t>(index));
            box = found != m_menuBoxes.end() ? &found->second : nullptr;
        }
        else if (line.words[0] == "submenu")
        {
            auto found = m_submenuBoxes.find(line.words[1]);
            box = found != m_submenuBoxes.end() ? &found->second : nullptr;
        }
        else if (line.words[0] == "item" && DialogParseInt(line.words[1], id))
        {
            auto found = m_menuItemBoxes.find(id);
            box = found != m_menuItemBoxes.end() ? &found->second : nullptr;
        }
        if (box == nullptr)
            return bad();
        float x = (box->x0 + box->x1) / 2, y = (box->y0 + box->y1) / 2;
        PushMouse(x, y, true, 1);
        m_steps.insert(m_steps.begin(), DialogInputLine{"release", {std::to_string(x), std::to_string(y)}});
    }
    else if (command == "page" && line.words.size() == 1 && DialogParseInt(line.words[0], index))
    {
        auto tab = m_tabBoxes.find(index);
        if (tab == m_tabBoxes.end())
            return bad();
        float x = (tab->second.x0 + tab->second.x1) / 2, y = (tab->second.y0 + tab->second.y1) / 2;
        PushMouse(x, y, true, 1);
        m_steps.insert(m_steps.begin(), DialogInputLine{"release", {std::to_string(x), std::to_string(y)}});
    }
    else if (command == "key" && line.words.size() == 1 && DialogKeyFromName(line.words[0]) != SDLK_UNKNOWN)
    {
        PushKey(DialogKeyFromName(line.words[0]), true);
        m_steps.insert(m_steps.begin(), DialogInputLine{"keyup", line.words});
    }
    else if (command == "keyup" && line.words.size() == 1)
    {
        if (line.words[0] == "a")
        {
            PushKey(SDLK_a, false);
            PushKey(SDLK_LCTRL, false);
        }
        else
            PushKey(DialogKeyFromName(line.words[0]), false);
        m_waitFrames = 1;
    }
    else if (command == "type" && line.words.size() == 1)
    {
        // Ctrl+A first: what is typed replaces the box's text.
        PushKey(SDLK_LCTRL, true);
        PushKey(SDLK_a, true);
        m_steps.insert(m_steps.begin(), DialogInputLine{"text", line.words});
        m_steps.insert(m_steps.begin(), DialogInputLine{"keyup", {"a"}});
    }
    else if (command == "text" && line.words.size() == 1)
    {
        // An event holds at most 31 bytes of text: a longer text goes in pieces, never splitting a character.
        const std::string& text = line.words[0];
        const size_t room = sizeof(SDL_TextInputEvent::text) - 1;
        for (size_t at = 0; at < text.size();)
        {
            size_t end = std::min(text.size(), at + room);
            while (end > at + 1 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                --end;
            SDL_Event event = {};
            event.type = SDL_TEXTINPUT;
            event.text.windowID = SDL_GetWindowID(m_window);
            std::memcpy(event.text.text, text.data() + at, end - at);
            SDL_PushEvent(&event);
            at = end;
        }
        m_waitFrames = 1;
    }
    else if (command == "wait" && line.words.size() == 1 && DialogParseInt(line.words[0], index))
        m_waitFrames = std::max(index, 0);
    else if (command == "picture" && line.words.size() == 1)
        m_pictureFile = line.words[0]; // taken from the next frame, once drawn
    else if (command == "quit")
    {
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        event.window.windowID = SDL_GetWindowID(m_window);
        SDL_PushEvent(&event);
    }
    else
        bad();
}

void DialogWindow::TakePicture(const std::string& path)
{
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(m_window, &width, &height);
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // The frame just drawn, before it is shown.
    using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);
    using ReadBuffer = void (*)(unsigned);
    auto readBuffer = reinterpret_cast<ReadBuffer>(SDL_GL_GetProcAddress("glReadBuffer"));
    auto readPixels = reinterpret_cast<ReadPixels>(SDL_GL_GetProcAddress("glReadPixels"));
    if (readPixels == nullptr || readBuffer == nullptr)
        return;
    readBuffer(0x0405 /* GL_BACK */);
    readPixels(0, 0, width, height, 0x1908 /* GL_RGBA */, 0x1401 /* GL_UNSIGNED_BYTE */, pixels.data());
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255; // the window is opaque whatever the drawing left in its alpha
    if (!DialogWritePng(path, width, height, pixels))
        std::fprintf(stderr, "dialog input: the picture %s cannot be written\n", path.c_str());
}

void DialogWindow::Run()
{
    while (!m_session.IsEnded())
    {
        StepInput();
        SDL_Event event;
        m_mousePressed = false;
        bool any = false;
        const Uint32 own = SDL_GetWindowID(m_window);
        while (SDL_PollEvent(&event))
        {
            any = true;
            switch (event.type)
            {
            case SDL_QUIT:
                Queue(DialogAction::Close());
                continue;
            case SDL_WINDOWEVENT:
                if (event.window.windowID == own && event.window.event == SDL_WINDOWEVENT_CLOSE)
                    Queue(DialogAction::Close());
                break;
            case SDL_MOUSEMOTION:
                if (event.motion.windowID != own)
                    continue;
                m_mouseX = static_cast<float>(event.motion.x);
                m_mouseY = static_cast<float>(event.motion.y);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (event.button.windowID != own)
                    continue;
                m_mouseX = static_cast<float>(event.button.x);
                m_mouseY = static_cast<float>(event.button.y);
                if (event.button.button == SDL_BUTTON_LEFT)
                {
                    m_mouseDown = event.type == SDL_MOUSEBUTTONDOWN;
                    m_mousePressed = m_mousePressed || m_mouseDown;
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (event.key.windowID != own)
                    continue;
                if (event.key.keysym.sym == SDLK_LCTRL || event.key.keysym.sym == SDLK_RCTRL)
                    m_ctrl = event.type == SDL_KEYDOWN;
                if (event.key.keysym.sym == SDLK_LSHIFT || event.key.keysym.sym == SDLK_RSHIFT)
                    m_shift = event.type == SDL_KEYDOWN;
                if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)
                    m_enterDown = event.type == SDL_KEYDOWN;
                break;
            default:
                break;
            }
            ImGui_ImplSDL2_ProcessEvent(&event);
        }
        Frame();
        // What the user did, played once the frame is complete, on the dialog it was done in (when an
        // earlier action did not take that dialog away).
        std::vector<Pending> pending;
        pending.swap(m_pending);
        for (const Pending& entry : pending)
        {
            if (m_session.IsEnded())
                break;
            const DialogAction& action = entry.action;
            const std::vector<Dialog*> shown = Shown();
            if (entry.dialog != nullptr && entry.dialog != &m_session.Front())
            {
                if (std::find(shown.begin(), shown.end(), entry.dialog) != shown.end())
                    entry.dialog->Perform(action);
            }
            else if (action.kind == DialogAction::Kind::Close)
            {
                if (m_session.PageCount() > 0)
                    m_session.PressEscape();
                else
                    m_session.Perform(action);
            }
            else if (action.kind == DialogAction::Kind::Inspect)
            {
                // Enter (index 0) and Escape (index 1) from the keyboard.
                if (action.index == 0)
                    m_session.PressEnter();
                else
                    m_session.PressEscape();
            }
            else
                m_session.Perform(action);
            SDL_GL_MakeCurrent(m_window, m_gl);
            ImGui::SetCurrentContext(m_context);
        }
        if (!any && m_inputDone)
            SDL_WaitEventTimeout(nullptr, 30);
    }
}

int DialogWindow::PagesReach()
{
    // Pages (and their own pages) that reach past the dialog's right edge widen the window.
    int reachX = 0;
    std::vector<std::pair<Dialog*, int>> reach = {{&m_session.Front(), 0}};
    for (size_t i = 0; i < reach.size(); ++i)
        for (Dialog* page : reach[i].first->GetPages())
        {
            const int x = reach[i].second + page->GetPlacement().x;
            reachX = std::max(reachX, x + page->GetPlacement().width);
            reach.emplace_back(page, x);
        }
    return reachX;
}

std::vector<Dialog*> DialogWindow::Shown()
{
    std::vector<Dialog*> dialogs = {&m_session.Front()};
    for (size_t d = 0; d < dialogs.size(); ++d)
        for (Dialog* page : dialogs[d]->GetPages())
            dialogs.push_back(page);
    return dialogs;
}

void DialogWindow::Frame()
{
    ++m_frame;
    // The caption as the dialog has it now (a dialog may rewrite it, as the export configurations' does with
    // the file it saved).
    if (const std::string caption = m_session.Caption(); caption != SDL_GetWindowTitle(m_window))
        SDL_SetWindowTitle(m_window, caption.c_str());
    // A page made since the window opened (a sheet's other page, a job's processor page) may need room.
    if (const int reach = PagesReach(); reach > m_width)
    {
        m_width = reach;
        SDL_SetWindowSize(m_window, m_width, m_height);
    }
    LoadControlFonts();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(m_mouseX, m_mouseY);
    io.MouseDown[0] = m_mouseDown || m_mousePressed;
    io.KeyCtrl = m_ctrl;
    io.KeyShift = m_shift;
    // In an open drop-down list Enter picks the item under the keyboard, as Space does.
    if (m_listOpen && m_enterDown)
        io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
    ImGui::NewFrame();
    m_fontsMade = true; // the backend made the atlas's texture in its first frame
    m_boxes.clear();
    m_itemBoxes.clear();
    m_tabBoxes.clear();
    m_menuBoxes.clear();
    m_submenuBoxes.clear();
    m_menuItemBoxes.clear();

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(m_width), static_cast<float>(m_height)));
    ImGui::Begin("dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | (m_menuHeight > 0 ? ImGuiWindowFlags_MenuBar : 0));
    const int pages = m_session.PageCount();
    float top = m_menuHeight;
    if (m_menuHeight > 0)
        DrawMenuBar(m_session.Front());
    if (pages > 0)
    {
        // The sheet's tabs, its page in front, and its OK / Cancel.
        float x = 4;
        for (int i = 0; i < pages; ++i)
        {
            std::string title = m_session.PageTitle(i);
            if (title.empty())
                title = "Page " + std::to_string(i + 1);
            ImGui::SetCursorPos(ImVec2(x, 4));
            const bool active = i == m_session.ActivePage();
            if (active)
                ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyle().Colors[ImGuiCol_ButtonActive]);
            ImGui::PushID(10000 + i);
            if (ImGui::Button(title.c_str()) && !active)
                Queue(DialogAction::Page(i));
            ImGui::PopID();
            if (active)
                ImGui::PopStyleColor();
            m_tabBoxes[i] = DialogControlBox{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                             ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y, true};
            x = ImGui::GetItemRectMax().x + 4;
        }
        top = kDialogSheetTabHeight;
    }
    Dialog& front = m_session.Front();
    const float bodyHeight =
        static_cast<float>(m_height) - top - (pages > 0 ? static_cast<float>(kDialogSheetButtonRow) : 0.0f);
    DrawDialog(front, 0, top, static_cast<float>(m_width), bodyHeight);
    if (pages > 0)
    {
        const float y = static_cast<float>(m_height) - kDialogSheetButtonRow + 8;
        ImGui::SetCursorPos(ImVec2(static_cast<float>(m_width) - 180, y));
        ImGui::PushID("sheet-ok");
        if (ImGui::Button("OK", ImVec2(80, 24)))
            Queue(DialogAction::Click(kSheetOk));
        ImGui::PopID();
        m_boxes[kSheetOk] = DialogControlBox{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                             ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y, true};
        ImGui::SetCursorPos(ImVec2(static_cast<float>(m_width) - 92, y));
        ImGui::PushID("sheet-cancel");
        if (ImGui::Button("Cancel", ImVec2(80, 24)))
            Queue(DialogAction::Click(kSheetCancel));
        ImGui::PopID();
        m_boxes[kSheetCancel] = DialogControlBox{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                                 ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y, true};
    }
    // Enter clicks the default button and Escape cancels, unless a text is being typed (Enter then ends it)
    // or a drop-down list is open (Enter picks its item, Escape closes it).
    const bool listOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) || m_listOpen;
    m_listOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    if (!io.WantTextInput && !listOpen && ImGui::IsKeyPressed(SDL_SCANCODE_RETURN, false))
    {
        DialogAction enter = DialogAction::Inspect(nullptr);
        enter.index = 0;
        Queue(enter);
    }
    if (m_menuOpen && ImGui::IsKeyPressed(SDL_SCANCODE_ESCAPE, false))
        m_closeMenus = true; // Escape closes the open menus first
    if (!listOpen && ImGui::IsKeyPressed(SDL_SCANCODE_ESCAPE, false))
    {
        DialogAction escape = DialogAction::Inspect(nullptr);
        escape.index = 1;
        Queue(escape);
    }
    ImGui::End();
    ImGui::Render();
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(m_window, &width, &height);
    using Viewport = void (*)(int, int, int, int);
    using ClearColor = void (*)(float, float, float, float);
    using Clear = void (*)(unsigned);
    static auto viewport = reinterpret_cast<Viewport>(SDL_GL_GetProcAddress("glViewport"));
    static auto clearColor = reinterpret_cast<ClearColor>(SDL_GL_GetProcAddress("glClearColor"));
    static auto clear = reinterpret_cast<Clear>(SDL_GL_GetProcAddress("glClear"));
    if (viewport != nullptr && clearColor != nullptr && clear != nullptr)
    {
        viewport(0, 0, width, height);
        clearColor(0.83f, 0.82f, 0.78f, 1.0f);
        clear(0x00004000 /* GL_COLOR_BUFFER_BIT */);
    }
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (!m_pictureFile.empty())
    {
        TakePicture(m_pictureFile);
        m_pictureFile.clear();
    }
    SDL_GL_SwapWindow(m_window);
}

// The menu bar: each menu's items in order, those of a submenu under its title where its first item stands.
void DialogWindow::DrawMenuBar(Dialog& dialog)
{
    const bool close = m_closeMenus;
    m_closeMenus = false;
    m_menuOpen = false;
    if (!ImGui::BeginMenuBar())
        return;
    const std::vector<DialogMenuItem> items = dialog.GetMenu(); // a copy: an action may rewrite the items
    std::vector<std::string> titles;
    for (const DialogMenuItem& item : items)
        if (std::find(titles.begin(), titles.end(), item.item.menu) == titles.end())
            titles.push_back(item.item.menu);
    auto unmarked = [](const std::string& text)
    {
        std::string shown;
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] != '&' || (i + 1 < text.size() && text[i + 1] == '&' && (++i, true)))
                shown += text[i];
        return shown;
    };
    auto box = []()
    {
        return DialogControlBox{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                                ImGui::GetItemRectMax().y, true};
    };
    for (size_t t = 0; t < titles.size(); ++t)
    {
        ImGui::PushID(static_cast<int>(t));
        const bool open = ImGui::BeginMenu(unmarked(titles[t]).c_str());
        m_menuBoxes[t] = box();
        if (open && close)
        {
            ImGui::CloseCurrentPopup(); // with its submenus
            ImGui::EndMenu();
        }
        else if (open)
        {
            m_menuOpen = true;
            std::vector<std::string> submenus;
            for (size_t i = 0; i < items.size(); ++i)
            {
                const MenuItemTemplate& item = items[i].item;
                if (item.menu != titles[t])
                    continue;
                if (item.submenu.empty())
                {
                    DrawMenuItem(dialog, items[i], i);
                    continue;
                }
                if (std::find(submenus.begin(), submenus.end(), item.submenu) != submenus.end())
                    continue;
                submenus.push_back(item.submenu);
                ImGui::PushID(static_cast<int>(1000 + i));
                const bool subOpen = ImGui::BeginMenu(unmarked(item.submenu).c_str());
                m_submenuBoxes[item.submenu] = box();
                if (subOpen)
                {
                    for (size_t k = i; k < items.size(); ++k)
                        if (items[k].item.menu == titles[t] && items[k].item.submenu == item.submenu)
                            DrawMenuItem(dialog, items[k], k);
                    ImGui::EndMenu();
                }
                ImGui::PopID();
            }
            ImGui::EndMenu();
        }
        ImGui::PopID();
    }
    ImGui::EndMenuBar();
}

void DialogWindow::DrawMenuItem(Dialog& dialog, const DialogMenuItem& item, size_t index)
{
    const MenuItemTemplate& shape = item.item;
    if (shape.id == 0 && shape.text.empty())
    {
        ImGui::Separator();
        return;
    }
    std::string shown;
    for (size_t i = 0; i < shape.text.size(); ++i)
        if (shape.text[i] != '&' || (i + 1 < shape.text.size() && shape.text[i + 1] == '&' && (++i, true)))
            shown += shape.text[i];
    // An item whose text is empty (a path not known) still has its place. A text wider than the window (a
    // long path) shows its end, where the file's name is, after "...", so that the item and its check mark
    // stay inside the window.
    if (shown.empty())
        shown = " ";
    const float room = static_cast<float>(m_width) - 60.0f;
    if (room > 0 && ImGui::CalcTextSize(shown.c_str()).x > room)
    {
        size_t cut = 0;
        while (cut + 1 < shown.size() && ImGui::CalcTextSize(("..." + shown.substr(cut)).c_str()).x > room)
            ++cut;
        while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
            ++cut; // never inside a character
        shown = "..." + shown.substr(cut);
    }
    ImGui::PushID(static_cast<int>(index));
    if (ImGui::MenuItem(shown.c_str(), nullptr, item.checked, shape.id != 0 && !shape.grayed))
        Queue(DialogAction::Menu(shape.id), &dialog);
    if (shape.id != 0)
        m_menuItemBoxes[shape.id] = DialogControlBox{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                                     ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y, true};
    ImGui::PopID();
}

ImFont* DialogWindow::ControlFont(const DialogFont* font)
{
    if (font == nullptr || font->face.empty())
        return nullptr;
    const std::pair<std::string, int> key(font->face, font->height);
    auto found = m_fonts.find(key);
    if (found != m_fonts.end())
        return found->second;
    if (std::find(m_fontsWanted.begin(), m_fontsWanted.end(), key) == m_fontsWanted.end())
        m_fontsWanted.push_back(key);
    return nullptr; // drawn with the dialog's font until the next frame has it
}

// Fonts the shown controls ask for are added to the atlas before the frame; once the atlas has been made
// into a texture, the texture is made again with them.
void DialogWindow::LoadControlFonts()
{
    for (Dialog* dialog : Shown())
        for (const ControlTemplate& control : dialog->GetTemplate().controls)
            (void)ControlFont(dialog->GetItemFont(control.id));
    if (m_fontsWanted.empty())
        return;
    ImGuiIO& io = ImGui::GetIO();
    if (m_fontsMade)
        ImGui_ImplOpenGL3_DestroyFontsTexture();
    for (const auto& [face, height] : m_fontsWanted)
    {
        const std::string file = DialogFontFileOf(face);
        struct stat info = {};
        // A height in the font's cell (positive) or its characters (negative), as the window system takes it.
        const float pixels = height != 0 ? static_cast<float>(height < 0 ? -height : height) : kDialogFontPixels;
        m_fonts[{face, height}] = ::stat(file.c_str(), &info) == 0 && pixels <= 200.0f
                                      ? io.Fonts->AddFontFromFileTTF(file.c_str(), pixels)
                                      : nullptr;
    }
    m_fontsWanted.clear();
    if (m_fontsMade)
        ImGui_ImplOpenGL3_CreateFontsTexture();
}

unsigned DialogWindow::PictureTexture(const DialogPicture& picture)
{
    auto found = m_textures.find(&picture);
    if (found != m_textures.end())
        return found->second;
    using GenTextures = void (*)(int, unsigned*);
    using BindTexture = void (*)(unsigned, unsigned);
    using TexParameteri = void (*)(unsigned, unsigned, int);
    using PixelStorei = void (*)(unsigned, int);
    using TexImage2D = void (*)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*);
    auto genTextures = reinterpret_cast<GenTextures>(SDL_GL_GetProcAddress("glGenTextures"));
    auto bindTexture = reinterpret_cast<BindTexture>(SDL_GL_GetProcAddress("glBindTexture"));
    auto texParameteri = reinterpret_cast<TexParameteri>(SDL_GL_GetProcAddress("glTexParameteri"));
    auto pixelStorei = reinterpret_cast<PixelStorei>(SDL_GL_GetProcAddress("glPixelStorei"));
    auto texImage2D = reinterpret_cast<TexImage2D>(SDL_GL_GetProcAddress("glTexImage2D"));
    unsigned texture = 0;
    if (genTextures != nullptr && bindTexture != nullptr && texParameteri != nullptr && pixelStorei != nullptr &&
        texImage2D != nullptr)
    {
        constexpr unsigned kTexture2D = 0x0DE1, kLinear = 0x2601, kClampToEdge = 0x812F, kRgba = 0x1908;
        genTextures(1, &texture);
        bindTexture(kTexture2D, texture);
        texParameteri(kTexture2D, 0x2801 /* MIN_FILTER */, static_cast<int>(kLinear));
        texParameteri(kTexture2D, 0x2800 /* MAG_FILTER */, static_cast<int>(kLinear));
        texParameteri(kTexture2D, 0x2802 /* WRAP_S */, static_cast<int>(kClampToEdge));
        texParameteri(kTexture2D, 0x2803 /* WRAP_T */, static_cast<int>(kClampToEdge));
        pixelStorei(0x0CF5 /* UNPACK_ALIGNMENT */, 1);
        pixelStorei(0x0CF2 /* UNPACK_ROW_LENGTH */, 0);
        texImage2D(kTexture2D, 0, static_cast<int>(kRgba), picture.width, picture.height, 0, kRgba,
                   0x1401 /* UNSIGNED_BYTE */, picture.rgba.data());
        bindTexture(kTexture2D, 0);
    }
    m_textures[&picture] = texture;
    return texture;
}

// Controls without a place of their own are laid out in rows: a label beside the box after it, a button
// beside the edit box before it, OK and Cancel at the bottom right.
void DialogWindow::DrawDialog(Dialog& dialog, float ox, float oy, float width, float height)
{
    const std::vector<ControlTemplate>& controls = dialog.GetTemplate().controls;
    const float row = static_cast<float>(DialogUnitsToPixelsY(kDialogRowUnits));
    const float margin = static_cast<float>(DialogUnitsToPixelsX(7));
    float y = oy + static_cast<float>(DialogUnitsToPixelsY(7));
    float bottomX = ox + width - margin;
    // The lowest control with a place of its own: automatic rows start below the ones placed above them.
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const ControlTemplate& control = controls[i];
        if (!dialog.IsItemVisible(control.id) && control.id != 0)
            continue;
        if (control.cx > 0 && control.cy > 0)
        {
            DrawControl(dialog, control, ox + static_cast<float>(DialogUnitsToPixelsX(control.x)),
                        oy + static_cast<float>(DialogUnitsToPixelsY(control.y)),
                        static_cast<float>(DialogUnitsToPixelsX(control.cx)),
                        static_cast<float>(DialogUnitsToPixelsY(control.cy)));
            continue;
        }
        const bool isButton = control.kind == ControlKind::PushButton || control.kind == ControlKind::DefPushButton;
        if (isButton && (control.id == kIdOk || control.id == kIdCancel))
        {
            const float w = static_cast<float>(DialogUnitsToPixelsX(50));
            bottomX -= w;
            DrawControl(dialog, control, bottomX, oy + height - row - margin / 2, w,
                        static_cast<float>(DialogUnitsToPixelsY(14)));
            bottomX -= margin;
            continue;
        }
        const ControlTemplate* next = i + 1 < controls.size() ? &controls[i + 1] : nullptr;
        const bool nextAutomatic = next != nullptr && next->cx == 0;
        const float full = width - 2 * margin;
        if (control.kind == ControlKind::Static && nextAutomatic &&
            (next->kind == ControlKind::Edit || next->kind == ControlKind::ComboBox))
        {
            DrawControl(dialog, control, ox + margin, y + 3, full * 0.4f, row);
            const bool button = i + 2 < controls.size() && controls[i + 2].cx == 0 &&
                                controls[i + 2].kind == ControlKind::PushButton && next->kind == ControlKind::Edit &&
                                controls[i + 2].id != kIdOk && controls[i + 2].id != kIdCancel;
            const float fieldWidth = full * 0.6f - (button ? 70.0f : 0.0f);
            DrawControl(dialog, *next, ox + margin + full * 0.4f, y, fieldWidth, row - 4);
            if (button)
            {
                DrawControl(dialog, controls[i + 2], ox + margin + full - 64.0f, y, 64.0f, row - 4);
                ++i;
            }
            ++i;
            y += row;
            continue;
        }
        if (control.kind == ControlKind::Edit && nextAutomatic && next->kind == ControlKind::PushButton &&
            next->id != kIdOk && next->id != kIdCancel)
        {
            DrawControl(dialog, control, ox + margin, y, full - 70.0f, row - 4);
            DrawControl(dialog, *next, ox + margin + full - 64.0f, y, 64.0f, row - 4);
            ++i;
            y += row;
            continue;
        }
        float h = row - 4;
        float w = full;
        if (control.kind == ControlKind::ListBox)
            h = row * 6;
        else if (isButton)
            w = std::min(full, static_cast<float>(DialogUnitsToPixelsX(70)));
        DrawControl(dialog, control, ox + margin, y, w, h);
        y += h + 4;
    }
    for (Dialog* page : dialog.GetPages())
    {
        const Dialog::Placement& placed = page->GetPlacement();
        DrawDialog(*page, ox + static_cast<float>(placed.x), oy + static_cast<float>(placed.y),
                   static_cast<float>(placed.width > 0 ? placed.width : static_cast<int>(width)),
                   static_cast<float>(placed.height > 0 ? placed.height : static_cast<int>(height)));
    }
}

void DialogWindow::DrawControl(Dialog& dialog, const ControlTemplate& control, float x, float y, float w, float h)
{
    if (control.id != 0 && !dialog.IsItemVisible(control.id))
        return;
    ImGui::PushID(&dialog);
    ImGui::PushID(control.id != 0 ? control.id : static_cast<int>(y * 1000 + x));
    ImGui::SetCursorPos(ImVec2(x, y));
    const bool enabled = control.id == 0 || dialog.IsItemEnabled(control.id);
    if (!enabled)
        ImGui::BeginDisabled();
    std::string text = dialog.GetItemText(control.id);
    if (control.id == 0)
        text = control.text;
    // "&" marks a mnemonic in the texts; it is not drawn.
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '&' || (i + 1 < text.size() && text[i + 1] == '&' && (++i, true)))
            shown += text[i];
    const int id = control.id;
    const bool focused = dialog.GetFocus() == id && id != 0;
    ImFont* font = id != 0 ? ControlFont(dialog.GetItemFont(id)) : nullptr;
    if (font != nullptr)
        ImGui::PushFont(font);
    switch (control.kind)
    {
    case ControlKind::Picture:
        if (const DialogPicture* picture = dialog.GetItemPicture(id))
        {
            if (const unsigned texture = PictureTexture(*picture); texture != 0)
                ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), ImVec2(w, h));
        }
        break;
    case ControlKind::Static:
        ImGui::PushTextWrapPos(x + w);
        ImGui::TextUnformatted(shown.c_str());
        ImGui::PopTextWrapPos();
        break;
    case ControlKind::GroupBox:
    {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        ImVec2 origin = ImGui::GetWindowPos();
        const float lineY = origin.y + y + 7;
        draw->AddRect(ImVec2(origin.x + x, lineY), ImVec2(origin.x + x + w, origin.y + y + std::max(h, 14.0f)),
                      IM_COL32(128, 128, 128, 255));
        if (!shown.empty())
        {
            ImGui::SetCursorPos(ImVec2(x + 8, y));
            ImVec2 size = ImGui::CalcTextSize(shown.c_str());
            ImVec2 at = ImGui::GetCursorScreenPos();
            draw->AddRectFilled(at, ImVec2(at.x + size.x + 4, at.y + size.y), ImGui::GetColorU32(ImGuiCol_WindowBg));
            ImGui::TextUnformatted(shown.c_str());
        }
        break;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    {
        if (control.kind == ControlKind::DefPushButton)
            ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
        if (ImGui::Button(shown.empty() ? " " : shown.c_str(), ImVec2(w, h)))
            Queue(ImGui::IsMouseDoubleClicked(0) ? DialogAction::DoubleClick(id) : DialogAction::Click(id), &dialog);
        if (control.kind == ControlKind::DefPushButton)
            ImGui::PopStyleVar();
        break;
    }
    case ControlKind::CheckBox:
    {
        bool checked = dialog.IsButtonChecked(id) != kUnchecked;
        if (ImGui::Checkbox(shown.c_str(), &checked))
            Queue(DialogAction::Click(id), &dialog);
        break;
    }
    case ControlKind::RadioButton:
        if (ImGui::RadioButton(shown.c_str(), dialog.IsButtonChecked(id) != kUnchecked))
            Queue(DialogAction::Click(id), &dialog);
        break;
    case ControlKind::Edit:
    {
        // A click in the box selects its whole text, so what is typed replaces it.
        char buffer[1024];
        std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
        ImGui::SetNextItemWidth(w);
        if (ImGui::InputText("##edit", buffer, sizeof buffer, ImGuiInputTextFlags_AutoSelectAll))
            Queue(DialogAction::SetText(id, buffer), &dialog);
        break;
    }
    case ControlKind::ComboBox:
    {
        ImGui::SetNextItemWidth(w);
        const int selected = dialog.ListGetSelection(id);
        if (ImGui::BeginCombo("##combo", selected >= 0 ? dialog.ListGetText(id, selected).c_str() : ""))
        {
            const int count = dialog.ListCount(id);
            for (int i = 0; i < count; ++i)
            {
                ImGui::PushID(i);
                if (ImGui::Selectable(dialog.ListGetText(id, i).c_str(), i == selected) && i != selected)
                    Queue(DialogAction::Select(id, i), &dialog);
                m_itemBoxes[{id, i}] = DialogControlBox{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                                        ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y, true};
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        break;
    }
    case ControlKind::ListBox:
    {
        // A list whose own text holds column titles between tabs is a report: its items' cells (between tabs)
        // stand in columns under those titles, each column as wide as its widest cell or title.
        const int count = dialog.ListCount(id);
        const std::vector<std::string> titles = DialogCells(text);
        std::vector<float> columnX;
        if (titles.size() > 1)
        {
            std::vector<float> widths(titles.size(), 0.0f);
            auto widen = [&](const std::vector<std::string>& cells)
            {
                for (size_t c = 0; c < cells.size() && c < widths.size(); ++c)
                    widths[c] = std::max(widths[c], ImGui::CalcTextSize(cells[c].c_str()).x);
            };
            widen(titles);
            for (int i = 0; i < count; ++i)
                widen(DialogCells(dialog.ListGetText(id, i)));
            float x = ImGui::GetStyle().FramePadding.x;
            for (float width : widths)
            {
                columnX.push_back(x);
                x += width + 16.0f;
            }
        }
        if (ImGui::BeginListBox("##list", ImVec2(w, h)))
        {
            if (!columnX.empty())
            {
                for (size_t c = 0; c < titles.size(); ++c)
                {
                    if (c > 0)
                        ImGui::SameLine(columnX[c]);
                    else
                        ImGui::SetCursorPosX(columnX[0]);
                    ImGui::TextUnformatted(titles[c].c_str());
                }
                ImGui::Separator();
            }
            for (int i = 0; i < count; ++i)
            {
                ImGui::PushID(i);
                const bool isSelected = dialog.ListIsSelected(id, i);
                const std::string itemText = dialog.ListGetText(id, i);
                if (ImGui::Selectable(columnX.empty() ? itemText.c_str() : "##row", isSelected,
                                      ImGuiSelectableFlags_AllowDoubleClick))
                {
                    if (ImGui::IsMouseDoubleClicked(0))
                        Queue(DialogAction::DoubleClick(id, i), &dialog);
                    else if (!control.multiple)
                        Queue(DialogAction::Select(id, i), &dialog);
                    else
                    {
                        // Extended selection: a click selects the item alone, Ctrl adds or takes it away,
                        // Shift selects the run from the first selected item.
                        std::vector<int> chosen = dialog.ListGetSelItems(id);
                        ImGuiIO& io = ImGui::GetIO();
                        if (io.KeyCtrl)
                        {
                            auto at = std::find(chosen.begin(), chosen.end(), i);
                            if (at != chosen.end())
                                chosen.erase(at);
                            else
                                chosen.push_back(i);
                            std::sort(chosen.begin(), chosen.end());
                        }
                        else if (io.KeyShift && !chosen.empty())
                        {
                            const int from = std::min(chosen.front(), i), to = std::max(chosen.front(), i);
                            chosen.clear();
                            for (int k = from; k <= to; ++k)
                                chosen.push_back(k);
                        }
                        else
                            chosen = {i};
                        Queue(DialogAction::SelectMany(id, chosen), &dialog);
                    }
                }
                m_itemBoxes[{id, i}] = DialogControlBox{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                                        ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y, true};
                if (!columnX.empty())
                {
                    const std::vector<std::string> cells = DialogCells(itemText);
                    for (size_t c = 0; c < cells.size() && c < columnX.size(); ++c)
                    {
                        ImGui::SameLine(columnX[c]);
                        ImGui::TextUnformatted(cells[c].c_str());
                    }
                }
                ImGui::PopID();
            }
            ImGui::EndListBox();
        }
        break;
    }
    }
    // The keyboard starts on the control the dialog gave the focus to.
    if (focused && m_frame <= 2)
        ImGui::SetItemDefaultFocus();
    if (id != 0)
    {
        ImVec2 origin = ImGui::GetWindowPos();
        m_boxes[id] =
            DialogControlBox{origin.x + x, origin.y + y, origin.x + x + w,
                             origin.y + y +
                                 (control.kind == ControlKind::ComboBox || control.kind == ControlKind::CheckBox ||
                                          control.kind == ControlKind::RadioButton
                                      ? ImGui::GetItemRectMax().y - origin.y - y
                                      : h),
                             true};
        if (control.kind == ControlKind::CheckBox || control.kind == ControlKind::RadioButton)
            m_boxes[id].x1 = ImGui::GetItemRectMax().x;
    }
    if (font != nullptr)
        ImGui::PopFont();
    if (!enabled)
        ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopID();
}
} // namespace

bool ShowDialogInWindow(DialogSession& session)
{
    auto window = std::make_unique<DialogWindow>(session);
    if (!window->Open())
        return false;
    window->Run();
    return true;
}
} // namespace platform::detail
