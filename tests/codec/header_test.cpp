// The header chunk: validation order, store geometry and copies.
#include <gtest/gtest.h>

#include <typeinfo>

#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "support/byte_compare.h"
#include "support/png_builder.h"
#include "support/store_limit.h"

using namespace pngcodec;

using namespace testpng;

namespace {

// Reads one IHDR chunk with the given payload into a fresh header of image.
template <class E>
void ExpectHeaderFails(const Bytes& payload) {
    // The stream starts past the chunk's length and type, 8 bytes in, because ReadFrom is given
    // both as arguments. What remains is the payload and its 4-byte CRC.
    TPNGObject image;
    Bytes chunk = Chunk("IHDR", payload);
    TMemoryStream stream(chunk.data() + 8, chunk.size() - 8);
    TChunkIHDR header(&image);
    EXPECT_THROW(header.ReadFrom(stream, MakeChunkType("IHDR"), static_cast<int32_t>(payload.size())), E);
}

// As above, but for headers that should be accepted: the header is returned for inspection. It is
// built on the image without joining its chunk list, and the image must outlive it.
std::unique_ptr<TChunkIHDR> ReadHeader(TPNGObject& image, const Bytes& payload) {
    Bytes chunk = Chunk("IHDR", payload);
    TMemoryStream stream(chunk.data() + 8, chunk.size() - 8);
    auto header = std::make_unique<TChunkIHDR>(&image);
    header->ReadFrom(stream, MakeChunkType("IHDR"), static_cast<int32_t>(payload.size()));
    return header;
}

}  // namespace

// Payloads with two faults show which check comes first, since only the earlier one's exception
// passes.
TEST(Header, ValidationOrder) {
    // One byte short of the 13 that IHDR holds.
    ExpectHeaderFails<EPngInvalidIHDR>(Bytes(12, 0));
    ExpectHeaderFails<EPNGSizeExceeds>(IhdrData(65536, 1, 8, 2));
    // As a signed 32-bit number this width is negative, so a signed comparison with the upper
    // limit would let it through.
    ExpectHeaderFails<EPNGSizeExceeds>(IhdrData(0x80000001u, 1, 8, 2));
    ExpectHeaderFails<EPNGSizeExceeds>(IhdrData(65536, 1, 8, 2, 0, 1));  // size before compression
    ExpectHeaderFails<EPNGUnknownCompression>(IhdrData(1, 1, 8, 2, 2, 1));  // compression before interlace
    ExpectHeaderFails<EPNGUnknownInterlace>(IhdrData(1, 1, 8, 2, 2));
    // Formats outside PNG and empty images are refused.
    ExpectHeaderFails<EPngInvalidIHDR>(IhdrData(1, 1, 4, 2));
    // Colour type 1 does not exist, and the next line asks for a palette at 16 bits, where PNG
    // stops at 8.
    ExpectHeaderFails<EPngInvalidIHDR>(IhdrData(1, 1, 8, 1));
    ExpectHeaderFails<EPngInvalidIHDR>(IhdrData(1, 1, 16, 3));
    ExpectHeaderFails<EPngInvalidIHDR>(IhdrData(0, 1, 8, 2));

    TPNGObject image;
    // The largest width accepted without ExpectImageSize; 65536 was refused above.
    EXPECT_EQ(ReadHeader(image, IhdrData(65535, 1, 8, 2))->Width, 65535u);
    Bytes longer = IhdrData(3, 4, 8, 2, 1);
    // Bytes past the 13 known ones are passed over, so a longer header still loads with its fields
    // intact.
    longer.resize(20, 0xEE);
    auto header = ReadHeader(image, longer);
    EXPECT_EQ(header->Height, 4u);
    // Reading the header also sets the image's own interlace setting, which later saves follow.
    EXPECT_EQ(image.InterlaceSetting, 1);
}

TEST(Header, StoreGeometry) {
    struct Case {
        uint32_t width, height;
        uint8_t depth, colorType;
        int bitCount, stride, rowBytes, pixelBytes;
        bool alpha;
    };
    // The store's stride is rounded up to 4 bytes, while rowBytes is the row as the file packs it.
    // Five 16-bit RGB pixels are kept at 24 bits, 15 bytes rounded to 16, but take 30 in the file.
    // Five 2-bit gray pixels are kept at 4 bits, 3 bytes rounded to 4, but take 2 in the file.
    const Case cases[] = {
        {5, 1, 16, 2, 24, 16, 30, 6, false},
        {33, 1, 1, 3, 1, 8, 5, 1, false},
        {3, 2, 8, 4, 8, 4, 6, 2, true},
        {5, 1, 8, 6, 24, 16, 20, 4, true},
        {5, 1, 4, 0, 4, 4, 3, 1, false},
        {5, 1, 2, 0, 4, 4, 2, 1, false},
        {5, 1, 16, 0, 8, 8, 10, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.colorType) << "/" << int(c.depth));
        TPNGObject image;
        Bytes file = Png({Ihdr(c.width, c.height, c.depth, c.colorType)});
        TMemoryStream stream(file.data(), file.size());
        // The file ends after IHDR, so the load throws, yet the header and its store stay in the
        // image for the checks below.
        EXPECT_THROW(image.LoadFromStream(stream), EPngUnexpectedEnd);  // header only
        TChunkIHDR* h = image.Header();
        EXPECT_EQ(h->DibInfo.bmiHeader.biBitCount, c.bitCount);
        // A positive height marks a bottom-up bitmap, which RowAddress has to allow for.
        EXPECT_EQ(h->DibInfo.bmiHeader.biHeight, static_cast<int32_t>(c.height));
        EXPECT_EQ(h->RowStride, c.stride);
        EXPECT_EQ(h->AlphaPlane != nullptr, c.alpha);
        int32_t rowBytes, pixelBytes;
        image.RowAndPixelBytes(rowBytes, pixelBytes);
        EXPECT_EQ(rowBytes, c.rowBytes);
        EXPECT_EQ(pixelBytes, c.pixelBytes);
        // The store must start as zeros, row padding included, since no pixel data has been read.
        // The product is taken in 64 bits.
        for (int64_t i = 0; i < int64_t{h->RowStride} * c.height; ++i) ASSERT_EQ(h->PixelBits[i], 0);
        if (c.alpha) {
            // The alpha plane has one byte per pixel and is checked without row padding: 6 bytes
            // for the 3 x 2 case.
            for (uint32_t i = 0; i < c.width * c.height; ++i) ASSERT_EQ(h->AlphaPlane[i], 0);
        }
    }
}

TEST(Header, RowAddressIsBottomUp) {
    TPNGObject image;
    Bytes file = Png({Ihdr(4, 3, 8, 2)});
    TMemoryStream stream(file.data(), file.size());
    EXPECT_THROW(image.LoadFromStream(stream), EPngUnexpectedEnd);
    TChunkIHDR* h = image.Header();
    // With a stride of 12 and three rows, the top row starts at byte 24 and the bottom row at byte
    // 0.
    EXPECT_EQ(image.RowAddress(0), h->PixelBits + 2 * h->RowStride);
    EXPECT_EQ(image.RowAddress(2), h->PixelBits);
}

TEST(Header, WritesTwoBitGrayAsFourBitWithImageInterlace) {
    TPNGObject image;
    // The file says Adam7, and the image setting is then turned off, so the two disagree when the
    // header is written.
    auto header = ReadHeader(image, IhdrData(3, 2, 2, 0, 1));
    image.InterlaceSetting = 0;
    TMemoryStream out;
    header->WriteTo(out);
    // Compares the whole chunk, length and CRC included: the image's setting decides the interlace
    // byte, and 2-bit gray becomes 4-bit.
    EXPECT_BYTES_EQ(out.Bytes(), Chunk("IHDR", IhdrData(3, 2, 4, 0, 0)));
    EXPECT_EQ(header->BitDepth, 4);
    // The write leaves the header's own interlace method as it was read.
    EXPECT_EQ(header->InterlaceMethod, 1);
}

TEST(Header, PixelStoreLimitRaisesOutOfMemory) {
    // The limit holds for this scope, so it must be declared before the load it is to affect.
    const ScopedPixelStoreLimit limit(1000);
    TPNGObject image;
    Bytes file = Png({Ihdr(100, 100, 8, 2)});
    TMemoryStream stream(file.data(), file.size());
    try {
        image.LoadFromStream(stream);
        // Reached only if the load did not throw, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE();
    } catch (const EPNGOutMemory& e) {
        EXPECT_EQ(e.Message(), pnglang::EPNGOutMemoryText);
        // 24-bit rows of 300 bytes.
        EXPECT_EQ(e.Reason(), "an image of 100 x 100 pixels needs 30000 bytes, more than the limit of 1000 bytes "
                              "(PNG_MAX_STORE_BYTES raises it)");
    }
}

TEST(Header, ExpectedSizeLiftsTheLimitsForThatSizeAlone) {
    const ScopedPixelStoreLimit limit(1000);
    struct Case {
        uint32_t width, height, expectedWidth, expectedHeight;
        bool loads;
    } cases[] = {
        {70000, 1, 70000, 1, true},   // wider than 65535 and over the store limit
        {70000, 1, 70000, 2, false},  // another size keeps both limits
        {70000, 1, 0, 0, false},
        {1, 70000, 1, 70000, true},
    };
    for (const Case& c : cases) {
        // One bit per pixel, rounded up to whole bytes, plus the filter type byte: 8751 bytes for
        // a width of 70000, and 2 bytes for each of the 70000 rows of width 1.
        Bytes raw(static_cast<size_t>(c.height) * (c.width / 8 + (c.width % 8 != 0) + 1), 0);
        Bytes file = SimplePng(c.width, c.height, 1, 0, raw);
        TMemoryStream stream(file.data(), file.size());
        TPNGObject image;
        // Must come before the load, as the limits are applied while the header is read. The 0 x 0
        // case shows that an expectation of zero lifts nothing.
        image.ExpectImageSize(c.expectedWidth, c.expectedHeight);
        if (c.loads) {
            EXPECT_NO_THROW(image.LoadFromStream(stream)) << c.width << "x" << c.height;
            EXPECT_EQ(image.GetWidth(), static_cast<int32_t>(c.width));
        } else {
            // The refusal is for the size, not for memory, although the store would also be over
            // its limit.
            EXPECT_THROW(image.LoadFromStream(stream), EPNGSizeExceeds) << c.width << "x" << c.height;
        }
    }
}

// What a load, or a load of the header alone, does with a file: the exception's class,
// message and reason, or the size.
template <class Load>
std::string Outcome(const Bytes& file, Load load) {
    TMemoryStream stream(file.data(), file.size());
    TPNGObject image;
    try {
        const std::array<uint32_t, 2> size = load(image, stream);
        // Reached only when the load returned, which here is a header-only load: it reports the
        // size and leaves the image without a header.
        EXPECT_FALSE(image.HasHeader());
        return std::to_string(size[0]) + " x " + std::to_string(size[1]);
    } catch (const Exception& e) {
        // The name is that of the exception's actual class, since it is caught by reference. Its
        // spelling depends on the compiler, so it is only compared with another result of this
        // function.
        return std::string(typeid(e).name()) + ": " + e.Message() + " (" + e.Reason() + ")";
    }
}

TEST(Header, HeaderOnlyLoadFailsAsTheLoadUpToTheHeader) {
    // Leaves room for the 100 x 100 RGB image, 30000 bytes, but not for 200 x 200 RGBA, whose
    // colour rows alone take 600 * 200 = 120000.
    const ScopedPixelStoreLimit limit(100000);
    const Bytes ihdr = Ihdr(100, 100, 8, 2), signature = Signature();
    Bytes cut = Concat({Signature(), ihdr});
    // Removes the 4 CRC bytes and the last 2 bytes of data, so the file ends inside the IHDR
    // payload.
    cut.resize(cut.size() - 6);
    // Runs roughly in the order of reading: the signature, the first chunk's type, its CRC and
    // length, then the header's values and last the store.
    const Bytes failing[] = {
        {},
        Bytes(signature.begin(), signature.begin() + 5),
        Concat({Bytes(8, 0x89), ihdr}),
        Signature(),
        Concat({Signature(), Chunk("gAMA", {0, 0, 0xB1, 0x8F}), ihdr}),
        Concat({Signature(), ChunkWithBadCrc("IHDR", IhdrData(100, 100, 8, 2))}),
        cut,
        Concat({Signature(), Chunk("IHDR", Bytes(12, 0))}),
        Concat({Signature(), Ihdr(70000, 1, 8, 2)}),
        Concat({Signature(), Chunk("IHDR", IhdrData(1, 1, 8, 2, 0, 1))}),
        Concat({Signature(), Ihdr(1, 1, 8, 2, 2)}),
        Concat({Signature(), Ihdr(1, 1, 8, 1)}),
        Concat({Signature(), Ihdr(200, 200, 8, 6)}),  // a store over the limit
    };
    // Each failing file must throw here; if one loads, the failure is recorded and the empty size
    // is only there to satisfy the return type.
    const auto whole = [](TPNGObject& image, TStream& stream) -> std::array<uint32_t, 2> {
        image.LoadFromStream(stream);
        ADD_FAILURE() << "loaded";
        return {};
    };
    const auto header = [](TPNGObject& image, TStream& stream) { return image.LoadHeaderFromStream(stream); };
    for (size_t k = 0; k < std::size(failing); ++k) {
        // The full load sets the expected text, so the two ways of loading must agree on class,
        // message and reason without any of it being spelled out here.
        const std::string expected = Outcome(failing[k], whole);
        EXPECT_EQ(Outcome(failing[k], header), expected) << "file " << k;
    }
    // What comes after the header is not read, nor is room made for the pixels.
    EXPECT_EQ(Outcome(Concat({Signature(), Ihdr(150, 100, 8, 6), Chunk("PLTE", {1})}), header), "150 x 100");
    // There is no pixel data at all, which a header-only load does not notice.
    EXPECT_EQ(Outcome(Png({Ihdr(100, 100, 16, 6), Iend()}), header), "100 x 100");
}

TEST(Image, DefaultsSizeRefusalAndIdatLimit) {
    TPNGObject image;
    EXPECT_TRUE(image.GetEmpty());
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.FilterSet, 2);
    EXPECT_EQ(image.DeflateLevel, 7);
    EXPECT_EQ(image.IdatChunkLimit, 65535u);
    EXPECT_EQ(image.InterlaceSetting, 0);
    // An image without a header has no size to change, so setting the width is refused rather than
    // ignored.
    EXPECT_THROW(image.SetWidth(10), EPngError);
    EXPECT_THROW(image.Header(), EPNGHeaderNotPresent);
    // Values below 65535 are raised to it and larger ones are kept, so 0 gives 65535 and 100000
    // stays.
    for (auto [in, out] : {std::pair{0u, 65535u}, {65534u, 65535u}, {65535u, 65535u}, {100000u, 100000u}}) {
        image.SetIdatChunkLimit(in);
        EXPECT_EQ(image.IdatChunkLimit, out);
    }
}

TEST(Image, CopyIsDeepAndKeepsSettings) {
    TPNGObject source;
    Bytes file = Png({Ihdr(3, 2, 8, 6), Chunk("prVt", {1, 2})});
    TMemoryStream stream(file.data(), file.size());
    // The load fails for want of more chunks, but the two already read stay in the list, which is
    // all the copy needs.
    EXPECT_THROW(source.LoadFromStream(stream), EPngUnexpectedEnd);
    // Marks single bytes in the pixels, the alpha plane and the colour table, so each of the three
    // must be copied to pass.
    source.Header()->PixelBits[5] = 77;
    source.Header()->AlphaPlane[4] = 99;
    source.Header()->DibInfo.bmiColors[3].rgbRed = 12;
    source.DeflateLevel = 3;
    source.FilterSet = 0x1F;
    source.SetIdatChunkLimit(70000);
    source.InterlaceSetting = 1;

    TPNGObject copy;
    copy.Assign(&source);
    EXPECT_EQ(copy.DeflateLevel, 3);
    EXPECT_EQ(copy.FilterSet, 0x1F);
    EXPECT_EQ(copy.IdatChunkLimit, 70000u);
    EXPECT_EQ(copy.InterlaceSetting, 1);
    ASSERT_EQ(copy.ChunkList.Count(), 2);
    // The private chunk has no class of its own and is held as a plain TChunk, in the copy too.
    EXPECT_EQ(&copy.ChunkList.ChunkAt(1)->ClassType(), &TChunk::Class);
    TChunkIHDR* h = copy.Header();
    // A separate store: a shared one would pass the value checks below but tie the two images
    // together.
    EXPECT_NE(h->PixelBits, source.Header()->PixelBits);
    EXPECT_EQ(h->PixelBits[5], 77);
    EXPECT_EQ(h->AlphaPlane[4], 99);
    EXPECT_EQ(h->DibInfo.bmiColors[3].rgbRed, 12);

    TPNGObject viaAssignTo;
    TPNGObject empty;
    empty.DeflateLevel = 9;
    viaAssignTo.Assign(&source);
    // Assigning an empty image over a filled one must drop the old chunks and still take over the
    // settings.
    viaAssignTo.Assign(&empty);
    EXPECT_TRUE(viaAssignTo.GetEmpty());
    EXPECT_EQ(viaAssignTo.DeflateLevel, 9);
}
