#include "app/sheet/output_set.h"

#include <unistd.h>

#include <filesystem>

#include "app/files/safe_file.h"
#include "platform/exceptions.h"

using namespace pngcodec;

namespace sheet {

namespace {

// Output k is replaced inside the check of output k - 1: its temporary is complete
// while the earlier ones are still open, and it takes its name before them.
void SaveFrom(const std::vector<PlannedOutput>& outputs, size_t k, std::vector<std::string>& placed) {
    if (k == outputs.size()) return;
    const PlannedOutput& output = outputs[k];
    try {
        files::ReplaceFile(output.path, output.write, [&](const std::string& written) {
            if (output.check) output.check(written);
            SaveFrom(outputs, k + 1, placed);
        });
    } catch (Exception& error) {
        if (error.File().empty()) error.SetFile(output.path);
        throw;
    }
    placed.push_back(output.path);
}

}  // namespace

void SaveTogether(const std::vector<PlannedOutput>& outputs) {
    std::vector<std::string> placed;
    try {
        SaveFrom(outputs, 0, placed);
    } catch (...) {
        // A link keeps its link; the file put in place was its target.
        for (const std::string& path : placed) {
            std::error_code ec;
            const std::filesystem::path file = std::filesystem::canonical(path, ec);
            ::unlink(ec ? path.c_str() : file.c_str());
        }
        throw;
    }
}

}  // namespace sheet
