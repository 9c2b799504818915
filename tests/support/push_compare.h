// What a read gives, pulled by ImageReader from the whole file or fed to PushReader in
// pieces, in one comparable form; shared by the unit tests and the fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testpng {

struct ReadTrace {
    bool header = false;
    std::string info;                  // width, height, depth, type, interlace
    std::vector<uint8_t> palette, transparency;
    std::vector<std::string> chunks;   // type, place and data of each, in order
    std::vector<std::vector<uint8_t>> rows;
    std::string animation;             // with frames: what the header says of the animation
    std::vector<std::string> frames;   // each frame's control and rows
    std::string failure;               // class, message and reason; "" when whole
    bool operator==(const ReadTrace&) const = default;
};

// The rows until the first failure (with frames, then the frames), then Finish.
ReadTrace PullTrace(const std::vector<uint8_t>& file, bool frames = false);
// The file fed in pieces ending at each of cuts (ascending, the last one the file's
// size), the rows (with frames, once the rows are out, the frames) taken after each
// piece, then EndInput, the rest of them and Finish.
ReadTrace PushTrace(const std::vector<uint8_t>& file, const std::vector<size_t>& cuts, bool frames = false);
// A line that says where two traces part, for a failure message.
std::string TraceDifference(const ReadTrace& a, const ReadTrace& b);

}  // namespace testpng
