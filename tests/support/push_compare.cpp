/*
 * Runs one file through the pull reader or the push reader and records what came out, including
 * how far it got before a failure. PullTrace and PushTrace fill the same ReadTrace through shared
 * text helpers, so equal behaviour gives equal traces. Exceptions derived from std::exception
 * become part of the trace instead of leaving the function. TraceDifference then names the first
 * field in which two traces differ.
 */
#include "support/push_compare.h"

#include <optional>
#include <typeinfo>

#include "codec/image.h"

namespace testpng {

namespace {

// The class name is included so that two exception types with the same message still compare
// unequal. typeid names vary between compilers, so compare the text only within one build.
std::string Describe(const std::exception& error) {
    std::string text = typeid(error).name();
    if (const auto* codec = dynamic_cast<const pngcodec::Exception*>(&error))
        text += ": " + codec->Message() + " [" + codec->Reason() + "]";
    else
        text += ": " + std::string(error.what());
    return text;
}

std::string InfoText(const pngcodec::ImageInfo& i) {
    return std::to_string(i.width) + "x" + std::to_string(i.height) + " depth " + std::to_string(i.bitDepth) +
           " type " + std::to_string(i.colorType) + (i.interlaced ? " Adam7" : "");
}

// Chunk data goes in as raw bytes, zeros included, so comparing the strings compares the full
// contents.
std::vector<std::string> ChunkTexts(const std::vector<pngcodec::Chunk>& chunks) {
    std::vector<std::string> out;
    for (const pngcodec::Chunk& c : chunks)
        out.push_back(std::string(c.type.data(), 4) + " " + std::to_string(static_cast<int>(c.place)) + " " +
                      std::string(c.data.begin(), c.data.end()));
    return out;
}

// A template because it serves both reader classes; it needs only their Info, Palette and
// Transparency.
template <class Reader>
void TakeHeader(ReadTrace& trace, const Reader& reader) {
    trace.header = true;
    trace.info = InfoText(reader.Info());
    trace.palette = reader.Palette();
    trace.transparency = reader.Transparency();
}

template <class Reader>
std::string AnimationText(const Reader& reader) {
    const pngcodec::FrameControl& c = reader.FirstFrameControl();
    return "animated " + std::to_string(reader.Animated()) + " frames " + std::to_string(reader.FrameCount()) +
           " plays " + std::to_string(reader.Plays()) + " first " + std::to_string(reader.DefaultImageIsFirstFrame()) +
           " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " delay " + std::to_string(c.delayNum) +
           "/" + std::to_string(c.delayDen) + " dispose " + std::to_string(c.dispose) + " blend " +
           std::to_string(c.blend);
}

std::string FrameText(const pngcodec::Frame& f) {
    const pngcodec::FrameControl& c = f.control;
    std::string text = std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.x) + "," +
                       std::to_string(c.y) + " delay " + std::to_string(c.delayNum) + "/" +
                       std::to_string(c.delayDen) + " dispose " + std::to_string(c.dispose) + " blend " +
                       std::to_string(c.blend) + " " + InfoText(f.image.Info()) + ":";
    // Pixels are appended as raw bytes, so equal texts mean equal pixels; the result is not meant
    // for printing.
    for (uint32_t y = 0; y < f.image.Height(); ++y) text.append(f.image.Row(y).begin(), f.image.Row(y).end());
    return text;
}

}  // namespace

ReadTrace PullTrace(const std::vector<uint8_t>& file, bool frames) {
    ReadTrace trace;
    pngcodec::TMemoryStream stream(file.data(), file.size());
    // Declared outside the try so that its chunks can still be read after a failure. If the
    // constructor throws, it stays null and the trace has no header.
    std::unique_ptr<pngcodec::ImageReader> reader;
    try {
        reader = std::make_unique<pngcodec::ImageReader>(stream);
        TakeHeader(trace, *reader);
        if (frames) trace.animation = AnimationText(*reader);
        for (uint32_t y = 0; y < reader->Info().height; ++y) {
            const std::span<const uint8_t> row = reader->NextRow();
            // Each row is copied at once, so the rows before a failure remain in the trace.
            trace.rows.emplace_back(row.begin(), row.end());
        }
        if (frames) {
            while (const std::optional<pngcodec::Frame> f = reader->NextFrame()) trace.frames.push_back(FrameText(*f));
        }
        reader->Finish();
    } catch (const std::exception& error) {
        trace.failure = Describe(error);
    }
    if (reader) trace.chunks = ChunkTexts(reader->Chunks());
    return trace;
}

ReadTrace PushTrace(const std::vector<uint8_t>& file, const std::vector<size_t>& cuts, bool frames) {
    ReadTrace trace;
    pngcodec::PushReader reader;
    // Drains whatever is ready after a piece; an empty optional ends the loop, and the next call
    // carries on from there.
    const auto takeRows = [&] {
        while (const std::optional<std::span<const uint8_t>> row = reader.NextRow())
            trace.rows.emplace_back(row->begin(), row->end());
        // Frames are asked for only once all the image's rows are out, the order PullTrace uses.
        // HeaderReady is tested before Info is touched.
        if (!frames || !reader.HeaderReady() || trace.rows.size() < reader.Info().height) return;
        while (const std::optional<pngcodec::Frame> f = reader.NextFrame()) trace.frames.push_back(FrameText(*f));
    };
    try {
        size_t at = 0;
        for (const size_t cut : cuts) {
            // Feeds the bytes from the previous cut up to this one: cuts {3, 3, 10} give pieces of
            // 3, 0 and 7 bytes. A descending cut would wrap the unsigned length.
            reader.Feed(std::span<const uint8_t>(file.data() + at, cut - at));
            at = cut;
            takeRows();
        }
        reader.EndInput();
        // The end of input may release more rows or frames, so they are collected before Finish.
        takeRows();
        reader.Finish();
    } catch (const std::exception& error) {
        trace.failure = Describe(error);
    }
    // Done after the try, so a file that fails later still records its header and chunks, as in
    // PullTrace.
    if (reader.HeaderReady()) {
        TakeHeader(trace, reader);
        if (frames) trace.animation = AnimationText(reader);
        trace.chunks = ChunkTexts(reader.Chunks());
    }
    return trace;
}

// Returns an empty string when the traces agree. Failure is compared last, so a difference in the
// data read is reported ahead of the differing error it may have led to.
std::string TraceDifference(const ReadTrace& a, const ReadTrace& b) {
    if (a.header != b.header) return "header " + std::to_string(a.header) + " / " + std::to_string(b.header);
    if (a.info != b.info) return "info " + a.info + " / " + b.info;
    if (a.palette != b.palette || a.transparency != b.transparency) return "palette or transparency";
    if (a.chunks != b.chunks) return "chunks: " + std::to_string(a.chunks.size()) + " / " + std::to_string(b.chunks.size());
    if (a.rows.size() != b.rows.size()) return "rows " + std::to_string(a.rows.size()) + " / " + std::to_string(b.rows.size());
    // The counts were found equal above, so one index is valid in both traces.
    for (size_t y = 0; y < a.rows.size(); ++y)
        if (a.rows[y] != b.rows[y]) return "row " + std::to_string(y);
    if (a.animation != b.animation) return "animation " + a.animation + " / " + b.animation;
    if (a.frames.size() != b.frames.size())
        return "frames " + std::to_string(a.frames.size()) + " / " + std::to_string(b.frames.size());
    for (size_t k = 0; k < a.frames.size(); ++k)
        if (a.frames[k] != b.frames[k]) return "frame " + std::to_string(k);
    if (a.failure != b.failure) return "failure '" + a.failure + "' / '" + b.failure + "'";
    return "";
}

}  // namespace testpng
