// Text, compressed text and time chunks: fields from payloads, payloads from fields,
// malformed payloads, copies.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <memory>

#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "support/libpng_oracle.h"
#include "support/png_builder.h"

using namespace pngcodec;

using namespace testpng;

namespace {

// Reads one chunk with the given payload into chunk (type from the chunk's class).
template <class T>
void ReadInto(T& chunk, const Bytes& payload) {
    // Chunk lays out length, type, payload and CRC. Starting at byte 8 leaves payload then CRC,
    // which is where ReadFrom expects to begin: the type and size that came before are handed to
    // it as arguments.
    std::string type = ChunkTypeText(chunk.ChunkType);
    Bytes bytes = Chunk(type, payload);
    TMemoryStream stream(bytes.data() + 8, bytes.size() - 8);
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would go
    // on with whatever fields the chunk has. Payloads that decode to nothing must still return
    // true here; only ReadFrom's exceptions mark a bad chunk.
    ASSERT_TRUE(chunk.ReadFrom(stream, MakeChunkType(type.c_str()), static_cast<int32_t>(payload.size())));
}

template <class T>
std::unique_ptr<T> Read(TPNGObject& image, const Bytes& payload) {
    // The chunk keeps using the image it was built with (the zTXt tests change image.DeflateLevel
    // between writes), so the image must outlive the returned pointer.
    auto chunk = std::make_unique<T>(&image);
    ReadInto(*chunk, payload);
    return chunk;
}

Bytes Written(TChunk& chunk) {
    TMemoryStream out;
    // The result of WriteTo is dropped. A refused write shows up as an empty vector, which fails
    // the comparison made by the caller.
    chunk.WriteTo(out);
    return out.Bytes();
}

// The payload of a whole written chunk.
Bytes PayloadOf(const Bytes& chunk) { return Bytes(chunk.begin() + 8, chunk.end() - 4); }

// Inflates a whole zlib stream in passes of up to 4096 bytes. The loop runs while zlib answers
// Z_OK, so it ends on Z_STREAM_END or on the first error; input that stops early ends it with
// Z_BUF_ERROR, and the check after inflateEnd reports that.
Bytes Inflate(const Bytes& data) {
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    Bytes out;
    uint8_t buffer[4096];
    int r;
    do {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        r = inflate(&z, Z_NO_FLUSH);
        // avail_out is what zlib left unused, so 4096 minus it is the output of this pass. The
        // last pass is usually partial and may be empty.
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (r == Z_OK);
    inflateEnd(&z);
    EXPECT_EQ(r, Z_STREAM_END);
    return out;
}

// Text of varied content, so that it does not compress to nothing.
std::string VariedText(size_t n) {
    std::string s(n, ' ');
    // The fixed seed gives the same text on every run. The step wraps modulo 2^32, and the letter
    // is taken from bit 16 upwards because the low bits of such a generator repeat after few
    // steps. First step: v becomes 3554416254, v >> 16 is 54236, and 54236 % 26 is 0, so the text
    // starts with 'a'.
    uint32_t v = 12345;
    for (size_t i = 0; i < n; ++i) {
        v = v * 1103515245u + 12345u;
        s[i] = static_cast<char>('a' + (v >> 16) % 26);
    }
    return s;
}

// Builds keyword, zero separator, method byte, data. The method and the data are taken unchecked,
// so the same helper makes valid and malformed payloads: keyword "k" with method 1 starts 'k', 0,
// 1.
Bytes ZtxtPayload(const std::string& keyword, uint8_t method, const Bytes& data) {
    return Concat({Text(keyword), Bytes{0, method}, data});
}

// A zlib stream that asks for a preset dictionary.
Bytes StreamWithDictionary(const std::string& text) {
    // Zeroed allocator fields make zlib use its own malloc and free.
    z_stream z{};
    deflateInit(&z, 6);
    const char dictionary[] = "preset";
    // zlib takes the dictionary only after deflateInit and before the first deflate call. It then
    // flags the stream header and stores the dictionary's checksum there, which makes a plain
    // inflate stop with Z_NEED_DICT. The -1 keeps the string's closing zero out of the dictionary.
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary), sizeof dictionary - 1);
    Bytes out(deflateBound(&z, static_cast<uLong>(text.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // deflateBound sized the output for the whole text, so a single Z_FINISH call must reach the
    // end of the stream.
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

// Decodes a payload, then writes the chunk and compares all its bytes. Writing rebuilds keyword,
// zero, text from the fields, so the output equals the input except where there was no separator:
// "abc" comes back with a zero added, and "ab", which decoded to nothing, comes back as a lone
// zero.
TEST(TextChunk, FieldsFromPayloadAndBack) {
    struct Case {
        Bytes payload;
        std::string keyword, text;
        Bytes written;
    };
    // The split is at the first zero. The strings with a zero inside need an explicit length,
    // since a plain literal would be cut there: "a\0b" without the 3 would be just "a".
    const Case cases[] = {
        {Concat({Text("Title"), {0}, Text("Hello")}), "Title", "Hello", Concat({Text("Title"), {0}, Text("Hello")})},
        {Text("ab"), "", "", {0}},                     // too short: nothing decoded
        {Text("abc"), "abc", "", Concat({Text("abc"), {0}})},       // no separator: all keyword
        {Concat({{0}, Text("xy")}), "", "xy", Concat({{0}, Text("xy")})},
        {Concat({Text("k"), {0}, Text("a"), {0}, Text("b")}), "k", std::string("a\0b", 3),
         Concat({Text("k"), {0}, Text("a"), {0}, Text("b")})},  // the text keeps later zeros
        {Concat({Text("key"), {0}}), "key", "", Concat({Text("key"), {0}})},
        {Concat({Text("\xE9t\xE9"), {0}, Text("\xFF\x80")}), "\xE9t\xE9", "\xFF\x80",
         Concat({Text("\xE9t\xE9"), {0}, Text("\xFF\x80")})},  // bytes, no conversion
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        TPNGObject image;
        auto chunk = Read<TChunktEXt>(image, c.payload);
        EXPECT_EQ(chunk->Keyword, c.keyword);
        EXPECT_EQ(chunk->Text, c.text);
        EXPECT_EQ(Written(*chunk), Chunk("tEXt", c.written));
    }
}

// Three ways a read can leave the fields alone: a payload too short to decode is accepted quietly,
// while a wrong CRC and a cut stream raise.
TEST(TextChunk, ShortPayloadKeepsFieldsAndBadCrcRaises) {
    TPNGObject image;
    TChunktEXt chunk(&image);
    chunk.Keyword = "old";
    chunk.Text = "value";
    ReadInto(chunk, Text("ab"));
    EXPECT_EQ(chunk.Keyword, "old");
    EXPECT_EQ(chunk.Text, "value");

    TChunktEXt fresh(&image);
    Bytes bad = ChunkWithBadCrc("tEXt", Concat({Text("Title"), {0}, Text("Hello")}));
    TMemoryStream stream(bad.data() + 8, bad.size() - 8);
    // 11 is the payload size: 5 for "Title", 1 for the zero, 5 for "Hello". The exception must
    // come before the fields are set, or a damaged chunk would leave its text behind.
    EXPECT_THROW(fresh.ReadFrom(stream, MakeChunkType("tEXt"), 11), EPngInvalidCRC);
    EXPECT_EQ(fresh.Keyword, "");
    EXPECT_EQ(fresh.Text, "");

    Bytes cut = Chunk("tEXt", Concat({Text("Title"), {0}, Text("Hello")}));
    // Keeps the 8 header bytes and 6 of the 11 payload bytes, "Title" and its zero. The keyword is
    // there in full, yet it must not be stored; the short read is reported as a CRC error.
    cut.resize(8 + 6);  // payload cut short, no CRC
    TMemoryStream cutStream(cut.data() + 8, cut.size() - 8);
    EXPECT_THROW(fresh.ReadFrom(cutStream, MakeChunkType("tEXt"), 11), EPngInvalidCRC);
    EXPECT_EQ(fresh.Keyword, "");
}

TEST(TextChunk, CopyTakesFieldsOnly) {
    TPNGObject image;
    auto source = Read<TChunkzTXt>(image, ZtxtPayload("Comment", 0, Zlib(Text("hi"))));
    TChunkzTXt copy(&image);
    copy.CopyFrom(*source);
    EXPECT_EQ(copy.Keyword, "Comment");
    EXPECT_EQ(copy.Text, "hi");
    // The payload is not copied, only what was decoded from it. A copy gets a payload when it is
    // written.
    EXPECT_EQ(copy.PayloadSize, 0);
    EXPECT_EQ(ChunkTypeText(copy.ChunkType), "zTXt");

    TChunktIME time(&image);
    // Copying needs chunks of matching classes, and the mismatch is refused in both directions.
    EXPECT_THROW(copy.CopyFrom(time), EPngError);
    EXPECT_THROW(time.CopyFrom(copy), EPngError);
}

TEST(CompressedTextChunk, ThousandByteTextRoundTripsAtImageLevel) {
    const std::string text = VariedText(1000);
    TPNGObject image;
    auto chunk = Read<TChunkzTXt>(image, ZtxtPayload("Comment", 0, Zlib(Text(text), 9)));
    EXPECT_EQ(chunk->Keyword, "Comment");
    EXPECT_EQ(chunk->Text, text);

    // The level is looked up on the image at write time, so one chunk gives a different stream for
    // each level without being read again.
    for (uint8_t level : {1, 7, 9}) {
        image.DeflateLevel = level;
        Bytes written = Written(*chunk);
        Bytes payload = PayloadOf(written);
        // Guards the iterator arithmetic below. The 9 bytes are "Comment" (7), the separator and
        // the method.
        ASSERT_GT(payload.size(), 9u);
        EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 9), Concat({Text("Comment"), {0, 0}}));
        // zlib's one-shot compress at the same level gives the same stream.
        EXPECT_EQ(Bytes(payload.begin() + 9, payload.end()), Zlib(Text(text), level)) << int(level);
        // Wrapping the payload afresh checks the length, type and CRC that WriteTo put around it.
        EXPECT_EQ(written, Chunk("zTXt", payload));
    }
}

TEST(CompressedTextChunk, MalformedPayloads) {
    const Bytes hello = Zlib(Text("Hello"));
    Bytes truncated = hello;
    // Drops the 4-byte Adler-32 trailer. All of "Hello" can still be inflated from what is left,
    // but the stream never reaches its end, so the text must be discarded and not kept in part.
    truncated.resize(truncated.size() - 4);
    struct Case {
        const char* what;
        Bytes payload;
        std::string keyword, text;
    };
    // Bad compressed data costs the text but not the keyword. In "not zlib" the two header bytes
    // read as 0x7800 = 30720, which leaves 30 when divided by 31; a zlib header must divide
    // evenly, so inflating fails at once.
    const Case cases[] = {
        {"valid", ZtxtPayload("k", 0, hello), "k", "Hello"},
        {"empty keyword", ZtxtPayload("", 0, hello), "", "Hello"},
        {"method 1", ZtxtPayload("k", 1, hello), "k", ""},
        {"no method byte", Concat({Text("abc"), {0}}), "abc", ""},
        {"no separator", Text("abcd"), "abcd", ""},
        {"no data", ZtxtPayload("key", 0, {}), "key", ""},
        {"not zlib", ZtxtPayload("k", 0, {0x78, 0x00, 1, 2, 3}), "k", ""},
        {"cut short", ZtxtPayload("k", 0, truncated), "k", ""},
        {"needs dictionary", ZtxtPayload("k", 0, StreamWithDictionary("Hello")), "k", ""},
        // Three bytes read as a text chunk would; two decode nothing.
        {"three bytes", Text(std::string("a\0b", 3)), "a", "b"},
        {"two bytes", Text("ab"), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPNGObject image;
        auto chunk = Read<TChunkzTXt>(image, c.payload);
        EXPECT_EQ(chunk->Keyword, c.keyword);
        EXPECT_EQ(chunk->Text, c.text);
    }
}

TEST(CompressedTextChunk, EmptyTextIsWrittenAsOneSpace) {
    TPNGObject image;
    // Method 1 is not decoded, which is a handy way to get a keyword with an empty text.
    auto chunk = Read<TChunkzTXt>(image, ZtxtPayload("Comment", 1, Zlib(Text("Hello"))));
    EXPECT_EQ(chunk->Text, "");
    Bytes payload = PayloadOf(Written(*chunk));
    // Writing changes the chunk itself: the space is stored in Text, not only in the output. The
    // method byte goes out as 0 although 1 was read.
    EXPECT_EQ(chunk->Text, " ");
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 9), Concat({Text("Comment"), {0, 0}}));
    EXPECT_EQ(Inflate(Bytes(payload.begin() + 9, payload.end())), Text(" "));
}

TEST(CompressedTextChunk, FailingCompressionLeavesChunkOut) {
    TPNGObject image;
    auto chunk = Read<TChunkzTXt>(image, ZtxtPayload("k", 0, Zlib(Text("Hello"))));
    // Taken as a copy of the bytes, since a pointer into the payload would show any change WriteTo
    // made on both sides of the comparison.
    Bytes before(chunk->Payload(), chunk->Payload() + chunk->PayloadSize);
    image.DeflateLevel = 10;  // zlib refuses this level
    TMemoryStream out;
    EXPECT_FALSE(chunk->WriteTo(out));
    // Nothing may reach the stream before compression has succeeded; a header written first would
    // leave half a chunk in the file.
    EXPECT_EQ(out.Size(), 0);
    EXPECT_EQ(Bytes(chunk->Payload(), chunk->Payload() + chunk->PayloadSize), before);
}

TEST(CompressedTextChunk, InflatedSizeIsBounded) {
    // Several megabytes of text still load.
    const std::string large = VariedText(4 << 20);
    TPNGObject image;
    EXPECT_EQ(Read<TChunkzTXt>(image, ZtxtPayload("big", 0, Zlib(Text(large), 1)))->Text, large);

    // 64 MiB is the most a text may inflate to; a byte more and it is dropped.
    const size_t bound = size_t{64} << 20;
    // The bound is 64 << 20 = 67108864 bytes and is itself allowed. A run of one letter packs into
    // a tiny payload, so the limit has to be applied to the inflated size, not to the chunk size.
    EXPECT_EQ(Read<TChunkzTXt>(image, ZtxtPayload("k", 0, Zlib(Bytes(bound, 'x'), 1)))->Text.size(), bound);
    auto bomb = Read<TChunkzTXt>(image, ZtxtPayload("k", 0, Zlib(Bytes(bound + 1, 'x'), 1)));
    EXPECT_EQ(bomb->Keyword, "k");
    EXPECT_EQ(bomb->Text, "");
}

TEST(TimeChunk, FieldsFromPayloadAndBack) {
    TPNGObject image;
    // The year is two bytes, high byte first: 0x07D3 = 7 * 256 + 211 = 2003. Month, day, hour,
    // minute and second follow in one byte each.
    const Bytes bytes = {0x07, 0xD3, 0x0C, 0x1F, 0x17, 0x3B, 0x3B};
    auto time = Read<TChunktIME>(image, bytes);
    EXPECT_EQ(time->Year, 2003);
    EXPECT_EQ(time->Month, 12);
    EXPECT_EQ(time->Day, 31);
    EXPECT_EQ(time->Hour, 23);
    EXPECT_EQ(time->Minute, 59);
    EXPECT_EQ(time->Second, 59);
    EXPECT_EQ(Written(*time), Chunk("tIME", bytes));

    // Values out of calendar range are kept as they are.
    time->Year = 0xFFFF;
    time->Month = 200;
    // The two changed fields fill bytes 0 to 2; the other four bytes must be the ones read before.
    EXPECT_EQ(PayloadOf(Written(*time)), (Bytes{0xFF, 0xFF, 200, 0x1F, 0x17, 0x3B, 0x3B}));
}

TEST(TimeChunk, OtherSizesLeaveFieldsUnchanged) {
    TPNGObject image;
    auto six = Read<TChunktIME>(image, Bytes(6, 0x11));
    EXPECT_EQ(six->Year, 0);
    EXPECT_EQ(six->Second, 0);
    // Seven zeros, not the six bytes read: writing builds the payload from the fields, which were
    // never set.
    EXPECT_EQ(Written(*six), Chunk("tIME", Bytes(7, 0)));

    TChunktIME set(&image);
    set.Year = 1999;
    set.Day = 5;
    ReadInto(set, Bytes(8, 0x22));
    EXPECT_EQ(set.Year, 1999);
    EXPECT_EQ(set.Day, 5);
    EXPECT_EQ(set.PayloadSize, 8);  // the payload stays as read until written

    TChunktIME copy(&image);
    // The source chunk is destroyed at the end of this statement, so the copy must hold its own
    // data by then.
    copy.CopyFrom(*Read<TChunktIME>(image, {0x07, 0xD3, 1, 2, 3, 4, 5}));
    EXPECT_EQ(copy.Year, 2003);
    EXPECT_EQ(copy.Second, 5);
    // Unlike the zTXt copy above, whose PayloadSize stays 0, a tIME copy reports the full payload
    // size.
    EXPECT_EQ(copy.PayloadSize, 7);
}

// A file written by libpng with texts and a time: our load reads the fields, and a
// copy of the image saves them so that libpng reads them back the same.
TEST(TextAndTime, SurviveLoadCopyAndSave) {
    const std::string longText = VariedText(3000);
    LibpngWriteOptions options;
    // The empty text after "Author" must survive as an entry of its own and not be dropped.
    options.texts = {{"Title", "Hello"}, {"Author", ""}};
    options.ztexts = {{"Comment", longText}};
    options.withTime = true;
    Bytes raw(PackedRowLength(3, 2, 8) * 2);
    // The values wrap at 256, so i = 9 gives 261, stored as 5.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 29);
    Bytes file = EncodeWithLibpng(3, 2, 2, 8, raw, options);

    TPNGObject source;
    TMemoryStream in(file.data(), file.size());
    source.LoadFromStream(in);
    std::vector<std::pair<std::string, std::string>> texts;
    const TChunktIME* time = nullptr;
    for (int32_t i = 0; i < source.ChunkList.Count(); ++i) {
        TChunk* chunk = source.ChunkList.ChunkAt(i);
        // zTXt chunks pass this cast too, which is why three texts are expected from two plain
        // entries and one compressed one. They are collected in file order, and the indexes below
        // rely on it.
        if (auto* t = dynamic_cast<TChunktEXt*>(chunk)) texts.emplace_back(t->Keyword, t->Text);
        if (auto* t = dynamic_cast<TChunktIME*>(chunk)) time = t;
    }
    // These two ASSERTs stop the test before a null pointer is followed or texts is indexed past
    // its end.
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->Year, 2003);
    EXPECT_EQ(time->Second, 59);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], (std::pair<std::string, std::string>{"Title", "Hello"}));
    EXPECT_EQ(texts[2], (std::pair<std::string, std::string>{"Comment", longText}));

    TPNGObject copy;
    copy.Assign(&source);
    TMemoryStream out;
    copy.SaveToStream(out);

    LibpngImage decoded;
    std::string error;
    ASSERT_TRUE(DecodeWithLibpng(out.Bytes(), decoded, error)) << error;
    // Compares all three pairs in order, including "Author" with its empty text, which was not
    // checked on its own above.
    EXPECT_EQ(decoded.texts, texts);
    ASSERT_TRUE(decoded.hasTime);
    EXPECT_EQ(decoded.year, 2003);
    EXPECT_EQ(decoded.month, 12);
    EXPECT_EQ(decoded.day, 31);
    EXPECT_EQ(decoded.hour, 23);
    EXPECT_EQ(decoded.minute, 59);
    EXPECT_EQ(decoded.second, 59);
}
