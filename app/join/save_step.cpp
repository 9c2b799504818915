// The job's save: the strip encoded as the options say and written safely; read back
// first when a map or the deletion of the sources depends on it.
#include <exception>
#include <new>

#include "app/files/safe_file.h"
#include "app/join/strip_canvas.h"
#include "app/join/strip_job.h"
#include "codec/image.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

using namespace pngcodec;

namespace join {

std::string text::SavedSizeDiffers(int32_t readWidth, int32_t readHeight, int32_t width, int32_t height) {
    return "lida com " + std::to_string(readWidth) + " x " + std::to_string(readHeight) + " pixels, gravada com " +
           std::to_string(width) + " x " + std::to_string(height);
}

namespace {

void ApplySettings(TPNGObject& strip, const SaveSettings& settings) {
    strip.DeflateLevel = settings.DeflateLevel;
    strip.FilterSet = settings.FilterSet;
    strip.InterlaceSetting = settings.Interlace;
    strip.FastDeflate = settings.Fast;
    strip.SmallFile = settings.Small;
}

// Reads the file just written back with the codec, row by row: it must be a PNG of the
// strip's size whose every row and chunk reads. Only a few rows are held, so a strip of
// any size can be checked.
void CheckWritten(const std::string& path, int32_t width, int32_t height) {
    std::string reason;
    try {
        TFileStream file(path, TFileMode::fmOpenRead);
        ReadOptions strict;  // every chunk as written, every CRC checked
        strict.strict = true;
        ImageReader reader(file, strict);
        const ImageInfo& info = reader.Info();
        if (info.width != static_cast<uint32_t>(width) || info.height != static_cast<uint32_t>(height)) {
            reason = text::SavedSizeDiffers(static_cast<int32_t>(info.width), static_cast<int32_t>(info.height), width,
                                            height);
        } else {
            for (int32_t y = 0; y < height; ++y) reader.NextRow();
            reader.Finish();
        }
    } catch (const Exception& error) {
        reason = error.Message();
    } catch (const std::bad_alloc&) {
        reason = pnglang::EPNGOutMemoryText;
    }
    if (!reason.empty()) throw ESavedFileCheck(std::string(text::SavedFileCheckText) + ": " + reason);
}

}  // namespace

void StripJobRun::Replace(const std::string& output, const std::function<void(TStream&)>& write) {
    try {
        if (job_.DeleteSources || !job_.Options.MapFile.empty()) {
            const int32_t width = width_, height = height_;
            files::ReplaceFile(output, write, [&, width, height](const std::string& path) {
                CheckWritten(path, width, height);
                // Standard output cannot be taken back: a map there goes out in full
                // before the strip takes its name, so that a map that fails leaves
                // the old strip.
                if (job_.Options.MapFile == "-") {
                    saved_ = output;
                    WriteMap();
                }
            });
        } else {
            files::ReplaceFile(output, write);
        }
    } catch (Exception& error) {
        if (error.File().empty()) error.SetFile(output);
        throw;
    }
    saved_ = output;
}

void StripJobRun::Save(const std::string& output) {
    std::unique_ptr<TPNGObject> strip = canvas_->TakeImage();
    canvas_.reset();
    width_ = strip->GetWidth();
    height_ = strip->GetHeight();
    ApplySettings(*strip, job_.Options.Encoding);
    if (progress_) strip->OnProgress = [this](int32_t percent) { progress_->Saving(percent); };
    Replace(output, [&strip](TStream& stream) {
        strip->SaveToStream(stream);
        strip.reset();
    });
}

}  // namespace join
