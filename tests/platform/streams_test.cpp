/*
 * Exercises the memory and file streams at the edges of their position arithmetic: writes past,
 * across and at the limit of the data, a seek that would overflow, and reads that yield nothing.
 * The memory tests look at the stored bytes directly. The file tests first create files in gtest's
 * temporary folder, close them, reopen them for reading and remove them at the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/exceptions.h"
#include "platform/streams.h"

using namespace pngcodec;

TEST(MemoryStream, WritePastTheEndFillsTheGapWithZeros) {
    TMemoryStream stream;
    stream.Write("ab", 2);
    // Seek is relative: from position 2 it lands on 5, so the write makes 6 bytes, with zeros at
    // offsets 2 to 4.
    stream.Seek(3);
    stream.Write("c", 1);
    // ASSERT rather than EXPECT, because the next check reads 6 bytes from the buffer whatever its
    // size.
    ASSERT_EQ(stream.Size(), 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Bytes().data()), 6),
              std::string("ab\0\0\0c", 6));
}

// A write that starts inside the data and runs past its end overwrites, then appends;
// one inside leaves the size alone.
TEST(MemoryStream, WriteAcrossTheEndOverwritesThenAppends) {
    TMemoryStream stream;
    stream.Write("abcd", 4);
    // From 4 back to 2, so "xyz" replaces "cd" and adds one byte.
    stream.Seek(-2);
    stream.Write("xyz", 3);
    stream.SetPosition(0);
    stream.Write("A", 1);
    ASSERT_EQ(stream.Size(), 5);
    EXPECT_EQ(stream.Position(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Bytes().data()), 5), "Abxyz");
}

TEST(MemoryStream, WriteWithNoEndToGrowToFailsAndKeepsTheBytes) {
    TMemoryStream stream;
    stream.Write("ab", 2);
    stream.Seek(INT64_MAX);  // clamps at the largest position
    EXPECT_THROW(stream.Write("c", 1), EWriteError);
    EXPECT_EQ(stream.Size(), 2);
}

TEST(FileStream, SeekFarBeyondTheEndReadsNothing) {
    const std::string path = testing::TempDir() + "streams_test_seek.bin";
    {
        // The block ends the writer's life before the same path is opened for reading.
        TFileStream out(path, TFileMode::fmCreate);
        out.Write("abc", 3);
    }
    TFileStream in(path, TFileMode::fmOpenRead);
    char byte = 0;
    ASSERT_EQ(in.Read(&byte, 1), 1);
    in.Seek(INT64_MAX);  // from position 1: saturates, no overflow
    EXPECT_EQ(in.Read(&byte, 1), 0);
    std::remove(path.c_str());
}

// What a file says when reading it gives nothing.
TEST(FileStream, ReadFailureReasonNamesAFolderAndAnEmptyFile) {
    const std::string empty = testing::TempDir() + "streams_test_empty.bin";
    const std::string full = testing::TempDir() + "streams_test_full.bin";
    TFileStream(empty, TFileMode::fmCreate);
    TFileStream(full, TFileMode::fmCreate).Write("abc", 3);
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {
        {testing::TempDir(), platform_text::IsAFolder},
        {empty, platform_text::EmptyFile},
        {full, ""},
    };
    for (const Case& c : cases) {
        TFileStream in(c.path, TFileMode::fmOpenRead);
        char bytes[8];
        // The count is ignored; the reason is asked for only after a read has been tried.
        in.Read(bytes, sizeof bytes);
        EXPECT_EQ(in.ReadFailureReason(), c.reason) << c.path;
    }
    std::remove(empty.c_str());
    std::remove(full.c_str());
}
