// The codec's messages, in one table. Three of them hold a CR LF line break.
//
// These are the system's own texts, kept exactly as users have always seen them, slips
// and all: "being readed", "may be corruped", "either it's width", "one of its main
// piece of data", "can not be resize", "pixels length". Do not correct them; a test
// pins every text byte for byte.
#pragma once

#include <cstdint>
#include <string>

namespace pngcodec {

namespace pnglang {

inline constexpr const char* EPngInvalidCRCText =
    "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces "
    "of data (crc error)";
inline constexpr const char* EPNGInvalidIHDRText =
    "The \"Portable Network Graphics\" image could not be loaded because one of its main piece "
    "of data (ihdr) might be corrupted";
inline constexpr const char* EPNGMissingMultipleIDATText =
    "This \"Portable Network Graphics\" image is invalid because it has missing image parts.";
inline constexpr const char* EPNGZLIBErrorText =
    "Could not decompress the image because it contains invalid compressed data.\r\n"
    " Description: ";
// Compression that fails when writing; the text for the zlib result follows.
inline constexpr const char* EPNGZLIBCompressErrorText =
    "Could not compress the image.\r\n Description: ";
inline constexpr const char* EPNGInvalidPaletteText =
    "The \"Portable Network Graphics\" image contains an invalid palette.";
inline constexpr const char* EPNGInvalidFileHeaderText =
    "The file being readed is not a valid \"Portable Network Graphics\" image because it "
    "contains an invalid header. This file may be corruped, try obtaining it again.";
inline constexpr const char* EPNGIHDRNotFirstText =
    "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n"
    "(IHDR chunk is not the first)";
inline constexpr const char* EPNGSizeExceedsText =
    "This \"Portable Network Graphics\" image is not supported because either it's width or "
    "height exceeds the maximum size, which is 65535 pixels length.";
inline constexpr const char* EPNGUnknownPalEntryText = "There is no such palette entry.";
inline constexpr const char* EPNGUnknownCriticalChunkText =
    "This \"Portable Network Graphics\" image contains an unknown critical part which could not "
    "be decoded.";
inline constexpr const char* EPNGUnknownCompressionText =
    "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme "
    "which could not be decoded.";
inline constexpr const char* EPNGUnknownInterlaceText =
    "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not "
    "be decoded.";
inline constexpr const char* EPNGCannotAssignChunkText =
    "The chunks must be compatible to be assigned.";
inline constexpr const char* EPNGUnexpectedEndText =
    "This \"Portable Network Graphics\" image is invalid because the decoder found an "
    "unexpected end of the file.";
inline constexpr const char* EPNGNoImageDataText =
    "This \"Portable Network Graphics\" image contains no data.";
inline constexpr const char* EPNGCannotChangeSizeText =
    "The \"Portable Network Graphics\" image can not be resize by changing width and height "
    "properties. Try assigning the image from a bitmap.";
inline constexpr const char* EPNGHeaderNotPresentText =
    "This operation is not valid because the current image contains no valid header.";
inline constexpr const char* EPNGOutMemoryText =
    "Some operation could not be performed because the system is out of resources. Close some "
    "windows and try again.";

// Reasons, for the caller that shows more than the message (Exception::Reason).
// subject: "an image", "the strip"; bytes: what its pixel store needs.
inline std::string StoreLimitReason(const std::string& subject, int64_t width, int64_t height, int64_t bytes,
                                    int64_t limit) {
    return subject + " of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs " +
           std::to_string(bytes) + " bytes, more than the limit of " + std::to_string(limit) +
           " bytes (PNG_MAX_STORE_BYTES raises it)";
}
inline std::string StoreNotGivenReason(int64_t width, int64_t height, int64_t bytes) {
    return "the system could not give the " + std::to_string(bytes) + " bytes an image of " +
           std::to_string(width) + " x " + std::to_string(height) + " pixels needs";
}
// A chunk's four type bytes as a reason shows them, any byte outside printable ASCII
// as '?'.
inline std::string ChunkNameInReason(const uint8_t* type) {
    std::string name(4, '?');
    for (int k = 0; k < 4; ++k)
        if (type[k] >= 0x20 && type[k] < 0x7F) name[static_cast<size_t>(k)] = static_cast<char>(type[k]);
    return name;
}
// at: the file's length, where it ended.
inline std::string FileEndsInChunkReason(const uint8_t* type, int64_t at) {
    return "the file ends inside chunk " + ChunkNameInReason(type) + " at byte " + std::to_string(at);
}
// at: where the chunk starts (its length field).
inline std::string CrcMismatchReason(const uint8_t* type, int64_t at) {
    return "crc error in chunk " + ChunkNameInReason(type) + " at byte " + std::to_string(at);
}
inline std::string LengthBeyondPngReason(const uint8_t* type, int64_t at, uint32_t length) {
    return "chunk " + ChunkNameInReason(type) + " at byte " + std::to_string(at) + " claims " +
           std::to_string(length) + " bytes, more than a PNG chunk may hold";
}
inline constexpr const char* EPNGNoMoreRowsText = "There is no row past the last one of the image.";
inline constexpr const char* EPNGRowsMissingText = "The image ended before its last row was written.";
// Animations. A broken animation read strictly: what is wrong follows.
inline constexpr const char* EPNGBrokenAnimationText =
    "This \"Portable Network Graphics\" animation is not valid: ";
// A lenient reader of frames one at a time that met a broken animation: where, why.
inline std::string AnimationStoppedReason(const uint8_t* type, int64_t at, const std::string& why) {
    return "animation stopped at chunk " + ChunkNameInReason(type) + " at byte " + std::to_string(at) + ": " + why;
}
// A lenient whole read that dropped a broken animation: its first chunk, why.
inline constexpr const char* AnimationDroppedPrefix = "animation dropped at chunk ";
inline std::string AnimationDroppedReason(const uint8_t* type, int64_t at, const std::string& why) {
    return AnimationDroppedPrefix + ChunkNameInReason(type) + " at byte " + std::to_string(at) + ": " + why;
}
// An animation given to an image (Image::SetAnimation) that breaks a rule: which frame, why.
inline std::string FrameRefusedText(size_t frame, const std::string& why) {
    return "Frame " + std::to_string(frame) + " cannot be part of the animation: " + why + ".";
}
inline constexpr const char* EPNGNoSuchFrameText = "The animation has no such frame.";
inline constexpr const char* EPNGComposeFormatText = "A frame is composed as Rgba8 or Rgba16 only.";
// An image larger than a reader may hold: its size, the bytes it needs and the limit.
inline std::string ImageTooLargeText(uint32_t width, uint32_t height, int64_t bytes, int64_t limit) {
    return "This \"Portable Network Graphics\" image of " + std::to_string(width) + " x " +
           std::to_string(height) + " pixels needs " + std::to_string(bytes) +
           " bytes, more than the limit of " + std::to_string(limit) + " bytes (PNG_MAX_STORE_BYTES raises it).";
}
// Width or height beyond what PNG allows.
inline std::string ImageBeyondPngText(uint32_t width, uint32_t height) {
    return "This \"Portable Network Graphics\" image is not valid because its size of " +
           std::to_string(width) + " x " + std::to_string(height) +
           " pixels exceeds the largest a PNG file may have, 2147483647 pixels length.";
}

// Making and writing images: what was refused before anything was written, naming the
// field, what it holds and what it may hold.
inline std::string FieldText(const std::string& field, const std::string& value, const std::string& allowed) {
    return field + " is " + value + "; allowed: " + allowed;
}
inline std::string WriteRefusedText(const std::string& field, const std::string& value, const std::string& allowed) {
    return "The image was not written: " + FieldText(field, value, allowed) + ".";
}
inline std::string MakeRefusedText(const std::string& field, const std::string& value, const std::string& allowed) {
    return "The image was not made: " + FieldText(field, value, allowed) + ".";
}
inline std::string TextRefusedText(const std::string& field, const std::string& value, const std::string& allowed) {
    return "The text was not added: " + FieldText(field, value, allowed) + ".";
}
inline std::string ColorRefusedText(const std::string& field, const std::string& value, const std::string& allowed) {
    return "The colour was not set: " + FieldText(field, value, allowed) + ".";
}
inline constexpr const char* EPNGWriterFinishedText = "The image was already written; nothing more can be added.";
inline constexpr const char* EPNGWriterStartedText =
    "The palette, transparency, colour, texts and chunks go before the first row.";
inline constexpr const char* EPNGPushInputEndedText =
    "No more bytes can be fed: the input was said to have ended.";

}  // namespace pnglang

}  // namespace pngcodec
