// Image::Write: the stored rows encoded again, every chunk in its place.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codec/encode/apng_write.h"
#include "codec/encode/idat_writer.h"
#include "codec/encode/small_save.h"
#include "codec/format/apng.h"
#include "codec/format/chunk_io.h"
#include "codec/format/layout.h"
#include "codec/format/pixel_format.h"
#include "codec/format/stored_rows.h"
#include "codec/image.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

void WriteNamedChunk(TStream& stream, const char* type, const std::vector<uint8_t>& data) {
    WriteChunk(stream, reinterpret_cast<const uint8_t*>(type), data.data(), static_cast<uint32_t>(data.size()));
}

void WriteIdatChunks(TStream& stream, const std::vector<uint8_t>& data, uint32_t idatLimit) {
    static constexpr uint8_t type[4] = {'I', 'D', 'A', 'T'};
    const size_t limit = std::clamp(idatLimit, MinIdatChunkLimit, MaxChunkLength);
    for (size_t at = 0; at < data.size(); at += limit)
        WriteChunk(stream, type, data.data() + at, static_cast<uint32_t>(std::min(limit, data.size() - at)));
}

}  // namespace

void Image::Write(TStream& stream, const WriteOptions& options) const {
    // deflateInit would refuse these levels; refused before anything is written.
    if (!options.small && (options.level < 0 || options.level > 9))
        throw EPNGZLIBError(std::string(pnglang::EPNGZLIBCompressErrorText) + ZlibResultText(ZResult::StreamError));
    const bool interlaced = options.interlace.value_or(info_.interlaced);
    try {
        // The small file is found before anything is written; its format may differ.
        // An animation's frames all go into that one format.
        SmallImageData small;
        std::vector<std::vector<uint8_t>> smallFrames;
        if (options.small) {
            small = Animated() ? CompressSmallestAnimation(*this, interlaced, smallFrames)
                               : CompressSmallest(info_, interlaced, [this](uint32_t y) { return StoredRow(y); },
                                                  palette_, transparency_, chunks_);
            // The file's own image data where nothing smaller was found; an animation's
            // frames were recoded together, so only a still image keeps it.
            if (imageData_ && !Animated())
                KeepOwnImageData(small, info_, interlaced, palette_, transparency_, *imageData_, chunks_);
            // A suggested palette stays with a colour image; gray may have none.
            if (info_.colorType != ctPalette && (small.colorType == ctRgb || small.colorType == ctRgba))
                small.palette = palette_;
        }
        const std::vector<uint8_t>& palette = options.small ? small.palette : palette_;
        bool paletteWritten = false;
        auto writePalette = [&] {
            if (!paletteWritten && !palette.empty()) WriteNamedChunk(stream, "PLTE", palette);
            paletteWritten = true;
        };

        stream.Write(PngSignature.data(), 8);
        std::vector<uint8_t> header(13);
        WriteBigEndian32(header.data(), info_.width);
        WriteBigEndian32(header.data() + 4, info_.height);
        header[8] = options.small ? small.bitDepth : info_.bitDepth;
        header[9] = options.small ? small.colorType : info_.colorType;
        header[12] = interlaced ? 1 : 0;
        WriteNamedChunk(stream, "IHDR", header);
        if (Animated()) WriteAnimationControl(stream, *this);
        // A chunk that says it is not safe to copy depends on the image as it was read: it
        // does not survive another header or palette.
        const bool imageChanged = header[8] != info_.bitDepth || header[9] != info_.colorType ||
                                  interlaced != info_.interlaced || palette != palette_;

        for (const int32_t entry : order_) {
            if (entry == OrderPalette) {
                writePalette();
            } else if (entry == OrderTransparency) {
                // The small file's tRNS goes with its image data, after any new palette.
                if (!options.small) WriteNamedChunk(stream, "tRNS", transparency_);
            } else if (entry >= 0) {
                const Chunk& chunk = chunks_[static_cast<size_t>(entry)];
                if (imageChanged && !IsSafeToCopy(chunk.type) && !IsKnownChunk(chunk.type)) continue;
                // The small file's sBIT fits its format.
                const bool newBits = options.small && !small.significantBits.empty() &&
                                     std::memcmp(chunk.type.data(), "sBIT", 4) == 0;
                const std::vector<uint8_t>& data = newBits ? small.significantBits : chunk.data;
                WriteChunk(stream, reinterpret_cast<const uint8_t*>(chunk.type.data()), data.data(),
                           static_cast<uint32_t>(data.size()));
            } else {
                if (options.small) {
                    writePalette();
                    if (!small.transparency.empty()) WriteNamedChunk(stream, "tRNS", small.transparency);
                }
                if (Animated() && defaultIsFirstFrame_) WriteFirstFrameControl(stream, *this);
                if (options.small) {
                    WriteIdatChunks(stream, small.stream, options.idatLimit);
                } else {
                    IdatWriter idat(stream, IdatSettingsFor(options, info_, static_cast<int64_t>(storedRowBytes_), interlaced));
                    WriteStoredRows(idat, info_, interlaced, [this](uint32_t y) { return StoredRow(y); });
                }
                if (Animated()) WriteFrames(stream, *this, options, interlaced, options.small ? &smallFrames : nullptr);
            }
        }
        WriteNamedChunk(stream, "IEND", {});
        stream.Flush();
    } catch (const std::bad_alloc&) {
        throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
    }
}

// Written beside the file under a temporary name, then renamed over it: the path never
// holds a part of a file.
void Image::Write(const std::string& path, const WriteOptions& options) const {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string temporary = (slash == std::string::npos ? std::string() : folder) + ".pngcodec-XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        EFCreateError error = WithSystemReason(EFCreateError(platform_text::CannotCreateFile(path)), errno);
        error.SetFile(path);
        throw error;
    }
    // As a newly created file would have them.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    bool open = true;
    auto discard = [&] {
        if (open) close(descriptor);
        std::remove(temporary.c_str());
    };
    try {
        {
            TFileStream stream(descriptor, temporary);
            Write(stream, options);
            stream.Sync();
        }
        open = false;
        if (close(descriptor) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0)
            throw WithSystemReason(EWriteError(platform_text::StreamWriteError), errno);
    } catch (Exception& error) {
        discard();
        if (error.File().empty() || error.File() == temporary) error.SetFile(path);
        throw;
    } catch (...) {
        discard();
        throw;
    }
}

}  // namespace pngcodec
