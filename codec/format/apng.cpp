// The animation chunks' layouts and a frame's rules.
#include "codec/format/apng.h"

#include "codec/format/layout.h"

namespace pngcodec {

namespace {
// The high byte comes first: 0x01 0x2C reads as 300.
uint16_t ReadBigEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void WriteBigEndian16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
}  // namespace

bool IsKnownChunk(const std::array<char, 4>& type) {
    // tRNS and the critical types are not listed, so they answer false here just as the animation
    // chunks do.
    static constexpr const char* known[] = {"bKGD", "cHRM", "cICP", "cLLI", "eXIf", "gAMA", "hIST", "iCCP", "iTXt",
                                            "mDCV", "pHYs", "sBIT", "sPLT", "sRGB", "tEXt", "tIME", "zTXt"};
    for (const char* name : known)
        if (IsChunkType(type, name)) return true;
    return false;
}

bool ParseFrameControl(std::span<const uint8_t> data, FrameHeader& out) {
    // The exact length makes every fixed offset below, up to p[25], lie inside data. On false, out
    // is left as it was. The values themselves are not judged here; FrameControlProblem does that.
    if (data.size() != FctlBytes) return false;
    const uint8_t* p = data.data();
    out.sequence = ReadBigEndian32(p);
    FrameControl& c = out.control;
    c.width = ReadBigEndian32(p + 4);
    c.height = ReadBigEndian32(p + 8);
    c.x = ReadBigEndian32(p + 12);
    c.y = ReadBigEndian32(p + 16);
    c.delayNum = ReadBigEndian16(p + 20);
    c.delayDen = ReadBigEndian16(p + 22);
    c.dispose = p[24];
    c.blend = p[25];
    return true;
}

// The mirror of ParseFrameControl: both use the same offsets, so a change to one must be made in
// the other.
std::vector<uint8_t> FrameControlData(uint32_t sequence, const FrameControl& c) {
    std::vector<uint8_t> data(FctlBytes);
    uint8_t* p = data.data();
    WriteBigEndian32(p, sequence);
    WriteBigEndian32(p + 4, c.width);
    WriteBigEndian32(p + 8, c.height);
    WriteBigEndian32(p + 12, c.x);
    WriteBigEndian32(p + 16, c.y);
    WriteBigEndian16(p + 20, c.delayNum);
    WriteBigEndian16(p + 22, c.delayDen);
    p[24] = c.dispose;
    p[25] = c.blend;
    return data;
}

std::vector<uint8_t> AnimationControlData(uint32_t frames, uint32_t plays) {
    std::vector<uint8_t> data(ActlBytes);
    WriteBigEndian32(data.data(), frames);
    WriteBigEndian32(data.data() + 4, plays);
    return data;
}

std::string FrameControlProblem(const FrameControl& c, uint32_t canvasWidth, uint32_t canvasHeight) {
    if (c.width == 0 || c.height == 0) return "it has no pixels";
    // The sums are taken in 64 bits because 32 would wrap: x 4294967295 with width 2 would come to
    // 1 and pass. A frame may touch the edge: x 60 with width 40 fits a canvas of 100.
    if (uint64_t{c.x} + c.width > canvasWidth || uint64_t{c.y} + c.height > canvasHeight)
        return "its rectangle of " + std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
               std::to_string(c.x) + "," + std::to_string(c.y) + " leaves the canvas of " +
               std::to_string(canvasWidth) + "x" + std::to_string(canvasHeight);
    // The byte is unsigned, so one upper bound covers all wrong values.
    if (c.dispose > DisposePrevious) return "its dispose " + std::to_string(c.dispose) + " is none of 0, 1, 2";
    if (c.blend > BlendOver) return "its blend " + std::to_string(c.blend) + " is neither 0 nor 1";
    return {};
}

}  // namespace pngcodec
