/*
 * Keeps a read-only stream usable after its descriptor is given up: Close saves the position and
 * the failure reason, and the next Read or Seek goes through Reopen, which restores the position.
 */
#include "app/join/tile_file.h"

#include "platform/exceptions.h"

using namespace pngcodec;

namespace join {

TileFile::TileFile(const std::string& path) : path_(path), file_(std::make_unique<TFileStream>(path, TFileMode::fmOpenRead)) {}

void TileFile::Reopen() {
    if (file_) return;
    // A local holds the stream until Seek is done, so a failed open leaves the object closed with
    // its position kept.
    auto file = std::make_unique<TFileStream>(path_, TFileMode::fmOpenRead);
    file->Seek(position_);  // a file cut short meanwhile reads as ending there
    file_ = std::move(file);
}

int64_t TileFile::Read(void* buffer, int64_t count) {
    Reopen();
    return file_->Read(buffer, count);
}

void TileFile::Write(const void*, int64_t) { throw EWriteError(platform_text::StreamWriteError); }

int64_t TileFile::Seek(int64_t offset) {
    Reopen();
    return file_->Seek(offset);
}

int64_t TileFile::Position() const { return file_ ? file_->Position() : position_; }

void TileFile::Close() {
    if (!file_) return;
    position_ = file_->Position();
    closedReason_ = file_->ReadFailureReason();
    file_.reset();
}

std::string TileFile::ReadFailureReason() const { return file_ ? file_->ReadFailureReason() : closedReason_; }

}  // namespace join
