// A tile's file read by a strip drawn in bands: it can give up its descriptor between
// bands and open the file again at the same place, so that a strip of more tiles side
// by side than the process may hold open still reads each file once, front to back.
#pragma once

#include <memory>
#include <string>

#include "platform/streams.h"

namespace join {

using pngcodec::TFileStream;
using pngcodec::TStream;

class TileFile : public TStream {
public:
    // Opens path; raises EFOpenError with the system's reason when it cannot.
    explicit TileFile(const std::string& path);

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;  // EWriteError: read only
    int64_t Seek(int64_t offset) override;
    int64_t Position() const override;

    // Closes the descriptor; the next read opens the file again where it stood. A
    // file that cannot be opened again (gone meanwhile) raises EFOpenError then.
    void Close();
    // As TFileStream::ReadFailureReason, of the last open.
    std::string ReadFailureReason() const;
    const std::string& Path() const { return path_; }

private:
    void Reopen();

    std::string path_;
    std::unique_ptr<TFileStream> file_;
    int64_t position_ = 0;  // while closed
    std::string closedReason_;
};

}  // namespace join
