// Replacing a file without ever leaving a partial one, and the folder listing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "app/join/folder_host.h"
#include "app/files/safe_file.h"
#include "app_fixtures.h"
#include "platform/exceptions.h"

using namespace pngcodec;

using namespace apptest;
using testpng::ReadText;
namespace fs = std::filesystem;

namespace {

// Writes the characters without a terminating zero, so ReadText gives back an equal string.
void WriteText(TStream& stream, const std::string& text) { stream.Write(text.data(), static_cast<int64_t>(text.size())); }

// Temporary files named from the start while it lives, as where unnamed ones cannot be made.
class NamedTemporaries {
public:
    // The switch lives outside this object and affects later ReplaceFile calls, so the object has
    // to stay in scope for the whole call under test.
    explicit NamedTemporaries(bool named) { files::ForceNamedTemporaryFiles(named); }
    // Runs also when an ASSERT returns early or an exception passes, so the setting does not leak
    // into the next test. It sets false rather than the earlier value, so these objects must not
    // be nested.
    ~NamedTemporaries() { files::ForceNamedTemporaryFiles(false); }
};

}  // namespace

TEST(ReplaceFile, TemporaryHasNoNameWhileWrittenUnlessForced) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        NamedTemporaries mode(named);
        ScratchFolder folder;
        testpng::WriteFile(folder / "out.png", Bytes{'o', 'l', 'd'});
        // The listings are taken inside the callbacks, since the temporary exists only during the
        // call.
        std::vector<std::string> whileWriting, whileChecking;
        std::string checked;
        files::ReplaceFile(
            folder / "out.png",
            [&](TStream& s) {
                WriteText(s, "new");
                whileWriting = folder.Names();
            },
            [&](const std::string& path) {
                whileChecking = folder.Names();
                checked = ReadText(path);
            });
        EXPECT_EQ(checked, "new");
        EXPECT_EQ(ReadText(folder / "out.png"), "new");
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.png"});
        // The temporary does not gain or lose a name between writing and checking. In the unnamed
        // mode the check still receives a path it can read, although the folder shows only
        // out.png.
        EXPECT_EQ(whileChecking, whileWriting);
        if (named) {
            // Entry 0 is the temporary because '.' sorts before 'o'. The size is asserted first so
            // that the index is valid.
            ASSERT_EQ(whileWriting.size(), 2u);
            EXPECT_EQ(whileWriting[0].rfind(".out.png.", 0), 0u);  // hidden, next to the output
        } else {
            EXPECT_EQ(whileWriting, std::vector<std::string>{"out.png"});
        }
    }
}

TEST(ReplaceFile, PipesAndDescriptorLinksAreWrittenInPlace) {
    ScratchFolder folder;
    const std::string fifo = folder / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader that waits for nothing: the few bytes fit in the pipe.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    try {
        // Opening a pipe for writing normally waits for a reader, and this thread plays both
        // parts, so the reader has to be open already. The exception is caught here so that the
        // descriptor is still closed below.
        files::ReplaceFile(fifo, [](TStream& s) { WriteText(s, "through the pipe"); });
    } catch (const Exception& e) {
        ADD_FAILURE() << e.Message();
    }
    char buffer[256];
    ssize_t got = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    // A failed read returns -1, which would turn into a huge length if cast to size_t.
    const std::string fromPipe = got > 0 ? std::string(buffer, size_t(got)) : std::string();
    EXPECT_EQ(fromPipe, "through the pipe");
    // Still a pipe: a rename would have put a regular file in its place.
    EXPECT_EQ(TypeOf(fifo), mode_t{S_IFIFO});

    // A descriptor's link, directly or through a link of ours, reaches the open file itself.
    const std::string file = folder / "open.png";
    // Longer than what is written below, so a tail of 'x' would show if the file were not
    // truncated.
    testpng::WriteFile(file, Bytes(1000, 'x'));
    // The descriptor is read-only, yet the writes below succeed: on Linux, opening its /proc link
    // opens the file afresh with the access asked for.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat before {};
    ASSERT_EQ(::fstat(fd, &before), 0);
    const std::string descriptorLink = "/proc/self/fd/" + std::to_string(fd);
    fs::create_symlink(descriptorLink, folder / "link.png");
    for (const std::string& name : {descriptorLink, folder / "link.png"}) {
        SCOPED_TRACE(name);
        // The text contains the name, so the second pass cannot succeed on what the first one
        // left.
        files::ReplaceFile(name, [&](TStream& s) { WriteText(s, "short " + name); });
        EXPECT_EQ(ReadText(file), "short " + name);  // truncated, as a redirection does
        struct stat now {};
        ASSERT_EQ(::stat(file.c_str(), &now), 0);
        // The same inode means the file was written in place and not replaced by a rename.
        EXPECT_EQ(now.st_ino, before.st_ino);
    }
    ::close(fd);
    EXPECT_EQ(TypeOf(folder / "link.png"), mode_t{S_IFLNK});
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link.png", "open.png", "pipe.png"}));
}

TEST(ReplaceFile, OutputsThatCannotBeReadBackRefuseACheckBeforeWriting) {
    ScratchFolder folder;
    // No reader is opened on this pipe, so the refusal has to come before an attempt to open it
    // for writing, which could wait without end.
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    fs::create_directory(folder / "dir.png");
    MakeSocket(folder / "socket.png");
    // Descriptors of the test's own, never its standard streams.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const std::string readEnd = "/proc/self/fd/" + std::to_string(ends[0]);
    // An ordinary link that leads through /proc to the read end of a pipe, so following the
    // folder's link alone does not settle the question.
    fs::create_symlink(readEnd, folder / "input.png");
    const auto before = folder.Names();
    for (const std::string& name : {std::string("-"), folder / "pipe.png", folder / "dir.png", folder / "socket.png",
                                    folder / "input.png", "/proc/self/fd/" + std::to_string(ends[1])}) {
        SCOPED_TRACE(name);
        bool wrote = false;
        try {
            // The check does nothing; passing one is enough to cause the refusal.
            files::ReplaceFile(name, [&](TStream&) { wrote = true; }, [](const std::string&) {});
            ADD_FAILURE() << "no exception";
        } catch (const files::ECannotReadBack& e) {
            EXPECT_EQ(e.Message(), files::text::CannotReadBack(name));
            EXPECT_NE(e.Message().find(name == "-" ? "standard output" : name), std::string::npos);
        }
        // The refusal comes before the write callback, so no bytes reach an output that could not
        // be verified afterwards.
        EXPECT_FALSE(wrote);
        EXPECT_FALSE(files::CanBeReadBack(name));
    }
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_EQ(folder.Names(), before);
    // A socket cannot be opened, so it cannot be written either.
    EXPECT_THROW(files::ReplaceFile(folder / "socket.png", [](TStream& s) { WriteText(s, "x"); }), EFCreateError);
    EXPECT_EQ(TypeOf(folder / "socket.png"), mode_t{S_IFSOCK});
}

TEST(CanBeReadBack, RegularFilesAndFreeNamesThroughAnyOrdinaryLinks) {
    ScratchFolder folder;
    testpng::WriteFile(folder / "file.png", Bytes{1});
    // Relative targets resolve from the link's own folder, so chain.png leads to link.png and on
    // to file.png. dangling.png leads to a name still free, where a regular file can be created.
    fs::create_symlink("file.png", folder / "link.png");
    fs::create_symlink("link.png", folder / "chain.png");
    fs::create_symlink("missing.png", folder / "dangling.png");
    for (const std::string& name : {folder / "file.png", folder / "link.png", folder / "chain.png",
                                    folder / "dangling.png", folder / "new.png"})
        EXPECT_TRUE(files::CanBeReadBack(name)) << name;
}

TEST(ReplaceFile, ReplacesContentKeepingPermissionsAndLinks) {
    ScratchFolder folder;
    const std::string target = folder / "strip.png";
    testpng::WriteFile(target, Bytes{'o', 'l', 'd'});
    // 0640 is neither 0600 nor 0644, the modes new files commonly get, so a match below shows that
    // the old mode was carried over.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    fs::create_symlink("strip.png", folder / "link.png");

    std::string checked;
    // The output is named through the link. The target has to change while the link stays a link,
    // so a rename onto the link's own name would fail this test.
    files::ReplaceFile(folder / "link.png", [](TStream& s) { WriteText(s, "new"); },
                      [&](const std::string& path) { checked = ReadText(path); });

    EXPECT_EQ(checked, "new");  // the check sees every byte before the rename
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_TRUE(fs::is_symlink(folder / "link.png"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link.png", "strip.png"}));

    // 251 + 4 = 255 bytes. A temporary name that added anything to this one would exceed the
    // limit, so the output's name cannot simply be extended.
    const std::string longName(251, 'n');  // with ".png", the longest name there is
    files::ReplaceFile(folder / (longName + ".png"), [](TStream& s) { WriteText(s, "long"); });
    EXPECT_EQ(ReadText(folder / (longName + ".png")), "long");
}

TEST(ReplaceFile, FailureLeavesTheOldFileOrNoFileAndNoTemporary) {
    struct Case {
        const char* name;
        bool existing;
        bool failInWrite;  // otherwise the check fails
    };
    // Four cases, each with named and unnamed temporaries, give eight runs, each in a new folder.
    for (const Case& c : {Case{"write, existing", true, true}, Case{"write, new", false, true},
                          Case{"check, existing", true, false}, Case{"check, new", false, false}})
    for (bool named : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (named ? ", named" : ", unnamed"));
        NamedTemporaries mode(named);
        ScratchFolder folder;
        const std::string target = folder / "out.png";
        if (c.existing) testpng::WriteFile(target, Bytes{'o', 'l', 'd'});
        auto write = [&](TStream& s) {
            WriteText(s, std::string(100000, 'x'));  // more than one buffer reaches the file
            // Thrown after data has been written, so there is a partial temporary to get rid of.
            if (c.failInWrite) throw EWriteError(platform_text::StreamWriteError);  // a full device
        };
        auto check = [&](const std::string&) {
            if (!c.failInWrite) throw EInvalidGraphic("bad");
        };
        // The two steps throw different types, so the type that arrives shows which step failed
        // and that it was passed on unchanged.
        if (c.failInWrite)
            EXPECT_THROW(files::ReplaceFile(target, write, check), EWriteError);
        else
            EXPECT_THROW(files::ReplaceFile(target, write, check), EInvalidGraphic);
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
        files::ReplaceFile(target, [](TStream& s) { WriteText(s, "x"); });
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        // The message names the output as the caller gave it, not a temporary's name.
        EXPECT_EQ(e.Message(), "Cannot create file " + target);
    }
    // A folder in the way of the name.
    fs::create_directory(folder / "dir.png");
    EXPECT_THROW(files::ReplaceFile(folder / "dir.png", [](TStream& s) { WriteText(s, "x"); }), EFCreateError);
    // The folder in the way survives, and no temporary stays beside it.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"dir.png"});
}

TEST(SameFile, FollowsLinksAndNeedsAnExistingFile) {
    ScratchFolder folder;
    testpng::WriteFile(folder / "a.png", Bytes{1});
    // Same content as a.png, so only the identity of the files can tell the two apart.
    testpng::WriteFile(folder / "b.png", Bytes{1});
    fs::create_symlink(folder / "a.png", folder / "l.png");
    EXPECT_TRUE(files::SameFile(folder / "a.png", folder.Path() + "/./a.png"));
    EXPECT_TRUE(files::SameFile(folder / "l.png", folder / "a.png"));
    EXPECT_FALSE(files::SameFile(folder / "a.png", folder / "b.png"));
    // A missing name is not even the same as itself, so false does not prove that two names
    // differ.
    EXPECT_FALSE(files::SameFile(folder / "x.png", folder / "x.png"));
}

TEST(FolderFileList, ListsVisiblePngFilesInCaseInsensitiveOrder) {
    ScratchFolder folder;
    // Four names must be left out: .hidden.png and .png start with a dot, png has no extension,
    // and x.pngx only begins like one.
    for (const char* name : {"b.png", "A.PNG", "c.Png", "a.png", ".hidden.png", "notes.txt", "x.pngx", ".png",
                             "png", "_z.png"})
        testpng::WriteFile(folder / name, Bytes{0});
    // A folder is left out despite its matching name, while the link to a regular file is listed.
    fs::create_directory(folder / "dir.png");
    fs::create_symlink(folder / "b.png", folder / "link.png");

    join::FolderFileList list(folder.Path());
    std::vector<std::string> items;
    for (int32_t k = 0; k < list.Count(); ++k) items.push_back(list.Item(k));
    // Letters fold to lower case, so '_' (0x5F) comes before them.
    EXPECT_EQ(items, (std::vector<std::string>{"_z.png", "A.PNG", "a.png", "b.png", "c.Png", "link.png"}));

    // Indexes refer to the sorted list above: 1 is A.PNG and 3 is b.png.
    list.Select(1);
    list.Select(3);
    EXPECT_EQ(list.CountSelected(), 2);
    list.Deselect(1);
    EXPECT_FALSE(list.Selected(1));
    EXPECT_TRUE(list.Selected(3));
    // Refreshing drops the selection even though the files are unchanged, so a caller that wants
    // to keep it has to select again.
    list.Refresh();
    EXPECT_EQ(list.CountSelected(), 0);

    // With six items the valid indexes are 0 to 5; -1 and 6 are the nearest values outside.
    for (int32_t bad : {-1, list.Count()}) {
        try {
            list.Selected(bad);
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(bad) + ")");
        }
    }
    // A folder that does not exist gives an empty list, not an exception.
    join::FolderFileList missing(folder / "nowhere");
    EXPECT_EQ(missing.Count(), 0);
}
