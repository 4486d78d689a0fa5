/*
 * Turns the command line into a JOB_OPTIONS in one pass from left to right, checking the form of
 * values but not whether the files or classes named exist. Parse_Job_Options recognises an option
 * with Is_Option and fetches its value with Option_Value, which may move the loop's index past the
 * next argument. A --set depends on order: it goes to the processor or writer named last before
 * it. Find_Log_Menu_Command turns the items of --log-menu into command numbers, comparing texts in
 * the form Menu_Key gives them. The first mistake ends the pass with a message; rules between
 * options are checked after it.
 */
#include "JobOptions.h"

#include "frame/LogWindow.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
// "--name=value" or "--name value": the value of an option that takes one; null when there is none.
const char* Option_Value(int argc, char** argv, int& index, const char* arg, const char* long_name,
                         const char* short_name)
{
    // The result points into argv, nothing is copied. The parser asks Is_Option first, so there a
    // null means that the value is missing, not that arg is some other option.
    size_t long_length = std::strlen(long_name);
    // "--output=a.qs3" gives "a.qs3" and leaves index alone; "--output=" gives an empty string,
    // not null, which is why callers test for both. Once strncmp finds the whole name,
    // arg[long_length] is at worst the terminating zero, so reading it is within the string.
    if (std::strncmp(arg, long_name, long_length) == 0 && arg[long_length] == '=')
        return arg + long_length + 1;
    // The next argument is taken whatever it looks like: "--output -q" gives "-q" as the value.
    // Moving index keeps the caller's loop from reading that argument a second time as an option.
    // When the option stands last, index stays and the result is null.
    if (std::strcmp(arg, long_name) == 0 || (short_name != nullptr && std::strcmp(arg, short_name) == 0))
        return index + 1 < argc ? argv[++index] : nullptr;
    return nullptr;
}

// Accepts the same spellings as Option_Value; the two must change together, or an option would be
// recognised and then reported as lacking its value. It leaves the index alone, so the parser can
// try one name after another.
bool Is_Option(const char* arg, const char* long_name, const char* short_name)
{
    size_t long_length = std::strlen(long_name);
    // A long name must be followed by the end or by '=', a common beginning is not enough:
    // "--log-menu" does not pass for "--log", as '-' follows the name there. A short name must be
    // the whole argument, so "-pSTPB" and "-p=STPB" fall through to the unknown option error.
    return std::strcmp(arg, long_name) == 0 ||
           (std::strncmp(arg, long_name, long_length) == 0 && arg[long_length] == '=') ||
           (short_name != nullptr && std::strcmp(arg, short_name) == 0);
}
// A menu text as it is compared: without '&', without a trailing "...", spaces around it dropped, in lower
// case.
std::string Menu_Key(std::string text)
{
    // Both the table's texts and the user's words go through here, so "Save &As..." and "save as"
    // both become "save as" and compare equal.
    std::string key;
    // The cast is needed because std::tolower is undefined for negative values other than EOF,
    // which a plain char can hold for letters outside ASCII.
    for (char c : text)
        if (c != '&')
            key += char(std::tolower(static_cast<unsigned char>(c)));
    // Dots and spaces go in one loop, so they may be mixed at the end: "Find ... " becomes "find".
    // The test for empty comes first because back() on an empty string is undefined; a text of
    // nothing but dots and spaces ends as an empty key.
    while (!key.empty() && (key.back() == '.' || key.back() == ' '))
        key.pop_back();
    while (!key.empty() && key.front() == ' ')
        key.erase(key.begin());
    return key;
}
} // namespace

// The texts differ from one another even after Menu_Key, which lets an item be named without its
// menu; a new item has to keep that. The size changes with the table: with too few entries the
// search would still visit the empty ones left at the end. The item names are also written out in
// the --log-menu error and partly in the help text.
const JOB_LOG_MENU_ITEM kJob_Log_Menu[15] = {
    {"&File", "&Save", ZPX_LOG_FILE_SAVE},
    {"&File", "Save &As...", ZPX_LOG_FILE_SAVE_AS},
    {"&File", "&Print...", ZPX_LOG_FILE_PRINT},
    {"&File", "Print Pre&view", ZPX_LOG_FILE_PRINT_PREVIEW},
    {"&File", "Page Set&up...", ZPX_LOG_FILE_PAGE_SETUP},
    {"&Edit", "&Undo", ZPX_LOG_EDIT_UNDO},
    {"&Edit", "Cu&t", ZPX_LOG_EDIT_CUT},
    {"&Edit", "&Copy", ZPX_LOG_EDIT_COPY},
    {"&Edit", "&Paste", ZPX_LOG_EDIT_PASTE},
    {"&Edit", "Cle&ar", ZPX_LOG_EDIT_CLEAR},
    {"&Edit", "Select A&ll", ZPX_LOG_EDIT_SELECT_ALL},
    {"&Edit", "&Find...", ZPX_LOG_EDIT_FIND},
    {"&Edit", "Find &Next", ZPX_LOG_EDIT_REPEAT},
    {"&Edit", "R&eplace...", ZPX_LOG_EDIT_REPLACE},
    {"&Help", "&About...", ZPX_LOG_APP_ABOUT},
};

// Returns the command of the item, or 0 when nothing matches, which the parser reports as an
// error; an item whose command is 0 could therefore not be chosen.
int Find_Log_Menu_Command(const std::string& name)
{
    // The first '/' parts menu from item: "File/Save As..." is compared as "file" and "save as".
    // No text in the table holds a '/', so nothing is lost by cutting there.
    const size_t slash = name.find('/');
    const std::string menu = slash != std::string::npos ? Menu_Key(name.substr(0, slash)) : std::string();
    const std::string text = Menu_Key(slash != std::string::npos ? name.substr(slash + 1) : name);
    // The menu counts only if a '/' was given: "Save" is found by its text alone, while
    // "Edit/Save" finds nothing because Save is under File. "/Save" finds nothing either, its
    // empty menu being compared like any other.
    for (const JOB_LOG_MENU_ITEM& item : kJob_Log_Menu)
        if (Menu_Key(item.Text) == text && (slash == std::string::npos || Menu_Key(item.Menu) == menu))
            return item.Command;
    return 0;
}

// Returns false with the reason in error, and options then holds what was read before the mistake.
// Nothing in options is reset at the start, so it should come in fresh: a Scene already filled
// would make the first scene argument count as a second one.
bool Parse_Job_Options(int argc, char** argv, JOB_OPTIONS& options, std::string& error)
{
    if (argc <= 1)
    {
        options.Help = true; // nothing asked: say what can be asked
        return true;
    }
    // Points into options itself, at the last processor or at the writer, and is null until one of
    // them is named.
    JOB_PROCESSOR_OPTION* named_last = nullptr; // what --set applies to
    for (int i = 1; i < argc; ++i)
    {
        const char* arg = argv[i];
        // Help does not end the pass: the arguments after it are still checked, so "--help
        // --bogus" fails with the unknown option.
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)
            options.Help = true;
        else if (std::strcmp(arg, "--list") == 0)
            options.List = true;
        else if (std::strcmp(arg, "-q") == 0 || std::strcmp(arg, "--quiet") == 0)
            options.Quiet = true;
        else if (std::strcmp(arg, "--times") == 0)
            options.Times = true;
        else if (std::strcmp(arg, "--window") == 0)
            options.Window = true;
        else if (std::strcmp(arg, "--log-window") == 0)
            options.Log_Window = true;
        else if (Is_Option(arg, "--proc", "-p"))
        {
            const char* value = Option_Value(argc, argv, i, arg, "--proc", "-p");
            if (value == nullptr || *value == '\0')
            {
                error = "--proc needs a class identifier or label";
                return false;
            }
            // The fields start empty and are filled by the --set options that follow. The same
            // class may be named twice and gives two entries, each with its own fields.
            options.Processors.push_back({value, {}});
            // Taken anew after each push_back, since adding an entry may move the earlier ones and
            // leave an older pointer dangling.
            named_last = &options.Processors.back();
        }
        else if (Is_Option(arg, "--writer", "-w"))
        {
            const char* value = Option_Value(argc, argv, i, arg, "--writer", "-w");
            if (value == nullptr || *value == '\0')
            {
                error = "--writer needs a class identifier (STOB or PSTO) or name";
                return false;
            }
            // A second --writer replaces the first together with the fields set for it. From here
            // on --set fills the writer until another --proc is named: in "-p STPB -s a=1 -w PSTO
            // -s b=2", a goes to STPB and b to PSTO.
            options.Writer = {value, {}};
            named_last = &options.Writer;
        }
        else if (Is_Option(arg, "--set", "-s"))
        {
            const char* value = Option_Value(argc, argv, i, arg, "--set", "-s");
            if (value == nullptr)
            {
                error = "--set needs \"field name=value\"";
                return false;
            }
            // Tested before the text is taken apart, so a --set that comes too early gets this
            // message even when its text is malformed too.
            if (named_last == nullptr)
            {
                error = std::string("--set \"") + value + "\" comes before any --proc or --writer";
                return false;
            }
            // The first '=' divides name from value, so "a=b=c" sets field a to "b=c". An empty
            // value ("a=") passes, an empty name ("=1") does not. Whether the field exists and
            // takes the value is not checked here.
            const char* equals = std::strchr(value, '=');
            if (equals == nullptr || equals == value)
            {
                error = std::string("--set \"") + value + "\": expected \"field name=value\"";
                return false;
            }
            named_last->Fields.push_back({std::string(value, equals), equals + 1});
        }
        else if (Is_Option(arg, "--output", "-o"))
        {
            const char* value = Option_Value(argc, argv, i, arg, "--output", "-o");
            if (value == nullptr || *value == '\0')
            {
                error = "--output needs a file name";
                return false;
            }
            options.Output = value;
        }
        else if (Is_Option(arg, "--config", nullptr) || Is_Option(arg, "--name", nullptr))
        {
            // The condition above has let through just the two names, so the first eight
            // characters are enough to tell them apart, with or without "=value". The same flag
            // picks the message and the string that receives the value.
            bool is_config = std::strncmp(arg, "--config", 8) == 0;
            const char* value = Option_Value(argc, argv, i, arg, is_config ? "--config" : "--name", nullptr);
            if (value == nullptr || *value == '\0')
            {
                error = is_config ? "--config needs a configuration file" : "--name needs a configuration name";
                return false;
            }
            (is_config ? options.Config : options.Config_Name) = value;
        }
        else if (Is_Option(arg, "--jobs", "-j") || (std::strncmp(arg, "-j", 2) == 0 && arg[2] >= '0' && arg[2] <= '9'))
        {
            // "-j8" carries its number in the argument itself, from the third character on; "-j
            // 8", "--jobs 8" and "--jobs=8" go through Option_Value. The condition above asks for
            // a digit after "-j", so "-jx" is an unknown option rather than a bad number.
            const char* value =
                arg[1] == 'j' && arg[2] != '\0' ? arg + 2 : Option_Value(argc, argv, i, arg, "--jobs", "-j");
            char* end = nullptr;
            // strtol sets errno on overflow but does not clear it on success, so a value left by
            // an earlier call would make a good number look bad.
            errno = 0;
            long threads = value != nullptr ? std::strtol(value, &end, 10) : 0;
            // The null test must stay first: without a value strtol was not called and end is
            // still null. *end refuses text after the number ("8x"), errno a number too large for
            // long, and the range keeps the conversion to int exact.
            if (value == nullptr || *value == '\0' || *end != '\0' || errno != 0 || threads < 1 || threads > 1024)
            {
                error = "--jobs needs a number of threads from 1 to 1024";
                return false;
            }
            options.Threads = int(threads);
        }
        else if (Is_Option(arg, "--log-menu", nullptr))
        {
            const char* value = Option_Value(argc, argv, i, arg, "--log-menu", nullptr);
            // A missing value and an unknown item both come out as 0 and share one error; the
            // message quotes the item only if there was one.
            const int command = value != nullptr ? Find_Log_Menu_Command(value) : 0;
            if (command == 0)
            {
                error = std::string("--log-menu needs an item of the log window's menu (") +
                        (value != nullptr ? "\"" + std::string(value) + "\" is none of them: " : "") +
                        "Save, Save As..., Print..., Print Preview, Page Setup..., Undo, Cut, Copy, Paste, Clear, "
                        "Select All, Find..., Find Next, Replace..., About...)";
                return false;
            }
            // Commands are kept in the order given, and an item named twice is stored twice.
            options.Log_Menu.push_back(command);
        }
        else if (Is_Option(arg, "--log", "-l"))
        {
            const char* value = Option_Value(argc, argv, i, arg, "--log", "-l");
            if (value == nullptr || *value == '\0')
            {
                error = "--log needs a file name";
                return false;
            }
            options.Log = value;
        }
        else if (arg[0] == '-' && arg[1] != '\0')
        {
            // Reached once no known option has matched. A lone "-" is not caught here and is taken
            // as the scene's name.
            error = std::string("unknown option ") + arg;
            return false;
        }
        else if (options.Scene.empty())
            options.Scene = arg;
        else
        {
            error = std::string("more than one scene file: ") + options.Scene + ", " + arg;
            return false;
        }
    }
    // Checked after the loop so that --name may stand before --config. Unlike the scene rule
    // below, this one holds with --help and --list too.
    if (!options.Config_Name.empty() && options.Config.empty())
    {
        error = "--name needs --config";
        return false;
    }
    // Help and the class list need no scene. An empty argument ("") leaves Scene empty and so ends
    // here as well, unless a real name came with it.
    if (!options.Help && !options.List && options.Scene.empty())
    {
        error = "no scene file";
        return false;
    }
    return true;
}

// The adjacent literals join into one string that lives as long as the program, so the caller must
// not free it. The option names and value forms repeat what Parse_Job_Options accepts and have to
// be changed along with it.
const char* Job_Help_Text()
{
    return "Usage: zpxjob [options] SCENE\n"
           "       zpxjob --list\n"
           "\n"
           "Runs a processing job of the tool library (zpx_tools) on a scene file: loads the engine core beside\n"
           "this program, has it load zpx_tools, reads SCENE (.qs3), runs the processors in the order given,\n"
           "each on a fresh copy, with a progress display, then writes the log and saves the result.\n"
           "\n"
           "Options:\n"
           "  -p, --proc CLASS         add a scene processor to the job, by class identifier (STPB) or label\n"
           "                           (\"Stripify\", letter case ignored); repeat for more, they run in order\n"
           "  -w, --writer CLASS       save through this scene-file writer: STOB (plain, the default) or PSTO\n"
           "                           (progressive levels and compressed lists: the file viewers load)\n"
           "  -s, --set \"NAME=VALUE\"   set a field of the processor or writer named last, by field name as\n"
           "                           --list shows it (--set \"fast flag=0\"); the whole text must be a value\n"
           "                           of the field's type; bool fields take 0/1, true/false, yes/no, on/off\n"
           "  -o, --output FILE        save the resulting scene to FILE (nothing is saved without it)\n"
           "      --config FILE        run first the job of a stored export configuration (\"zpxjob config\"\n"
           "                           edits such files: zpxjob config --help; \"zpxjob dialog\" opens\n"
           "                           their dialogs and the processors' pages: zpxjob dialog --help)\n"
           "      --name NAME          the configuration of that file to run (default: its active one)\n"
           "  -l, --log FILE           write the log text to FILE (without it the log goes to standard output)\n"
           "      --log-menu ITEM      once the job has ended, show its log in a log window (the progress\n"
           "                           window has no menu) and choose ITEM of that window's menu bar, as\n"
           "                           its user does (repeat for more, in order): \"Save As...\" or \"Save\"\n"
           "                           ask for a file in the \"Save As\" dialog and write the log's text there\n"
           "                           (its lines ended by CR LF); \"About...\" shows the About box of the\n"
           "                           tool library's modules; the other items (\"Print...\", \"Copy\",\n"
           "                           \"Find...\" ...) are greyed and do nothing (said on standard error),\n"
           "                           the window has no printer, clipboard or edits. An item is named by\n"
           "                           its text, with or without its menu (\"File/Save As...\"); '&',\n"
           "                           letter case and \"...\" do not count. The dialogs show on the display\n"
           "                           when there is one; without one they take their defaults (the \"Save\n"
           "                           As\" name is empty: nothing is saved)\n"
           "      --log-window         once the job has ended, show its log in the log window on the display\n"
           "                           (when there is one: DISPLAY set) until it is closed: the text in a fixed-\n"
           "                           pitch face, zpxjob's closing line in colour (green when done, red when\n"
           "                           the job stopped or met a failure), at the bottom of the screen, 3/4 of\n"
           "                           its width; its menu bar saves the text (\"Save\", \"Save As...\", lines\n"
           "                           ended by CR LF) and shows \"About...\"; the items it cannot do are\n"
           "                           greyed. With --window it opens once the progress window is closed;\n"
           "                           with --log-menu, once those items were chosen. Without a display the\n"
           "                           log goes where it goes without it (the window is never shown)\n"
           "  -q, --quiet              no progress display\n"
           "      --window             also show the job in the progress window on the display (when there is\n"
           "                           one: DISPLAY set): its log in colour, following its end, the status\n"
           "                           lines, the bar with the time estimate and Cancel (the job ends as by\n"
           "                           Ctrl-C). A log of several lines keeps the window open, its button\n"
           "                           \"Close\", flashing (it asks for attention) until it is closed. Without\n"
           "                           a display, or with --log-menu, the terminal shows the job alone\n"
           "  -j, --jobs N             threads for the work of the processors that spread it (strips,\n"
           "                           progressive meshes); default one per processor. The output and the log\n"
           "                           are the same whatever N is\n"
           "      --times              print on standard error the wall and processor time of each step:\n"
           "                           the read, each processor, the save\n"
           "      --list               list every registered class with its label, fields and defaults\n"
           "  -h, --help               show this text\n"
           "\n"
           "Windows: zpxjob opens none unless asked, and only on a display (DISPLAY set): --window shows the\n"
           "progress window while the job runs (it stays at the end, flashing, while its log has several lines,\n"
           "until it is closed); --log-window shows the log window once the job has ended, until it is closed;\n"
           "--log-menu shows the dialogs of the items it chooses. A script without these options never waits\n"
           "for a person.\n"
           "\n"
           "The progress display shows the bar as a percentage, the status lines and the estimated remaining\n"
           "time. Ctrl-C presses Cancel: the running processor stops where it next looks at Cancel (most at\n"
           "their next node or image) and the job ends. Some run on to the end of their stage first: the\n"
           "progressive mesh, the static builder, the level build (which then writes none of its files),\n"
           "the radiosity solution, the texture import and the sound export's VAG encoding;\n"
           "a second Ctrl-C ends the program at once, the log so far written and ending with\n"
           "\"zpxjob: ended by Ctrl-C.\" (also when the job had already ended).\n"
           "\n"
           "Exit codes:\n"
           "  0  done\n"
           "  1  bad command line (among them a log file that is the scene or the output file, even one\n"
           "     found so only after the save: the log is not written then)\n"
           "  2  done and saved, but a processor met a failure on the way (the level build goes on past\n"
           "     its stages' failures; the log says which)\n"
           "  3  the engine core or the tool library cannot be loaded\n"
           "  4  the scene file (or the --config file) cannot be loaded\n"
           "  5  unknown processor or field, or a value the field does not take\n"
           "  6  the job stopped: a processor failed (the log says which), or an unexpected error ended the\n"
           "     program (said on standard error)\n"
           "  7  the result cannot be saved, the log file cannot be written, or a --log-menu item failed\n"
           "     (a \"Save As\" without a file chosen is no failure: nothing is saved)\n"
           "  9  cancelled\n";
}
