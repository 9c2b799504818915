// Sources sent to the trash as desktops send them: the file under files/, its
// .trashinfo under info/ with the original path and the time, on the file's own file
// system; deleted only where no trash can take it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>

#include "app/files/trash.h"
#include "app_fixtures.h"
#include "tool_runner.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// XDG_DATA_HOME set to a scratch folder while it lives.
class PrivateDataHome {
public:
    PrivateDataHome() {
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old != nullptr) old_ = old, hadOld_ = true;
        ::setenv("XDG_DATA_HOME", folder_.Path().c_str(), 1);
    }
    ~PrivateDataHome() {
        if (hadOld_) ::setenv("XDG_DATA_HOME", old_.c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
    }
    std::string Trash() const { return folder_ / "Trash"; }

private:
    ScratchFolder folder_;
    std::string old_;
    bool hadOld_ = false;
};

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a .trashinfo must say for path, the time to the second within the test's run.
void ExpectInfo(const std::string& infoFile, const std::string& escapedPath, std::time_t from) {
    const std::string info = testpng::ReadText(infoFile);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(info, match,
                                 std::regex("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n")))
        << info;
    EXPECT_EQ(match[1].str(), escapedPath);
    std::tm when{};
    ASSERT_NE(::strptime(match[2].str().c_str(), "%Y-%m-%dT%H:%M:%S", &when), nullptr);
    when.tm_isdst = -1;  // local time, as written
    const std::time_t at = std::mktime(&when);
    EXPECT_GE(at, from - 1);
    EXPECT_LE(at, std::time(nullptr) + 1);
}

}  // namespace

TEST(Trash, HomeTrashTakesFilesOfItsFileSystemWithTheirInfo) {
    PrivateDataHome home;
    ScratchFolder folder;
    const std::time_t start = std::time(nullptr);
    const std::string odd = "a b%c\xc3\xa9.png";  // a space, a percent sign and UTF-8 are escaped
    for (const std::string& name : {std::string("a.png"), odd}) testpng::WriteFile(folder / name, Bytes{'x'});
    testpng::WriteFile(folder / "sub.png", Bytes{'y'});
    ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0700), 0);
    testpng::WriteFile(folder / "sub/a.png", Bytes{'z'});
    ASSERT_EQ(::symlink("a.png", (folder / "link.png").c_str()), 0);

    std::string reason;
    EXPECT_TRUE(files::MoveToTrash(folder / "a.png", reason)) << reason;
    EXPECT_TRUE(files::MoveToTrash(folder / odd, reason)) << reason;
    EXPECT_TRUE(files::MoveToTrash(folder / "sub/a.png", reason)) << reason;  // a.png again: numbered
    EXPECT_TRUE(files::MoveToTrash(folder / "link.png", reason)) << reason;   // the link, not its target
    EXPECT_EQ(NamesIn(folder.Path()), (std::vector<std::string>{"sub", "sub.png"}));

    const std::string trash = home.Trash();
    EXPECT_EQ(NamesIn(trash + "/files"), (std::vector<std::string>{"a b%c\xc3\xa9.png", "a.2.png", "a.png", "link.png"}));
    EXPECT_EQ(testpng::ReadText(trash + "/files/a.2.png"), "z");
    EXPECT_EQ(fs::read_symlink(trash + "/files/link.png"), "a.png");
    ExpectInfo(trash + "/info/a.png.trashinfo", folder / "a.png", start);
    ExpectInfo(trash + "/info/a.2.png.trashinfo", folder / "sub/a.png", start);
    ExpectInfo(trash + "/info/" + odd + ".trashinfo", folder / "a%20b%25c%C3%A9.png", start);
    EXPECT_EQ(NamesIn(trash + "/info").size(), 4u);
    for (const char* made : {"", "/files", "/info"}) {
        struct stat st {};
        ASSERT_EQ(::stat((trash + made).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }

    // A folder and a name that is not there are refused, and nothing changes.
    EXPECT_FALSE(files::MoveToTrash(folder / "sub", reason));
    EXPECT_EQ(reason, "is a folder");
    EXPECT_FALSE(files::MoveToTrash(folder / "gone.png", reason));
    EXPECT_EQ(reason, "No such file or directory");
    reason.clear();
    EXPECT_FALSE(files::TrashOrDelete(folder / "gone.png", reason));
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_EQ(NamesIn(trash + "/files").size(), 4u);
    EXPECT_EQ(NamesIn(trash + "/info").size(), 4u);
}

// /dev/shm is a file system of its own where it is mounted: a file there goes to the
// volume's .Trash-UID, never copied into the home trash.
TEST(Trash, AnotherFileSystemHasItsOwnTrashAtItsTop) {
    PrivateDataHome home;
    struct stat shm {}, tmp {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/shm on a file system of its own";
    std::string pattern = "/dev/shm/trash-testXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern, name = fs::path(folder).filename().string() + ".png";
    const std::string volumeTrash = "/dev/shm/.Trash-" + std::to_string(::geteuid());
    const bool hadTrash = fs::exists(volumeTrash);
    testpng::WriteFile(folder + "/" + name, Bytes{'x'});
    const std::time_t start = std::time(nullptr);

    std::string reason;
    EXPECT_TRUE(files::MoveToTrash(folder + "/" + name, reason)) << reason;
    EXPECT_FALSE(fs::exists(folder + "/" + name));
    EXPECT_EQ(testpng::ReadText(volumeTrash + "/files/" + name), "x");
    // The path is relative to the volume's top, where the trash is.
    ExpectInfo(volumeTrash + "/info/" + name + ".trashinfo", folder.substr(std::string("/dev/shm/").size()) + "/" + name,
               start);
    EXPECT_FALSE(fs::exists(home.Trash() + "/files/" + name));

    std::error_code ec;
    fs::remove(volumeTrash + "/files/" + name, ec);
    fs::remove(volumeTrash + "/info/" + name + ".trashinfo", ec);
    if (!hadTrash) fs::remove_all(volumeTrash, ec);
    fs::remove_all(folder, ec);
}

#ifdef PNGTOOL_PATH

TEST(Trash, PngtoolTrashSourcesSendsThemToTheTrashAndDeleteSourcesStillDeletes) {
    PrivateDataHome home;  // the tool inherits it
    ScratchFolder folder;
    testpng::WriteFile(folder / "a.png", RgbPng(Pattern(3, 3, 1)));
    testpng::WriteFile(folder / "b.png", RgbPng(Pattern(3, 3, 2)));
    tooltest::Result r = tooltest::RunTool(folder, {"join", "--trash-sources", "-o", "s.png", "a.png", "b.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"s.png"});
    EXPECT_EQ(NamesIn(home.Trash() + "/files"), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(NamesIn(home.Trash() + "/info"), (std::vector<std::string>{"a.png.trashinfo", "b.png.trashinfo"}));

    testpng::WriteFile(folder / "c.png", RgbPng(Pattern(3, 3, 3)));
    r = tooltest::RunTool(folder, {"join", "--delete-sources", "-o", "t.png", "c.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"s.png", "t.png"}));
    EXPECT_EQ(NamesIn(home.Trash() + "/files").size(), 2u);
}

#endif  // PNGTOOL_PATH
