// Writes the benchmark corpus: the same bytes on every run for a given libpng and
// zlib, nothing downloaded.
//
//   photo/   photo-like images (smooth fields, chroma, sensor noise), 1920x1080 RGB
//   screen/  screenshot-like images (flat windows, title bars, text, icons), 1920x1080 RGB
//   sprite/  RGBA sprite sheets with soft edges and shadows
//   mixed/   every colour type and bit depth, plain and interlaced, some with tRNS
//   small/   small files as an optimiser gets them: icons from 16 to 512 pixels a side
//            (in colour, and in gray as symbolic icons are), a sprite atlas, palette art
//
// Files are written by libpng with its default filter choice and compression, as
// images found in the wild are.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// splitmix64: small, fast, and the same on every platform (unlike std's distributions).
class Rng {
public:
    // The whole stream follows from the seed, so the order and number of draws decide every image.
    // Adding, dropping or moving one draw changes whatever is generated after it from the same
    // Rng.
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Takes the upper 32 bits modulo n, giving 0 to n - 1. n must not be zero.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 32) % n); }
    // The top 53 bits scaled by 2^-53: the result can be 0 but stays below 1.
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // Both ends are included: Range(2, 4) is 2 plus Below(3). hi must not be less than lo.
    int Range(int lo, int hi) { return lo + static_cast<int>(Below(static_cast<uint32_t>(hi - lo + 1))); }

private:
    uint64_t state_;
};

// Clamps before rounding, so the cast cannot wrap: -3 gives 0, 254.5 gives 255, 300 gives 255.
uint8_t Clamp8(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// Value noise: a lattice of random values every `spacing` pixels, smoothly interpolated.
class ValueNoise {
public:
    // The two extra columns and rows leave room for the right and lower neighbours that At reads.
    // With width 10 and spacing 4 there are 4 columns, and x = 9 reads columns 2 and 3.
    // Construction takes cols * rows draws from the caller's generator.
    ValueNoise(Rng& rng, int width, int height, int spacing)
        : spacing_(spacing), cols_(width / spacing + 2), rows_(height / spacing + 2),
          lattice_(size_t(cols_) * rows_) {
        for (auto& v : lattice_) v = static_cast<float>(rng.Unit());
    }
    // Blends the four lattice points around the pixel, first along x on two rows, then along y. x
    // and y must lie within the size given to the constructor, as nothing is checked here.
    float At(int x, int y) const {
        int gx = x / spacing_, gy = y / spacing_;
        float fx = Smooth(float(x % spacing_) / spacing_), fy = Smooth(float(y % spacing_) / spacing_);
        const float* r0 = &lattice_[size_t(gy) * cols_ + gx];
        const float* r1 = r0 + cols_;
        float top = r0[0] + (r0[1] - r0[0]) * fx;
        float bottom = r1[0] + (r1[1] - r1[0]) * fx;
        return top + (bottom - top) * fy;
    }

private:
    // The slope is zero at t = 0 and t = 1, so neighbouring cells meet without a visible crease. A
    // quarter of the way across a cell gives 0.15625.
    static float Smooth(float t) { return t * t * (3 - 2 * t); }
    int spacing_, cols_, rows_;
    std::vector<float> lattice_;
};

struct Image {
    int width = 0, height = 0, channels = 3;  // 8-bit samples, rows top-down
    Bytes pixels;
    // No bounds check, so callers must clip first. In a 3-channel image 10 wide, pixel (2, 1)
    // starts at byte (10 + 2) * 3 = 36.
    uint8_t* At(int x, int y) { return &pixels[(size_t(y) * width + x) * channels]; }
};

// Zeroed pixels mean black with three channels and fully transparent with four; SpriteSheet relies
// on the latter for the pixels it skips.
Image MakeImage(int w, int h, int channels) {
    Image im;
    im.width = w;
    im.height = h;
    im.channels = channels;
    im.pixels.assign(size_t(w) * h * channels, 0);
    return im;
}

// Smooth luminance at several scales, slow chroma, and per-pixel sensor noise: after
// PNG filtering this leaves residuals of a few levels, as camera images do.
Image Photo(int w, int h, uint64_t seed) {
    Rng rng(seed);
    // Keeps the features in proportion to the picture: a height of 1080 gives 4, while 135 would
    // give 0 and is raised to 1 so that no spacing becomes zero.
    int scale = std::max(1, std::min(w, h) / 270);
    // These fields are filled in declaration order from one generator, so reordering them changes
    // the picture. The finest has a fixed spacing of 2 pixels at every size.
    ValueNoise l0(rng, w, h, 96 * scale), l1(rng, w, h, 24 * scale), l2(rng, w, h, 6 * scale),
        l3(rng, w, h, 2);
    ValueNoise cr(rng, w, h, 128 * scale), cb(rng, w, h, 160 * scale);
    double tintR = rng.Unit() * 40 - 20, tintB = rng.Unit() * 40 - 20;
    Image im = MakeImage(w, h, 3);
    for (int y = 0; y < h; ++y) {
        double sky = 60.0 * (1.0 - double(y) / h);
        for (int x = 0; x < w; ++x) {
            // The four weights add up to 1, so the noise spans 0 to 200. With the sky term, 60 at
            // the top row and fading downwards, lum lies between -20 and 240.
            double lum = 200 * (0.55 * l0.At(x, y) + 0.25 * l1.At(x, y) + 0.13 * l2.At(x, y) +
                                0.07 * l3.At(x, y)) + sky - 20;
            double r = lum + 70 * (cr.At(x, y) - 0.5) + tintR;
            double b = lum + 70 * (cb.At(x, y) - 0.5) + tintB;
            // Green moves against red and blue: with r 10 above lum and b equal to it, g is 3
            // below.
            double g = lum - 0.3 * (r - lum) - 0.2 * (b - lum);
            // One draw serves the whole pixel. Bits 0 to 5 make the shared part, -7 to 7, and
            // three further pairs give each channel its own offset of -1.5 to 1.5.
            uint64_t n = rng.Next();
            // Triangular noise, partly shared between the channels.
            double shared = (int(n & 7) + int((n >> 3) & 7)) - 7;
            uint8_t* p = im.At(x, y);
            p[0] = Clamp8(r + shared + (int((n >> 6) & 3) - 1.5));
            p[1] = Clamp8(g + shared + (int((n >> 8) & 3) - 1.5));
            p[2] = Clamp8(b + shared + (int((n >> 10) & 3) - 1.5));
        }
    }
    return im;
}

using Glyph = std::array<uint8_t, 7 * 11>;  // coverage 0..255

// Ink stays in columns 0 to 5 and rows 1 to 9, which leaves the last column and the top and bottom
// rows for the faint halo.
std::vector<Glyph> MakeFont(Rng& rng) {
    std::vector<Glyph> font(64);
    for (auto& g : font) {
        std::array<bool, 7 * 11> ink{};
        // A few strokes per glyph: vertical, horizontal and diagonal runs.
        int strokes = rng.Range(2, 4);
        for (int s = 0; s < strokes; ++s) {
            // x and y are drawn for every stroke, even where the switch then overwrites one of
            // them.
            int x = rng.Range(0, 5), y = rng.Range(1, 9), dx = 0, dy = 0;
            switch (rng.Below(3)) {
            case 0: dy = 1; y = 1; break;
            case 1: dx = 1; x = 0; break;
            default: dx = 1; dy = 1; x = rng.Range(0, 2); y = rng.Range(1, 4); break;
            }
            // Stops after 8 steps or at the edge of the ink area. A vertical stroke covers rows 1
            // to 8, a horizontal one columns 0 to 5, and a diagonal from (2, 4) ends after four
            // pixels.
            for (int k = 0; k < 8 && x < 6 && y < 10; ++k, x += dx, y += dy) ink[y * 7 + x] = true;
        }
        for (int i = 0; i < 7 * 11; ++i) {
            int x = i % 7, y = i / 7;
            // The x tests stop a neighbour from wrapping to another row: for i = 7, the first
            // pixel of row 1, i - 1 would be the last pixel of row 0.
            bool near = (x > 0 && ink[i - 1]) || (x < 6 && ink[i + 1]) || (y > 0 && ink[i - 7]) ||
                        (y < 10 && ink[i + 7]);
            g[i] = ink[i] ? 255 : near ? 70 : 0;
        }
    }
    return font;
}

// x1 and y1 are exclusive. The rectangle is clipped to the image, so callers may pass edges
// outside it, and an empty or reversed one draws nothing. Three bytes are written per pixel, so an
// alpha channel would be left as it is.
void FillRect(Image& im, int x0, int y0, int x1, int y1, const uint8_t* c) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, im.width);
    y1 = std::min(y1, im.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) std::memcpy(im.At(x, y), c, 3);
}

void DrawText(Image& im, const std::vector<Glyph>& font, Rng& rng, int x, int y, int xEnd,
              const uint8_t* fg) {
    // A start above or left of the image draws nothing and takes no random numbers. This happens
    // for titles in low images: a 6-pixel title bar at y0 = 0 gives y = (6 - 11) / 2 = -2.
    if (y < 0 || x < 0) return;
    int cx = x;
    // Whole glyphs must fit before xEnd and inside the image, since the pixel writes below are not
    // clipped.
    while (cx + 7 < xEnd && cx + 7 < im.width && y + 11 < im.height) {
        int word = rng.Range(2, 9);
        // Glyphs are 7 wide and advance by 8; the extra 6 after a word makes a gap of 7 blank
        // columns.
        for (int k = 0; k < word && cx + 7 < xEnd && cx + 7 < im.width; ++k, cx += 8) {
            const Glyph& g = font[rng.Below(uint32_t(font.size()))];
            for (int gy = 0; gy < 11; ++gy)
                for (int gx = 0; gx < 7; ++gx) {
                    int a = g[gy * 7 + gx];
                    if (a == 0) continue;
                    uint8_t* p = im.At(cx + gx, y + gy);
                    // Blends by coverage: a halo value of 70 with ink 30 on white gives (255 * 185
                    // + 30 * 70) / 255 = 193. At 255 the ink replaces the background exactly.
                    for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * (255 - a) + fg[c] * a) / 255);
                }
        }
        cx += 6;
        // One word in twelve ends the line early, which leaves a ragged right edge.
        if (rng.Below(12) == 0) break;
    }
}

// Desktop, task bar and overlapping windows with title bars, side panels, buttons,
// lines of text and the odd picture.
Image Screenshot(int w, int h, uint64_t seed) {
    Rng rng(seed);
    std::vector<Glyph> font = MakeFont(rng);
    Image im = MakeImage(w, h, 3);
    // Elements of a braced list are evaluated left to right, so these three draws have a fixed
    // order. Arguments of an ordinary function call would not.
    uint8_t top[3] = {uint8_t(rng.Range(20, 80)), uint8_t(rng.Range(60, 120)), uint8_t(rng.Range(120, 200))};
    for (int y = 0; y < h; ++y) {
        uint8_t c[3];
        // Fades to about half brightness at the bottom: 200 becomes 150 halfway down.
        for (int k = 0; k < 3; ++k) c[k] = uint8_t(top[k] * (1.0 - 0.5 * y / h));
        FillRect(im, 0, y, w, y + 1, c);
    }
    int bar = std::max(8, h / 27);
    const uint8_t barColor[3] = {32, 32, 36};
    FillRect(im, 0, h - bar, w, h, barColor);
    for (int x = bar / 4; x + bar < w / 3; x += bar + bar / 4) {
        // Photo runs its own generator, so an icon costs this stream a single draw whatever its
        // size. For a bar of 40 the icon is 27 pixels and starts 6 below the top of the bar, so
        // the unclipped copy stays inside.
        Image icon = Photo(std::max(2, bar - bar / 3), std::max(2, bar - bar / 3), rng.Next());
        for (int y = 0; y < icon.height; ++y)
            for (int ix = 0; ix < icon.width; ++ix)
                std::memcpy(im.At(x + ix, h - bar + bar / 6 + y), icon.At(ix, y), 3);
    }
    static const uint8_t white[3] = {255, 255, 255}, panel[3] = {240, 240, 240},
                         side[3] = {225, 228, 232}, border[3] = {160, 160, 160},
                         ink[3] = {30, 30, 30}, titleInk[3] = {250, 250, 250};
    int windows = rng.Range(3, 5);
    for (int i = 0; i < windows; ++i) {
        // The window must fit above the task bar, or the range for y0 would be invalid. At h = 48
        // the bar is 8 and wh at most 36, which leaves 4 rows to move in. Later windows are
        // painted over earlier ones.
        int ww = rng.Range(w / 3, w * 3 / 4), wh = rng.Range(h / 3, h * 3 / 4);
        int x0 = rng.Range(0, w - ww), y0 = rng.Range(0, h - bar - wh);
        int x1 = x0 + ww, y1 = y0 + wh;
        uint8_t accent[3] = {uint8_t(rng.Range(0, 90)), uint8_t(rng.Range(60, 140)), uint8_t(rng.Range(120, 220))};
        // The border is a rectangle one pixel larger on each side, covered by the body drawn next.
        // At the image edge FillRect clips it away.
        FillRect(im, x0 - 1, y0 - 1, x1 + 1, y1 + 1, border);
        FillRect(im, x0, y0, x1, y1, rng.Below(2) ? white : panel);
        int title = std::max(6, h / 36);
        FillRect(im, x0, y0, x1, y0 + title, accent);
        DrawText(im, font, rng, x0 + 8, y0 + (title - 11) / 2, x0 + ww / 2, titleInk);
        int body = y0 + title;
        int sideW = rng.Below(2) ? ww / 5 : 0;
        if (sideW > 0) {
            FillRect(im, x0, body, x0 + sideW, y1, side);
            for (int y = body + 8; y + 14 < y1; y += 22) DrawText(im, font, rng, x0 + 10, y, x0 + sideW - 6, ink);
        }
        int cx0 = x0 + sideW + 12;
        int y = body + 10;
        if (rng.Below(2)) {
            int pw = std::min(ww / 3, 480), ph = std::min(wh / 3, 320);
            // The test keeps the picture's rows above y1, and the inner loop cuts its columns at
            // x1. Both are needed because the copy does not clip; window edges lie inside the
            // image.
            if (pw > 2 && ph > 2 && y + ph < y1) {
                Image pic = Photo(pw, ph, rng.Next());
                for (int py = 0; py < ph; ++py)
                    for (int px = 0; px < pw && cx0 + px < x1; ++px)
                        std::memcpy(im.At(cx0 + px, y + py), pic.At(px, py), 3);
                y += ph + 12;
            }
        }
        // Text stops 40 pixels short of the window's bottom to clear the buttons, whose top edge
        // is at y1 - 34. A skipped line still advances y through the loop header.
        for (; y + 14 < y1 - 40; y += 18) {
            if (rng.Below(9) == 0) continue;  // paragraph gap
            DrawText(im, font, rng, cx0, y, x1 - 12, ink);
        }
        // Buttons at the bottom right.
        for (int b = 0; b < 2; ++b) {
            // Button 0 spans x1 - 100 to x1 - 12 and button 1 lies 100 further left, leaving a gap
            // of 12. If one does not fit, the next cannot either, hence the break.
            int bx1 = x1 - 12 - b * 100, bx0 = bx1 - 88;
            if (bx0 <= cx0 || y1 - 34 <= body) break;
            FillRect(im, bx0, y1 - 34, bx1, y1 - 10, border);
            FillRect(im, bx0 + 1, y1 - 33, bx1 - 1, y1 - 11, b == 0 ? accent : panel);
            DrawText(im, font, rng, bx0 + 12, y1 - 28, bx1 - 8, b == 0 ? titleInk : ink);
        }
    }
    return im;
}

// Sprite sheet: cells of soft-edged shapes with gradient fills, outlines and a drop
// shadow; everything outside them fully transparent.
Image SpriteSheet(int size, int cell, uint64_t seed) {
    Rng rng(seed);
    Image im = MakeImage(size, size, 4);
    // Only whole cells are filled; a remainder at the right or bottom stays transparent.
    for (int cy = 0; cy + cell <= size; cy += cell)
        for (int cx = 0; cx + cell <= size; cx += cell) {
            // About one cell in eight is left empty, so a sheet with a single cell can be blank.
            if (rng.Below(8) == 0) continue;
            double radius = cell * (0.25 + 0.15 * rng.Unit());
            int lobes = rng.Range(0, 6);
            // Zero lobes gives a plain circle and skips this draw.
            double lobeDepth = lobes ? 0.1 + 0.2 * rng.Unit() : 0;
            double phase = rng.Unit() * 6.283;
            uint8_t c0[3], c1[3];
            for (int k = 0; k < 3; ++k) {
                c0[k] = uint8_t(rng.Range(0, 255));
                c1[k] = uint8_t(rng.Range(0, 255));
            }
            double mx = cx + cell / 2.0, my = cy + cell / 2.0;
            double shadow = cell * 0.06;
            for (int y = cy; y < cy + cell; ++y)
                for (int x = cx; x < cx + cell; ++x) {
                    // Distance from the point to the outline, measured along the ray from the
                    // centre. The radius swings with the angle, lobes times per turn.
                    auto edge = [&](double px, double py) {
                        double dx = px - mx, dy = py - my;
                        double r = radius * (1 + lobeDepth * std::sin(lobes * std::atan2(dy, dx) + phase));
                        return r - std::sqrt(dx * dx + dy * dy);  // > 0 inside
                    };
                    double d = edge(x + 0.5, y + 0.5);
                    // Sampling up and to the left moves the shadow down and to the right, by 6% of
                    // the cell.
                    double ds = edge(x + 0.5 - shadow, y + 0.5 - shadow);
                    // The edge ramp is one pixel wide: 0.5 on the outline and 0 from half a pixel
                    // outside. The shadow's ramp is three pixels wide and peaks at 0.35.
                    double cover = std::clamp(d + 0.5, 0.0, 1.0);
                    double shadowCover = std::clamp(ds / 3 + 0.5, 0.0, 1.0) * 0.35;
                    uint8_t* p = im.At(x, y);
                    double t = std::clamp(std::hypot(x - mx + radius / 3, y - my + radius / 3) / (radius * 1.4), 0.0, 1.0);
                    // Full strength up to 1.5 pixels inside the edge, gone at 2.5; at full
                    // strength the colour drops to a fifth.
                    double outline = std::clamp(2.5 - d, 0.0, 1.0);
                    double rgb[3];
                    for (int k = 0; k < 3; ++k) rgb[k] = (c0[k] * (1 - t) + c1[k] * t) * (1 - 0.8 * outline);
                    // The shape laid over a black shadow: cover 0.5 and shadow 0.35 give 0.675.
                    double a = cover + shadowCover * (1 - cover);
                    // Skipping here avoids dividing by zero below and leaves the pixel at its
                    // initial zeros.
                    if (a <= 0) continue;
                    // PNG stores colour not multiplied by alpha, hence the division. The shadow is
                    // black and adds to alpha alone.
                    for (int k = 0; k < 3; ++k) p[k] = Clamp8(rgb[k] * cover / a);
                    p[3] = Clamp8(a * 255);
                }
        }
    return im;
}

// ---------------------------------------------------------------------------------
// Writing with libpng.

struct PngFile {
    uint32_t width = 0, height = 0;
    int colorType = 2, bitDepth = 8, interlace = 0;
    // Rows are stored whole and top-down for interlaced files too; libpng splits them into passes.
    // Write expects height * RowBytes bytes here.
    Bytes raw;  // packed rows in the file's layout, big-endian 16-bit samples
    std::vector<png_color> palette;
    // May be shorter than the palette; PNG treats the entries beyond it as opaque.
    Bytes paletteAlpha;
    bool hasKey = false;
    png_color_16 key{};
};

// Discards libpng's warnings. Errors do not come here: they take the default handler, which jumps
// to the setjmp in Write.
void WarnFn(png_structp, png_const_charp) {}

struct Writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    // Runs on every way out of Write, including the throws after a partial set-up, so either
    // pointer and the file may still be null.
    ~Writer() {
        png_destroy_write_struct(&png, &info);
        if (file) std::fclose(file);
    }
};

size_t RowBytes(const PngFile& f) {
    int channels = f.colorType == 2 ? 3 : f.colorType == 4 ? 2 : f.colorType == 6 ? 4 : 1;
    // Rounds up to whole bytes: 10 pixels at 1 bit need 2 bytes.
    return (size_t(f.width) * channels * f.bitDepth + 7) / 8;
}

void Write(const std::string& path, const PngFile& f) {
    Writer w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, WarnFn);
    w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info) throw std::runtime_error("libpng set-up failed");
    w.file = std::fopen(path.c_str(), "wb");
    if (!w.file) throw std::runtime_error("cannot create " + path);
    std::vector<png_bytep> rows(f.height);
    size_t rowBytes = RowBytes(f);
    for (uint32_t y = 0; y < f.height; ++y) rows[y] = const_cast<png_bytep>(&f.raw[y * rowBytes]);
    // libpng reports errors by jumping back here, so this must precede the calls that write. The
    // Writer and the row table are set up before it, so the exception destroys them normally.
    if (setjmp(png_jmpbuf(w.png))) throw std::runtime_error("libpng could not write " + path);
    png_init_io(w.png, w.file);
    png_set_IHDR(w.png, w.info, f.width, f.height, f.bitDepth, f.colorType, f.interlace,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (!f.palette.empty())
        png_set_PLTE(w.png, w.info, f.palette.data(), int(f.palette.size()));
    if (!f.paletteAlpha.empty())
        png_set_tRNS(w.png, w.info, f.paletteAlpha.data(), int(f.paletteAlpha.size()), nullptr);
    if (f.hasKey) png_set_tRNS(w.png, w.info, nullptr, 0, &f.key);
    png_set_rows(w.png, w.info, rows.data());
    png_write_png(w.png, w.info, PNG_TRANSFORM_IDENTITY, nullptr);
}

PngFile FromImage(const Image& im) {
    PngFile f;
    f.width = uint32_t(im.width);
    f.height = uint32_t(im.height);
    // Expects three or four channels; the one-channel alpha field must not be passed here.
    f.colorType = im.channels == 4 ? 6 : 2;
    f.raw = im.pixels;
    return f;
}

// One format of the mixed set, from a photo-like picture and a soft alpha field.
PngFile Convert(const Image& rgb, const Image& alpha, int colorType, int depth, uint64_t seed) {
    Rng rng(seed);
    PngFile f;
    f.width = uint32_t(rgb.width);
    f.height = uint32_t(rgb.height);
    f.colorType = colorType;
    f.bitDepth = depth;
    size_t rowBytes = RowBytes(f);
    f.raw.assign(rowBytes * f.height, 0);
    // 16-bit depth is capped to 256 levels. For palette images this is both the number of entries
    // and the limit for the indices.
    int levels = 1 << std::min(depth, 8);
    if (colorType == 3)
        for (int i = 0; i < levels; ++i) {
            double t = levels > 1 ? double(i) / (levels - 1) : 0;
            // Runs from blue (0, 0, 204) at index 0 to yellow (255, 255, 40) at the last.
            f.palette.push_back({Clamp8(255 * t), Clamp8(255 * t * t), Clamp8(255 * (1 - t) * 0.8 + 40 * t)});
        }
    for (uint32_t y = 0; y < f.height; ++y) {
        uint8_t* out = &f.raw[y * rowBytes];
        int bitPos = 0;
        auto put = [&](uint32_t v) {
            if (depth == 16) {
                *out++ = uint8_t(v >> 8);
                *out++ = uint8_t(v);
            } else if (depth == 8) {
                *out++ = uint8_t(v);
            } else {
                // Packs from the high bit down: at depth 2 the third sample is shifted left by 2.
                // The OR needs the zeroed buffer and a value that fits the depth. bitPos restarts
                // on each row, as PNG rows begin on a byte boundary.
                out[bitPos / 8] |= uint8_t(v << (8 - depth - bitPos % 8));
                bitPos += depth;
            }
        };
        // 16-bit samples: the 8-bit value widened, with noise in the low byte.
        auto sample = [&](uint8_t v8) -> uint32_t {
            // Multiplying by 257 repeats the byte, 0xAB becoming 0xABAB, and the XOR touches the
            // low six bits. Random numbers are drawn at this depth alone, so the seed has no
            // effect on the others.
            if (depth == 16) return uint32_t(v8) * 257u ^ (rng.Next() & 0x3F);
            if (depth == 8) return v8;
            return uint32_t(v8) >> (8 - depth);
        };
        for (uint32_t x = 0; x < f.width; ++x) {
            const uint8_t* p = &rgb.pixels[(size_t(y) * rgb.width + x) * 3];
            // Read for every colour type, so alpha must be a one-channel image at least as large
            // as rgb, even where the value goes unused.
            uint8_t a = alpha.pixels[size_t(y) * alpha.width + x];
            // The weights add up to 256, so white stays 255.
            uint8_t gray = uint8_t((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
            switch (colorType) {
            case 0: put(sample(gray)); break;
            case 2: put(sample(p[0])); put(sample(p[1])); put(sample(p[2])); break;
            // Scales to an index below levels: gray 200 with 16 levels gives 12.
            case 3: put(uint32_t(gray) * levels / 256); break;
            case 4: put(sample(gray)); put(sample(a)); break;
            case 6: put(sample(p[0])); put(sample(p[1])); put(sample(p[2])); put(sample(a)); break;
            }
        }
    }
    return f;
}

// Creates missing parents and accepts an existing directory; a failure throws and ends up in
// main's handler.
void MakeDir(const std::string& dir) { std::filesystem::create_directories(dir); }

std::string Name(const char* prefix, int i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s_%02d.png", prefix, i);
    return buf;
}

// Exit code 2 marks wrong arguments, while main returns 1 when generation or writing fails.
int Usage() {
    std::fprintf(stderr, "usage: bench_corpus OUTDIR [--small]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string out = argv[1];
    bool small = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0) small = true;
        else return Usage();
    }
    try {
        const int w = small ? 240 : 1920, h = small ? 135 : 1080;
        const int count = small ? 3 : 12;
        for (const char* set : {"photo", "screen", "sprite", "mixed"}) MakeDir(out + "/" + set);
        for (int i = 0; i < count; ++i) {
            // The seed depends on the set and index, so raising count adds files without altering
            // the earlier ones.
            Write(out + "/photo/" + Name("photo", i), FromImage(Photo(w, h, 1000 + i)));
            Write(out + "/screen/" + Name("screen", i), FromImage(Screenshot(w, h, 2000 + i)));
        }
        const int sheet = small ? 256 : 1024, sheets = small ? 2 : 4;
        for (int i = 0; i < sheets; ++i)
            Write(out + "/sprite/" + Name("sprite", i), FromImage(SpriteSheet(sheet, sheet / 8, 3000 + i)));

        const int mw = small ? 64 : 640, mh = small ? 48 : 480;
        Image base = Photo(mw, mh, 4000);
        Image alpha = MakeImage(mw, mh, 1);
        {
            // The sheet is a square on the longer side, so it covers the whole field; rows below
            // mh are dropped.
            Image shapes = SpriteSheet(std::max(mw, mh), std::max(mw, mh) / 4, 4001);
            for (int y = 0; y < mh; ++y)
                for (int x = 0; x < mw; ++x) alpha.pixels[size_t(y) * mw + x] = shapes.At(x, y)[3];
        }
        // Pairs of colour type and bit depth. These are the 15 combinations PNG allows.
        static const int formats[][2] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16},
                                         {3, 1}, {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
        uint64_t seed = 5000;
        for (const auto& fmt : formats)
            for (int interlace = 0; interlace < 2; ++interlace) {
                PngFile f = Convert(base, alpha, fmt[0], fmt[1], seed++);
                f.interlace = interlace;
                if (fmt[0] == 3) {
                    // A few translucent entries at the dark end of the palette.
                    for (int i = 0; i < std::min<int>(int(f.palette.size()), 4); ++i)
                        f.paletteAlpha.push_back(uint8_t(i * 80));
                }
                char name[64];
                std::snprintf(name, sizeof name, "/mixed/ct%d_d%02d_%s.png", fmt[0], fmt[1],
                              interlace ? "adam7" : "plain");
                Write(out + name, f);
            }
        // Small files: icons (one soft shape each, in colour and in gray), an atlas of
        // them, and palette art (a screen quantised to 16 and to 256 levels).
        MakeDir(out + "/small");
        // Tries successive seeds until some pixel has a nonzero alpha, so the result stays the
        // same on every run.
        auto icon = [](int size, uint64_t seed) {
            for (;; ++seed) {  // a sheet of one cell may come out empty
                Image im = SpriteSheet(size, size, seed);
                for (size_t i = 3; i < im.pixels.size(); i += 4)
                    if (im.pixels[i]) return im;
            }
        };
        const std::vector<int> iconSizes = small ? std::vector<int>{16, 48} : std::vector<int>{16, 24, 32, 48, 64, 96, 128, 256, 512};
        for (size_t k = 0; k < iconSizes.size(); ++k) {
            const int size = iconSizes[k];
            Image colour = icon(size, 6000 + 10 * k);
            Image gray = icon(size, 6005 + 10 * k);
            for (size_t i = 0; i < gray.pixels.size(); i += 4) {
                const uint8_t* p = &gray.pixels[i];
                // Replaces the colour with its luminance and keeps alpha. The file is still
                // written as RGBA with three equal channels, not as a gray type.
                const uint8_t v = uint8_t((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
                gray.pixels[i] = gray.pixels[i + 1] = gray.pixels[i + 2] = v;
            }
            char name[64];
            std::snprintf(name, sizeof name, "/small/icon_%03d.png", size);
            Write(out + name, FromImage(colour));
            std::snprintf(name, sizeof name, "/small/gray_%03d.png", size);
            Write(out + name, FromImage(gray));
        }
        Write(out + "/small/atlas.png", FromImage(SpriteSheet(small ? 128 : 512, small ? 32 : 64, 6100)));
        for (const int depth : {4, 8}) {
            const int pw = small ? 64 : 320, ph = small ? 48 : 200;
            const Image screen = Screenshot(pw, ph, 6200 + depth);
            // Convert reads an alpha field even for palette output, so a blank one is passed. No
            // palette alpha is set, so these files have no tRNS chunk.
            Write(out + "/small/palette_" + std::to_string(depth) + ".png",
                  Convert(screen, MakeImage(pw, ph, 1), 3, depth, 6300 + depth));
        }

        // Colour-key transparency on gray and truecolour.
        for (int colorType : {0, 2}) {
            PngFile f = Convert(base, alpha, colorType, 8, seed++);
            // Makes Write add the key as tRNS. Gray files use key.gray and truecolour files the
            // other three; pixels matching exactly count as transparent.
            f.hasKey = true;
            f.key.gray = 128;
            f.key.red = 200;
            f.key.green = 100;
            f.key.blue = 50;
            char name[64];
            std::snprintf(name, sizeof name, "/mixed/ct%d_d08_key.png", colorType);
            Write(out + name, f);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
