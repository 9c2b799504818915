// pngtool: the same join as the window, for scripts; plus chunk listing, lossless copies
// and raw pixels.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <string>

#include "app/files/standard_input.h"
#include "cli/standard_streams.h"
#include "cli/tool.h"
#include "platform/exceptions.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

using namespace pngcodec;

namespace tool {

namespace {
// Goes to standard output with status 0 when help is asked for, unlike ToolUsage, which follows an
// error. A new command needs an entry here, in ToolUsage and in the chain of RunCommand; nothing
// ties the three together.
constexpr const char* ToolHelp =
    "Usage: pngtool COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  join [--vertical | --columns N] [--gap N] [--background COLOR] [--mixed]\n"
    "       [--align start|center|end] [--map FILE.json [--format hash|array]]\n"
    "       [--level N] [--filters LIST] [--interlace 0|1] [--fast | --small]\n"
    "       [--delete-sources | --trash-sources] [-q | --quiet] [--sort natural|name|none]\n"
    "       [--from LIST | --from0 LIST] [--force] -o OUT IN1 [IN2 ...]\n"
    "        join PNG images side by side, in a column or a grid, into OUT\n"
    "  info FILE...\n"
    "        list the chunks of PNG files and their kind of transparency\n"
    "  copy [--interlace 0|1] [--filters LIST] [--level N | --fast | --small] [--idat-limit N]\n"
    "       [--force] IN OUT\n"
    "        copy IN to OUT without loss, with the given encoding settings\n"
    "  pixels [--as stored|rgb8|rgba8|rgba16] [-v] FILE\n"
    "        write the pixels of a PNG file to standard output\n"
    "  pack [--map FILE] [--format F] [--max-size N] [--padding N] [--extrude N]\n"
    "       [--trim] [--pot] [--square] [--no-dedupe] [--sort ORDER] [--fast | --small]\n"
    "       [--names file|path] [--root DIR] [--strip-extension] [--no-animations]\n"
    "       [--rotate] [--premultiply] [--from LIST | --from0 LIST]\n"
    "       -o SHEET.png IN...\n"
    "        pack sprites onto as few and small pages as found, with a map\n"
    "        that game engines load\n"
    "  split -o DIR (--map MAP.json [SHEET.png] | SHEET.png --grid WxH | ANIM.png)\n"
    "        cut a sheet back into its frames, or an animation into its frames\n"
    "  anim -o OUT.png [--delay MS | --fps N] [--loops N] [--from LIST] [--fast | --small]\n"
    "       [--mixed] (FRAMES... | --grid WxH SHEET.png | --map MAP.json [--frames PREFIX] [SHEET.png])\n"
    "        make an animated PNG of frames\n"
    "\n"
    "  pngtool COMMAND --help   help on one command\n"
    "  pngtool --version        the version\n"
    "\n"
    "An input may be - for standard input (once); join and copy write OUT - to\n"
    "standard output. Names in messages show control characters escaped (a.png\\r).\n"
    "\n"
    "Exit status: 0 done, 1 failed (the message on standard error), 2 wrong usage.\n";
constexpr const char* ToolUsage = "Usage: pngtool join|info|copy|pixels|pack|split|anim ... (pngtool --help for more)";
}  // namespace

// Escapes the problem, since it often quotes an argument as typed, but prints the usage text as it
// is, because its line breaks are wanted. Returning the status lets a caller report and leave in
// one statement.
int UsageError(const std::string& problem, const char* usage) {
    std::fprintf(stderr, "pngtool: %s\n%s\n", ShownText(problem).c_str(), usage);
    return ExitUsage;
}

int Failed(const std::string& message) {
    std::fprintf(stderr, "pngtool: %s\n", ShownText(message).c_str());
    return ExitFailed;
}

// Makes a name fit on one line of a message: a.png followed by a carriage return is shown as
// a.png\r, and byte 0x1B as \x1b. Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable.
// A backslash is not escaped, so text that has been through here comes out the same a second time.
std::string ShownName(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        // Where char is signed, the bytes of a UTF-8 name are negative and would fail the test
        // against 0x20; the cast keeps them in 128 to 255.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            // Room for the backslash, the x, two hex digits and the closing NUL.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", unsigned{byte});
            shown += hex;
        }
    }
    return shown;
}

// Escapes like ShownName but lets CR LF pairs through as line breaks. A lone CR or LF is still
// escaped: "a", CR LF, "b", LF comes out as a, a real line break, then b\n in visible characters.
std::string ShownText(std::string_view text) {
    std::string shown;
    for (size_t at = 0; at < text.size();) {
        const size_t lineEnd = text.find("\r\n", at);
        const size_t end = lineEnd == std::string_view::npos ? text.size() : lineEnd;
        shown += ShownName(text.substr(at, end - at));
        if (lineEnd == std::string_view::npos) break;
        shown += "\r\n";
        at = lineEnd + 2;
    }
    return shown;
}

// Shortens a path below the current folder: in /home/u, the path /home/u/art/a.png is shown as
// art/a.png. The result is for messages, not for opening files, since it may be escaped.
std::string DisplayName(const std::string& path) {
    if (files::IsStandardInput(path)) return StandardInputName;
    std::error_code ec;
    const std::string here = std::filesystem::current_path(ec).string();
    // The slash must follow the folder's name directly, or /home/u2/a.png would be cut in the
    // folder /home/u. The root folder is left out because its name already ends in the slash
    // looked for, and a failed lookup of the folder just shows the path in full.
    if (!ec && here != "/" && path.size() > here.size() + 1 && path.compare(0, here.size(), here) == 0 &&
        path[here.size()] == '/')
        return ShownName(path.substr(here.size() + 1));
    return ShownName(path);
}

std::string WithReason(const std::string& text, const std::string& reason) {
    return reason.empty() ? text : text + " (" + reason + ")";
}

// Builds "name: message (reason)" from the parts of the exception and hands it to the other
// Failed, which prints it and gives the status. The file "-" means standard output here, whereas
// DisplayName deals with the name of standard input.
int Failed(const Exception& error) {
    std::string line;
    if (error.File() == "-") line = "standard output: ";
    else if (!error.File().empty()) line = DisplayName(error.File()) + ": ";
    // A name inside the message is escaped whole, CR LF included: only the codec's own
    // texts keep their line breaks.
    std::string message = error.Message();
    const std::string& file = error.File();
    // An empty name must not reach the loop: find would match it at every position.
    if (!file.empty() && file != "-") {
        const std::string shown = ShownName(file);
        // The search goes on behind the inserted text. Most names are the same once escaped, so
        // starting again at the same place would find the same name for ever.
        for (size_t at = message.find(file); at != std::string::npos; at = message.find(file, at + shown.size()))
            message.replace(at, file.size(), shown);
    }
    line += message;
    return Failed(WithReason(line, error.Reason()));
}

// rfind with position 0 can match only at the start, so this tests for the prefix without
// searching the whole text.
bool DropsAnimation(const pngcodec::ReadWarning& warning) {
    return warning.what.rfind(pnglang::AnimationDroppedPrefix, 0) == 0;
}

void ReportLeftOut(const std::string& file, const std::vector<pngcodec::ReadWarning>& warnings) {
    for (const pngcodec::ReadWarning& warning : warnings)
        std::fprintf(stderr, "pngtool: %s: warning: %s\n", DisplayName(file).c_str(),
                     DropsAnimation(warning) ? warning.what.c_str()
                                             : WithReason("a chunk is left out", warning.what).c_str());
}

// Turns what a command throws into a message and the failure status. The order of the handlers
// matters: bad_alloc is itself a std::exception, so its own text would be lost if the general
// handler came first.
int Guarded(const std::function<int()>& body) {
    try {
        return body();
    } catch (const Exception& e) {
        return Failed(e);
    } catch (const std::bad_alloc&) {
        return Failed(pnglang::EPNGOutMemoryText);
    } catch (const std::exception& e) {
        return Failed(e.what());
    }
}

// Names the file that a step was working on when it failed. A name already set is kept, so with
// nested calls the innermost one, closest to the failure, wins.
void Concerning(const std::string& file, const std::function<void()>& step) {
    try {
        // Caught by non-const reference and passed on with a bare throw, the same exception object
        // travels on, with its own type and the added name. A bad_alloc has no place for a name,
        // hence the new exception in its stead.
        step();
    } catch (Exception& error) {
        if (error.File().empty()) error.SetFile(file);
        throw;
    } catch (const std::bad_alloc&) {
        EPNGOutMemory error(pnglang::EPNGOutMemoryText);
        error.SetFile(file);
        throw error;
    }
}

// Looks through the arguments before they are parsed, so help is given even when required ones are
// absent. After "--" the words are file names, and a file called --help can be meant.
bool IsHelp(const Arguments& args) {
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

namespace {

int RunCommand(const std::string& command, const Arguments& args) {
    if (command == "--help" || command == "-h" || command == "help") {
        Print(ToolHelp);
        return ExitOk;
    }
    if (command == "--version") {
        Print(std::string("pngtool ") + PNGTOOL_VERSION + "\n");
        return ExitOk;
    }
    if (command == "join") return Join(args);
    if (command == "info") return Info(args);
    if (command == "copy") return Copy(args);
    if (command == "pixels") return Pixels(args);
    if (command == "pack") return Pack(args);
    if (command == "split") return Split(args);
    if (command == "anim") return Anim(args);
    return UsageError("unknown command '" + command + "'", ToolUsage);
}

}  // namespace

}  // namespace tool

// With "pngtool copy a.png b.png" the command is copy and args holds the two names. The status of
// every command, help included, passes through FinishStandardStreams before it becomes the exit
// status.
int main(int argc, char** argv) {
    using namespace tool;
    if (argc < 2) return UsageError("no command given", ToolUsage);
    const std::string command = argv[1];
    const Arguments args(argv + 2, argv + argc);
    return FinishStandardStreams(RunCommand(command, args));
}
