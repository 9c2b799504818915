// The message table, pinned byte for byte: these are the texts users have always seen,
// their slips of spelling and grammar included, and none may change.
#include <gtest/gtest.h>

#include <string>

#include "codec/pnglang.h"

namespace {

using namespace pngcodec;

// Compares the listed pnglang constants with full copies of their texts, then searches three of
// them for the odd phrases that must survive. The two tests share no data and can run in either
// order. A changed text fails the first test until its row is changed too. A constant added to
// pnglang is not covered until it gets a row here.
TEST(Messages, EveryTextIsKeptExactly) {
    struct Case {
        const char* actual;
        // Neighbouring literals are joined by the compiler, so the line breaks in this source are
        // not part of a text. Only a written \r\n is, and so is the trailing space after
        // "Description:".
        const char* expected;
    };
    const Case cases[] = {
        {pnglang::EPngInvalidCRCText,
         "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces "
         "of data (crc error)"},
        {pnglang::EPNGInvalidIHDRText,
         "The \"Portable Network Graphics\" image could not be loaded because one of its main piece "
         "of data (ihdr) might be corrupted"},
        {pnglang::EPNGMissingMultipleIDATText,
         "This \"Portable Network Graphics\" image is invalid because it has missing image parts."},
        {pnglang::EPNGZLIBErrorText,
         "Could not decompress the image because it contains invalid compressed data.\r\n"
         " Description: "},
        {pnglang::EPNGZLIBCompressErrorText,
         "Could not compress the image.\r\n Description: "},
        {pnglang::EPNGInvalidPaletteText,
         "The \"Portable Network Graphics\" image contains an invalid palette."},
        {pnglang::EPNGInvalidFileHeaderText,
         "The file being readed is not a valid \"Portable Network Graphics\" image because it "
         "contains an invalid header. This file may be corruped, try obtaining it again."},
        {pnglang::EPNGIHDRNotFirstText,
         "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n"
         "(IHDR chunk is not the first)"},
        {pnglang::EPNGSizeExceedsText,
         "This \"Portable Network Graphics\" image is not supported because either it's width or "
         "height exceeds the maximum size, which is 65535 pixels length."},
        {pnglang::EPNGUnknownPalEntryText,
         "There is no such palette entry."},
        {pnglang::EPNGUnknownCriticalChunkText,
         "This \"Portable Network Graphics\" image contains an unknown critical part which could not "
         "be decoded."},
        {pnglang::EPNGUnknownCompressionText,
         "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme "
         "which could not be decoded."},
        {pnglang::EPNGUnknownInterlaceText,
         "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not "
         "be decoded."},
        {pnglang::EPNGCannotAssignChunkText,
         "The chunks must be compatible to be assigned."},
        {pnglang::EPNGUnexpectedEndText,
         "This \"Portable Network Graphics\" image is invalid because the decoder found an "
         "unexpected end of the file."},
        {pnglang::EPNGNoImageDataText,
         "This \"Portable Network Graphics\" image contains no data."},
        {pnglang::EPNGCannotChangeSizeText,
         "The \"Portable Network Graphics\" image can not be resize by changing width and height "
         "properties. Try assigning the image from a bitmap."},
        {pnglang::EPNGHeaderNotPresentText,
         "This operation is not valid because the current image contains no valid header."},
        {pnglang::EPNGOutMemoryText,
         "Some operation could not be performed because the system is out of resources. Close some "
         "windows and try again."},
    };
    // Both sides become std::string because EXPECT_EQ on two char pointers would compare
    // addresses. EXPECT lets the loop go on after a mismatch, so one run reports all the texts
    // that differ.
    for (const Case& c : cases) EXPECT_EQ(std::string(c.actual), std::string(c.expected));
}

// A second guard: someone who corrects the spelling in both the constant and the table above would
// still be stopped here.
TEST(Messages, TheOddSpellingsAreThere) {
    // find returns npos when the phrase is absent, so being different from npos means that it was
    // found.
    EXPECT_NE(std::string(pnglang::EPNGInvalidFileHeaderText).find("being readed"), std::string::npos);
    // The comma belongs to the phrase, so the punctuation after the misspelt word is pinned as
    // well.
    EXPECT_NE(std::string(pnglang::EPNGInvalidFileHeaderText).find("may be corruped,"), std::string::npos);
    EXPECT_NE(std::string(pnglang::EPNGSizeExceedsText).find("either it's width"), std::string::npos);
    EXPECT_NE(std::string(pnglang::EPNGCannotChangeSizeText).find("can not be resize by"), std::string::npos);
}

}  // namespace
