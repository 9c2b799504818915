// pngtool info: the chunks of files as the reader meets them.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>

#include "cli/standard_streams.h"
#include "cli/tool.h"
#include "codec/image.h"
#include "codec/pngimage.h"

using namespace pngcodec;

namespace tool {

namespace {

constexpr const char* InfoUsage = "Usage: pngtool info FILE...";
constexpr const char* InfoHelp =
    "Usage: pngtool info FILE...\n"
    "\n"
    "Reads each FILE (- for standard input) and prints one line per chunk, in file\n"
    "order, beginning with the chunk type:\n"
    "  IHDR width=W height=H bit-depth=D color-type=C interlace=I\n"
    "  PLTE entries=N\n"
    "  IDAT size=N           (one line for each IDAT chunk)\n"
    "  tEXt keyword=K text=\"T\"\n"
    "  zTXt keyword=K inflated=N [text=\"T\"]\n"
    "                        (N: bytes of the inflated text, 0 when it does not inflate;\n"
    "                        the text is shown when N is at most 80)\n"
    "  tIME YYYY-MM-DD hh:mm:ss\n"
    "  acTL frames=N plays=P  (an animation: P 0 plays forever)\n"
    "  fcTL sequence=S x=X y=Y width=W height=H delay=NUM/DEN dispose=none|background|previous\n"
    "       blend=source|over  (a frame: its rectangle, NUM/DEN seconds, its rules)\n"
    "  fdAT sequence=S size=N  (a frame's data)\n"
    "  XXXX size=N           (any other chunk: its payload size in bytes)\n"
    "then a last line: transparency: none|bit|partial\n"
    "With several files, each file's lines follow a line with its name and a colon\n"
    "(e.g. pngtool info a.png b.png).\n"
    "\n"
    "In types, keywords and texts, a byte outside printable ASCII is shown as \\xHH, a\n"
    "backslash as \\\\ and, in texts, a double quote as \\\".\n"
    "\n"
    "When a FILE fails to read, the lines of the chunks read before the failure are\n"
    "printed, then the message on standard error, and the next FILE follows; the exit\n"
    "status is then 1. Every CRC is checked: a chunk whose CRC does not match is a\n"
    "failure that names the chunk and the byte where it starts.\n";

// zTXt texts up to this many bytes are shown; longer ones by their length alone.
constexpr size_t ShortText = 80;

// As the bitmap image tells its kind of transparency.
std::string TransparencyName(const ImageInfo& info, const std::vector<uint8_t>& transparency) {
    switch (info.colorType) {
        case 0: case 2:
            return transparency.empty() ? "none" : "bit";
        case 3: {
            if (transparency.empty()) return "none";
            const auto lower = std::count_if(transparency.begin(), transparency.end(), [](uint8_t a) { return a != 255; });
            return lower == 1 ? "bit" : "partial";
        }
        case 4: case 6:
            return "partial";
        default:
            return "none";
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

// The chunk read again by the chunk class that holds its fields, from its data.
template <class C>
void Decode(C& chunk, const std::array<char, 4>& type, std::span<const uint8_t> data) {
    const auto* typeBytes = reinterpret_cast<const uint8_t*>(type.data());
    TMemoryStream stream;
    if (!data.empty()) stream.Write(data.data(), static_cast<int64_t>(data.size()));
    uint8_t crc[4];
    const uint32_t value = ~UpdateCrc(UpdateCrc(0xFFFFFFFFu, typeBytes, 4), data.data(), static_cast<int64_t>(data.size()));
    for (int k = 0; k < 4; ++k) crc[k] = static_cast<uint8_t>(value >> (24 - 8 * k));
    stream.Write(crc, 4);
    stream.SetPosition(0);
    chunk.ReadFrom(stream, MakeChunkType(std::string(type.data(), 4).c_str()), static_cast<int32_t>(data.size()));
}

uint32_t BigEndian32(std::span<const uint8_t> p, size_t at) {
    return uint32_t{p[at]} << 24 | uint32_t{p[at + 1]} << 16 | uint32_t{p[at + 2]} << 8 | p[at + 3];
}

std::string ChunkLine(const std::array<char, 4>& chunkType, uint32_t length, std::span<const uint8_t> data) {
    const std::string_view name(chunkType.data(), 4);
    const std::string type = Escaped(name, false);
    char line[160];
    if (name == "IHDR" && data.size() >= 13) {
        std::snprintf(line, sizeof line, " width=%u height=%u bit-depth=%u color-type=%u interlace=%u",
                      BigEndian32(data, 0), BigEndian32(data, 4), unsigned{data[8]}, unsigned{data[9]},
                      unsigned{data[12]});
        return type + line;
    }
    if (name == "PLTE") return type + " entries=" + std::to_string(data.size() / 3);
    if (name == "acTL" && data.size() == 8)
        return type + " frames=" + std::to_string(BigEndian32(data, 0)) + " plays=" + std::to_string(BigEndian32(data, 4));
    if (name == "fcTL" && data.size() == 26) {
        static constexpr const char* disposes[] = {"none", "background", "previous"};
        static constexpr const char* blends[] = {"source", "over"};
        const uint8_t dispose = data[24], blend = data[25];
        return type + " sequence=" + std::to_string(BigEndian32(data, 0)) + " x=" + std::to_string(BigEndian32(data, 12)) +
               " y=" + std::to_string(BigEndian32(data, 16)) + " width=" + std::to_string(BigEndian32(data, 4)) +
               " height=" + std::to_string(BigEndian32(data, 8)) + " delay=" + std::to_string(data[20] << 8 | data[21]) +
               "/" + std::to_string(data[22] << 8 | data[23]) +
               " dispose=" + (dispose < 3 ? disposes[dispose] : std::to_string(dispose)) +
               " blend=" + (blend < 2 ? blends[blend] : std::to_string(blend));
    }
    if (name == "fdAT" && data.size() >= 4)
        return type + " sequence=" + std::to_string(BigEndian32(data, 0)) + " size=" + std::to_string(length);
    TPNGObject scratch;
    if (name == "zTXt") {
        TChunkzTXt text(&scratch);
        Decode(text, chunkType, data);
        std::string out = type + " keyword=" + Escaped(text.Keyword, false) +
                          " inflated=" + std::to_string(text.Text.size());
        if (text.Text.size() <= ShortText) out += " " + Quoted(text.Text);
        return out;
    }
    if (name == "tEXt") {
        TChunktEXt text(&scratch);
        Decode(text, chunkType, data);
        return type + " keyword=" + Escaped(text.Keyword, false) + " " + Quoted(text.Text);
    }
    if (name == "tIME") {
        TChunktIME time(&scratch);
        Decode(time, chunkType, data);
        std::snprintf(line, sizeof line, " %04u-%02u-%02u %02u:%02u:%02u", unsigned{time.Year},
                      unsigned{time.Month}, unsigned{time.Day}, unsigned{time.Hour},
                      unsigned{time.Minute}, unsigned{time.Second});
        return type + line;
    }
    return type + " size=" + std::to_string(length);
}

// Prints each chunk as soon as the reader is done with it, so that a file that fails
// still shows what came before.
void RunInfo(const std::string& file) {
    const auto print = [](const std::array<char, 4>& type, uint32_t length, std::span<const uint8_t> data) {
        Print(ChunkLine(type, length, data) + "\n");
    };
    try {
        Concerning(file == "-" ? "standard input" : file, [&] {
            std::unique_ptr<TFileStream> stream =
                file == "-" ? std::make_unique<TFileStream>(0, "-") : std::make_unique<TFileStream>(file, TFileMode::fmOpenRead);
            try {
                // Strict: a broken chunk is what this listing is for.
                ReadOptions options;
                options.strict = true;
                ImageReader reader(*stream, options, print);
                reader.Finish();
                Print("transparency: " + TransparencyName(reader.Info(), reader.Transparency()) + "\n");
            } catch (Exception& error) {
                // The reader says what it found wrong; the file may say why.
                if (error.Reason().empty()) error.SetReason(stream->ReadFailureReason());
                throw;
            }
        });
    } catch (...) {
        // The lines come before the message, also on a terminal.
        FlushOutput();
        throw;
    }
}

}  // namespace

int Info(const Arguments& args) {
    if (IsHelp(args)) {
        Print(InfoHelp);
        return ExitOk;
    }
    if (args.empty()) return UsageError("no file given", InfoUsage);
    for (const std::string& arg : args)
        if (arg.size() > 1 && arg[0] == '-') return UsageError("unknown option '" + arg + "'", InfoUsage);
    int status = ExitOk;
    for (const std::string& file : args) {
        if (args.size() > 1) Print(DisplayName(file) + ":\n");
        const int result = Guarded([&file] {
            RunInfo(file);
            return ExitOk;
        });
        // Nothing more is worth reading when standard output takes nothing.
        if (FlushOutput() != ExitOk) return ExitFailed;
        if (result != ExitOk) status = result;
    }
    return status;
}

}  // namespace tool
