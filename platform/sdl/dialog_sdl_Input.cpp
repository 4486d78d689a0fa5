// The dialog window's injected input (ZPX_DIALOG_INPUT): the lines of the file played as SDL events, one step
// a frame, and the window's pictures written as PNG files.
#include "dialog_sdlParts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <png.h>
#include <sstream>

namespace platform::detail
{
namespace
{
// The lines of ZPX_DIALOG_INPUT, shared by every dialog of the process in turn.
class DialogInputScript
{
public:
    // The script is a function-local static, made at the first call and kept for the whole
    // process. Its read position therefore carries over from one dialog window to the next, and a
    // window opened later goes on where the last one stopped.
    static DialogInputScript& Get()
    {
        static DialogInputScript script;
        return script;
    }
    // Hands out the next line and moves past it; false, with line untouched, once all are used. A
    // "next" line is returned like any other: StepInput is what gives it its meaning.
    bool Next(DialogInputLine& line)
    {
        // The lock covers both the first load and the read position, so two threads can neither
        // load twice nor receive the same line.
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
        // Set before anything can fail: an unset variable or an unreadable file leaves the list
        // empty for good, and the message on stderr is printed once, not at every frame that asks
        // for a line.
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
            // A file with CR LF line ends leaves the CR here. The word splitting below would drop
            // it as white space, but the text of "type" is taken whole and would end with it.
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            // Blank lines are dropped. "#" starts a comment only as the first character after the
            // indentation: in "click 5 # note" the extra words stay, and the click is refused for
            // its word count.
            size_t first = text.find_first_not_of(" \t");
            if (first == std::string::npos || text[first] == '#')
                continue;
            std::istringstream words(text.substr(first));
            DialogInputLine line;
            words >> line.command;
            // The text to type stays one word with its inner spaces; just the one space after the
            // command is removed, so two spaces before "abc" type " abc". A bare "type" gives one
            // empty word, which still meets the word count StepInput asks for.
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
                // Runs of blanks separate words and cannot be quoted, so a file name with a space
                // in it becomes two words and "picture" refuses it.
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

// Accepts a text that is a whole decimal number: "12" gives 12, "12x" is refused. The bounds keep
// the number within an int, and they also catch the limit value strtol returns on overflow. On
// failure value keeps what it had.
bool DialogParseInt(const std::string& text, int& value)
{
    char* end = nullptr;
    long number = std::strtol(text.c_str(), &end, 10);
    // The empty text needs its own test: strtol stops at its start, which is also its terminating
    // zero, so it would pass as 0.
    if (text.empty() || end == nullptr || *end != '\0' || number < -100000000 || number > 100000000)
        return false;
    value = static_cast<int>(number);
    return true;
}

// The names are matched with their case. An unknown one gives SDLK_UNKNOWN, by which StepInput
// refuses a "key" line before any event is sent.
SDL_Keycode DialogKeyFromName(const std::string& name)
{
    static const std::map<std::string, SDL_Keycode> keys = {
        {"Tab", SDLK_TAB},     {"Down", SDLK_DOWN},     {"Up", SDLK_UP},         {"Left", SDLK_LEFT},
        {"Right", SDLK_RIGHT}, {"Return", SDLK_RETURN}, {"Escape", SDLK_ESCAPE}, {"Space", SDLK_SPACE},
    };
    auto found = keys.find(name);
    return found != keys.end() ? found->second : SDLK_UNKNOWN;
}

// Writes 8-bit RGBA rows. The buffer must hold width * height * 4 bytes with the bottom row first,
// as glReadPixels delivers it. False when the file cannot be opened, libpng reports an error or
// the file cannot be closed properly.
bool DialogWritePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports an error in any later call by jumping back to this setjmp, which then returns
    // non-zero and leads into the cleanup. The pointers are tested first because png_jmpbuf needs
    // a valid png. A file begun before the error stays on disk, cut short.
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
    // fclose writes out what is still buffered, so a full disk may show only here; that counts as
    // a failure too.
    return std::fclose(file) == 0;
}
} // namespace

// Queues a move and then the button event at the same point, so the pointer is already over the
// target when the button changes. The coordinates are the window's, cut to whole pixels; clicks is
// 2 for the second press of a double click.
void DialogWindow::PushMouse(float x, float y, bool down, int clicks)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = SDL_GetWindowID(m_window);
    event.motion.x = static_cast<int>(x);
    event.motion.y = static_cast<int>(y);
    SDL_PushEvent(&event);
    // SDL_Event is a union: without the reset, the motion's fields would show through in the
    // button event.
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

// Queues one key change. The modifier field stays zero, so a held Ctrl or Shift is told only by
// its own press event, which must be queued before the key or click it applies to.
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
    // The flag belongs to this window while the script belongs to the process: this window plays
    // nothing more, and the remaining lines wait for another one.
    if (m_inputDone)
        return;
    // A count of n lets n calls pass without a step: after "wait 3" the next three calls do
    // nothing and the fourth plays the following step.
    if (m_waitFrames > 0)
    {
        --m_waitFrames;
        return;
    }
    // m_steps holds the follow-up steps of the line under way. A new script line is fetched only
    // when they are used up, so a click's release cannot be overtaken by the next command.
    if (m_steps.empty())
    {
        DialogInputLine line;
        // The "next" line is consumed here, so the following dialog starts with the line after it.
        if (!DialogInputScript::Get().Next(line) || line.command == "next")
        {
            m_inputDone = true;
            return;
        }
        m_steps.push_back(std::move(line));
    }
    // The step is copied and removed before it is played: the branches below insert their
    // follow-ups at the front of m_steps, which would invalidate a reference into it.
    DialogInputLine line = m_steps.front();
    m_steps.erase(m_steps.begin());
    const std::string& command = line.command;
    // Reports the step and drops it, then goes on after a frame; steps already queued behind it
    // are still played.
    auto bad = [&]()
    {
        std::fprintf(stderr, "dialog input: \"%s\" not understood here\n", command.c_str());
        m_waitFrames = 1;
    };
    int id = 0;
    int index = 0;
    if (command == "click" && line.words.size() == 1 && DialogParseInt(line.words[0], id))
    {
        // The places are those of the last frame, so a control that was not drawn then cannot be
        // clicked.
        auto box = m_boxes.find(id);
        if (box == m_boxes.end() || !box->second.known)
            return bad();
        float x = (box->second.x0 + box->second.x1) / 2, y = (box->second.y0 + box->second.y1) / 2;
        PushMouse(x, y, true, 1);
        // The release is a step of its own, so a frame sees the button down. It carries the
        // press's point as text (the middle of 10 and 50 travels as "30.000000"), so both fall on
        // the same spot even if the layout moves in between.
        m_steps.insert(m_steps.begin(), DialogInputLine{"release", {std::to_string(x), std::to_string(y)}});
    }
    else if (command == "answer" && line.words.size() == 1)
    {
        // A message box's button by its answer's name: a click on it.
        static const std::map<std::string, int> answers = {
            {"OK", kIdOk},         {"Cancel", kIdCancel}, {"Abort", kIdAbort}, {"Retry", kIdRetry},
            {"Ignore", kIdIgnore}, {"Yes", kIdYes},       {"No", kIdNo},
        };
        auto answer = answers.find(line.words[0]);
        if (answer == answers.end() || m_boxes.count(answer->second) == 0)
            return bad();
        // The answer becomes a "click" line, played at the next call, which looks the button up
        // again.
        m_steps.insert(m_steps.begin(), DialogInputLine{"click", {std::to_string(answer->second)}});
    }
    else if (command == "release" && line.words.size() == 2)
    {
        PushMouse(std::strtof(line.words[0].c_str(), nullptr), std::strtof(line.words[1].c_str(), nullptr), false, 1);
        // Ctrl or Shift held for the click are let go once the frame has seen the release.
        if (m_ctrl || m_shift)
            m_steps.insert(m_steps.begin(), DialogInputLine{"modifiers-up", {}});
        // Two idle calls follow, so the next step, such as a double click's second press, comes
        // three calls after this release.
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
            // Each attempt adds the word "opened", which ends the attempts: "item 5 2" has two
            // words after the command, then three, then four, and with four it is refused if the
            // item is still not drawn.
            if (box == m_boxes.end() || line.words.size() > 3)
                return bad();
            line.words.push_back("opened");
            m_steps.insert(m_steps.begin(), line);
            // Inserted last, so played first: the click and its release, then the item line again.
            m_steps.insert(m_steps.begin(), DialogInputLine{"click", {std::to_string(id)}});
            return;
        }
        // "opened" matches none of the kinds below and so gives a plain click.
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
            // The queue becomes release, "press2", release. With the press just sent this makes
            // two full clicks, the second with a click count of 2.
            m_steps.insert(m_steps.begin() + 1, DialogInputLine{"press2", {std::to_string(x), std::to_string(y)}});
            m_steps.insert(m_steps.begin() + 2, DialogInputLine{"release", {std::to_string(x), std::to_string(y)}});
        }
    }
    else if (command == "choose" && line.words.size() >= 2 && DialogParseInt(line.words[0], id))
    {
        // The item by its text: the words after the id, joined by single spaces.
        std::string text = line.words[1];
        // An item's text with two spaces in a row cannot be given this way, as the script's words
        // are split at any run of blanks.
        for (size_t w = 2; w < line.words.size(); ++w)
            text += " " + line.words[w];
        Dialog* owner = nullptr;
        for (Dialog* dialog : Shown())
            if (owner == nullptr && dialog->HasControl(id))
                owner = dialog;
        const int found = owner != nullptr ? owner->ListFindExact(id, text) : kListError;
        if (found < 0)
            return bad();
        // Going through "item" also opens a closed drop-down list first.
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
        // The distinct menu titles in order of first appearance, to match the numbering of
        // m_menuBoxes: items in File, File, Edit give File 0 and Edit 1.
        std::vector<std::string> titles;
        const DialogMenuItem* chosen = nullptr;
        for (const DialogMenuItem& item : items)
        {
            if (std::find(titles.begin(), titles.end(), item.item.menu) == titles.end())
                titles.push_back(item.item.menu);
            // The first item with the command wins; id 0 never names one.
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
        // A menu is open, but not one showing the item or its submenu: it is closed before the
        // right title is clicked.
        if (!itemShown && !submenuShown && m_menuOpen)
            steps.push_back({"menu-close", {}});
        if (!itemShown && !submenuShown)
            steps.push_back({"menu-click", {"title", std::to_string(title)}});
        if (!itemShown && !chosen->item.submenu.empty())
            steps.push_back({"menu-click", {"submenu", chosen->item.submenu}});
        if (line.words.size() == 1)
            steps.push_back({"menu-click", {"item", line.words[0]}});
        // With no menu open, an item in a submenu gives title, submenu, item. Each "menu-click"
        // puts its release in front of the rest, so its two idle frames pass before the next
        // click.
        m_steps.insert(m_steps.begin(), steps.begin(), steps.end());
    }
    else if (command == "menu-close")
    {
        m_closeMenus = true;
        m_waitFrames = 2;
    }
    else if (command == "menu-click" && line.words.size() == 2)
    {
        // The box is looked up when the step is played, not when the steps were planned: a submenu
        // or item has no place until its menu has been drawn.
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
        // "a" stands for the Ctrl+A sent by "type": the letter goes up before Ctrl, so it is not
        // left held without its modifier.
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
        // Inserted in front of "text", so A and Ctrl are up and a frame has passed before the
        // characters arrive. Otherwise they would come while Ctrl is held.
        m_steps.insert(m_steps.begin(), DialogInputLine{"keyup", {"a"}});
    }
    else if (command == "text" && line.words.size() == 1)
    {
        // An event holds at most 31 bytes of text: a longer text goes in pieces, never splitting a character.
        const std::string& text = line.words[0];
        const size_t room = sizeof(SDL_TextInputEvent::text) - 1;
        for (size_t at = 0; at < text.size();)
        {
            // With 31 bytes of room and a two-byte character at bytes 30 and 31, end starts at 31,
            // finds a continuation byte there and steps back to 30; the next piece begins with the
            // whole character. Stopping at at + 1 makes sure each piece takes at least one byte.
            // An empty text sends no event.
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
    else if (command == "texts" && line.words.size() == 1)
        m_textsFile = line.words[0]; // the texts the frame drew, once drawn
    else if (command == "quit")
    {
        // This only queues the request a window's close box would make; the window is not closed
        // here.
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        event.window.windowID = SDL_GetWindowID(m_window);
        SDL_PushEvent(&event);
    }
    else
        bad();
}

// One line a control that shows a text, in drawing order: its kind (G group box, L label, C check box,
// R radio button, B button), tab, the width it is drawn in, tab, the width its text needs, tab, the text
// (a line break as "\n").
void DialogWindow::WriteDrawnTexts(const std::string& path) const
{
    // Opening with "w" empties the file, so a later "texts" with the same name replaces the
    // earlier lines.
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
    {
        std::fprintf(stderr, "dialog input: cannot write \"%s\"\n", path.c_str());
        return;
    }
    for (const std::string& line : m_drawnTexts)
        std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
}

// Has to run with the window's OpenGL context current, after the frame is drawn and before the
// buffers are swapped: a swap leaves the back buffer's content undefined.
void DialogWindow::TakePicture(const std::string& path)
{
    int width = 0, height = 0;
    // The size in pixels, which on a high-density display can be larger than the window's size in
    // its own coordinates.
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
    // Four bytes a pixel keep every row a multiple of OpenGL's default row alignment of 4, so the
    // rows follow each other without padding, as DialogWritePng expects.
    readPixels(0, 0, width, height, 0x1908 /* GL_RGBA */, 0x1401 /* GL_UNSIGNED_BYTE */, pixels.data());
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255; // the window is opaque whatever the drawing left in its alpha
    if (!DialogWritePng(path, width, height, pixels))
        std::fprintf(stderr, "dialog input: the picture %s cannot be written\n", path.c_str());
}
} // namespace platform::detail
