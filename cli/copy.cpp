// pngtool copy: the image as stored, written again with other encoding settings.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <vector>

#include "app/files/safe_file.h"
#include "app/join/join_options.h"
#include "cli/standard_streams.h"
#include "cli/tool.h"
#include "codec/format/apng.h"
#include "codec/image.h"

using namespace pngcodec;

namespace tool {

namespace {

constexpr const char* CopyUsage =
    "Usage: pngtool copy [--interlace 0|1] [--filters LIST] [--level N | --fast | --small] [--idat-limit N]\n"
    "                    [--force] IN OUT";
// The defaults named here are not set in Copy: an option that is not given leaves its WriteOptions
// field as it was constructed. The exception is the filter set that goes with --fast, which Copy
// fills in after its loop.
constexpr const char* CopyHelp =
    "Usage: pngtool copy [--interlace 0|1] [--filters LIST] [--level N | --fast | --small] [--idat-limit N]\n"
    "                    [--force] IN OUT\n"
    "\n"
    "Copies the PNG file IN to OUT without loss: the same samples, colour type, bit\n"
    "depth, palette, transparency and every other chunk in its order. Only the\n"
    "encoding of the image data is chosen again, with these settings; an animation\n"
    "keeps every frame, delay and rule, each frame encoded with them (a broken one is\n"
    "dropped with a warning: OUT is then the still image a browser shows):\n"
    "  --interlace 0|1     0 none, 1 Adam7 (default: as IN)\n"
    "  --filters LIST      row filters to choose from, comma separated, of\n"
    "                      none,sub,up,average,paeth (default sub; all with --fast)\n"
    "  --level N           deflate level 0 to 9 (default 7)\n"
    "  --fast              image data through a fast encoder on every core instead:\n"
    "                      17 to 75x faster on one core; photos 8% smaller, text-heavy\n"
    "                      UI screenshots and sprite sheets 1.1 to 1.3x larger (up to\n"
    "                      1.5x seen on UI screenshots)\n"
    "  --small             the smallest OUT found: the colour type and bit depth\n"
    "                      reduced where no pixel changes (a palette, gray, no\n"
    "                      alpha, fewer bits), several filter choices tried, the\n"
    "                      strongest deflate; IN's image data kept when nothing\n"
    "                      smaller is found. Many times slower: on small files and\n"
    "                      screenshot strips at or below zopflipng's size, in under\n"
    "                      a quarter of its time\n"
    "                      (e.g. pngtool copy --small photo.png photo-small.png)\n"
    "  --idat-limit N      largest IDAT chunk in bytes; never below 65535 (the default)\n"
    "  --force             write OUT even when it is a terminal (refused otherwise)\n"
    "                      $ pngtool copy --force a.png -\n"
    "OUT is replaced only when it was written completely. IN may be - for standard\n"
    "input, OUT - for standard output; a device or named pipe is written as it is. An\n"
    "ancillary chunk of IN whose CRC does not match is left out, as libpng leaves it\n"
    "out, with a warning; a broken critical chunk fails the copy.\n";

// The codec writes no smaller IDAT chunks.
constexpr uint32_t MinIdatLimit = 65535;

// Filled by Copy and read by RunCopy. The force flag matters only to Copy's terminal check;
// RunCopy does not look at it.
struct CopySettings {
    WriteOptions options;
    std::string input, output;
    bool force = false;
};

// Reads all of IN into memory, reports what was left out, then writes OUT. The read is finished
// before OUT is touched, so an input that cannot be decoded leaves an existing OUT as it was.
int RunCopy(const CopySettings& settings) {
    Image image = [&settings] {
        // The optional lets the image be made inside either callback and outlive it, without an
        // empty Image to start from.
        std::optional<Image> read;
        if (settings.input == "-") {
            Concerning(StandardInputName, [&] {
                TFileStream stream(0, "-");
                try {
                    read = Image::Read(stream, SampleFormat::AsStored);
                } catch (Exception& error) {
                    // As a read from a file: standard input may say why (a folder, empty).
                    if (error.Reason().empty()) error.SetReason(stream.ReadFailureReason());
                    // A bare throw passes on the same object, with the reason just set and its
                    // full type. The catch sits inside the callback because the stream it asks for
                    // the reason lives only there.
                    throw;
                }
            });
        } else {
            Concerning(settings.input, [&] { read = Image::Read(settings.input, SampleFormat::AsStored); });
        }
        // Reached only when a read succeeded, since a failed one leaves by exception; the optional
        // therefore holds a value. The move is needed because *read is not itself a local
        // variable, and returning it plainly would ask for a copy of the whole image.
        return std::move(*read);
    }();
    // Goes to standard error because standard output may be carrying OUT itself.
    if (const std::string& why = AnimationAccess::DroppedAnimation(image); !why.empty())
        std::fprintf(stderr, "pngtool: %s: warning: the animation is dropped (%s); %s holds the still image\n",
                     DisplayName(settings.input).c_str(), why.c_str(), DisplayName(settings.output).c_str());
    // The dropped animation is said above, with where the still image goes.
    std::vector<ReadWarning> leftOut;
    std::copy_if(image.Warnings().begin(), image.Warnings().end(), std::back_inserter(leftOut),
                 [](const ReadWarning& w) { return !DropsAnimation(w); });
    // Reported before the write, so the warnings are seen even when writing OUT fails.
    ReportLeftOut(settings.input, leftOut);
    Concerning(settings.output, [&] {
        files::ReplaceFile(settings.output,
                           [&image, &settings](TStream& stream) { image.Write(stream, settings.options); });
    });
    return ExitOk;
}

}  // namespace

// Parses into settings, checks what was given as a whole, and only then hands over to RunCopy. IN
// is not opened until the options, the number of files and the terminal check have passed.
int Copy(const Arguments& args) {
    if (IsHelp(args)) {
        Print(CopyHelp);
        return ExitOk;
    }
    CopySettings settings;
    // An alias, not a copy: what the loop sets through it is what RunCopy later passes to
    // Image::Write.
    WriteOptions& options = settings.options;
    // Needed because the values alone do not show whether they were asked for: --level 7 equals
    // the default, yet must still be refused beside --small.
    bool haveFilters = false, haveLevel = false;
    std::vector<std::string> files;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        // These four names have to match the branches below, where the last else stands for
        // --idat-limit without testing the name. Another option added here without a branch of its
        // own would be parsed as an IDAT limit.
        const bool takesValue =
            arg == "--interlace" || arg == "--filters" || arg == "--level" || arg == "--idat-limit";
        if (takesValue) {
            if (k + 1 >= args.size()) return UsageError(arg + " needs a value", CopyUsage);
            const std::string& value = args[++k];
            uint64_t number = 0;
            if (arg == "--interlace") {
                if (!ParseNumber(value, 1, number)) return UsageError("--interlace takes 0 or 1", CopyUsage);
                options.interlace = number == 1;
            } else if (arg == "--filters") {
                if (!ParseFilters(value, options.filters))
                    return UsageError("--filters takes a list of none,sub,up,average,paeth", CopyUsage);
                // Keeps the filter set of --fast from replacing this list after the loop.
                haveFilters = true;
            } else if (arg == "--level") {
                if (!ParseNumber(value, 9, number)) return UsageError("--level takes 0 to 9", CopyUsage);
                options.level = static_cast<int>(number);
                haveLevel = true;
            } else {
                // ParseNumber is given only an upper bound, so the lower one is tested apart:
                // 65534 is refused, 65535 accepted. The upper bound makes the cast to uint32_t
                // lossless.
                if (!ParseNumber(value, UINT32_MAX, number) || number < MinIdatLimit)
                    return UsageError("--idat-limit takes a number of bytes of at least " +
                                          std::to_string(MinIdatLimit) + ", not '" + value + "'",
                                      CopyUsage);
                options.idatLimit = static_cast<uint32_t>(number);
            }
        } else if (arg == "--fast") {
            options.fast = true;
        } else if (arg == "--small") {
            options.small = true;
        } else if (arg == "--force") {
            settings.force = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // The size test lets a lone - through as a file name, for standard input or output. A
            // file whose name begins with a dash has to be given with a path, as ./-a.png.
            return UsageError("unknown option '" + arg + "'", CopyUsage);
        } else {
            files.push_back(arg);
        }
    }
    // --interlace and --idat-limit are not in this test: they may go with --small, which picks
    // only filters and level.
    if (options.small && (haveLevel || haveFilters || options.fast))
        return UsageError("--small chooses the filters and level itself: no --level, --filters or --fast with it",
                          CopyUsage);
    if (files.size() != 2) return UsageError("give IN and OUT", CopyUsage);
    // Done after the loop so that --filters wins wherever it stands: "--fast --filters up" and
    // "--filters up --fast" both keep up alone.
    if (options.fast && !haveFilters) options.filters = join::FastestSave().FilterSet;
    settings.input = files[0];
    settings.output = files[1];
    // Asked before RunCopy, so a refused terminal costs no decoding and reads nothing from
    // standard input.
    if (const int status = RefuseTerminalOutput(settings.output, settings.force); status != ExitOk) return status;
    return Guarded([&settings] { return RunCopy(settings); });
}

}  // namespace tool
