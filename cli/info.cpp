// pngtool info: the chunks of files as the reader meets them.
#include <algorithm>
#include <cstring>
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
// The text is kept in step with ChunkLine and ChunkMeaning by hand: a field added, renamed or
// reordered there has to be changed here too. The limit of 80 it states is ShortText.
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
    "and after the size, what these chunks say:\n"
    "  gAMA gamma=G          cHRM white=X,Y red=X,Y green=X,Y blue=X,Y\n"
    "  sRGB intent=N (NAME)  iCCP name=\"N\" profile=N (bytes inflated)\n"
    "  cICP primaries=N (NAME) transfer=N (NAME) matrix=N (NAME) range=full|narrow\n"
    "  mDCV red=X,Y green=X,Y blue=X,Y white=X,Y luminance=MIN-MAX cd/m2\n"
    "  cLLI max-cll=L max-fall=L cd/m2\n"
    "  pHYs X x Y per metre (X x Y ppi), or X:Y (aspect ratio)\n"
    "  sBIT bits=N,...       eXIf byte-order=MM|II\n"
    "  iTXt keyword=K [language=L] [translated=\"T\"] text=\"T\", or inflated=N [text=\"T\"]\n"
    "                        when compressed (texts in UTF-8)\n"
    "then a last line: transparency: none|bit|partial\n"
    "With several files, each file's lines follow a line with its name and a colon\n"
    "(e.g. pngtool info a.png b.png).\n"
    "\n"
    "In types, keywords and texts, a byte outside printable ASCII is shown as \\xHH, a\n"
    "backslash as \\\\ and, in texts, a double quote as \\\".\n"
    "\n"
    "When a FILE fails to read, the lines of the chunks read before the failure are\n"
    "printed, then the message on standard error, and the next FILE follows; the exit\n"
    "status is then 1. Every CRC is checked: an ancillary chunk whose CRC does not\n"
    "match is passed over, the rest of the file still listed, and a warning after the\n"
    "chunks names it and the byte where it starts (exit status 1); a broken critical\n"
    "chunk is a failure that names the chunk and that byte.\n";

// zTXt texts up to this many bytes are shown; longer ones by their length alone.
constexpr size_t ShortText = 80;

// As the bitmap image tells its kind of transparency.
std::string TransparencyName(const ImageInfo& info, const std::vector<uint8_t>& transparency) {
    // Colour types 0 and 2 can name a single transparent colour, so a pixel is either clear or
    // opaque and the answer is "bit". Types 4 and 6 have an alpha channel and are called partial
    // without a look at the pixels.
    switch (info.colorType) {
        case 0: case 2:
            return transparency.empty() ? "none" : "bit";
        case 3: {
            if (transparency.empty()) return "none";
            // Counts the palette entries that are not fully opaque. Alphas 0, 255, 255 count 1 and
            // give "bit"; alphas 0, 128, 255 count 2 and give "partial".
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
        // Where char is signed, a byte such as 0xE9 is negative; the cast makes the range test
        // below and the hex digits work on 0 to 255.
        const auto byte = static_cast<unsigned char>(c);
        // A backslash is doubled even outside quotes, as otherwise a name holding the four
        // characters \x1b would look the same as an escaped byte 0x1B. A double quote needs this
        // only where quotes surround the text.
        if (c == '\\' || (quoted && c == '"')) {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            // Five places hold the backslash, the x, two hex digits and the ending NUL; the cast
            // to a byte above keeps the digits at two.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", unsigned{byte});
            out += hex;
        }
    }
    return out;
}

// The text is escaped for quotes, so the first bare double quote after the opening one ends it,
// whatever bytes the file held.
std::string Quoted(std::string_view text) { return "text=\"" + Escaped(text, true) + "\""; }

// The chunk read again by the chunk class that holds its fields, from its data.
template <class C>
void Decode(C& chunk, const std::array<char, 4>& type, std::span<const uint8_t> data) {
    // The chunk classes read from a stream, so the bytes that follow a chunk's type in a file,
    // data and then CRC, are laid out again in memory. The type and the size go to ReadFrom as
    // arguments and are not in the stream.
    const auto* typeBytes = reinterpret_cast<const uint8_t*>(type.data());
    TMemoryStream stream;
    if (!data.empty()) stream.Write(data.data(), static_cast<int64_t>(data.size()));
    uint8_t crc[4];
    // A PNG CRC covers the type and then the data, not the length. The inner call takes in the
    // four type bytes, the outer one goes on from its result with the data; the value starts as
    // all ones and is inverted at the end, as the format requires.
    const uint32_t value = ~UpdateCrc(UpdateCrc(0xFFFFFFFFu, typeBytes, 4), data.data(), static_cast<int64_t>(data.size()));
    // The highest byte goes first: the shifts are 24, 16, 8 and 0, so 0x12345678 is stored as 12
    // 34 56 78.
    for (int k = 0; k < 4; ++k) crc[k] = static_cast<uint8_t>(value >> (24 - 8 * k));
    stream.Write(crc, 4);
    // Writing left the position at the end; without the rewind ReadFrom would find nothing to
    // read.
    stream.SetPosition(0);
    // The array has no ending NUL, so the four characters pass through a std::string whose c_str()
    // has one. That temporary lives until the call returns.
    chunk.ReadFrom(stream, MakeChunkType(std::string(type.data(), 4).c_str()), static_cast<int32_t>(data.size()));
}

// The caller must make sure that at + 3 lies inside p, as nothing is tested here. Each byte is
// widened before its shift, since a byte of 0x80 or more shifted by 24 as an int would reach the
// sign bit. The bytes 00 00 01 2C give 300.
uint32_t BigEndian32(std::span<const uint8_t> p, size_t at) {
    return uint32_t{p[at]} << 24 | uint32_t{p[at + 1]} << 16 | uint32_t{p[at + 2]} << 8 | p[at + 3];
}

// Names of the code points cICP uses most (ITU-T H.273).
const char* PrimariesName(uint8_t v) {
    switch (v) {
        case 1: return "BT.709";
        case 2: return "unspecified";
        case 4: return "BT.470M";
        case 5: return "BT.601 625";
        case 6: return "BT.601 525";
        case 7: return "SMPTE 240M";
        case 8: return "film";
        case 9: return "BT.2020";
        case 10: return "XYZ";
        case 11: return "DCI-P3";
        case 12: return "Display P3";
        case 22: return "EBU 3213";
        default: return "reserved";
    }
}

// Codes without a case, such as 0, 3 and 19, share the last answer. ChunkMeaning prints the number
// beside the name, so the reader of the line can still tell them apart.
const char* TransferName(uint8_t v) {
    switch (v) {
        case 1: return "BT.709";
        case 2: return "unspecified";
        case 4: return "gamma 2.2";
        case 5: return "gamma 2.8";
        case 6: return "BT.601";
        case 7: return "SMPTE 240M";
        case 8: return "linear";
        case 9: return "log 100:1";
        case 10: return "log 316:1";
        case 11: return "IEC 61966-2-4";
        case 12: return "BT.1361";
        case 13: return "sRGB";
        case 14: return "BT.2020 10-bit";
        case 15: return "BT.2020 12-bit";
        case 16: return "PQ";
        case 17: return "SMPTE 428";
        case 18: return "HLG";
        default: return "reserved";
    }
}

// Only three values have a name of their own; for the others the number printed beside this text
// tells which matrix it is.
const char* MatrixName(uint8_t v) {
    switch (v) {
        case 0: return "RGB";
        case 1: return "BT.709";
        case 9: return "BT.2020";
        default: return "not RGB";
    }
}

const char* IntentName(uint8_t v) {
    static const char* const names[] = {"perceptual", "relative colorimetric", "saturation", "absolute colorimetric"};
    // The value comes from the file and may be above 3, so it is tested before it indexes the
    // table.
    return v < 4 ? names[v] : "unknown";
}

// The format must take one or two doubles. With one, b is passed as well and printf ignores it. A
// result of more than 63 characters is cut short, so a longer format needs a larger buffer.
std::string Format(const char* format, double a, double b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The leading space lets callers simply add points together; where a point comes first, they drop
// that space with substr(1).
std::string Point(const char* name, double x, double y) { return std::string(" ") + name + Format("=%.4f,%.4f", x, y); }

// What a chunk says, after its size; "" for chunks shown by their size alone or whose
// data does not have their layout.
std::string ChunkMeaning(const std::array<char, 4>& type, std::span<const uint8_t> data) {
    const std::string_view name(type.data(), 4);
    // ColorOf works on a list of chunks, so this one is copied into a list of its own. What it
    // finds then comes from this chunk alone and not from others in the file. The fields it leaves
    // unset add nothing to the line.
    Chunk chunk;
    chunk.type = type;
    chunk.data.assign(data.begin(), data.end());
    const ColorInfo color = ColorOf(std::span<const Chunk>(&chunk, 1));
    std::string out;
    if (color.gamma) out = Format("gamma=%.5f", *color.gamma);
    if (const auto& c = color.chromaticities)
        out = (Point("white", c->whiteX, c->whiteY) + Point("red", c->redX, c->redY) +
               Point("green", c->greenX, c->greenY) + Point("blue", c->blueX, c->blueY)).substr(1);
    if (color.srgbIntent) out = "intent=" + std::to_string(*color.srgbIntent) + " (" + IntentName(*color.srgbIntent) + ")";
    if (color.icc) out = "name=\"" + Escaped(color.icc->name, true) + "\" profile=" + std::to_string(color.icc->profile.size());
    if (const auto& c = color.cicp)
        out = "primaries=" + std::to_string(c->primaries) + " (" + PrimariesName(c->primaries) + ") transfer=" +
              std::to_string(c->transfer) + " (" + TransferName(c->transfer) + ") matrix=" + std::to_string(c->matrix) +
              " (" + MatrixName(c->matrix) + ") range=" + (c->fullRange ? "full" : "narrow");
    if (const auto& m = color.masteringDisplay) {
        const Chromaticities& p = m->primaries;
        out = (Point("red", p.redX, p.redY) + Point("green", p.greenX, p.greenY) + Point("blue", p.blueX, p.blueY) +
               Point("white", p.whiteX, p.whiteY)).substr(1) +
              Format(" luminance=%.4f-%.4f cd/m2", m->minLuminance, m->maxLuminance);
    }
    if (const auto& l = color.contentLight) out = Format("max-cll=%.4f max-fall=%.4f cd/m2", l->maxCll, l->maxFall);
    if (const auto& bits = color.significantBits) {
        out = "bits=";
        // The comma goes before each value but the first, so values 5, 6 and 5 give bits=5,6,5.
        for (size_t k = 0; k < bits->size(); ++k) out += (k ? "," : "") + std::to_string((*bits)[k]);
    }
    // The chunks below are not told by ColorOf and are known by name instead, so they are tried
    // only when no colour field was found.
    if (!out.empty()) return out;

    // Nine bytes are two 32-bit densities and a unit. The exact size test is what makes the reads
    // at 4 and 8 valid.
    if (name == "pHYs" && data.size() == 9) {
        const uint32_t x = BigEndian32(data, 0), y = BigEndian32(data, 4);
        // Unit 1 is the metre, and an inch is 0.0254 metres: 2835 per metre times 0.0254 is
        // 72.009, shown as 72.01 ppi. With another unit the two numbers are shown as a ratio only.
        if (data[8] == 1)
            return std::to_string(x) + " x " + std::to_string(y) + " per metre" + Format(" (%.2f x %.2f ppi)", x * 0.0254, y * 0.0254);
        return std::to_string(x) + ":" + std::to_string(y) + " (aspect ratio)";
    }
    if (name == "eXIf" && data.size() >= 4) {
        // The TIFF header is a byte-order mark and the number 42, which is the character *, stored
        // in that order. One of its bytes is zero, so the comparison is by length, as a string
        // comparison would stop there.
        if (std::memcmp(data.data(), "MM\0*", 4) == 0) return "byte-order=MM";
        if (std::memcmp(data.data(), "II*\0", 4) == 0) return "byte-order=II";
        return "";
    }
    if (name == "iTXt") {
        const std::optional<Text> text = TextOf(chunk);
        // A chunk that cannot be taken apart as text gives no meaning, and its line then ends with
        // the size.
        if (!text) return "";
        out = "keyword=" + Escaped(text->keyword, false);
        if (!text->language.empty()) out += " language=" + Escaped(text->language, false);
        if (!text->translatedKeyword.empty()) out += " translated=\"" + Escaped(text->translatedKeyword, true) + "\"";
        // As for zTXt: a compressed text shown by its length when long.
        if (!text->compressed) return out + " " + Quoted(text->text);
        // The length is counted in bytes of the inflated text, not in characters, and so is the
        // limit: 80 bytes are still shown, 81 are not.
        out += " inflated=" + std::to_string(text->text.size());
        return text->text.size() <= ShortText ? out + " " + Quoted(text->text) : out;
    }
    return "";
}

std::string ChunkLine(const std::array<char, 4>& chunkType, uint32_t length, std::span<const uint8_t> data) {
    const std::string_view name(chunkType.data(), 4);
    // The type comes from the file like any other bytes, so it is escaped for printing; the
    // comparisons below use the raw name.
    const std::string type = Escaped(name, false);
    char line[160];
    // Branches that read fixed offsets test data.size() first. A chunk of a known type but the
    // wrong size passes them by and ends at the last line, where it is shown by its size.
    if (name == "IHDR" && data.size() >= 13) {
        std::snprintf(line, sizeof line, " width=%u height=%u bit-depth=%u color-type=%u interlace=%u",
                      BigEndian32(data, 0), BigEndian32(data, 4), unsigned{data[8]}, unsigned{data[9]},
                      unsigned{data[12]});
        return type + line;
    }
    // An entry is three bytes, red, green and blue, so 768 bytes are 256 entries.
    if (name == "PLTE") return type + " entries=" + std::to_string(data.size() / 3);
    if (name == "acTL" && data.size() == 8)
        return type + " frames=" + std::to_string(BigEndian32(data, 0)) + " plays=" + std::to_string(BigEndian32(data, 4));
    // The fields are printed in another order than they are stored: sequence at 0, width at 4,
    // height at 8, x at 12, y at 16, the two halves of the delay at 20 and 22, dispose at 24,
    // blend at 25. Delay bytes 00 01 00 0A give 1/10.
    if (name == "fcTL" && data.size() == 26) {
        static constexpr const char* disposes[] = {"none", "background", "previous"};
        static constexpr const char* blends[] = {"source", "over"};
        // Both are plain bytes from the file, so each is tested against its table; a value without
        // a name is shown as its number, as in dispose=5.
        const uint8_t dispose = data[24], blend = data[25];
        return type + " sequence=" + std::to_string(BigEndian32(data, 0)) + " x=" + std::to_string(BigEndian32(data, 12)) +
               " y=" + std::to_string(BigEndian32(data, 16)) + " width=" + std::to_string(BigEndian32(data, 4)) +
               " height=" + std::to_string(BigEndian32(data, 8)) + " delay=" + std::to_string(data[20] << 8 | data[21]) +
               "/" + std::to_string(data[22] << 8 | data[23]) +
               " dispose=" + (dispose < 3 ? disposes[dispose] : std::to_string(dispose)) +
               " blend=" + (blend < 2 ? blends[blend] : std::to_string(blend));
    }
    // The size is the length as given, with the four bytes of the sequence number not taken off.
    if (name == "fdAT" && data.size() >= 4)
        return type + " sequence=" + std::to_string(BigEndian32(data, 0)) + " size=" + std::to_string(length);
    // The chunk classes are constructed with an image, and this empty one serves. It is declared
    // before them so that it is destroyed after them.
    TPNGObject scratch;
    if (name == "zTXt") {
        TChunkzTXt text(&scratch);
        Decode(text, chunkType, data);
        std::string out = type + " keyword=" + Escaped(text.Keyword, false) +
                          " inflated=" + std::to_string(text.Text.size());
        // An empty text is within the limit as well and prints as text="".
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
    // Everything not handled above ends here. An empty meaning adds no space after the size.
    const std::string meaning = ChunkMeaning(chunkType, data);
    return type + " size=" + std::to_string(length) + (meaning.empty() ? "" : " " + meaning);
}

// Prints each chunk as soon as the reader is done with it, so that a file that fails
// still shows what came before. A chunk whose CRC is wrong is passed over, the rest of
// the file still listed, and named in a warning after the chunks (its byte offset says
// where it stood); the file then counts as failed, as a broken file should.
int RunInfo(const std::string& file) {
    const auto print = [](const std::array<char, 4>& type, uint32_t length, std::span<const uint8_t> data) {
        Print(ChunkLine(type, length, data) + "\n");
    };
    int status = ExitOk;
    try {
        Concerning(file == "-" ? "standard input" : file, [&] {
            // The stream is made outside the inner try, so that its handler can still ask it why
            // reading failed.
            std::unique_ptr<TFileStream> stream =
                file == "-" ? std::make_unique<TFileStream>(0, "-") : std::make_unique<TFileStream>(file, TFileMode::fmOpenRead);
            try {
                ImageReader reader(*stream, ReadOptions{}, print);
                // Finish comes before the questions below: the chunk lines come from the print
                // callback during the reading, and the warnings and the transparency are asked for
                // only once the file has been read to its end.
                reader.Finish();
                for (const ReadWarning& warning : reader.Warnings())
                    Print("warning: " + warning.what + "; the chunk is passed over\n");
                Print("transparency: " + TransparencyName(reader.Info(), reader.Transparency()) + "\n");
                // A passed-over chunk does not throw, so the failure is carried out through
                // status; the listing is complete by then.
                if (!reader.Warnings().empty()) status = ExitFailed;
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
    return status;
}

}  // namespace

int Info(const Arguments& args) {
    if (IsHelp(args)) {
        Print(InfoHelp);
        return ExitOk;
    }
    if (args.empty()) return UsageError("no file given", InfoUsage);
    // All arguments are looked at before the first file is read, so a mistyped option prints no
    // listing. A lone - has size 1 and passes as standard input.
    for (const std::string& arg : args)
        if (arg.size() > 1 && arg[0] == '-') return UsageError("unknown option '" + arg + "'", InfoUsage);
    int status = ExitOk;
    for (const std::string& file : args) {
        if (args.size() > 1) Print(DisplayName(file) + ":\n");
        // A failure comes back as a status, and the loop goes on with the next file.
        const int result = Guarded([&file] { return RunInfo(file); });
        // Nothing more is worth reading when standard output takes nothing.
        if (FlushOutput() != ExitOk) return ExitFailed;
        // Only failures are stored, so a good file after a bad one does not turn the result back
        // to ExitOk.
        if (result != ExitOk) status = result;
    }
    return status;
}

}  // namespace tool
