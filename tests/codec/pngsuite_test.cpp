// PngSuite: every file against a reviewed manifest of outcomes, and every file that
// loads against libpng. Skipped when the suite is absent (see support/shared_data.h).
//
// PNG_UPDATE_MANIFEST=1 rewrites tests/data/pngsuite_manifest.txt from what the codec
// does now; review the diff before committing it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "codec/pngimage.h"
#include "support/decode_helpers.h"
#include "support/libpng_oracle.h"
#include "support/shared_data.h"

using namespace pngcodec;

using namespace testpng;

namespace {

const char* const ManifestPath = PNG_TEST_DATA_DIR "/pngsuite_manifest.txt";

std::vector<std::string> SuiteFiles(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// "ok <checksum>" or "fails <exception class>".
std::string Outcome(const Bytes& png) {
    TPNGObject image;
    try {
        LoadPng(image, png);
    } catch (...) {
        std::string name = CodecExceptionName(std::current_exception());
        return "fails " + (name.empty() ? std::string("(not a codec exception)") : name);
    }
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "%08x", StoreChecksum(image));
    return std::string("ok ") + checksum;
}

std::map<std::string, std::string> ReadManifest() {
    std::map<std::string, std::string> outcomes;
    std::ifstream in(ManifestPath);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        outcomes[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return outcomes;
}

void WriteManifest(const std::vector<std::pair<std::string, std::string>>& outcomes) {
    std::ofstream out(ManifestPath);
    out << "# PngSuite outcomes: the file, then \"ok\" with the CRC-32 of the loaded pixel store\n"
           "# (every row), alpha plane and colour table, or \"fails\" with the exception class.\n"
           "# Regenerate with PNG_UPDATE_MANIFEST=1 and review the diff.\n";
    for (const auto& [name, outcome] : outcomes) out << name << ' ' << outcome << '\n';
}

}  // namespace

TEST(PngSuite, OutcomesMatchTheManifest) {
    const std::string dir = PngSuiteDir();
    PNG_NEED_SHARED_DATA(dir, "PngSuite");
    std::vector<std::pair<std::string, std::string>> outcomes;
    for (const std::string& name : SuiteFiles(dir)) {
        const std::string outcome = Outcome(ReadFile(dir + "/" + name));
        outcomes.emplace_back(name, outcome);
        // Files named x... are broken on purpose; every other one is a valid PNG.
        if (name[0] == 'x') {
            EXPECT_EQ(outcome.rfind("fails E", 0), 0u) << name << ": " << outcome;
        } else {
            EXPECT_EQ(outcome.rfind("ok ", 0), 0u) << name << ": " << outcome;
        }
    }

    const char* update = std::getenv("PNG_UPDATE_MANIFEST");
    if (update && std::string(update) == "1") {
        WriteManifest(outcomes);
        GTEST_SKIP() << "manifest rewritten: " << ManifestPath;
    }
    std::map<std::string, std::string> expected = ReadManifest();
    ASSERT_FALSE(expected.empty()) << "no manifest at " << ManifestPath;
    for (const auto& [name, outcome] : outcomes) {
        auto it = expected.find(name);
        if (it == expected.end()) {
            ADD_FAILURE() << name << " is not in the manifest";
            continue;
        }
        EXPECT_EQ(outcome, it->second) << name;
        expected.erase(it);
    }
    for (const auto& [name, outcome] : expected) ADD_FAILURE() << name << " is in the manifest but not in the suite";
}

// What every pixel shows equals libpng's samples, through our gamma table (libpng applies
// no gamma unless asked): colours and gray levels pass the decoding table, alpha does not.
TEST(PngSuite, LoadableFilesMatchLibpng) {
    const std::string dir = PngSuiteDir();
    PNG_NEED_SHARED_DATA(dir, "PngSuite");
    int compared = 0;
    for (const std::string& name : SuiteFiles(dir)) {
        if (name[0] == 'x') continue;
        SCOPED_TRACE(name);
        const Bytes png = ReadFile(dir + "/" + name);
        ExpectSameAsLibpng(png);
        if (HasFatalFailure()) return;
        ++compared;
    }
    EXPECT_GT(compared, 100);
}
