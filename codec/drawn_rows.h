// A PNG file's rows as the bitmap image draws them, read from the file a band of rows
// at a time: the file is loaded as the bitmap image loads it, chunk by chunk, but only
// the band and the reader's few rows are held, whatever the image's height. A file the
// rows cannot be drawn from as they come (interlaced, with a second header, or with a
// palette, transparency, gamma or header after the image data, which change what the
// loaded image draws) is loaded whole and drawn from memory. Joining images into a
// strip of any length draws from these.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/image.h"
#include "codec/pngimage.h"

namespace pngcodec {

class DrawnRows {
public:
    // Reads stream up to the image data (a file loaded whole: to its end); at most
    // bandRows (1 or more) rows go at a time. Raises what loading the file raises (see
    // TPNGObject::LoadFromStream; the size and store limits bind the band, not the
    // image), and EPNGOutMemory when the band cannot be had. The stream must outlive
    // this object and be able to go back (a file, or memory), since the chunks after
    // the image data are looked at before the rows are read.
    DrawnRows(TStream& stream, int32_t bandRows);
    ~DrawnRows();
    DrawnRows(const DrawnRows&) = delete;
    DrawnRows& operator=(const DrawnRows&) = delete;

    int32_t Width() const;
    int32_t Height() const;
    int32_t RowsLeft() const;
    // How TPNGObject would draw the image: plainly, by a colour key or blended.
    pngcodec::TransparencyKind TransparencyKind() const;

    // The next count rows (1 to bandRows, at most RowsLeft()) drawn onto canvas with
    // their top-left corner at (x, y): the pixels drawing the whole loaded image at
    // (x, y - rows already read) would give there. The band lies inside the canvas.
    void DrawNext(int32_t count, TCanvas& canvas, int32_t x, int32_t y);
    // Whether DrawNext with these arguments onto target's canvas writes only target's
    // pixels under the band, through ScanLine, and nothing else the canvas holds: such
    // draws of disjoint bands may run on several threads at once, once target's pixels
    // are its own (see TBitmap::UnsharePixels).
    bool DrawsRowsOnly(const TBitmap& target, int32_t count, int32_t x, int32_t y) const;
    // The next count rows as TDecodedRowReader gives them in its Rgba layout: red,
    // green, blue and alpha per pixel, row r at rgba + r * stride.
    void ReadNextRgba(int32_t count, uint8_t* rgba, int64_t stride);
    // After the last row: reads and checks the rest of the file, as a load does; a
    // file's failure after its rows is raised here.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pngcodec
