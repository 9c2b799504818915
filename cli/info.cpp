// pngtool info: the chunks of a file as the load meets them.
#include <cstdio>
#include <string_view>

#include "cli/tool.h"
#include "codec/pngimage.h"

using namespace pngcodec;

namespace tool {

namespace {

constexpr const char* InfoUsage = "Usage: pngtool info FILE";
constexpr const char* InfoHelp =
    "Usage: pngtool info FILE\n"
    "\n"
    "Loads FILE and prints one line per chunk, in file order, beginning with the chunk\n"
    "type:\n"
    "  IHDR width=W height=H bit-depth=D color-type=C interlace=I\n"
    "  PLTE entries=N\n"
    "  IDAT size=N           (one line for each IDAT chunk)\n"
    "  tEXt keyword=K text=\"T\"\n"
    "  zTXt keyword=K inflated=N [text=\"T\"]\n"
    "                        (N: bytes of the inflated text, 0 when it does not inflate;\n"
    "                        the text is shown when N is at most 80)\n"
    "  tIME YYYY-MM-DD hh:mm:ss\n"
    "  XXXX size=N           (any other chunk: its payload size in bytes)\n"
    "then a last line: transparency: none|bit|partial\n"
    "\n"
    "In types, keywords and texts, a byte outside printable ASCII is shown as \\xHH, a\n"
    "backslash as \\\\ and, in texts, a double quote as \\\".\n"
    "\n"
    "When FILE fails to load, the lines of the chunks read before the failure are\n"
    "printed, then the message on standard error; the exit status is 1.\n";

// zTXt texts up to this many bytes are shown; longer ones by their length alone.
constexpr size_t ShortText = 80;

std::string TransparencyName(TransparencyKind kind) {
    switch (kind) {
        case BitTransparency: return "bit";
        case PartialTransparency: return "partial";
        default: return "none";
    }
}

// File bytes never reach the terminal raw: control and non-ASCII bytes could move
// the cursor or be taken for another encoding.
std::string Escaped(std::string_view bytes, bool quoted) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || (quoted && c == '"')) {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", unsigned{byte});
            out += hex;
        }
    }
    return out;
}

std::string Quoted(std::string_view text) { return "text=\"" + Escaped(text, true) + "\""; }

std::string ChunkLine(const TChunkType& chunkType, uint32_t length, const TChunk* chunk) {
    const std::string type = Escaped({reinterpret_cast<const char*>(chunkType.data()), 4}, false);
    char line[160];
    if (auto* header = dynamic_cast<const TChunkIHDR*>(chunk)) {
        std::snprintf(line, sizeof line, " width=%u height=%u bit-depth=%u color-type=%u interlace=%u",
                      header->Width, header->Height, unsigned{header->BitDepth},
                      unsigned{header->ColorType}, unsigned{header->InterlaceMethod});
        return type + line;
    }
    if (auto* palette = dynamic_cast<const TChunkPLTE*>(chunk))
        return type + " entries=" + std::to_string(palette->EntryCount);
    if (auto* text = dynamic_cast<const TChunkzTXt*>(chunk)) {
        std::string out = type + " keyword=" + Escaped(text->Keyword, false) +
                          " inflated=" + std::to_string(text->Text.size());
        if (text->Text.size() <= ShortText) out += " " + Quoted(text->Text);
        return out;
    }
    if (auto* text = dynamic_cast<const TChunktEXt*>(chunk))
        return type + " keyword=" + Escaped(text->Keyword, false) + " " + Quoted(text->Text);
    if (auto* time = dynamic_cast<const TChunktIME*>(chunk)) {
        std::snprintf(line, sizeof line, " %04u-%02u-%02u %02u:%02u:%02u", unsigned{time->Year},
                      unsigned{time->Month}, unsigned{time->Day}, unsigned{time->Hour},
                      unsigned{time->Minute}, unsigned{time->Second});
        return type + line;
    }
    return type + " size=" + std::to_string(length);
}

// Prints each chunk as soon as the load is done with it, so that a load that fails
// still shows what came before.
class ChunkPrinter : public TChunkLoadObserver {
public:
    void ChunkLoaded(const TChunkType& type, uint32_t length, const TChunk* chunk) override {
        std::fputs((ChunkLine(type, length, chunk) + "\n").c_str(), stdout);
    }
};

int RunInfo(const std::string& file) {
    TPNGObject image;
    ChunkPrinter printer;
    image.LoadObserver = &printer;
    try {
        Concerning(file, [&] { image.LoadFromFile(file); });
    } catch (...) {
        // The lines come before the message, also on a terminal.
        std::fflush(stdout);
        throw;
    }
    std::fputs(("transparency: " + TransparencyName(image.TransparencyKind()) + "\n").c_str(), stdout);
    return ExitOk;
}

}  // namespace

int Info(const Arguments& args) {
    if (IsHelp(args)) {
        std::fputs(InfoHelp, stdout);
        return ExitOk;
    }
    if (args.size() != 1) return UsageError(args.empty() ? "no file given" : "one file only", InfoUsage);
    return Guarded([&args] { return RunInfo(args[0]); });
}

}  // namespace tool
