// The dialog window's resources: the menu bar of a dialog that has one, the fonts the controls were given
// (WM_SETFONT) from the font files of their faces, and the textures of the picture controls' pictures.
#include "dialog_sdlParts.h"
#include "platform/text.h"

#include <algorithm>
#include <backends/imgui_impl_opengl3.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <sys/stat.h>

namespace platform::detail
{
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

std::string DrawnText(const std::string& text)
{
    return Cp1252OrUtf8ToUtf8(text);
}

namespace
{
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
} // namespace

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
    // The fixed-pitch faces of the original system, when not installed, are drawn with the fixed-pitch face the
    // system has (as a font substitution does), so that a log's columns stay in line.
    static const char* const kFixedFaces[] = {"courier", "couriernew", "fixedsys", "lucidaconsole", "terminal"};
    if (file.empty() && std::find(std::begin(kFixedFaces), std::end(kFixedFaces), key) != std::end(kFixedFaces))
    {
        struct stat info = {};
        if (::stat(kDialogFixedFontFile, &info) == 0)
            file = kDialogFixedFontFile;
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
        // Opened from the keyboard (Alt and the title's letter).
        if (m_openMenu == static_cast<int>(t))
            ImGui::OpenPopup(unmarked(titles[t]).c_str());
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
    m_openMenu = -1;
}

void DialogWindow::DrawMenuItem(Dialog& dialog, const DialogMenuItem& item, size_t index)
{
    const MenuItemTemplate& shape = item.item;
    if (shape.id == 0 && shape.text.empty())
    {
        ImGui::Separator();
        return;
    }
    // A tab in the text parts the item's name from its shortcut key ("&Save\tCtrl+S"), drawn at the right.
    const size_t tab = shape.text.find('\t');
    const std::string name = shape.text.substr(0, tab);
    const std::string shortcut = tab == std::string::npos ? std::string() : shape.text.substr(tab + 1);
    std::string shown;
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] != '&' || (i + 1 < name.size() && name[i + 1] == '&' && (++i, true)))
            shown += name[i];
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
    if (ImGui::MenuItem(shown.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), item.checked,
                        shape.id != 0 && !shape.grayed))
        Queue(DialogAction::Menu(shape.id), &dialog);
    if (shape.id != 0)
        m_menuItemBoxes[shape.id] = DialogControlBox{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                                     ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y, true};
    // For the trace: an item of the open menu as drawn ("command:ID", 1 when it can be chosen or 0 when greyed, its
    // check mark, its text).
    if (shape.id != 0 && m_tracing)
        m_tracedStates.push_back("command:" + std::to_string(shape.id) + "\t" + (shape.grayed ? "0" : "1") + "\t" +
                                 (item.checked ? "1" : "0") + "\t" + name);
    ImGui::PopID();
}

void DialogWindow::DrawRichText(Dialog& dialog, size_t index, float w, float h)
{
    const std::vector<DialogTextRun>* runs = dialog.GetItemTextRunsAt(static_cast<int>(index));
    if (runs == nullptr)
        return;
    size_t length = 0;
    for (const DialogTextRun& run : *runs)
        length += run.text.size();
    RichLines& cut = m_richLines[{dialog.GetSerial(), index}];
    const bool changed = cut.runs != runs || cut.length != length;
    if (changed)
    {
        // The runs cut into lines, each line's pieces with their colours (the automatic colour is the style's text).
        cut.runs = runs;
        cut.length = length;
        cut.lines.assign(1, {});
        const ImU32 automatic = ImGui::GetColorU32(ImGuiCol_Text);
        for (const DialogTextRun& run : *runs)
        {
            const ImU32 color = run.automatic
                                    ? automatic
                                    : IM_COL32((run.rgb >> 16) & 0xff, (run.rgb >> 8) & 0xff, run.rgb & 0xff, 255);
            size_t at = 0;
            while (at <= run.text.size())
            {
                const size_t end = run.text.find('\n', at);
                const std::string piece = run.text.substr(at, end == std::string::npos ? std::string::npos : end - at);
                if (!piece.empty())
                    cut.lines.back().emplace_back(DrawnText(piece), color);
                if (end == std::string::npos)
                    break;
                cut.lines.emplace_back();
                at = end + 1;
            }
        }
        // The line break that ends the text opens no line of its own.
        if (cut.lines.size() > 1 && cut.lines.back().empty())
            cut.lines.pop_back();
    }
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(255, 255, 255, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    if (ImGui::BeginChild("##rich", ImVec2(w, h), true, ImGuiWindowFlags_HorizontalScrollbar))
    {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(cut.lines.size()));
        while (clipper.Step())
            for (int line = clipper.DisplayStart; line < clipper.DisplayEnd; ++line)
            {
                const auto& pieces = cut.lines[static_cast<size_t>(line)];
                if (pieces.empty())
                    ImGui::TextUnformatted("");
                for (size_t p = 0; p < pieces.size(); ++p)
                {
                    if (p > 0)
                        ImGui::SameLine(0.0f, 0.0f);
                    ImGui::PushStyleColor(ImGuiCol_Text, pieces[p].second);
                    ImGui::TextUnformatted(pieces[p].first.c_str());
                    ImGui::PopStyleColor();
                }
            }
        clipper.End();
        // Text added (or the first frame): the view shows the text's end, as a log's view follows what comes.
        if (changed)
            ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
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
        for (int i = 0; i < dialog->GetControlCount(); ++i)
            (void)ControlFont(dialog->GetItemFontAt(i));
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
    m_texturesDrawn.push_back(picture.serial);
    auto found = m_textures.find(picture.serial);
    if (found != m_textures.end())
        return found->second;
    // A new texture may take the name of one deleted: the frame's draw lists then equal the last ones drawn, and
    // the window would keep showing the old picture.
    m_redraw = true;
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
    m_textures[picture.serial] = texture;
    return texture;
}

void DialogWindow::DropPictureTextures(bool every)
{
    // The progress bar is a new picture at each of its moves: the textures of the pictures no longer shown go,
    // rather than one more texture a move until the window closes.
    using DeleteTextures = void (*)(int, const unsigned*);
    auto deleteTextures = reinterpret_cast<DeleteTextures>(SDL_GL_GetProcAddress("glDeleteTextures"));
    for (auto it = m_textures.begin(); it != m_textures.end();)
    {
        if (!every && std::find(m_texturesDrawn.begin(), m_texturesDrawn.end(), it->first) != m_texturesDrawn.end())
        {
            ++it;
            continue;
        }
        if (deleteTextures != nullptr && it->second != 0)
            deleteTextures(1, &it->second);
        it = m_textures.erase(it);
    }
    m_texturesDrawn.clear();
}
} // namespace platform::detail
