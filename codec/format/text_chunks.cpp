// Text chunks: Latin-1 and UTF-8, keywords, and the three kinds of text chunk.
#include "codec/format/text_chunks.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/compress/pngzlib.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

// A chunk type has no closing zero, so exactly four bytes are compared.
bool Is(const std::array<char, 4>& type, const char* name) { return std::memcmp(type.data(), name, 4) == 0; }

// The next code point of a UTF-8 text at i, moving i past it; -1 for an invalid
// sequence (i then moves one byte). Overlong forms and surrogates are invalid.
int32_t NextCodePoint(const uint8_t* s, size_t count, size_t& i) {
    // Callers make sure that i is below count.
    const uint8_t lead = s[i];
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = 0;
    int32_t cp = 0, least = 0;
    // The lead byte gives the number of bytes that follow, the top bits of the code point and the
    // least value that needs this length. For C3 A9, cp starts as 3 and ends as 3 << 6 | 0x29 =
    // 0xE9.
    if ((lead & 0xE0) == 0xC0) extra = 1, cp = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0) extra = 2, cp = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0) extra = 3, cp = lead & 0x07, least = 0x10000;
    else {
        ++i;
        return -1;
    }
    // The bytes left include the lead, so there must be more of them than extra.
    if (count - i <= static_cast<size_t>(extra)) {
        ++i;
        return -1;
    }
    for (int k = 1; k <= extra; ++k) {
        const uint8_t next = s[i + static_cast<size_t>(k)];
        if ((next & 0xC0) != 0x80) {
            // Moving one byte only lets the next byte be tried as a lead: C3 41 gives one invalid
            // result and then the letter A.
            ++i;
            return -1;
        }
        cp = cp << 6 | (next & 0x3F);
    }
    // The bytes C0 80 decode to 0, below the least value 0x80, and are refused here, so each code
    // point has a single accepted spelling.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

// Expects a valid code point; a negative one would take the one-byte branch, so callers sort out
// the -1 of NextCodePoint first. U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, int32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

bool ValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();)
        if (NextCodePoint(Bytes(s), s.size(), i) < 0) return false;
    return true;
}

// UTF-8 to Latin-1; false for a code point above U+00FF or an invalid sequence.
bool Utf8ToLatin1(const std::string& utf8, std::string& latin1) {
    latin1.clear();
    for (size_t i = 0; i < utf8.size();) {
        const int32_t cp = NextCodePoint(Bytes(utf8), utf8.size(), i);
        // On failure latin1 keeps the part converted so far, which callers must not use.
        if (cp < 0 || cp > 0xFF) return false;
        latin1 += static_cast<char>(cp);
    }
    return true;
}

// A language tag as RFC 5646 spells it: ASCII letters, digits and hyphens.
bool IsLanguageTag(const std::string& tag) {
    // An empty tag passes, and stands for no language given.
    for (const char c : tag) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && c != '-') return false;
    }
    return true;
}

[[noreturn]] void Refuse(const std::string& field, const std::string& value, const std::string& allowed) {
    throw EPngError(pnglang::TextRefusedText(field, value, allowed));
}

void Append(std::vector<uint8_t>& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

// The fields of a payload separated by zero bytes, the last running to the end.
struct Fields {
    // Points into the chunk's data without owning it, so the chunk must outlive the reader.
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Bytes up to the next zero byte (or the end), then past it.
    std::string Next() {
        const size_t start = at;
        while (at < size && data[at] != 0) ++at;
        std::string field(reinterpret_cast<const char*>(data) + start, at - start);
        // The position never goes beyond size, which keeps RestSize from wrapping. At the end of
        // the data, Next gives empty strings.
        if (at < size) ++at;
        return field;
    }
    // The -1 at the end of the data differs from a real 0, so a chunk cut short is not taken to
    // name method 0.
    int Byte() { return at < size ? data[at++] : -1; }
    const uint8_t* Rest() const { return data + at; }
    size_t RestSize() const { return size - at; }
};

}  // namespace

bool IsTextChunk(const std::array<char, 4>& type) { return Is(type, "tEXt") || Is(type, "zTXt") || Is(type, "iTXt"); }

std::string Latin1ToUtf8(const uint8_t* bytes, size_t count) {
    std::string out;
    out.reserve(count);
    // A Latin-1 byte is its own code point. Those from 0x80 up take two bytes in UTF-8, so the
    // reserved size is only a minimum.
    for (size_t i = 0; i < count; ++i) AppendUtf8(out, bytes[i]);
    return out;
}

std::string CleanUtf8(const uint8_t* bytes, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count;) {
        const int32_t cp = NextCodePoint(bytes, count, i);
        // Each byte that NextCodePoint rejects becomes one U+FFFD: E2 82 41 gives two of them and
        // then the letter A.
        AppendUtf8(out, cp < 0 ? 0xFFFD : cp);
    }
    return out;
}

bool KeywordToLatin1(const std::string& utf8, std::string& latin1) {
    // The limit of 79 counts Latin-1 bytes, hence the conversion comes first. The empty check must
    // precede front and back below, which need at least one character.
    if (!Utf8ToLatin1(utf8, latin1) || latin1.empty() || latin1.size() > 79) return false;
    if (latin1.front() == ' ' || latin1.back() == ' ' || latin1.find("  ") != std::string::npos) return false;
    for (const char c : latin1) {
        const auto byte = static_cast<uint8_t>(c);
        // Leaves the printable ranges 0x20 to 0x7E and 0xA1 to 0xFF; the no-break space 0xA0 is
        // out.
        if (byte < 0x20 || (byte > 0x7E && byte < 0xA1)) return false;
    }
    return true;
}

std::string Shown(const std::string& bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        // Quotes and backslashes are escaped too, so the shown value has clear ends. Bytes outside
        // printable ASCII appear in hex, keeping the message plain ASCII.
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            out += c;
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out + "\"";
}

bool InflateWhole(const uint8_t* data, size_t count, std::vector<uint8_t>& out) {
    out.clear();
    // The length is passed on as a 32-bit signed number, so a larger count fails before the cast
    // could change it.
    if (count > INT32_MAX) return false;
    uint8_t* inflated = nullptr;
    int32_t size = 0;
    std::string error;
    const bool ok = InflateBytes(data, static_cast<int32_t>(count), inflated, size, error, MaxInflatedTextBytes);
    // Takes ownership before ok is looked at, so the buffer is freed on failure and also if the
    // copy below throws.
    const std::unique_ptr<uint8_t, decltype(&std::free)> owner(inflated, &std::free);
    if (!ok) return false;
    out.assign(inflated, inflated + size);
    return true;
}

// Unlike InflateWhole, reports failure by throwing: bad_alloc for more than INT32_MAX bytes,
// EPNGZLIBError with the reason when compression fails.
std::vector<uint8_t> DeflateWhole(const uint8_t* data, size_t count) {
    if (count > INT32_MAX) throw std::bad_alloc();
    uint8_t* deflated = nullptr;
    int32_t size = 0;
    std::string error;
    const bool ok = DeflateBytes(data, static_cast<int32_t>(count), 9, deflated, size, error);
    const std::unique_ptr<uint8_t, decltype(&std::free)> owner(deflated, &std::free);
    if (!ok) throw EPNGZLIBError(std::string(pnglang::EPNGZLIBCompressErrorText) + error);
    return std::vector<uint8_t>(deflated, deflated + size);
}

// Checks every field before building anything, then picks the plainest chunk that holds the text.
// Latin-1 text without language or translated keyword becomes tEXt, or zTXt when compressed; the
// rest becomes iTXt. A text with a euro sign, which Latin-1 lacks, therefore goes to iTXt.
Chunk MakeTextChunk(const Text& text) {
    std::string keyword;
    if (!KeywordToLatin1(text.keyword, keyword)) Refuse("Text::keyword", Shown(text.keyword), KeywordRule);
    if (!ValidUtf8(text.text)) Refuse("Text::text", "not UTF-8", "UTF-8 text");
    if (text.text.find('\0') != std::string::npos) Refuse("Text::text", "a text with a zero byte", "no zero byte");
    if (!IsLanguageTag(text.language))
        Refuse("Text::language", Shown(text.language), "a language tag of ASCII letters, digits and hyphens");
    // A zero byte would end this field early when read back, and what follows it would land in the
    // text.
    if (!ValidUtf8(text.translatedKeyword) || text.translatedKeyword.find('\0') != std::string::npos)
        Refuse("Text::translatedKeyword", Shown(text.translatedKeyword), "UTF-8 with no zero byte");

    Chunk chunk;
    std::vector<uint8_t>& data = chunk.data;
    Append(data, keyword);
    data.push_back(0);
    std::string latin1;
    // The conversion runs last and fills latin1, which only this branch uses; the other one writes
    // the original UTF-8.
    if (text.language.empty() && text.translatedKeyword.empty() && Utf8ToLatin1(text.text, latin1)) {
        if (!text.compressed) {
            chunk.type = {'t', 'E', 'X', 't'};
            Append(data, latin1);
        } else {
            chunk.type = {'z', 'T', 'X', 't'};
            data.push_back(0);  // deflate
            const std::vector<uint8_t> deflated = DeflateWhole(Bytes(latin1), latin1.size());
            data.insert(data.end(), deflated.begin(), deflated.end());
        }
    } else {
        chunk.type = {'i', 'T', 'X', 't'};
        data.push_back(text.compressed ? 1 : 0);
        data.push_back(0);  // deflate
        Append(data, text.language);
        // Both separators are written even when the fields are empty, because TextOf finds the
        // text by counting them.
        data.push_back(0);
        Append(data, text.translatedKeyword);
        data.push_back(0);
        if (text.compressed) {
            const std::vector<uint8_t> deflated = DeflateWhole(Bytes(text.text), text.text.size());
            data.insert(data.end(), deflated.begin(), deflated.end());
        } else {
            Append(data, text.text);
        }
    }
    // Measured on the finished data, so a long text passes if it deflates far enough, and the
    // keyword and other fields count as well.
    if (data.size() > 0x7FFFFFFFu) Refuse("Text::text", std::to_string(text.text.size()) + " bytes", "a chunk of at most 2147483647 bytes");
    return chunk;
}

// Reads leniently where MakeTextChunk refuses: damaged fields give what can be made out, and a
// text that cannot be inflated stays empty. Only a chunk of another type gives nullopt.
std::optional<Text> TextOf(const Chunk& chunk) {
    if (!IsTextChunk(chunk.type)) return std::nullopt;
    Fields fields{chunk.data.data(), chunk.data.size()};
    Text text;
    const std::string keyword = fields.Next();
    // The keyword is not held to the writer's rules, so one read here may be refused when written
    // again.
    text.keyword = Latin1ToUtf8(Bytes(keyword), keyword.size());
    std::vector<uint8_t> inflated;
    if (Is(chunk.type, "tEXt")) {
        text.text = Latin1ToUtf8(fields.Rest(), fields.RestSize());
    } else if (Is(chunk.type, "zTXt")) {
        text.compressed = true;
        // The method byte has to be consumed before Rest is taken; the left-to-right evaluation of
        // the condition ensures that.
        if (fields.Byte() == 0 && InflateWhole(fields.Rest(), fields.RestSize(), inflated))
            text.text = Latin1ToUtf8(inflated.data(), inflated.size());
    } else {
        // Each of these four reads moves the position, so their order must follow the layout of
        // the chunk.
        const int flag = fields.Byte();
        const int method = fields.Byte();
        const std::string language = fields.Next();
        const std::string translated = fields.Next();
        text.language = CleanUtf8(Bytes(language), language.size());
        text.translatedKeyword = CleanUtf8(Bytes(translated), translated.size());
        text.compressed = flag == 1;
        // The method matters only for compressed text. A flag other than 0 or 1 leaves the text
        // empty and marked as not compressed.
        if (flag == 0) text.text = CleanUtf8(fields.Rest(), fields.RestSize());
        else if (flag == 1 && method == 0 && InflateWhole(fields.Rest(), fields.RestSize(), inflated))
            text.text = CleanUtf8(inflated.data(), inflated.size());
    }
    return text;
}

}  // namespace pngcodec
