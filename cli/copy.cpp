// pngtool copy: load, then save with other encoding settings.
#include <cstdio>

#include "app/files/safe_file.h"
#include "app/join/join_options.h"
#include "cli/tool.h"
#include "codec/pngimage.h"

using namespace pngcodec;

namespace tool {

namespace {

constexpr const char* CopyUsage =
    "Usage: pngtool copy [--interlace 0|1] [--filters LIST] [--level N | --fast] [--idat-limit N] [--force]\n"
    "                    IN OUT";
constexpr const char* CopyHelp =
    "Usage: pngtool copy [--interlace 0|1] [--filters LIST] [--level N | --fast] [--idat-limit N] [--force]\n"
    "                    IN OUT\n"
    "\n"
    "Loads the PNG file IN and saves it as OUT with these encoding settings:\n"
    "  --interlace 0|1     0 none, 1 Adam7 (default: as IN)\n"
    "  --filters LIST      row filters to choose from, comma separated, of\n"
    "                      none,sub,up,average,paeth (default sub; up with --fast)\n"
    "  --level N           deflate level 0 to 9 (default 7)\n"
    "  --fast              image data through a fast deflater instead: several times\n"
    "                      faster, OUT a few percent larger or smaller\n"
    "  --idat-limit N      largest IDAT chunk in bytes; never below 65535 (the default)\n"
    "  --force             write OUT even when it is a terminal (refused otherwise)\n"
    "                      $ pngtool copy --force a.png -\n"
    "OUT is replaced only when it was written completely. OUT may be - for standard\n"
    "output; a device or named pipe is written as it is.\n"
    "\n"
    "The image data is decoded and encoded again, which can change it:\n"
    "  - a gAMA chunk's gamma is applied to truecolour samples and palette colours\n"
    "    on loading and reversed on saving; levels that the gamma merges come back\n"
    "    as one level (gray samples are not touched)\n"
    "  - 16-bit samples keep their high byte; the low byte is written as 0\n"
    "  - 2-bit gray and palette images are written as 4-bit ones with the same\n"
    "    pixels\n"
    "cHRM chunks are left out, and a zTXt text that does not inflate is written as a\n"
    "single space. The other chunks are written in their order.\n";

// The codec writes no smaller IDAT chunks.
constexpr uint32_t MinIdatLimit = 65535;

struct CopySettings {
    bool haveInterlace = false;
    uint8_t interlace = 0;
    uint8_t filters = FilterBit(pfSub);
    bool haveFilters = false;
    uint8_t level = 7;
    bool fast = false;
    bool haveLimit = false;
    uint32_t idatLimit = MinIdatLimit;
    bool force = false;
    std::string input, output;
};

int RunCopy(const CopySettings& settings) {
    TPNGObject image;
    Concerning(settings.input, [&] { image.LoadFromFile(settings.input); });
    // Loading set the interlace method of IN.
    if (settings.haveInterlace) image.InterlaceSetting = settings.interlace;
    image.FilterSet = settings.filters;
    image.DeflateLevel = settings.level;
    image.FastDeflate = settings.fast;
    if (settings.haveLimit) image.SetIdatChunkLimit(settings.idatLimit);
    Concerning(settings.output, [&] {
        files::ReplaceFile(settings.output, [&image](TStream& stream) { image.SaveToStream(stream); });
    });
    return ExitOk;
}

}  // namespace

int Copy(const Arguments& args) {
    if (IsHelp(args)) {
        std::fputs(CopyHelp, stdout);
        return ExitOk;
    }
    CopySettings settings;
    std::vector<std::string> files;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        const bool takesValue =
            arg == "--interlace" || arg == "--filters" || arg == "--level" || arg == "--idat-limit";
        if (takesValue) {
            if (k + 1 >= args.size()) return UsageError(arg + " needs a value", CopyUsage);
            const std::string& value = args[++k];
            uint64_t number = 0;
            if (arg == "--interlace") {
                if (!ParseNumber(value, 1, number)) return UsageError("--interlace takes 0 or 1", CopyUsage);
                settings.interlace = static_cast<uint8_t>(number);
                settings.haveInterlace = true;
            } else if (arg == "--filters") {
                if (!ParseFilters(value, settings.filters))
                    return UsageError("--filters takes a list of none,sub,up,average,paeth", CopyUsage);
                settings.haveFilters = true;
            } else if (arg == "--level") {
                if (!ParseNumber(value, 9, number)) return UsageError("--level takes 0 to 9", CopyUsage);
                settings.level = static_cast<uint8_t>(number);
            } else {
                if (!ParseNumber(value, UINT32_MAX, number) || number < MinIdatLimit)
                    return UsageError("--idat-limit takes a number of bytes of at least " +
                                          std::to_string(MinIdatLimit) + ", not '" + value + "'",
                                      CopyUsage);
                settings.idatLimit = static_cast<uint32_t>(number);
                settings.haveLimit = true;
            }
        } else if (arg == "--fast") {
            settings.fast = true;
        } else if (arg == "--force") {
            settings.force = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'", CopyUsage);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) return UsageError("give IN and OUT", CopyUsage);
    if (settings.fast && !settings.haveFilters) settings.filters = join::FastestSave().FilterSet;
    settings.input = files[0];
    settings.output = files[1];
    if (const int status = RefuseTerminalOutput(settings.output, settings.force); status != ExitOk) return status;
    return Guarded([&settings] { return RunCopy(settings); });
}

}  // namespace tool
