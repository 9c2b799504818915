// pngtool pixels: the samples of a file, raw, for pipelines.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "cli/standard_streams.h"
#include "cli/tool.h"
#include "codec/image.h"

using namespace pngcodec;

namespace tool {

namespace {

// Turns the arguments into one sample format, a verbosity flag and one file name, then decodes
// that image and copies its rows to standard output. Pixels settles wrong usage before RunPixels
// opens the input, and Guarded turns what the decoding raises into an exit status. A failed write
// raises nothing: Print remembers it, the row loop stops, and the closing FlushOutput reports it
// and supplies the status.
constexpr const char* PixelsUsage = "Usage: pngtool pixels [--as stored|rgb8|rgba8|rgba16] [-v] FILE";
constexpr const char* PixelsHelp =
    "Usage: pngtool pixels [--as stored|rgb8|rgba8|rgba16] [-v] FILE\n"
    "\n"
    "Writes the pixels of the PNG file FILE (- for standard input) to standard output,\n"
    "row after row from the top, with nothing before, between or after them:\n"
    "  --as stored   the file's own samples: its colour type and bit depth, samples\n"
    "                of 1, 2 or 4 bits packed into bytes, palette indices as indices\n"
    "  --as rgb8     red, green, blue: one byte each\n"
    "  --as rgba8    red, green, blue, alpha: one byte each (the default)\n"
    "  --as rgba16   red, green, blue, alpha: two bytes each, most significant first\n"
    "Gray and palette images are expanded, and transparency becomes alpha (rgb8 drops\n"
    "it); 16-bit samples keep their high byte in the 8-bit formats. No gamma is\n"
    "applied.\n"
    "  -v            the size, WIDTHxHEIGHT, and the format on standard error\n"
    "\n"
    "\n"
    "Example, the raw samples of a frame:\n"
    "  pngtool pixels --as rgb8 frame.png > frame.rgb\n";

struct FormatName {
    const char* name;
    SampleFormat format;
};
constexpr FormatName Formats[] = {{"stored", SampleFormat::AsStored},
                                  {"rgb8", SampleFormat::Rgb8},
                                  {"rgba8", SampleFormat::Rgba8},
                                  {"rgba16", SampleFormat::Rgba16}};

int RunPixels(const std::string& file, const FormatName& format, bool verbose) {
    // Filled inside the lambda. The dereferences below rely on a failed read leaving this function
    // as an exception through Concerning.
    std::optional<Image> image;
    Concerning(file == "-" ? "standard input" : file, [&] {
        if (file == "-") {
            TFileStream stream(0, "-");
            image = Image::Read(stream, format.format);
        } else {
            image = Image::Read(file, format.format);
        }
    });
    ReportLeftOut(file, image->Warnings());
    // Warnings and the size line go to standard error, since standard output may carry nothing but
    // samples.
    if (verbose) std::fprintf(stderr, "%ux%u %s\n", image->Width(), image->Height(), format.name);
    const bool swap16 = format.format == SampleFormat::Rgba16;
    // One row of scratch space, reused for every row; it stays empty for the formats whose bytes
    // go out as they are.
    std::vector<uint8_t> bigEndian(swap16 ? image->RowBytes() : 0);
    for (uint32_t y = 0; y < image->Height(); ++y) {
        std::span<const uint8_t> row = image->Row(y);
        if (swap16) {
            // Host order in memory, most significant byte first on output.
            for (size_t i = 0; i + 1 < row.size(); i += 2) {
                uint16_t v;
                // memcpy reads the sample in host order without asking for alignment; the shifts
                // below then give the same bytes on any host: 0x1234 goes out as 0x12, 0x34.
                std::memcpy(&v, row.data() + i, 2);
                bigEndian[i] = static_cast<uint8_t>(v >> 8);
                bigEndian[i + 1] = static_cast<uint8_t>(v);
            }
            row = bigEndian;
        }
        if (!Print(std::string_view(reinterpret_cast<const char*>(row.data()), row.size()))) break;
    }
    return FlushOutput();
}

}  // namespace

int Pixels(const Arguments& args) {
    if (IsHelp(args)) {
        Print(PixelsHelp);
        return ExitOk;
    }
    // Index 2 is rgba8, the default the help text promises, so a new entry in Formats must not
    // move it.
    const FormatName* format = &Formats[2];
    bool verbose = false;
    std::vector<std::string> files;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        if (arg == "--as") {
            if (k + 1 >= args.size()) return UsageError("--as needs a value", PixelsUsage);
            // The value is consumed whatever it looks like: in "--as -v" the -v is refused as a
            // format, not taken as the option. When --as is repeated, the last one counts.
            const std::string& value = args[++k];
            format = nullptr;
            for (const FormatName& f : Formats)
                if (value == f.name) format = &f;
            if (!format) return UsageError("--as takes stored, rgb8, rgba8 or rgba16", PixelsUsage);
        } else if (arg == "-v" || arg == "--verbose") {
            verbose = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'", PixelsUsage);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 1) return UsageError(files.empty() ? "no file given" : "one file only", PixelsUsage);
    return Guarded([&] { return RunPixels(files[0], *format, verbose); });
}

}  // namespace tool
