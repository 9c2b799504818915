// Draws the pngstrip icon, three picture tiles joined in a frame, as an SVG and as
// PNG files of the usual sizes, from one table of rectangles, with our own codec.
// Usage: draw_icon OUTPUT_FOLDER   (writes OUTPUT_FOLDER/hicolor/...)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "codec/pngimage.h"
#include "platform/exceptions.h"
#include "platform/graphics.h"

using namespace pngcodec;

namespace {

// On a 64-unit square; later rectangles cover earlier ones.
struct Rectangle {
    double left, top, width, height;
    uint32_t rgb;
};
constexpr Rectangle kShapes[] = {
    {3, 14, 58, 36, 0x2E3440},   // frame
    {5, 16, 18, 32, 0x9CCBF0},   // sky of each tile
    {23, 16, 18, 32, 0xF6D38A},
    {41, 16, 18, 32, 0xB7E0A8},
    {5, 36, 18, 12, 0x3D7EC0},   // ground of each tile
    {23, 36, 18, 12, 0xD98B2B},
    {41, 36, 18, 12, 0x4E9A3A},
    {22.5, 16, 1, 32, 0xFFFFFF},  // seams
    {40.5, 16, 1, 32, 0xFFFFFF},
};
constexpr double kUnits = 64;
constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};
// Never drawn by the shapes: the PNGs mark it transparent.
constexpr uint32_t kBackground = 0xFF00FF;

std::string Hex(uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb));
    return text;
}

void WriteSvg(const std::filesystem::path& path) {
    std::ofstream out(path);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n";
    for (const Rectangle& r : kShapes)
        out << "  <rect x=\"" << r.left << "\" y=\"" << r.top << "\" width=\"" << r.width << "\" height=\""
            << r.height << "\" fill=\"" << Hex(r.rgb) << "\"/>\n";
    out << "</svg>\n";
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

int Scaled(double units, int size) { return static_cast<int>(std::lround(units * size / kUnits)); }

void Paint(TBitmap& bitmap, int x0, int y0, int x1, int y1, uint32_t rgb) {
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = x0; x < x1; ++x) {  // the bitmap keeps BGR
            row[3 * x] = static_cast<uint8_t>(rgb);
            row[3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(rgb >> 16);
        }
    }
}

void WritePng(const std::filesystem::path& path, int size) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetWidth(size);
    bitmap.SetHeight(size);
    Paint(bitmap, 0, 0, size, size, kBackground);
    for (const Rectangle& r : kShapes) {
        const int x0 = Scaled(r.left, size), y0 = Scaled(r.top, size);
        // A seam narrower than a pixel still shows as one.
        const int x1 = std::max(Scaled(r.left + r.width, size), x0 + 1);
        const int y1 = std::max(Scaled(r.top + r.height, size), y0 + 1);
        Paint(bitmap, x0, y0, x1, y1, r.rgb);
    }
    bitmap.SetTransparent(true);
    // TColor keeps blue in its high byte.
    bitmap.SetTransparentColor(static_cast<TColor>(((kBackground & 0xFF) << 16) | (kBackground & 0xFF00) |
                                                   (kBackground >> 16)));
    TPNGObject png;
    png.Assign(&bitmap);
    png.SaveToFile(path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: draw_icon OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    try {
        const std::filesystem::path theme = std::filesystem::path(argv[1]) / "hicolor";
        std::filesystem::create_directories(theme / "scalable/apps");
        WriteSvg(theme / "scalable/apps/pngstrip.svg");
        for (int size : kSizes) {
            const std::string name = std::to_string(size) + "x" + std::to_string(size);
            std::filesystem::create_directories(theme / name / "apps");
            WritePng(theme / name / "apps/pngstrip.png", size);
        }
    } catch (const Exception& error) {
        std::fprintf(stderr, "draw_icon: %s\n", error.Message().c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "draw_icon: %s\n", error.what());
        return 1;
    }
    return 0;
}
