// Replacing a file without ever leaving a partial one, and the folder listing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/join/folder_host.h"
#include "app/join/safe_file.h"
#include "app_fixtures.h"
#include "platform/exceptions.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

void WriteText(TStream& stream, const std::string& text) { stream.Write(text.data(), static_cast<int64_t>(text.size())); }

std::string ReadText(const std::string& path) {
    Bytes bytes = testpng::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(ReplaceFile, ReplacesContentKeepingPermissionsAndLinks) {
    ScratchFolder folder;
    const std::string target = folder / "strip.png";
    testpng::WriteFile(target, Bytes{'o', 'l', 'd'});
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    fs::create_symlink("strip.png", folder / "link.png");

    std::string checked;
    join::ReplaceFile(folder / "link.png", [](TStream& s) { WriteText(s, "new"); },
                      [&](const std::string& path) { checked = ReadText(path); });

    EXPECT_EQ(checked, "new");  // the check sees every byte before the rename
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_TRUE(fs::is_symlink(folder / "link.png"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link.png", "strip.png"}));

    const std::string longName(251, 'n');  // with ".png", the longest name there is
    join::ReplaceFile(folder / (longName + ".png"), [](TStream& s) { WriteText(s, "long"); });
    EXPECT_EQ(ReadText(folder / (longName + ".png")), "long");
}

TEST(ReplaceFile, FailureLeavesTheOldFileOrNoFileAndNoTemporary) {
    struct Case {
        const char* name;
        bool existing;
        bool failInWrite;  // otherwise the check fails
    };
    for (const Case& c : {Case{"write, existing", true, true}, Case{"write, new", false, true},
                          Case{"check, existing", true, false}, Case{"check, new", false, false}}) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string target = folder / "out.png";
        if (c.existing) testpng::WriteFile(target, Bytes{'o', 'l', 'd'});
        auto write = [&](TStream& s) {
            WriteText(s, std::string(100000, 'x'));  // more than one buffer reaches the file
            if (c.failInWrite) throw EWriteError(platform_text::StreamWriteError);  // a full device
        };
        auto check = [&](const std::string&) {
            if (!c.failInWrite) throw EInvalidGraphic("bad");
        };
        if (c.failInWrite)
            EXPECT_THROW(join::ReplaceFile(target, write, check), EWriteError);
        else
            EXPECT_THROW(join::ReplaceFile(target, write, check), EInvalidGraphic);
        if (c.existing) {
            EXPECT_EQ(ReadText(target), "old");
            EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.png"});
        } else {
            EXPECT_TRUE(folder.Names().empty());
        }
    }
}

TEST(ReplaceFile, FolderThatCannotTakeTheFileRaisesCreateError) {
    ScratchFolder folder;
    const std::string target = folder / "missing/out.png";
    try {
        join::ReplaceFile(target, [](TStream& s) { WriteText(s, "x"); });
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file " + target);
    }
    // A folder in the way of the name.
    fs::create_directory(folder / "dir.png");
    EXPECT_THROW(join::ReplaceFile(folder / "dir.png", [](TStream& s) { WriteText(s, "x"); }), EFCreateError);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"dir.png"});
}

TEST(SameFile, FollowsLinksAndNeedsAnExistingFile) {
    ScratchFolder folder;
    testpng::WriteFile(folder / "a.png", Bytes{1});
    testpng::WriteFile(folder / "b.png", Bytes{1});
    fs::create_symlink(folder / "a.png", folder / "l.png");
    EXPECT_TRUE(join::SameFile(folder / "a.png", folder.Path() + "/./a.png"));
    EXPECT_TRUE(join::SameFile(folder / "l.png", folder / "a.png"));
    EXPECT_FALSE(join::SameFile(folder / "a.png", folder / "b.png"));
    EXPECT_FALSE(join::SameFile(folder / "x.png", folder / "x.png"));
}

TEST(FolderFileList, ListsVisiblePngFilesInCaseInsensitiveOrder) {
    ScratchFolder folder;
    for (const char* name : {"b.png", "A.PNG", "c.Png", "a.png", ".hidden.png", "notes.txt", "x.pngx", ".png",
                             "png", "_z.png"})
        testpng::WriteFile(folder / name, Bytes{0});
    fs::create_directory(folder / "dir.png");
    fs::create_symlink(folder / "b.png", folder / "link.png");

    join::FolderFileList list(folder.Path());
    std::vector<std::string> items;
    for (int32_t k = 0; k < list.Count(); ++k) items.push_back(list.Item(k));
    // Letters fold to lower case, so '_' (0x5F) comes before them.
    EXPECT_EQ(items, (std::vector<std::string>{"_z.png", "A.PNG", "a.png", "b.png", "c.Png", "link.png"}));

    list.Select(1);
    list.Select(3);
    EXPECT_EQ(list.CountSelected(), 2);
    list.Deselect(1);
    EXPECT_FALSE(list.Selected(1));
    EXPECT_TRUE(list.Selected(3));
    list.Refresh();
    EXPECT_EQ(list.CountSelected(), 0);

    for (int32_t bad : {-1, list.Count()}) {
        try {
            list.Selected(bad);
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(bad) + ")");
        }
    }
    join::FolderFileList missing(folder / "nowhere");
    EXPECT_EQ(missing.Count(), 0);
}
