/*
 * Collects writes in a 64 KiB buffer so that many small ones cost few system calls. Write fills
 * the buffer and calls Flush when it is full; Flush and large writes both end in Put, which loops
 * until the descriptor has taken every byte. A failed write or fsync is remembered, and later
 * writes and flushes raise it again. Destruction flushes nothing, so a caller must finish with
 * Flush or Sync.
 */
#include "app/files/descriptor_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"

namespace files {

namespace {
constexpr size_t BufferSize = 1 << 16;
}

DescriptorStream::DescriptorStream(int descriptor) : fd_(descriptor), buffer_(BufferSize) {}

int64_t DescriptorStream::Read(void*, int64_t) { return 0; }

void DescriptorStream::Put(const uint8_t* bytes, size_t count) {
    while (count > 0) {
        // A pipe may take only part of the bytes, so the loop advances by what was taken.
        ssize_t put = ::write(fd_, bytes, std::min<size_t>(count, size_t{1} << 30));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            failed_ = true;
            // A return of 0 sets no errno, so ENOSPC gives the exception a reason.
            error_ = put < 0 ? errno : ENOSPC;
            throw WithSystemReason(EWriteError(platform_text::StreamWriteError), error_);
        }
        bytes += put;
        count -= static_cast<size_t>(put);
    }
}

void DescriptorStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return;
    if (failed_) throw WithSystemReason(EWriteError(platform_text::StreamWriteError), error_);
    const auto* in = static_cast<const uint8_t*>(buffer);
    // Only an empty buffer may be skipped: older bytes still waiting in it would otherwise land
    // after these.
    if (pending_ == 0 && count >= static_cast<int64_t>(BufferSize)) {
        Put(in, static_cast<size_t>(count));  // large writes skip the buffer
        position_ += count;
        return;
    }
    while (count > 0) {
        size_t n = static_cast<size_t>(std::min<int64_t>(BufferSize - pending_, count));
        std::memcpy(buffer_.data() + pending_, in, n);
        pending_ += n;
        in += n;
        count -= static_cast<int64_t>(n);
        position_ += static_cast<int64_t>(n);
        if (pending_ == BufferSize) Flush();
    }
}

void DescriptorStream::Flush() {
    if (failed_) throw WithSystemReason(EWriteError(platform_text::StreamWriteError), error_);
    const size_t pending = pending_;
    pending_ = 0;
    Put(buffer_.data(), pending);
}

void DescriptorStream::Sync() {
    Flush();
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        failed_ = true;
        error_ = errno;
        throw WithSystemReason(EWriteError(platform_text::StreamWriteError), error_);
    }
}

int64_t DescriptorStream::Seek(int64_t offset) {
    if (offset == 0) return position_;
    // Buffered bytes belong at the old offset, so they go out before it moves.
    Flush();
    const off_t moved = ::lseek(fd_, offset, SEEK_CUR);
    if (moved < 0) throw WithSystemReason(EWriteError(platform_text::StreamWriteError), errno);
    position_ = moved;
    return position_;
}

}  // namespace files
