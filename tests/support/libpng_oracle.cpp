/*
 * Moves PNG bytes between memory and libpng in both directions. The two decoders and the encoder
 * share one set of callbacks: the I/O pointer carries the byte source or sink, the error pointer a
 * std::string, and a libpng error jumps back to the setjmp of the call in progress.
 * DecodeWithLibpng runs Read twice over the same bytes, first for stored rows and metadata, then
 * for RGBA. Order matters when reading: callbacks, header, transforms, png_read_update_info, and
 * only then the row size and the pixels.
 */
#include "support/libpng_oracle.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace testpng {

namespace {

// Read position in a borrowed buffer; both the buffer and this struct must outlive the png_struct
// that points at them.
struct ReadState {
    const Bytes* data;
    size_t offset;
};

// libpng expects exactly count bytes or an error, so a short file has to end in png_error, which
// does not return; the copy below therefore stays within the data.
void ReadCallback(png_structp png, png_bytep out, png_size_t count) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (state->offset + count > state->data->size()) png_error(png, "read past end");
    std::memcpy(out, state->data->data() + state->offset, count);
    state->offset += count;
}

void WriteCallback(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// Nothing is buffered, but a null flush function would make libpng fall back to its default, which
// treats the I/O pointer as a FILE.
void FlushCallback(png_structp) {}

// libpng requires that an error handler does not return. The message is copied into the caller's
// string before the jump.
void ErrorCallback(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

// Warnings are dropped, so a file that libpng merely complains about still counts as decoded.
void WarningCallback(png_structp, png_const_charp) {}

// Reads the whole file; transformations as given.
bool Read(const Bytes& data, bool toRgba, LibpngImage& out, std::string& error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, ErrorCallback, WarningCallback);
    png_infop info = png_create_info_struct(png);
    ReadState state{&data, 0};
    std::vector<png_bytep> rows;
    Bytes pixels;
    // An error in any libpng call below lands here. Fields of out filled before the error keep
    // their values, so out is meaningful only when the result is true.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &state, ReadCallback);
    // Has to precede png_read_info, which already reads the chunks ahead of the image data; by
    // default libpng discards chunks it does not know.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
    png_read_info(png, info);
    png_uint_32 width, height;
    int bitDepth, colorType, interlace;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    out.width = width;
    out.height = height;
    out.colorType = colorType;
    out.bitDepth = bitDepth;
    out.interlace = interlace;
    // Expanding turns palette indexes into RGB, low-bit gray into 8-bit and tRNS into alpha.
    // Stripping keeps the high byte, so 0x12FF becomes 0x12. The 0xFF filler goes only to pixels
    // that still have no alpha.
    if (toRgba) {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Valid only after png_read_update_info, since it counts the transforms: a row of three 8-bit
    // RGB pixels takes 9 bytes as stored and 12 as RGBA.
    size_t rowBytes = png_get_rowbytes(png, info);
    pixels.resize(rowBytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    // Reads the chunks after the image data into info, so the metadata queries below must follow
    // it; damage found there fails the whole decode.
    png_read_end(png, info);
    if (toRgba) {
        out.rgba = std::move(pixels);
    } else {
        // Metadata is collected on the untransformed pass alone, so the RGBA pass does not append
        // texts and unknown chunks a second time.
        out.rowBytes = rowBytes;
        out.raw = std::move(pixels);
        png_textp text;
        int count = 0;
        if (png_get_text(png, info, &text, &count) > 0) {
            for (int i = 0; i < count; ++i) {
                // Compression 1 and 2 mark iTXt, whose length libpng keeps in itxt_length; tEXt
                // (-1) and zTXt (0) use text_length.
                const size_t length = text[i].compression > 0 ? text[i].itxt_length : text[i].text_length;
                out.texts.emplace_back(text[i].key, std::string(text[i].text, length));
                LibpngImage::Text t;
                t.key = text[i].key;
                t.text = std::string(text[i].text, length);
                t.compression = text[i].compression;
                if (text[i].compression > 0) {
                    t.language = text[i].lang ? text[i].lang : "";
                    t.translatedKey = text[i].lang_key ? text[i].lang_key : "";
                }
                out.allTexts.push_back(std::move(t));
            }
        }
        png_fixed_point gamma;
        if (png_get_valid(png, info, PNG_INFO_gAMA) && png_get_gAMA_fixed(png, info, &gamma)) out.gammaFixed = gamma;
        png_fixed_point c[8];
        if (png_get_valid(png, info, PNG_INFO_cHRM) &&
            png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]))
            out.chromaticitiesFixed.assign(c, c + 8);
        int intent;
        if (png_get_valid(png, info, PNG_INFO_sRGB) && png_get_sRGB(png, info, &intent)) out.srgbIntent = intent;
        png_charp iccName;
        int iccCompression;
        png_bytep profile;
        png_uint_32 profileLength;
        if (png_get_valid(png, info, PNG_INFO_iCCP) &&
            png_get_iCCP(png, info, &iccName, &iccCompression, &profile, &profileLength)) {
            out.hasIcc = true;
            out.iccName = iccName;
            out.iccProfile.assign(profile, profile + profileLength);
        }
        png_color_8p bits;
        if (png_get_sBIT(png, info, &bits))
            out.significantBits = {bits->red, bits->green, bits->blue, bits->gray, bits->alpha};
        png_timep time;
        if (png_get_tIME(png, info, &time)) {
            out.hasTime = true;
            out.year = time->year; out.month = time->month; out.day = time->day;
            out.hour = time->hour; out.minute = time->minute; out.second = time->second;
        }
        png_unknown_chunkp unknown;
        int unknownCount = png_get_unknown_chunks(png, info, &unknown);
        for (int i = 0; i < unknownCount; ++i) {
            // A chunk type is four bytes, so the length is given outright.
            out.unknownChunks.emplace_back(reinterpret_cast<const char*>(unknown[i].name), 4);
            out.unknownData.emplace_back(unknown[i].data, unknown[i].data + unknown[i].size);
        }
    }
    // Frees the strings, profile and chunk data that info owns, which is why everything above was
    // copied into out.
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

// rowsOut is assigned only after the whole file has been read, so a refused file leaves it as it
// was.
bool DecodeWithLibpngAs(const Bytes& data, LibpngFormat format, Bytes& rowsOut, std::string& error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, ErrorCallback, WarningCallback);
    png_infop info = png_create_info_struct(png);
    ReadState state{&data, 0};
    std::vector<png_bytep> rows;
    Bytes pixels;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &state, ReadCallback);
    png_read_info(png, info);
    if (format != LibpngFormat::Stored) {
        png_set_expand(png);
        // Widening to 16 bits repeats the byte, so 0xAB becomes 0xABAB and 255 becomes 65535.
        if (format == LibpngFormat::Rgba16) {
            png_set_expand_16(png);
        } else {
            png_set_strip_16(png);
        }
        png_set_gray_to_rgb(png);
        // Rgb8 also drops alpha that png_set_expand made from tRNS. The other formats get an
        // opaque filler, of which 8-bit output uses the low byte, 255.
        if (format == LibpngFormat::Rgb8) png_set_strip_alpha(png);
        else png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
        // 16-bit samples in host order.
        const uint16_t probe = 1;
        // The probe's first byte is 1 only on a little-endian host; libpng delivers 16-bit samples
        // big-endian, so they are swapped there.
        if (format == LibpngFormat::Rgba16 && *reinterpret_cast<const uint8_t*>(&probe) == 1) png_set_swap(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    pixels.resize(rowBytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    rowsOut = std::move(pixels);
    return true;
}

// Rounds up to whole bytes: five 2-bit gray pixels are 10 bits, (10 + 7) / 8 = 2 bytes. A palette
// pixel is one channel, its index. Widening width first keeps the product out of 32-bit
// arithmetic.
size_t PackedRowLength(uint32_t width, int colorType, int bitDepth) {
    int channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    return (size_t{width} * channels * bitDepth + 7) / 8;
}

// Starts from an empty image so nothing of an earlier decode survives; the RGBA pass runs only if
// the first succeeded.
bool DecodeWithLibpng(const Bytes& png, LibpngImage& out, std::string& error) {
    out = LibpngImage{};
    return Read(png, false, out, error) && Read(png, true, out, error);
}

// raw must hold height rows of PackedRowLength bytes each, 16-bit samples big-endian. A libpng
// error comes out as std::runtime_error, after the write struct is destroyed.
Bytes EncodeWithLibpng(uint32_t width, uint32_t height, int colorType, int bitDepth,
                       const Bytes& raw, const LibpngWriteOptions& options) {
    std::string error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, ErrorCallback, WarningCallback);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    size_t rowBytes = PackedRowLength(width, colorType, bitDepth);
    std::vector<png_bytep> rows(height);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng write failed: " + error);
    }
    png_set_write_fn(png, &out, WriteCallback, FlushCallback);
    png_set_compression_level(png, options.compressionLevel);
    // With -1 no call is made and libpng's own default filter choice stands.
    if (options.filters != -1) png_set_filter(png, 0, options.filters);
    png_set_IHDR(png, info, width, height, bitDepth, colorType, options.interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    if (!options.paletteRGB.empty()) {
        // Takes whole triples only: 7 bytes give two entries and the last byte is ignored.
        for (size_t i = 0; i + 2 < options.paletteRGB.size(); i += 3)
            palette.push_back({options.paletteRGB[i], options.paletteRGB[i + 1], options.paletteRGB[i + 2]});
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    if (options.gamma != 0) png_set_gAMA(png, info, options.gamma);
    if (!options.trns.empty()) {
        // For a palette the payload is one alpha per entry. Otherwise it is a single transparent
        // colour of big-endian 16-bit samples, {0x01, 0x02} being 258, so gray needs 2 bytes and
        // RGB 6.
        if (colorType == 3) {
            png_set_tRNS(png, info, options.trns.data(), static_cast<int>(options.trns.size()), nullptr);
        } else {
            png_color_16 key{};
            auto be16 = [&](size_t i) {
                return static_cast<png_uint_16>((options.trns[i] << 8) | options.trns[i + 1]);
            };
            if (colorType == 0) key.gray = be16(0);
            else { key.red = be16(0); key.green = be16(2); key.blue = be16(4); }
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    std::vector<png_text> texts;
    // The casts only satisfy png_text's non-const pointers; the strings stay owned by options.
    for (const auto& [k, t] : options.texts)
        texts.push_back({PNG_TEXT_COMPRESSION_NONE, const_cast<char*>(k.c_str()), const_cast<char*>(t.c_str()), t.size(), 0, nullptr, nullptr});
    for (const auto& [k, t] : options.ztexts)
        texts.push_back({PNG_TEXT_COMPRESSION_zTXt, const_cast<char*>(k.c_str()), const_cast<char*>(t.c_str()), t.size(), 0, nullptr, nullptr});
    if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    if (options.withTime) {
        png_time time{static_cast<png_uint_16>(options.year), static_cast<png_byte>(options.month),
                      static_cast<png_byte>(options.day), static_cast<png_byte>(options.hour),
                      static_cast<png_byte>(options.minute), static_cast<png_byte>(options.second)};
        png_set_tIME(png, info, &time);
    }
    // The row pointers refer straight into raw, without a copy, so raw must stay alive until
    // png_write_png returns.
    for (uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(raw.data() + y * rowBytes);
    png_set_rows(png, info, rows.data());
    // Writes header, metadata, image and end in one call, so every png_set call has to come before
    // it.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace testpng
