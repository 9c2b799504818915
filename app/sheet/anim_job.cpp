/*
 * Turns frames into an animated PNG and cuts one back into single PNG files. Three readers load
 * files, grid cells or map frames into one form, a list of named RGBA images, which WriteAnimation
 * passes to BuildAnimation. That brings the frames to one canvas size and walks them in order,
 * choosing for each the rectangle, the blend and the dispose of the frame before by trial
 * deflating. Each choice is carried forward in the canvas and box of the last frame placed, so
 * frames cannot be worked out of order. Splitting checks its target names before writing.
 */
#include "app/sheet/anim_job.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/files/safe_file.h"
#include "app/sheet/frame_pixels.h"
#include "app/sheet/natural_order.h"
#include "app/sheet/rgba_png.h"
#include "app/sheet/sheet_error.h"
#include "app/sheet/sheet_map.h"
#include "codec/compress/pngzlib.h"
#include "codec/format/apng.h"

using namespace pngcodec;
namespace fs = std::filesystem;

namespace sheet {

namespace {

std::string SizeText(const RgbaImage& image) { return std::to_string(image.width) + "x" + std::to_string(image.height); }

// Frames of other sizes centred on the largest; an odd difference leaves the extra
// pixel right and below.
std::vector<RgbaImage> Canvases(const std::vector<AnimFrame>& frames, bool mixed) {
    uint32_t w = 0, h = 0;
    for (const AnimFrame& f : frames) {
        // Without mixed the first frame sets the size, and the first later frame that differs in
        // width or height is refused. Past this loop, frames can differ in size only when mixed is
        // set.
        if (!mixed && (f.image.width != frames[0].image.width || f.image.height != frames[0].image.height))
            RefuseFile(f.name, "is " + SizeText(f.image) + " pixels, but " + frames[0].name + " is " +
                               SizeText(frames[0].image) + " (--mixed centres frames of different sizes)");
        w = std::max(w, f.image.width);
        h = std::max(h, f.image.height);
    }
    std::vector<RgbaImage> canvases;
    for (const AnimFrame& f : frames) {
        if (f.image.width == w && f.image.height == h) {
            canvases.push_back(f.image);
            continue;
        }
        RgbaImage canvas = RgbaImage::Blank(w, h);
        // Integer division rounds the offset down: a frame 5 wide on a canvas 8 wide starts at (8
        // - 5) / 2 = 1, with 1 clear column to its left and 2 to its right.
        PutFrame(canvas, (w - f.image.width) / 2, (h - f.image.height) / 2, f.image,
                 Box{0, 0, f.image.width, f.image.height}, 0);
        canvases.push_back(std::move(canvas));
    }
    return canvases;
}

// Compares colour and alpha together, so two fully transparent pixels with different colour bytes
// still count as different.
bool SamePixel(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 4) == 0; }

// The smallest box holding every pixel where the two canvases differ; none when none does.
bool ChangedBox(const RgbaImage& from, const RgbaImage& to, Box& box) {
    // The bounds start inside out, so the first differing pixel sets all four. For differences at
    // (2,1) and (5,3) they end as 2, 1, 5, 3, and the box is 4 wide and 3 high.
    uint32_t x0 = to.width, y0 = to.height, x1 = 0, y1 = 0;
    for (uint32_t y = 0; y < to.height; ++y)
        for (uint32_t x = 0; x < to.width; ++x)
            if (!SamePixel(from.Pixel(x, y), to.Pixel(x, y))) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    // Still inside out means that no pixel differed. box is then left as the caller set it, which
    // BuildAnimation relies on.
    if (x0 > x1) return false;
    box = Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return true;
}

void Clear(RgbaImage& canvas, const Box& box) {
    // The box is in canvas coordinates and must lie within the canvas. Zeroing all four bytes
    // gives the transparent black that a background dispose leaves.
    for (uint32_t y = box.y; y < box.y + box.h; ++y) std::memset(canvas.Pixel(box.x, y), 0, size_t{box.w} * 4);
}

// A frame's stored pixels: the target's in the box, or for blending over, clear where
// the canvas already shows the target. Over is taken only where every changed pixel is
// opaque: over a translucent pixel players blend each their own way.
bool FramePixels(const RgbaImage& base, const RgbaImage& target, const Box& box, bool over, RgbaImage& out) {
    out = RgbaImage::Blank(box.w, box.h);
    for (uint32_t y = 0; y < box.h; ++y)
        for (uint32_t x = 0; x < box.w; ++x) {
            const uint8_t* t = target.Pixel(box.x + x, box.y + y);
            if (over && SamePixel(base.Pixel(box.x + x, box.y + y), t)) continue;
            // One changed pixel that is not opaque rules out blending over for the whole frame.
            // out is then only partly filled and must not be used. Without over this function
            // cannot return false.
            if (over && t[3] != 255) return false;
            std::memcpy(out.Pixel(x, y), t, 4);
        }
    return true;
}

// What a frame costs, roughly: its rows deflated quickly, each against the row above.
size_t Cost(const RgbaImage& pixels, TWholeDeflater& deflater) {
    std::vector<uint8_t> rows(pixels.rgba.size());
    const size_t row = size_t{pixels.width} * 4;
    // The first row has nothing above it and is kept as it is. Differences wrap to a byte: 3 below
    // 250 gives 9. Rows that repeat the one above become zeros, which deflate well, so the size
    // says more than that of raw pixels would.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(pixels.rgba[i] - (i >= row ? pixels.rgba[i - row] : 0));
    std::vector<uint8_t> out(static_cast<size_t>(deflater.Bound(rows.size())));
    return deflater.Compress(rows.data(), rows.size(), out.data(), out.size());
}

Image ImageOf(const RgbaImage& pixels) {
    Image image = AnimationAccess::Blank(ImageInfo{pixels.width, pixels.height, 8, 6, false}, SampleFormat::AsStored, {}, {});
    // Rows are copied one at a time at four bytes per pixel, so the blank image must have that
    // same layout.
    for (uint32_t y = 0; y < pixels.height; ++y)
        std::memcpy(AnimationAccess::MutableRow(image, y), pixels.Pixel(0, y), size_t{pixels.width} * 4);
    return image;
}

}  // namespace

std::vector<AnimFrame> FramesFromFiles(const std::vector<std::string>& paths) {
    std::vector<AnimFrame> frames;
    // The path doubles as the frame's name, which lets a size mismatch found later in Canvases
    // name the files.
    for (const std::string& path : paths) frames.push_back({path, LoadRgba(path)});
    return frames;
}

std::vector<AnimFrame> FramesFromGrid(const std::string& sheet, uint32_t cellW, uint32_t cellH) {
    const RgbaImage image = LoadRgba(sheet);
    // cellW and cellH must not be zero, as they divide here. The division drops partial cells at
    // the right and bottom: a sheet 100 wide with cells of 32 gives 3 columns and leaves 4 pixels
    // unused.
    const uint32_t columns = image.width / cellW, rows = image.height / cellH;
    if (columns == 0 || rows == 0)
        RefuseFile(sheet, "is " + SizeText(image) + " pixels, smaller than one cell of " + std::to_string(cellW) + "x" +
                          std::to_string(cellH));
    std::vector<AnimFrame> frames;
    for (uint32_t k = 0; k < columns * rows; ++k) {
        RgbaImage cell = RgbaImage::Blank(cellW, cellH);
        // k counts along the rows: with 3 columns, cell 4 is in column 1 of row 1, so its pixels
        // start at (cellW, cellH).
        PutFrame(cell, 0, 0, image, Box{(k % columns) * cellW, (k / columns) * cellH, cellW, cellH}, 0);
        frames.push_back({sheet + " cell " + std::to_string(k), std::move(cell)});
    }
    return frames;
}

std::vector<AnimFrame> FramesFromMap(const std::string& mapFile, const std::string& prefix, const std::string& sheet) {
    SheetMap map;
    try {
        map = ReadMap(ReadMapFile(mapFile)).map;
    } catch (Exception& error) {
        // The file name is added only when the error carries none, so a more exact one set deeper
        // down survives.
        if (error.File().empty()) error.SetFile(mapFile);
        throw;
    }
    if (map.pages.size() != 1)
        RefuseFile(mapFile, "names " + std::to_string(map.pages.size()) + " pages; anim takes the frames of one");
    std::string page = sheet;
    if (page.empty()) {
        // This name comes from inside the map and is about to become a path, so it is checked
        // first. A sheet given by the caller is used as it stands.
        if (const std::string problem = ProblemWithName(map.pages[0].image); !problem.empty())
            RefuseFile(mapFile, "the page name '" + map.pages[0].image + "' is refused (" + problem + ")");
        // The page is looked for beside the map, not in the current directory.
        page = (fs::path(mapFile).parent_path() / map.pages[0].image).string();
    }
    // These pointers refer into map.frames, so the map must not change until the last loop is
    // done.
    std::vector<const MapFrame*> chosen;
    // An empty prefix matches every frame, and a name shorter than the prefix matches none.
    for (const MapFrame& f : map.frames)
        if (f.name.compare(0, prefix.size(), prefix) == 0) chosen.push_back(&f);
    if (chosen.empty()) RefuseFile(mapFile, "names no frame" + (prefix.empty() ? std::string() : " starting with '" + prefix + "'"));
    // Natural order is what puts numbered frames in playing order. Names that compare equal keep
    // the order of the map.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const MapFrame* a, const MapFrame* b) { return NaturalLess(a->name, b->name); });
    const RgbaImage pixels = LoadRgba(page);
    std::vector<AnimFrame> frames;
    for (const MapFrame* f : chosen) {
        if (f->rotated)
            RefuseFile(mapFile, "the frame '" + f->name + "' is stored turned; split --map gives it upright for anim");
        // Both rectangles are checked before any pixel of the frame is copied: the one on the page
        // and the one within the source size. The sums are made in 64 bits because in 32 bits x =
        // 4294967295 plus a width of 2 would wrap to 1 and pass.
        if (f->frame.w == 0 || f->frame.h == 0 || uint64_t{f->frame.x} + f->frame.w > pixels.width ||
            uint64_t{f->frame.y} + f->frame.h > pixels.height || uint64_t{f->placed.x} + f->frame.w > f->sourceW ||
            uint64_t{f->placed.y} + f->frame.h > f->sourceH)
            RefuseFile(mapFile, "the frame '" + f->name + "' does not lie on its page");
        // The canvas has the size before trimming, so frames trimmed by different amounts stay
        // aligned with each other.
        RgbaImage image = RgbaImage::Blank(f->sourceW, f->sourceH);
        PutFrame(image, f->placed.x, f->placed.y, pixels, f->frame, 0);
        frames.push_back({f->name, std::move(image)});
    }
    return frames;
}

// A frame the same as the one before only lengthens it, while the summed delay fits.
void MergeRepeats(std::vector<RgbaImage>& targets, std::vector<uint16_t>& delays) {
    // kept is the index of the last frame retained, and later frames are moved down behind it in
    // place. Both vectors must be of one length and not empty.
    size_t kept = 0;
    for (size_t k = 1; k < targets.size(); ++k) {
        const RgbaImage& last = targets[kept];
        const bool same = targets[k].width == last.width && targets[k].height == last.height && targets[k].rgba == last.rgba;
        // The sum is made in 32 bits and must fit the 16-bit delay. Two equal frames of 40000 and
        // 30000 would give 70000, so the second stays a frame of its own and later repeats are
        // added to that one.
        if (same && uint32_t{delays[kept]} + delays[k] <= 65535) {
            delays[kept] = static_cast<uint16_t>(delays[kept] + delays[k]);
            continue;
        }
        // Until something has been merged, kept catches up with k exactly, and the test avoids
        // moving a frame onto itself.
        if (++kept != k) {
            targets[kept] = std::move(targets[k]);
            delays[kept] = delays[k];
        }
    }
    targets.resize(kept + 1);
    delays.resize(kept + 1);
}

Image BuildAnimation(const std::vector<AnimFrame>& frames, const AnimOptions& options, bool allowOver) {
    if (frames.empty()) RefuseFile({}, "no frame to animate");
    std::vector<RgbaImage> targets = Canvases(frames, options.mixed);
    // All frames share one denominator, so delays can be added by their numerators alone when
    // repeats are merged.
    std::vector<uint16_t> delays(targets.size(), options.delayNum);
    // The smallest file shows a held frame once, for longer, as optimisers do.
    if (options.write.small) MergeRepeats(targets, delays);
    const RgbaImage& first = targets[0];
    Image animation = ImageOf(first);
    const FrameControl whole{first.width, first.height, 0, 0, delays[0], options.delayDen, DisposeNone, BlendSource};
    // The first frame covers the whole canvas and takes its rows from the image itself. Its
    // dispose is provisional, since the next frame decides it.
    std::vector<Frame> out{{whole, AnimationAccess::RowsOnly(animation)}};
    std::unique_ptr<TWholeDeflater> deflater = NewWholeDeflater(1);
    if (!deflater) RaiseOutOfResources();
    // The canvas before the frame last placed was drawn, and its box.
    RgbaImage before = RgbaImage::Blank(first.width, first.height);
    Box placed{0, 0, first.width, first.height};
    // At the start of each turn the canvas shows targets[k - 1] exactly, whatever rectangle and
    // blend were stored for it. Up to three disposes with two blends each are tried against that.
    for (size_t k = 1; k < targets.size(); ++k) {
        const RgbaImage& target = targets[k];
        struct Choice {
            uint8_t dispose, blend;
            Box box;
            RgbaImage pixels;
            size_t cost;
        };
        std::vector<Choice> choices;
        // What the frame before leaves: itself, its box cleared, or the canvas before it.
        RgbaImage cleared = targets[k - 1];
        Clear(cleared, placed);
        // Indexed by the dispose value, so the order here must follow none, background, previous.
        const RgbaImage* bases[3] = {&targets[k - 1], &cleared, &before};
        RgbaImage chosenBase;
        for (uint8_t dispose = DisposeNone; dispose <= DisposePrevious; ++dispose) {
            // The first frame's previous is the clear canvas, as background gives.
            if (dispose == DisposePrevious && k == 1) continue;
            const RgbaImage& base = *bases[dispose];
            // A frame in the file cannot be empty. When nothing changed, this single pixel at the
            // corner is stored again with the target's own value.
            Box box{0, 0, 1, 1};
            const bool changed = ChangedBox(base, target, box);
            for (uint8_t blend = BlendSource; blend <= (allowOver && changed ? BlendOver : BlendSource); ++blend) {
                Choice c{dispose, blend, box, {}, 0};
                // Blending from the source passes for every base, so choices holds at least one
                // entry when the smallest is picked.
                if (!FramePixels(base, target, box, blend == BlendOver, c.pixels)) continue;
                c.cost = Cost(c.pixels, *deflater);
                choices.push_back(std::move(c));
            }
        }
        // On equal cost the earliest entry wins, which prefers a lower dispose value and storing
        // the source over blending.
        const auto best = std::min_element(choices.begin(), choices.end(),
                                           [](const Choice& a, const Choice& b) { return a.cost < b.cost; });
        // The dispose chosen belongs to the frame before, as it says what that frame leaves behind
        // for this one to be drawn on.
        out[k - 1].control.dispose = best->dispose;
        // The chosen base is the canvas this frame is drawn on, and therefore what disposing to
        // previous would bring back after it. It is copied because cleared lasts only for this
        // turn.
        RgbaImage next = *bases[best->dispose];
        const FrameControl control{best->box.w, best->box.h, best->box.x, best->box.y, delays[k],
                                   options.delayDen, DisposeNone, best->blend};
        out.push_back({control, ImageOf(best->pixels)});
        before = std::move(next);
        placed = best->box;
    }
    animation.SetAnimation(std::move(out), options.loops, true);
    return animation;
}

void WriteAnimation(std::vector<AnimFrame> frames, const AnimOptions& options, const std::string& output) {
    // Blending over stores fewer pixels, but its clear pixels can cost an opaque
    // animation its format without alpha: then the animation without blending is made
    // too. The quick write ranks them; the small file is searched for in the better
    // one, or in both when they are close.
    std::vector<Image> made{BuildAnimation(frames, options, true)};
    bool blends = false;
    // If no frame blends over, a second build without blending would make the same choices, so it
    // is skipped.
    for (const Frame& f : made[0].Frames()) blends |= f.control.blend == BlendOver;
    if (blends) made.push_back(BuildAnimation(frames, options, false));
    WriteOptions quick = options.write;
    // With both switches off this is the ordinary write. Its bytes serve as the ranking, and also
    // as the result when neither small nor fast was asked for.
    quick.small = quick.fast = false;
    std::vector<std::vector<uint8_t>> written;
    for (const Image& animation : made) {
        TMemoryStream bytes;
        AnimationAccess::WriteReduced(animation, bytes, quick);
        written.push_back(bytes.Bytes());
    }
    // The version without blending must be strictly smaller to win; a tie keeps the first.
    size_t best = written.size() > 1 && written[1].size() < written[0].size() ? 1 : 0;
    if (options.write.small || options.write.fast) {
        std::vector<uint8_t> chosen;
        for (size_t k = 0; k < made.size(); ++k) {
            // Within a twentieth of the better, the other may still turn out smaller.
            if (k != best && (options.write.fast || written[k].size() > written[best].size() + written[best].size() / 20))
                continue;
            TMemoryStream bytes;
            made[k].Write(bytes, options.write);
            if (chosen.empty() || bytes.Bytes().size() < chosen.size()) chosen = bytes.Bytes();
        }
        // The search can lose to the quick write on small animations: never larger than it.
        if (options.write.small && written[best].size() <= chosen.size()) chosen = std::move(written[best]);
        // written now holds a single entry, so best has to return to 0 before it is used as an
        // index below.
        written = {std::move(chosen)};
        best = 0;
    }
    const std::vector<uint8_t>& file = written[best];
    // The encoding is finished in memory by now, so a failure in any step above has not touched
    // the output.
    files::ReplaceFile(output, [&file](TStream& stream) { stream.Write(file.data(), static_cast<int64_t>(file.size())); });
}

void SplitAnimation(const std::string& file, const std::string& folder, bool force) {
    // The lambda lets animation be const while a read failure still gets the file's name attached.
    const Image animation = [&file] {
        try {
            return Image::Read(file);
        } catch (Exception& error) {
            if (error.File().empty()) error.SetFile(file);
            throw;
        }
    }();
    if (!animation.Animated())
        RefuseFile(file, "is not an animation" + (AnimationAccess::DroppedAnimation(animation).empty()
                                                  ? std::string()
                                                  : " (its animation is broken: " +
                                                        AnimationAccess::DroppedAnimation(animation) + ")") +
                         "; --grid or --map cut a sheet");
    const std::string stem = fs::path(file).stem().string();
    std::vector<fs::path> paths;
    for (size_t k = 0; k < animation.Frames().size(); ++k) {
        paths.push_back(fs::path(folder) / (stem + "_" + std::to_string(k) + ".png"));
        std::error_code ec;
        // Each name is tested before the first write, so one clash stops the whole split. The
        // status is that of a link itself, so a link pointing nowhere counts as existing, and a
        // status that cannot be read is refused too.
        if (!force && fs::symlink_status(paths.back(), ec).type() != fs::file_type::not_found)
            RefuseFile(paths.back().string(), "exists already (--force replaces it); nothing was written");
    }
    std::error_code ec;
    // A folder that exists already is no error here.
    fs::create_directories(folder, ec);
    if (ec) RefuseFile(folder, "Cannot create the folder: " + ec.message());
    for (size_t k = 0; k < paths.size(); ++k) {
        const Image frame = ComposeFrame(animation, k, SampleFormat::Rgba8);
        RgbaImage pixels = RgbaImage::Blank(frame.Width(), frame.Height());
        // Each row is copied by its own byte length, which has to match the four bytes per pixel
        // of the target.
        for (uint32_t y = 0; y < frame.Height(); ++y)
            std::memcpy(pixels.Pixel(0, y), frame.Row(y).data(), frame.Row(y).size());
        // Files are replaced one by one, so when a later frame fails, those before it stay
        // written.
        try {
            files::ReplaceFile(paths[k].string(), [&pixels](TStream& stream) { WriteRgbaPng(pixels, stream); });
        } catch (Exception& error) {
            if (error.File().empty()) error.SetFile(paths[k].string());
            throw;
        }
    }
}

}  // namespace sheet
