// The codec's exceptions: each derives directly from Exception (Message(), File(),
// Reason()), none from another; each carries its text from the message table.
#pragma once

#include <new>
#include <string>

#include "platform/exceptions.h"

namespace pngcodec {

#define PNG_EXCEPTION(Name) \
    class Name : public Exception { public: using Exception::Exception; }
PNG_EXCEPTION(EPNGOutMemory);
PNG_EXCEPTION(EPngError);
PNG_EXCEPTION(EPngUnexpectedEnd);
PNG_EXCEPTION(EPngInvalidCRC);
PNG_EXCEPTION(EPngInvalidIHDR);
PNG_EXCEPTION(EPNGMissingMultipleIDAT);
PNG_EXCEPTION(EPNGZLIBError);
PNG_EXCEPTION(EPNGInvalidPalette);
PNG_EXCEPTION(EPNGInvalidFileHeader);
PNG_EXCEPTION(EPNGIHDRNotFirst);
PNG_EXCEPTION(EPNGSizeExceeds);
PNG_EXCEPTION(EPNGUnknownCriticalChunk);
PNG_EXCEPTION(EPNGUnknownCompression);
PNG_EXCEPTION(EPNGUnknownInterlace);
PNG_EXCEPTION(EPNGNoImageData);
PNG_EXCEPTION(EPNGHeaderNotPresent);
#undef PNG_EXCEPTION

// Raises the codec's out-of-resources error (EPNGOutMemory) for memory that a caller
// could not have on the codec's behalf; reason and file, when given, say why and where.
[[noreturn]] void RaiseOutOfResources(const std::string& reason = {}, const std::string& file = {});

// body's result; a failed allocation in it becomes the out-of-resources error.
template <class F>
auto OutOfMemoryAsError(F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        RaiseOutOfResources();
    }
}

}  // namespace pngcodec
