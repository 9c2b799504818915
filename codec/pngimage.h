// The bitmap image TPNGObject and its chunk classes: the public header of the bitmap
// image (the image as stored is codec/image.h).
//
// An image is its chunks: ChunkList holds one object per chunk in file order, and the
// first, the header chunk, owns the pixels as a bottom-up device-independent bitmap
// with a separate top-down alpha plane.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/compress/pngzlib.h"
#include "codec/errors.h"
#include "codec/format/chunk_observer.h"
#include "codec/format/png_format.h"
#include "codec/png_types.h"
#include "platform/dib.h"
#include "platform/exceptions.h"
#include "platform/gdi.h"
#include "platform/graphics.h"
#include "platform/streams.h"

namespace pngcodec {

// ---------------------------------------------------------------------------------
// Chunk classes.

class TPNGObject;
class TChunk;
class TChunkIHDR;
class TChunkLoad;
class ChunkWalk;

// A chunk class reference: its name, its base class and how to make one.
struct TChunkClass {
    const char* ClassName;      // "TChunkIHDR"
    const TChunkClass* Parent;  // nullptr for TChunk
    TChunk* (*Create)(TPNGObject* owner);

    // The class name without "TChunk"; a chunk type only when four characters remain.
    std::string TypeName() const;
    bool InheritsFrom(const TChunkClass& other) const;
};

// Class reference, and the constructor chain that sets ChunkType from the class of
// the object being made.
#define PNG_CHUNK_CLASS(Name, Base)                                           \
public:                                                                       \
    static const TChunkClass Class;                                           \
    const TChunkClass& ClassType() const override { return Class; }           \
                                                                              \
protected:                                                                    \
    Name(TPNGObject* owner, const TChunkClass& cls) : Base(owner, cls) {}     \
                                                                              \
public:

class TChunk {
public:
    static const TChunkClass Class;
    virtual const TChunkClass& ClassType() const { return Class; }
    std::string TypeName() const { return ClassType().TypeName(); }

    // ChunkType := the class's type name when it has four characters.
    explicit TChunk(TPNGObject* owner) : TChunk(owner, Class) {}
    virtual ~TChunk();
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    // Makes this chunk a copy of source.
    virtual void CopyFrom(const TChunk& source);
    // Reads the payload of a chunk whose length and type the caller has read, then
    // its CRC. Returns true or raises.
    virtual bool ReadFrom(TStream& stream, const TChunkType& type, int32_t size);
    // Writes the whole chunk.
    virtual bool WriteTo(TStream& stream);

    // Resizes the payload, keeping the bytes that fit; new bytes are undefined.
    void SetPayloadSize(int32_t size);
    // Writes length, type, payload and CRC as they stand.
    bool WriteRaw(TStream& stream);
    // The owner's header chunk; nullptr when the list is empty, EInvalidCast when
    // chunk 0 is of another class.
    TChunkIHDR* Header() const;

    uint8_t* Payload() { return payload_.data(); }
    const uint8_t* Payload() const { return payload_.data(); }
    int32_t PayloadSize = 0;
    TPNGObject* Owner = nullptr;
    TChunkType ChunkType = {0, 0, 0, 0};

protected:
    TChunk(TPNGObject* owner, const TChunkClass& cls);

private:
    std::vector<uint8_t> payload_;  // always PayloadSize + 1 bytes
};

class TChunkIEND : public TChunk {
    PNG_CHUNK_CLASS(TChunkIEND, TChunk)
    explicit TChunkIEND(TPNGObject* owner) : TChunkIEND(owner, Class) {}
};

// The header chunk; owns the pixel store.
class TChunkIHDR : public TChunk {
    PNG_CHUNK_CLASS(TChunkIHDR, TChunk)
    explicit TChunkIHDR(TPNGObject* owner) : TChunkIHDR(owner, Class) {}
    ~TChunkIHDR() override;

    void CopyFrom(const TChunk& source) override;
    bool ReadFrom(TStream& stream, const TChunkType& type, int32_t size) override;
    bool WriteTo(TStream& stream) override;

    // (Re)creates the store from the header fields: zero-filled pixels, alpha plane
    // for colour types 4 and 6, colour table zeroed. Raises EPNGOutMemory when the
    // store cannot be had or exceeds the pixel store limit.
    void PreparePixelStore();
    void ReleasePixelStore();
    // Bytes of the store: RowStride x Height pixel bytes plus the alpha plane.
    int64_t PixelStoreBytes() const;
    // The store's layout from the header fields, with PreparePixelStore's size checks
    // and errors, but no store.
    void SizePixelStore();
    // An image built from a 24-bit bitmap shares the bitmap's pixel block until one
    // side writes. Code that writes PixelBits, or draws on DibHandle through DibDC,
    // calls this first: it gives the store a block of its own (copying the shared one)
    // and moves PixelBits to it. Decoding and copying make fresh stores and need not.
    // Raises EPNGOutMemory when the copy cannot be had.
    void UnsharePixelStore();

    gdi::HBITMAP DibHandle = nullptr;
    gdi::HDC DibDC = nullptr;
    bool HasColorTable = false;
    TBitmapInfo DibInfo{};
    int32_t RowStride = 0;
    uint8_t* PixelBits = nullptr;
    uint8_t* AlphaPlane = nullptr;

    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t BitDepth = 0;
    uint8_t ColorType = 0;
    uint8_t CompressionMethod = 0;
    uint8_t FilterMethod = 0;
    uint8_t InterlaceMethod = 0;  // as read; the image's InterlaceSetting is what counts

private:
    void FillDibHeader();
    TPixelBlockRef alphaBlock_;
};

// Image data: reads all consecutive IDAT chunks on loading, writes the pixel store as
// IDAT chunks on saving. Decoding and encoding state lives only inside one call.
class TChunkIDAT : public TChunk {
    PNG_CHUNK_CLASS(TChunkIDAT, TChunk)
    explicit TChunkIDAT(TPNGObject* owner) : TChunkIDAT(owner, Class) {}
    bool ReadFrom(TStream& stream, const TChunkType& type, int32_t size) override;
    bool WriteTo(TStream& stream) override;
};

class TChunkPLTE : public TChunk {
    PNG_CHUNK_CLASS(TChunkPLTE, TChunk)
    explicit TChunkPLTE(TPNGObject* owner) : TChunkPLTE(owner, Class) {}
    void CopyFrom(const TChunk& source) override;
    bool ReadFrom(TStream& stream, const TChunkType& type, int32_t size) override;
    bool WriteTo(TStream& stream) override;

    // Colour-table entry as blue | green << 8 | red << 16; EPngError past EntryCount.
    uint32_t PaletteEntry(int32_t index) const;
    int32_t EntryCount = 0;
};

class TChunkgAMA : public TChunk {
    PNG_CHUNK_CLASS(TChunkgAMA, TChunk)
    // A new gamma chunk holds the value 1.
    explicit TChunkgAMA(TPNGObject* owner);
    void CopyFrom(const TChunk& source) override;
    bool ReadFrom(TStream& stream, const TChunkType& type, int32_t size) override;

    uint32_t GammaValue();
    void SetGammaValue(uint32_t value);
};

class TChunktRNS : public TChunk {
    PNG_CHUNK_CLASS(TChunktRNS, TChunk)
    explicit TChunktRNS(TPNGObject* owner) : TChunktRNS(owner, Class) {}
    void CopyFrom(const TChunk& source) override;
    bool ReadFrom(TStream& stream, const TChunkType& type, int32_t size) override;
    bool WriteTo(TStream& stream) override;

    gdi::COLORREF KeyColor() const;
    void SetKeyColor(gdi::COLORREF color);

    bool KeyedTransparency = false;
    std::array<uint8_t, 256> TransparencyData = {};
};

class TChunktIME : public TChunk {
    PNG_CHUNK_CLASS(TChunktIME, TChunk)
    explicit TChunktIME(TPNGObject* owner) : TChunktIME(owner, Class) {}
    void CopyFrom(const TChunk& source) override;
    bool ReadFrom(TStream& stream, const TChunkType& type, int32_t size) override;
    bool WriteTo(TStream& stream) override;

    uint16_t Year = 0;
    uint8_t Month = 0;
    uint8_t Day = 0;
    uint8_t Hour = 0;
    uint8_t Minute = 0;
    uint8_t Second = 0;
};

class TChunktEXt : public TChunk {
    PNG_CHUNK_CLASS(TChunktEXt, TChunk)
    explicit TChunktEXt(TPNGObject* owner) : TChunktEXt(owner, Class) {}
    void CopyFrom(const TChunk& source) override;
    bool ReadFrom(TStream& stream, const TChunkType& type, int32_t size) override;
    bool WriteTo(TStream& stream) override;

    std::string Keyword;  // bytes, no character-set conversion
    std::string Text;
};

class TChunkzTXt : public TChunktEXt {
    PNG_CHUNK_CLASS(TChunkzTXt, TChunktEXt)
    explicit TChunkzTXt(TPNGObject* owner) : TChunkzTXt(owner, Class) {}
    bool ReadFrom(TStream& stream, const TChunkType& type, int32_t size) override;
    bool WriteTo(TStream& stream) override;
};

#undef PNG_CHUNK_CLASS

// ---------------------------------------------------------------------------------
// Lists that never own what they point to.

class TPNGPointerList {
public:
    explicit TPNGPointerList(TPNGObject* owner) : Owner(owner) {}
    virtual ~TPNGPointerList() = default;

    void* ItemAt(int32_t index) const;
    void PutItemAt(int32_t index, void* item);
    void Resize(int32_t count);
    void Append(void* item);
    // Removes the last slot holding item and returns item; nullptr when absent.
    virtual void* Detach(void* item);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }

    TPNGObject* Owner;

private:
    std::vector<void*> items_;
};

class TPNGList : public TPNGPointerList {
public:
    using TPNGPointerList::TPNGPointerList;
    TChunk* ChunkAt(int32_t index) const { return static_cast<TChunk*>(ItemAt(index)); }
    // The first chunk whose class is c or derives from it.
    TChunk* FirstOfClass(const TChunkClass& c) const;
};

// The process-wide chunk class registry, looked up by the four type bytes; the first
// class registered for a type is the one it makes.
void RegisterChunkClass(const TChunkClass& chunkClass);
void RegisterCommonChunkClasses();
void FreeChunkClassRegistry();
TChunk* CreateChunkByType(TPNGObject* owner, const TChunkType& type);

// ---------------------------------------------------------------------------------
// The image.

enum TransparencyKind { NoTransparency = 0, BitTransparency = 1, PartialTransparency = 2 };

class TPNGObject : public TGraphic {
public:
    TPNGObject();
    ~TPNGObject() override;
    TPNGObject(const TPNGObject&) = delete;
    TPNGObject& operator=(const TPNGObject&) = delete;
    std::string ClassName() const override { return "TPNGObject"; }

    // Content replaced as a whole.
    void RemoveAllChunks();
    void ResetGammaTables();
    void Assign(TPersistent* source) override;
    void CopyImageFrom(const TPNGObject& source);

    // Loading and saving.
    void LoadFromStream(TStream& stream) override;
    // Reads the stream as LoadFromStream does up to the header chunk, with the same
    // checks, limits and errors, and gives the image's width and height; the image is
    // left empty. No pixel store is made, so memory the system would not give for one
    // goes unnoticed.
    std::array<uint32_t, 2> LoadHeaderFromStream(TStream& stream);
    void SaveToStream(TStream& stream) override;

    // Size and header.
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    bool GetEmpty() const override;
    void SetWidth(int32_t value) override;   // always EPngError
    void SetHeight(int32_t value) override;  // always EPngError
    bool HasHeader() const;
    TChunkIHDR* Header() const;  // EPNGHeaderNotPresent without one
    uint8_t* RowAddress(int32_t y) const;
    void RowAndPixelBytes(int32_t& rowBytes, int32_t& pixelBytes) const;
    void SetIdatChunkLimit(uint32_t value);

    // Transparency.
    pngcodec::TransparencyKind TransparencyKind() const;
    bool GetTransparent() const override;
    gdi::COLORREF TransparentKeyColor() const;

    // Drawing and conversion.
    void Draw(TCanvas& canvas, const TRect& rect) override;
    void DrawWithColorKey(gdi::HDC dc, TChunkIHDR& header, gdi::COLORREF keyColor,
                          const TRect& rect);
    void DrawBlended(gdi::HDC dc, const TRect& rect);
    void AssignFromBitmapHandle(gdi::HBITMAP handle, bool transparent, gdi::COLORREF keyColor);
    // Gives the bitmap this image's pixels (the image must have a header).
    void AssignToBitmap(TBitmap& bitmap);

    // Pixel access, palette handle and clipboard.
    virtual gdi::COLORREF GetPixelColor(int32_t x, int32_t y);
    virtual void SetPixelColor(int32_t x, int32_t y, TColor color);
    gdi::HPALETTE GetPalette() override;
    void LoadFromClipboardFormat(uint16_t format, gdi::HGDIOBJ data,
                                 gdi::HPALETTE palette) override;
    void SaveToClipboardFormat(uint16_t& format, gdi::HGDIOBJ& data,
                               gdi::HPALETTE& palette) override;

    template <class E>
    [[noreturn]] void RaiseError(const std::string& message) const {
        throw E(message);
    }
    // The same with the reason behind it (Exception::Reason), which the message leaves out.
    template <class E>
    [[noreturn]] void RaiseError(const std::string& message, const std::string& reason) const {
        E error(message);
        error.SetReason(reason);
        throw error;
    }

    // Largest pixel store (pixels plus alpha plane) an image may prepare, in bytes.
    // Process-wide; the default can be overridden with the environment variable
    // PNG_MAX_STORE_BYTES or with SetPixelStoreLimit.
    static int64_t PixelStoreLimit();
    static void SetPixelStoreLimit(int64_t bytes);

    // Lifts the size and store limits of later loads for an image of exactly this
    // size, for a caller that already held such an image in memory (reading back a
    // file it just wrote). Any other size keeps the general limits and their errors.
    void ExpectImageSize(uint32_t width, uint32_t height);
    bool IsExpectedImageSize(uint32_t width, uint32_t height) const {
        return width == expectedWidth_ && height == expectedHeight_;
    }

    std::array<uint8_t, 256> DecodeGammaTable = {};
    std::array<uint8_t, 256> EncodeGammaTable = {};
    gdi::HPALETTE PaletteHandle = nullptr;
    uint8_t FilterSet = FilterBit(pfSub);
    uint8_t DeflateLevel = 7;
    // Image data through the fast encoder instead of deflate at DeflateLevel: each row's
    // filter chosen among FilterSet by the cost of its residuals, matches limited to
    // runs, the row above and copies one look-up finds, bands of rows on every core.
    // The text chunks keep DeflateLevel.
    bool FastDeflate = false;
    // Threads of the fast encoder; 0: one per core. The file is the same whatever the
    // number; an image of one band (about a megabyte) uses one.
    uint8_t SaveThreads = 0;
    // Saved as the smallest file the codec finds (WriteOptions::small): the colour type
    // and bit depth may change where no pixel does, and DeflateLevel, FastDeflate and
    // FilterSet are not used for the image data. Many times slower than a plain save.
    bool SmallFile = false;
    // Which library inflates the image data of a load. A failed read through ISA-L is
    // done again through zlib where the stream can go back, so that such a load ends as
    // through zlib; where it cannot, the ISA-L failure stands.
    InflateLibrary Inflater = BuildInflateLibrary();
    // The payload of every written IDAT chunk but the last. SetIdatChunkLimit keeps it
    // at MinIdatChunkLimit or above; the encoder goes by IdatChunkBytes, which also
    // holds a value stored here directly to that floor.
    uint32_t IdatChunkLimit = MinIdatChunkLimit;
    uint32_t IdatChunkBytes() const;
    // The interlace method image data is read and written with: 0 none, 1 Adam7. Reading
    // a header sets it from the header's InterlaceMethod; from then on this, not the
    // header field, is the one the codec goes by.
    uint8_t InterlaceSetting = 0;
    TPNGList ChunkList{this};
    // Not a setting: never copied, and a load works the same without one.
    TChunkLoadObserver* LoadObserver = nullptr;

protected:
    void AssignTo(TPersistent* dest) override;

private:
    friend class TChunkIHDR;
    friend class TChunkIDAT;
    friend class TChunkLoad;
    friend class DrawnRows;
    ChunkWalk* loadWalk_ = nullptr;  // the walk of the load under way
    bool headerOnly_ = false;     // a load that stops after the header
    int32_t storeRows_ = 0;       // > 0: a load whose header keeps a store of this many rows at most
    uint32_t expectedWidth_ = 0;  // 0: no size expected
    uint32_t expectedHeight_ = 0;
};

// ---------------------------------------------------------------------------------
// Decoded rows: what an image shows, pixel by pixel, as colours and alpha.

// Rows of a loaded image as the colours it draws with (gamma applied, 16-bit samples
// by their high byte) and their alpha: the alpha plane's, the palette's tRNS entries,
// or 0 where a pixel shows the transparent key colour. The image must stay alive and
// unchanged while the reader is used.
class TDecodedRowReader {
public:
    // Raises EPNGNoImageData for an image without pixels, EPNGHeaderNotPresent
    // without a header.
    explicit TDecodedRowReader(const TPNGObject& image);
    ~TDecodedRowReader();
    TDecodedRowReader(const TDecodedRowReader&) = delete;
    TDecodedRowReader& operator=(const TDecodedRowReader&) = delete;

    enum class TLayout { BgrAndAlpha, Rgba };
    // Row y (0 at the top), Width() pixels. BgrAndAlpha: colours into colours (blue,
    // green, red per pixel) and one alpha byte per pixel into alpha. Rgba: red, green,
    // blue, alpha per pixel into colours; alpha is unused. A palette index without an
    // entry raises EPngError with the palette entry text, the row half written.
    void ReadRow(int32_t y, TLayout layout, uint8_t* colours, uint8_t* alpha = nullptr);
    int32_t Width() const;
    int32_t Height() const;

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// Makes image an 8-bit RGBA image of the given size whose pixels are all transparent
// black: header, image data and end chunks. Raises EPNGOutMemory when the store cannot
// be had.
void MakeTransparentImage(TPNGObject& image, uint32_t width, uint32_t height);
// Puts the decoded rows of source (see TDecodedRowReader) into image, made by
// MakeTransparentImage, with source's top-left pixel at (x, y); source must lie inside.
// EPngInvalidIHDR when image has no 24-bit store with an alpha plane.
void PutDecodedImage(TPNGObject& image, int32_t x, int32_t y, const TPNGObject& source);

// Sets the header fields from a bitmap, prepares the store and copies the pixels; a
// 24-bit bottom-up bitmap lends its pixel block instead (see UnsharePixelStore).
void FillHeaderFromBitmap(TChunkIHDR& header, gdi::HBITMAP handle,
                          const gdi::TBitmapRecord& record);

// Registers the common chunk classes once per process; safe from several threads.
void EnsureChunkRegistry();

}  // namespace pngcodec
