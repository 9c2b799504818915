/*
 * Writes and reads the sprite maps that are not JSON: the libGDX / Spine atlas, the Starling XML
 * and CSS classes. Each writer walks the frames of a SheetMap and builds one string. Each reader
 * moves forward through the text, makes a MapFrame of every region, SubTexture or rule, and turns
 * the format's own way of telling the trim back into placed and the source size. Coordinates and
 * sizes pass through WholeNumber in all three, which bounds them before they are cast to uint32_t.
 * Text that does not fit ends in NotAMap, which throws, so a reader returns a whole map or none.
 */
#include "app/sheet/text_maps.h"

#include <cctype>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "app/sheet/sheet_error.h"

namespace sheet {

namespace {

constexpr int64_t LargestSide = std::numeric_limits<int32_t>::max();  // PNG's limit

// Marked noreturn because callers go on as if their check had held, as AtlasNumber does when it
// dereferences its value.
[[noreturn]] void NotAMap(const std::string& why) { throw ESheetError("not a sprite map: " + why); }

std::string N(uint64_t value) { return std::to_string(value); }

// A frame is trimmed when placed is anything but the full source rectangle. The writers emit
// offsets or padding on this test and not on frame.trimmed, which the readers set from it.
bool Trimmed(const MapFrame& frame) {
    return frame.placed.x != 0 || frame.placed.y != 0 || frame.placed.w != frame.sourceW ||
           frame.placed.h != frame.sourceH;
}

// A whole number of at most 2^31 - 1 (or -1 where minusOne), all of text.
std::optional<int64_t> WholeNumber(const std::string& text, bool minusOne = false) {
    size_t k = 0;
    bool negative = false;
    if (k < text.size() && text[k] == '-') {
        negative = true;
        ++k;
    }
    // An empty text or a lone minus has no digit and is no number.
    if (k == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
        value = value * 10 + (text[k] - '0');
        // Tested after every digit, so value stays far below the int64_t limit however long the
        // text is: 2147483648 is refused at its last digit. Leading zeros do no harm, 007 gives 7.
        if (value > LargestSide) return std::nullopt;
    }
    // A minus is judged by the value behind it: -0 is read as 0, and -1 passes where minusOne
    // allows it.
    if (negative && value != 0) {
        if (!minusOne || value != 1) return std::nullopt;
        return -1;
    }
    return value;
}

// Strips spaces and tabs alone. A text of nothing else gives an empty string, which is how the
// atlas reader knows a blank line.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Writes one code point as one to four bytes, six bits in each byte after the first: 0xE9 gives
// 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9. Zero, surrogates and values past 0x10FFFF become
// U+FFFD, so a numeric escape in XML or CSS puts neither a null byte nor invalid UTF-8 into a
// name.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// The -1 doubles as the test by which the callers find the end of a run of hex digits or refuse a
// reference.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---- libGDX / Spine atlas ----

// A "key: a, b, c, d" line: the key and up to four values; nothing for another line.
bool ReadEntry(const std::string& line, std::string& key, std::vector<std::string>& values) {
    // Any line with a colon counts as an entry, whatever its key, which is why a libGDX name with
    // a colon cannot stand in an atlas.
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    key = Trim(line.substr(0, colon));
    values.clear();
    size_t at = colon + 1;
    while (true) {
        // Three commas split at most; what follows the third stays in the fourth value. At least
        // one value is pushed, if an empty one, so callers may read values[0] without a test.
        const size_t comma = values.size() < 3 ? line.find(',', at) : std::string::npos;
        values.push_back(Trim(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return true;
}

// A value that is not there fails like a malformed one, so callers ask for the fourth number of a
// line without counting first. The text in where tells the page or region and the key in the
// message.
int64_t AtlasNumber(const std::vector<std::string>& values, size_t k, const std::string& where, bool minusOne = false) {
    const std::optional<int64_t> value = k < values.size() ? WholeNumber(values[k], minusOne) : std::nullopt;
    if (!value) NotAMap(where + ": not a whole number from 0 to 2147483647");
    return *value;
}

// ---- XML ----

std::string XmlEscaped(const std::string& text) {
    // Both kinds of quote are replaced, so the result fits an attribute in either. Bytes past
    // ASCII pass unchanged, as StarlingText declares the document UTF-8.
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string XmlUnescaped(const std::string& text) {
    std::string out;
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '&') {
            out += text[k];
            continue;
        }
        const size_t end = text.find(';', k);
        if (end == std::string::npos) NotAMap("an & in an attribute without its ;");
        const std::string entity = text.substr(k + 1, end - k - 1);
        static const std::map<std::string, char> Named = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        if (const auto named = Named.find(entity); named != Named.end()) {
            out += named->second;
        } else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x';
            uint32_t code = 0;
            const size_t start = hex ? 2 : 1;
            // Six digits at most keep code well within uint32_t, and a reference without digits is
            // refused. The references &#x41; and &#65; both give A.
            if (start >= entity.size() || entity.size() - start > 6) NotAMap("a character reference out of range");
            for (size_t j = start; j < entity.size(); ++j) {
                const int digit = hex ? HexValue(entity[j]) : (entity[j] >= '0' && entity[j] <= '9' ? entity[j] - '0' : -1);
                if (digit < 0) NotAMap("a character reference that is not a number");
                code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
            }
            AppendUtf8(out, code);
        } else {
            NotAMap("an unknown entity &" + entity + ";");
        }
        // Leaves k on the ; for the loop to step over. What was put out is not scanned again, so
        // &amp;lt; gives &lt; and not a bare <.
        k = end;
    }
    return out;
}

struct XmlElement {
    std::string name;
    // Values are stored unescaped; when a tag repeats an attribute, the last one stays.
    std::map<std::string, std::string> attributes;
};

// The start tags of the document, in order; declarations, comments and end tags skipped.
std::vector<XmlElement> StartTags(const std::string& text) {
    std::vector<XmlElement> elements;
    size_t k = 0;
    while ((k = text.find('<', k)) != std::string::npos) {
        // Moves k behind the next end mark, searched from the < of the tag, and fails when there
        // is none.
        auto skipTo = [&](const char* end) {
            const size_t at = text.find(end, k);
            if (at == std::string::npos) NotAMap("the XML ends inside a tag");
            k = at + std::char_traits<char>::length(end);
        };
        // Tested before the plain <! below, which would match a comment too and stop at the first
        // > inside it.
        if (text.compare(k, 4, "<!--") == 0) { skipTo("-->"); continue; }
        if (text.compare(k, 2, "<?") == 0) { skipTo("?>"); continue; }
        if (text.compare(k, 2, "</") == 0 || text.compare(k, 2, "<!") == 0) { skipTo(">"); continue; }
        ++k;
        XmlElement element;
        while (k < text.size() && text[k] != '>' && text[k] != '/' && !std::isspace(static_cast<unsigned char>(text[k])))
            element.name += text[k++];
        // Each turn takes either the end of the tag or one attribute. Quoted values are stepped
        // over whole, so a < or > in them is not taken for markup when the outer search goes on
        // behind the tag.
        while (true) {
            while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
            if (k >= text.size()) NotAMap("the XML ends inside a tag");
            if (text[k] == '>') { ++k; break; }
            if (text[k] == '/') {
                if (text.compare(k, 2, "/>") != 0) NotAMap("a stray / in a tag");
                k += 2;
                break;
            }
            const size_t equals = text.find('=', k);
            if (equals == std::string::npos) NotAMap("an attribute without a value");
            // Trimmed because spaces may stand between the name and its equals sign.
            const std::string key = Trim(text.substr(k, equals - k));
            k = equals + 1;
            while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
            if (k >= text.size() || (text[k] != '"' && text[k] != '\'')) NotAMap("an attribute value without quotes");
            // The value ends at the same kind of quote that opened it, so the other kind may stand
            // in it as it is.
            const size_t close = text.find(text[k], k + 1);
            if (close == std::string::npos) NotAMap("the XML ends inside an attribute");
            element.attributes[key] = XmlUnescaped(text.substr(k + 1, close - k - 1));
            k = close + 1;
        }
        elements.push_back(std::move(element));
    }
    return elements;
}

// ---- CSS ----

std::string CssString(const std::string& text) {
    // Quotes and backslashes get a backslash before them. A raw line break would end a CSS string,
    // so it is written as its hex code a; the space behind ends the escape, as otherwise a
    // following b would be read as another hex digit.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += std::string("\\") + c;
        else if (c == '\n') out += "\\a ";
        else out += c;
    }
    return out + "\"";
}

// Reads one character of an escape after the backslash at text[k]; moves k past it.
void CssUnescapeAt(const std::string& text, size_t& k, std::string& out) {
    ++k;
    if (k >= text.size()) NotAMap("a CSS escape at the end");
    if (HexValue(text[k]) >= 0) {
        uint32_t code = 0;
        size_t digits = 0;
        // Up to six hex digits make the code, and one white space behind them belongs to the
        // escape: in \31 2 the digits give the character 1 and the space is swallowed, so the
        // result is 12.
        while (k < text.size() && digits < 6 && HexValue(text[k]) >= 0) {
            code = code * 16 + static_cast<uint32_t>(HexValue(text[k++]));
            ++digits;
        }
        if (k < text.size() && (text[k] == ' ' || text[k] == '\t' || text[k] == '\n')) ++k;
        AppendUtf8(out, code);
        return;
    }
    // Any other character stands for itself, so \. gives a plain dot.
    out += text[k++];
}

// A value without a matching pair of quotes comes back as it is, since url(a.png) may stand
// without them; backslashes are then left alone.
std::string CssUnquoted(const std::string& value) {
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front())
        return value;
    std::string out;
    const std::string inner = value.substr(1, value.size() - 2);
    for (size_t k = 0; k < inner.size();) {
        if (inner[k] == '\\') CssUnescapeAt(inner, k, out);
        else out += inner[k++];
    }
    return out;
}

// Splits a value at white space outside quotes and parentheses.
std::vector<std::string> CssTokens(const std::string& value) {
    std::vector<std::string> tokens;
    std::string token;
    int depth = 0;
    char quote = 0;
    for (size_t k = 0; k < value.size(); ++k) {
        const char c = value[k];
        if (quote) {
            token += c;
            // The character behind a backslash is taken along with it, so an escaped quote does
            // not end the string.
            if (c == '\\' && k + 1 < value.size()) token += value[++k];
            else if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') quote = c;
        if (c == '(') ++depth;
        if (c == ')') --depth;
        // White space inside parentheses is kept, so url(my page.png) stays one token. A run of
        // white space gives no empty tokens, because empty ones are not pushed.
        if (depth == 0 && std::isspace(static_cast<unsigned char>(c))) {
            if (!token.empty()) tokens.push_back(token);
            token.clear();
            continue;
        }
        token += c;
    }
    if (!token.empty()) tokens.push_back(token);
    return tokens;
}

// A length in whole pixels: 0, 12px, -12px.
std::optional<int64_t> CssPixels(const std::string& token) {
    // Zero alone may go without its unit. The sign is taken off before WholeNumber, which would
    // refuse it, and put back after: -12px gives -12, while 1.5px and 2em give nothing.
    if (token == "0") return 0;
    if (token.size() < 3 || token.compare(token.size() - 2, 2, "px") != 0) return std::nullopt;
    const std::string number = token.substr(0, token.size() - 2);
    const bool negative = number[0] == '-';
    const std::optional<int64_t> value = WholeNumber(negative ? number.substr(1) : number);
    if (!value) return std::nullopt;
    return negative ? -*value : *value;
}

std::string PixelsText(int64_t value) { return std::to_string(value) + "px"; }

}  // namespace

std::string LibgdxText(const SheetMap& map) {
    // One region a frame, in the same order, so regions[k] goes with map.frames[k].
    const std::vector<Region> regions = RegionsOf(map);
    std::string out;
    for (uint32_t page = 0; page < map.pages.size(); ++page) {
        const MapPage& sheet = map.pages[page];
        // The blank line ends a page's regions; without it the next image name would be read as
        // one more region.
        if (page != 0) out += "\n";
        out += sheet.image + "\n";
        out += "size: " + N(sheet.w) + ", " + N(sheet.h) + "\n";
        out += "format: " + sheet.format + "\n";
        out += "filter: Nearest, Nearest\nrepeat: none\n";
        if (map.premultiplied) out += "pma: true\n";
        for (size_t k = 0; k < map.frames.size(); ++k) {
            const MapFrame& frame = map.frames[k];
            // A region belongs to the page block it stands in, so each page takes its own frames
            // out of the whole list, their order kept.
            if (frame.page != page) continue;
            out += regions[k].name + "\n";
            // Width and height are those of the upright frame even when it is stored turned; the
            // rotate line tells that the page holds them swapped.
            out += "  bounds: " + N(frame.frame.x) + ", " + N(frame.frame.y) + ", " + N(frame.frame.w) + ", " +
                   N(frame.frame.h) + "\n";
            // The offset's y counts from the bottom of the source image.
            if (Trimmed(frame))
                out += "  offsets: " + N(frame.placed.x) + ", " +
                       N(uint64_t{frame.sourceH} - frame.placed.y - frame.placed.h) + ", " + N(frame.sourceW) + ", " +
                       N(frame.sourceH) + "\n";
            if (frame.rotated) out += "  rotate: 90\n";
            // A frame without a number gets no index line; the reader starts from -1 and so comes
            // to the same.
            if (regions[k].index >= 0) out += "  index: " + std::to_string(regions[k].index) + "\n";
        }
    }
    return out;
}

std::string StarlingText(const SheetMap& map) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The file names a single texture, so page 0 is written and frame.page is not looked at: a map
    // of several pages must first be cut by PagePart. On a map without pages, at throws.
    out += "<TextureAtlas imagePath=\"" + XmlEscaped(map.pages.at(0).image) + "\">\n";
    for (const MapFrame& frame : map.frames) {
        out += "    <SubTexture name=\"" + XmlEscaped(frame.name) + "\" x=\"" + N(frame.frame.x) + "\" y=\"" +
               N(frame.frame.y) + "\" width=\"" + N(frame.frame.w) + "\" height=\"" + N(frame.frame.h) + "\"";
        // The offset is written negated, as it tells where the source frame starts seen from the
        // trimmed rectangle: placed at 3, 5 becomes frameX -3 and frameY -5. The fields are
        // widened to int64_t first, since negating them unsigned would wrap.
        if (Trimmed(frame))
            out += " frameX=\"" + std::to_string(-int64_t{frame.placed.x}) + "\" frameY=\"" +
                   std::to_string(-int64_t{frame.placed.y}) + "\" frameWidth=\"" + N(frame.sourceW) +
                   "\" frameHeight=\"" + N(frame.sourceH) + "\"";
        out += "/>\n";
    }
    return out + "</TextureAtlas>\n";
}

std::string CssText(const SheetMap& map) {
    std::string out;
    // Frames must lie upright on their page, as frame.rotated is not looked at and a CSS
    // background cannot be turned.
    for (const MapFrame& frame : map.frames) {
        // Moving the page by the negated position brings the frame's corner to the element's own:
        // a frame at 64, 32 gets -64px -32px.
        const std::string background = "background: url(" + CssString(map.pages[frame.page].image) + ") " +
                                       PixelsText(-int64_t{frame.frame.x}) + " " + PixelsText(-int64_t{frame.frame.y});
        out += CssSelectorOf(CssClassOf(frame.name)) + " { ";
        if (!Trimmed(frame)) {
            out += background + "; width: " + PixelsText(frame.frame.w) + "; height: " + PixelsText(frame.frame.h) + "; }\n";
            continue;
        }
        // The element keeps the source size; its padding keeps the neighbours on the page
        // out, the background drawn only in the content box where the trimmed pixels lie.
        const int64_t right = int64_t{frame.sourceW} - frame.placed.x - frame.placed.w;
        // A 20 x 10 rectangle placed at 4, 6 in a 32 x 32 source leaves 8 on the right and 16 at
        // the bottom, so the padding reads 6px 8px 16px 4px, in CSS's order of top, right, bottom,
        // left.
        const int64_t bottom = int64_t{frame.sourceH} - frame.placed.y - frame.placed.h;
        // A single content-box sets both where the background starts and where it is clipped, so
        // the position counts from inside the padding. With border-box, width and height take the
        // padding in and are the source size itself.
        out += background + " no-repeat content-box; box-sizing: border-box; width: " + PixelsText(frame.sourceW) +
               "; height: " + PixelsText(frame.sourceH) + "; padding: " + PixelsText(frame.placed.y) + " " +
               PixelsText(right) + " " + PixelsText(bottom) + " " + PixelsText(frame.placed.x) + "; }\n";
    }
    return out;
}

SheetMap ReadLibgdx(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // A carriage return and line feed are one break; counted as two they would give an empty
        // line after each line and so end the page block.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    size_t k = 0;
    auto blank = [&](size_t at) { return Trim(lines[at]).empty(); };
    while (k < lines.size() && blank(k)) ++k;
    std::string key;
    std::vector<std::string> values;
    // Entries before the first page belong to the whole file.
    while (k < lines.size() && !blank(k) && ReadEntry(lines[k], key, values)) ++k;
    SheetMap map;
    // Empty until the first page is read, so that page has nothing to agree with.
    std::optional<bool> pma;
    bool inPage = false;
    while (k < lines.size()) {
        // A blank line closes the page block, so the next line with text names a page and not a
        // region.
        if (blank(k)) {
            inPage = false;
            ++k;
            continue;
        }
        if (!inPage) {
            MapPage page;
            page.image = Trim(lines[k++]);
            bool pagePma = false;
            // Takes entries up to the first line without a colon, which is the first region's name
            // or a blank line. Keys not asked for, such as filter and repeat, are passed over.
            for (; k < lines.size() && ReadEntry(lines[k], key, values); ++k) {
                const std::string where = "page " + page.image + ": " + key;
                if (key == "size") {
                    page.w = static_cast<uint32_t>(AtlasNumber(values, 0, where));
                    page.h = static_cast<uint32_t>(AtlasNumber(values, 1, where));
                } else if (key == "format") {
                    page.format = values[0];
                } else if (key == "pma") {
                    pagePma = values[0] == "true";
                }
            }
            // A SheetMap has one premultiplied flag for all its pages, so pages that differ cannot
            // be told in it. A page without a pma entry counts as false.
            if (pma && *pma != pagePma) NotAMap("pages differ in pma; such an atlas is not read");
            pma = pagePma;
            map.pages.push_back(page);
            inPage = true;
            continue;
        }
        Region region{Trim(lines[k++]), -1};
        MapFrame frame;
        // There is a page by now: inPage is set only after one was pushed.
        frame.page = static_cast<uint32_t>(map.pages.size() - 1);
        int64_t offsetX = 0, offsetY = 0, originalW = 0, originalH = 0;
        for (; k < lines.size() && ReadEntry(lines[k], key, values); ++k) {
            const std::string where = "region " + region.name + ": " + key;
            // Position and size come either together as bounds or apart as xy and size; in the
            // same way the source size comes in offsets or in orig, the offset then standing
            // alone.
            if (key == "bounds" || key == "xy") {
                frame.frame.x = static_cast<uint32_t>(AtlasNumber(values, 0, where));
                frame.frame.y = static_cast<uint32_t>(AtlasNumber(values, 1, where));
            }
            if (key == "bounds") {
                frame.frame.w = static_cast<uint32_t>(AtlasNumber(values, 2, where));
                frame.frame.h = static_cast<uint32_t>(AtlasNumber(values, 3, where));
            } else if (key == "size") {
                frame.frame.w = static_cast<uint32_t>(AtlasNumber(values, 0, where));
                frame.frame.h = static_cast<uint32_t>(AtlasNumber(values, 1, where));
            } else if (key == "offsets" || key == "offset") {
                offsetX = AtlasNumber(values, 0, where);
                offsetY = AtlasNumber(values, 1, where);
                if (key == "offsets") {
                    originalW = AtlasNumber(values, 2, where);
                    originalH = AtlasNumber(values, 3, where);
                }
            } else if (key == "orig") {
                originalW = AtlasNumber(values, 0, where);
                originalH = AtlasNumber(values, 1, where);
            } else if (key == "rotate") {
                // Both true and 90 mean the quarter turn. Other angles are refused, as MapFrame
                // has just a yes or no for them.
                if (values[0] == "true" || values[0] == "90") frame.rotated = true;
                else if (values[0] != "false" && values[0] != "0")
                    NotAMap(where + " " + values[0] + ": only quarter turns (90) are read");
            } else if (key == "index") {
                region.index = AtlasNumber(values, 0, where, true);
            }
        }
        // Without offsets or orig nothing was trimmed, and the source is the rectangle itself.
        if (originalW == 0 && originalH == 0) {
            originalW = frame.frame.w;
            originalH = frame.frame.h;
        }
        frame.name = FrameNameOfRegion(region);
        frame.sourceW = static_cast<uint32_t>(originalW);
        frame.sourceH = static_cast<uint32_t>(originalH);
        // Tested before the subtraction below, whose result would wrap in the cast if it fell
        // under 0. The offset counts from the bottom: a source 32 high, a rectangle 10 high and an
        // offset of 16 give placed.y = 32 - 16 - 10 = 6.
        if (offsetY + int64_t{frame.frame.h} > originalH)
            NotAMap("frame '" + frame.name + "': its rectangle does not lie in its source size");
        frame.placed = {static_cast<uint32_t>(offsetX), static_cast<uint32_t>(originalH - offsetY - frame.frame.h),
                        frame.frame.w, frame.frame.h};
        // Needs placed and the source size, so it comes after both are set.
        frame.trimmed = Trimmed(frame);
        CheckPlaced(frame);
        map.frames.push_back(std::move(frame));
    }
    if (map.frames.empty()) NotAMap("no page with regions, and no JSON, XML or CSS");
    map.premultiplied = pma.value_or(false);
    return map;
}

SheetMap ReadStarling(const std::string& text) {
    SheetMap map;
    for (const XmlElement& element : StartTags(text)) {
        auto attribute = [&](const char* key) -> const std::string* {
            const auto found = element.attributes.find(key);
            return found == element.attributes.end() ? nullptr : &found->second;
        };
        if (element.name == "TextureAtlas") {
            if (!map.pages.empty()) NotAMap("two TextureAtlas elements");
            const std::string* image = attribute("imagePath");
            if (!image) NotAMap("the TextureAtlas names no imagePath");
            // The XML does not tell the size of the texture, so it stays 0 x 0.
            map.pages.push_back({*image, 0, 0});
            continue;
        }
        // Other elements are passed over. Nesting is not tracked: a SubTexture belongs to the one
        // TextureAtlas that came before it.
        if (element.name != "SubTexture") continue;
        if (map.pages.empty()) NotAMap("a SubTexture outside a TextureAtlas");
        const std::string* name = attribute("name");
        if (!name) NotAMap("a SubTexture without a name");
        const std::string where = "SubTexture '" + *name + "'";
        // frameX and frameY are the negated offset: 0 or below.
        auto number = [&](const char* key, bool negated) -> int64_t {
            // Negated values are read without their sign, so frameX -3 gives 3; a positive frameX
            // is refused. An attribute that is not there fails like a malformed one.
            const std::string* value = attribute(key);
            std::optional<int64_t> parsed;
            if (value && !negated) parsed = WholeNumber(*value);
            else if (value && *value == "0") parsed = 0;
            else if (value && value->size() > 1 && (*value)[0] == '-') parsed = WholeNumber(value->substr(1));
            if (!parsed)
                NotAMap(where + ": " + key +
                        (negated ? " is not 0 or a negative whole number" : " is not a whole number from 0 to 2147483647"));
            return *parsed;
        };
        // Refused, because the frame would otherwise be taken as upright and cut wrongly.
        if (const std::string* rotated = attribute("rotated"); rotated && *rotated == "true")
            NotAMap(where + " is rotated; rotated SubTextures are not read");
        MapFrame frame;
        frame.name = *name;
        frame.frame = {static_cast<uint32_t>(number("x", false)), static_cast<uint32_t>(number("y", false)),
                       static_cast<uint32_t>(number("width", false)), static_cast<uint32_t>(number("height", false))};
        // The state of an untrimmed frame, kept when the element has no frame attributes.
        frame.placed = {0, 0, frame.frame.w, frame.frame.h};
        frame.sourceW = frame.frame.w;
        frame.sourceH = frame.frame.h;
        // Either of the two makes all four required, as number fails on one that is not there.
        if (attribute("frameX") || attribute("frameWidth")) {
            frame.placed.x = static_cast<uint32_t>(number("frameX", true));
            frame.placed.y = static_cast<uint32_t>(number("frameY", true));
            frame.sourceW = static_cast<uint32_t>(number("frameWidth", false));
            frame.sourceH = static_cast<uint32_t>(number("frameHeight", false));
        }
        frame.trimmed = Trimmed(frame);
        CheckPlaced(frame);
        map.frames.push_back(std::move(frame));
    }
    if (map.pages.empty()) NotAMap("no TextureAtlas element");
    return map;
}

SheetMap ReadCss(const std::string& text) {
    SheetMap map;
    // The page number of each image name, so rules that share an image share a page.
    std::map<std::string, uint32_t> pages;
    size_t k = 0;
    auto skipSpace = [&] {
        while (true) {
            while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
            // At the end of the text k equals its size, where compare sees an empty string and
            // does not throw.
            if (text.compare(k, 2, "/*") != 0) return;
            const size_t end = text.find("*/", k + 2);
            // A comment without its end runs to the end of the text, as in CSS.
            k = end == std::string::npos ? text.size() : end + 2;
        }
    };
    while (true) {
        skipSpace();
        if (k >= text.size()) break;
        if (text[k] != '.') NotAMap("a CSS rule whose selector is not one class");
        ++k;
        std::string cssClass;
        while (k < text.size() && text[k] != '{' && !std::isspace(static_cast<unsigned char>(text[k]))) {
            // Escaped characters are taken before the test below, so an escaped dot becomes part
            // of the class while a bare one means a second class and is refused.
            if (text[k] == '\\') {
                CssUnescapeAt(text, k, cssClass);
                continue;
            }
            if (text[k] == '.' || text[k] == ':' || text[k] == ',' || text[k] == '[' || text[k] == '#' || text[k] == '>')
                NotAMap("a CSS rule whose selector is not one class");
            cssClass += text[k++];
        }
        skipSpace();
        if (k >= text.size() || text[k] != '{' || cssClass.empty()) NotAMap("a CSS rule whose selector is not one class");
        const size_t close = text.find('}', k);
        if (close == std::string::npos) NotAMap("a CSS rule without its }");
        const std::string body = text.substr(k + 1, close - k - 1);
        k = close + 1;
        const std::string where = "the rule ." + cssClass;
        // Declarations split at ; outside quotes and parentheses.
        std::map<std::string, std::string> declarations;
        std::string piece;
        int depth = 0;
        char quote = 0;
        auto finish = [&] {
            // The first colon splits, so later ones stay in the value. A piece without any, such
            // as the rest behind the last semicolon, is dropped, and of two declarations of one
            // property the later stays, as in CSS.
            const size_t colon = piece.find(':');
            if (colon != std::string::npos)
                declarations[Trim(piece.substr(0, colon))] = Trim(piece.substr(colon + 1));
            piece.clear();
        };
        for (size_t j = 0; j < body.size(); ++j) {
            const char c = body[j];
            if (quote) {
                if (c == '\\' && j + 1 < body.size()) piece += body[j++];
                else if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            } else if (c == ';' && depth == 0) {
                finish();
                continue;
            }
            piece += c;
        }
        // The last declaration may stand without a semicolon, so what is left over is taken here.
        finish();
        auto pixels = [&](const std::string& value, const char* what) {
            const std::optional<int64_t> parsed = CssPixels(value);
            if (!parsed || *parsed < 0) NotAMap(where + ": " + what + " is not a whole number of pixels");
            return *parsed;
        };
        const auto background = declarations.find("background");
        if (background == declarations.end()) NotAMap(where + " has no background");
        const std::vector<std::string> tokens = CssTokens(background->second);
        // The page and the first two lengths are picked out of the background; other words, such
        // as no-repeat and content-box, are passed over.
        std::optional<std::string> image;
        std::vector<int64_t> position;
        for (const std::string& token : tokens) {
            if (token.compare(0, 4, "url(") == 0 && token.back() == ')') image = CssUnquoted(Trim(token.substr(4, token.size() - 5)));
            else if (const std::optional<int64_t> length = CssPixels(token); length && position.size() < 2) position.push_back(*length);
        }
        // Both lengths are the negated place on the page, so they are 0 or below; they are turned
        // back when frame.frame is set.
        if (!image || position.size() != 2 || position[0] > 0 || position[1] > 0)
            NotAMap(where + ": its background is not url(PAGE) -Xpx -Ypx");
        const auto width = declarations.find("width"), height = declarations.find("height");
        if (width == declarations.end() || height == declarations.end()) NotAMap(where + " has no width or height");
        int64_t w = pixels(width->second, "width"), h = pixels(height->second, "height");
        int64_t top = 0, right = 0, bottom = 0, left = 0;
        if (const auto padding = declarations.find("padding"); padding != declarations.end()) {
            std::vector<int64_t> sides;
            for (const std::string& token : CssTokens(padding->second)) sides.push_back(pixels(token, "padding"));
            if (sides.empty() || sides.size() > 4) NotAMap(where + ": padding takes one to four lengths");
            // CSS's short forms: a side left out takes the value of the one opposite, or the top's
            // when there is a single length. So 2px 4px gives 2 at top and bottom and 4 at right
            // and left.
            top = sides[0];
            right = sides.size() > 1 ? sides[1] : top;
            bottom = sides.size() > 2 ? sides[2] : top;
            left = sides.size() > 3 ? sides[3] : right;
        }
        const auto sizing = declarations.find("box-sizing");
        // Without border-box, CSS counts width and height for the content alone, so the padding is
        // added to reach the source size: a width of 20 with 8 and 4 at the sides makes a source
        // 32 wide.
        if (sizing == declarations.end() || sizing->second != "border-box") {
            w += left + right;
            h += top + bottom;
        }
        // The sums are made in int64_t, so they can be held against the limit before the casts to
        // uint32_t.
        if (w - left - right <= 0 || h - top - bottom <= 0 || w > LargestSide || h > LargestSide)
            NotAMap(where + ": its padding leaves nothing of the frame");
        // emplace leaves an entry that is there alone and tells so in added. The size taken before
        // the push is the number the new page will get.
        const auto [page, added] = pages.emplace(*image, static_cast<uint32_t>(map.pages.size()));
        if (added) map.pages.push_back({*image, 0, 0});
        MapFrame frame;
        // The class was written without its extension, so .png is put back; a white space that
        // CssClassOf made an underscore stays one.
        frame.name = cssClass + ".png";
        frame.page = page->second;
        // What the padding leaves of the source. It lies inside by this very arithmetic, so
        // CheckPlaced is not called as in the other two readers.
        frame.placed = {static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(w - left - right),
                        static_cast<uint32_t>(h - top - bottom)};
        frame.frame = {static_cast<uint32_t>(-position[0]), static_cast<uint32_t>(-position[1]), frame.placed.w,
                       frame.placed.h};
        frame.sourceW = static_cast<uint32_t>(w);
        frame.sourceH = static_cast<uint32_t>(h);
        frame.trimmed = Trimmed(frame);
        map.frames.push_back(std::move(frame));
    }
    if (map.frames.empty()) NotAMap("no CSS rule");
    return map;
}

}  // namespace sheet
