/*
 * Implements a file stream over a POSIX descriptor and a stream over a growing byte vector. The
 * file stream has one buffer that serves either as read-ahead or as pending writes, with writing_
 * telling which. Read and Seek flush pending bytes before leaving write mode, and Write drops the
 * read-ahead before entering it. position_ is where the caller stands, while the descriptor may be
 * ahead of it after a buffered read or behind it while writes are pending. A failed write is
 * remembered and raised again by later writes, whereas a failed read only shortens the count and
 * leaves its reason for ReadFailureReason.
 */
#include "platform/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"

namespace pngcodec {

namespace {
// Also the threshold from which reads and writes bypass the buffer.
constexpr size_t FileBufferSize = 1 << 16;
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : fileName_(fileName) {
    if (mode == TFileMode::fmOpenRead) {
        fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw WithSystemReason(EFOpenError(platform_text::CannotOpenFile(fileName)), errno);
    } else {
        // Opened for reading as well, so that Read can follow Write on the same stream.
        fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) throw WithSystemReason(EFCreateError(platform_text::CannotCreateFile(fileName)), errno);
    }
    buffer_.resize(FileBufferSize);
}

TFileStream::TFileStream(int descriptor, const std::string& fileName)
    : fileName_(fileName), fd_(descriptor), ownsDescriptor_(false) {
    buffer_.resize(FileBufferSize);
}

TFileStream::~TFileStream() {
    try {
        Flush();
    } catch (...) {
        // Destructors cannot report; callers that care call Flush or Sync first.
    }
    if (fd_ >= 0 && ownsDescriptor_) ::close(fd_);
}

// Without the seek back, the first write would land after the read-ahead: with 65536 bytes
// buffered and 10 consumed, the descriptor is at 65536 but position_ is 10.
void TFileStream::DropReadBuffer() {
    if (!writing_ && bufferStart_ != bufferEnd_) {
        // The descriptor stands after the read-ahead; bring it back to the logical position.
        ::lseek(fd_, position_, SEEK_SET);
    }
    bufferStart_ = bufferEnd_ = 0;
}

// Loops until count is met, the end is reached or a read fails, so a short result can mean either
// of the last two. Bytes gathered before a failure are still returned.
int64_t TFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (writing_) {
        Flush();
        writing_ = false;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        size_t available = bufferEnd_ - bufferStart_;
        if (available > 0) {
            size_t n = static_cast<size_t>(std::min<int64_t>(available, count - done));
            std::memcpy(out + done, buffer_.data() + bufferStart_, n);
            bufferStart_ += n;
            done += static_cast<int64_t>(n);
            position_ += static_cast<int64_t>(n);
            continue;
        }
        int64_t wanted = count - done;
        // Reached only with the buffer empty, so bytes read directly cannot overtake buffered
        // ones.
        if (wanted >= static_cast<int64_t>(FileBufferSize)) {
            // Large reads go straight into the caller's buffer.
            ssize_t got = ::read(fd_, out + done, static_cast<size_t>(std::min<int64_t>(wanted, 1 << 30)));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) readErrno_ = errno;
            if (got <= 0) break;
            done += got;
            position_ += got;
            continue;
        }
        ssize_t got = ::read(fd_, buffer_.data(), FileBufferSize);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) readErrno_ = errno;
        if (got <= 0) break;
        bufferStart_ = 0;
        bufferEnd_ = static_cast<size_t>(got);
    }
    return done;
}

void TFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return;
    if (failed_) RaiseWriteError();
    if (!writing_) {
        DropReadBuffer();
        writing_ = true;
        bufferEnd_ = 0;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        // Going direct needs an empty buffer, or these bytes would precede the pending ones. With
        // 100 bytes pending, a write of 70000 first puts 65436 into the buffer, which flushes it,
        // and then buffers the remaining 4564.
        if (bufferEnd_ == 0 && count >= static_cast<int64_t>(FileBufferSize)) {
            ssize_t put = ::write(fd_, in, static_cast<size_t>(std::min<int64_t>(count, 1 << 30)));
            if (put < 0 && errno == EINTR) continue;
            // A write that accepts nothing counts as a full device; retrying it could loop
            // forever.
            if (put <= 0) FailWrite(put < 0 ? errno : ENOSPC);
            in += put;
            count -= put;
            position_ += put;
            continue;
        }
        size_t n = static_cast<size_t>(std::min<int64_t>(FileBufferSize - bufferEnd_, count));
        std::memcpy(buffer_.data() + bufferEnd_, in, n);
        bufferEnd_ += n;
        in += n;
        count -= static_cast<int64_t>(n);
        position_ += static_cast<int64_t>(n);
        if (bufferEnd_ == FileBufferSize) Flush();
    }
}

void TFileStream::FailWrite(int error) {
    failed_ = true;
    writeErrno_ = error;
    RaiseWriteError();
}

void TFileStream::RaiseWriteError() const {
    throw WithSystemReason(EWriteError(platform_text::StreamWriteError), writeErrno_);
}

// Advances by what each call accepted, since a descriptor may take only part of the buffer. Does
// nothing in read mode, where bufferEnd_ counts read-ahead.
void TFileStream::Flush() {
    if (!writing_) return;
    if (failed_) RaiseWriteError();
    size_t done = 0;
    while (done < bufferEnd_) {
        ssize_t put = ::write(fd_, buffer_.data() + done, bufferEnd_ - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            bufferEnd_ = 0;
            FailWrite(put < 0 ? errno : ENOSPC);
        }
        done += static_cast<size_t>(put);
    }
    bufferEnd_ = 0;
}

void TFileStream::Sync() {
    Flush();
    // EINVAL and EROFS are tolerated because they mean that the descriptor does not support
    // syncing.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) FailWrite(errno);
}

int64_t TFileStream::Seek(int64_t offset) {
    // position_ is never negative, so neither the subtraction nor a sum with a negative offset can
    // overflow.
    int64_t target = offset > INT64_MAX - position_ ? INT64_MAX : position_ + offset;  // saturates
    if (target < 0) target = 0;
    if (writing_) {
        Flush();
        writing_ = false;
        bufferStart_ = bufferEnd_ = 0;
    } else if (offset >= 0 && static_cast<uint64_t>(offset) <= bufferEnd_ - bufferStart_) {
        // A short forward move stays within the read-ahead and needs no system call; the
        // descriptor remains at the end of the buffered bytes.
        bufferStart_ += static_cast<size_t>(offset);
        position_ = target;
        return position_;
    } else {
        bufferStart_ = bufferEnd_ = 0;
    }
    if (::lseek(fd_, target, SEEK_SET) < 0) {
        // Beyond what the system can address: stay at the end, where reads give nothing.
        target = ::lseek(fd_, 0, SEEK_END);
        if (target < 0) target = position_;
    }
    position_ = target;
    return position_;
}

int64_t TFileStream::Position() const { return position_; }

std::string TFileStream::ReadFailureReason() const {
    struct stat status {};
    if (::fstat(fd_, &status) == 0) {
        // A folder opens for reading on Linux; only its reads fail.
        if (S_ISDIR(status.st_mode)) return platform_text::IsAFolder;
        // Limited to regular files, since pipes and devices can report size 0 and still deliver
        // data.
        if (S_ISREG(status.st_mode) && status.st_size == 0) return platform_text::EmptyFile;
    }
    return readErrno_ != 0 ? SystemReason(readErrno_) : std::string();
}

TMemoryStream::TMemoryStream(const void* data, size_t size)
    : data_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || position_ >= Size()) return 0;
    int64_t n = std::min<int64_t>(count, Size() - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

void TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return;
    // After a seek far past the end there may be no such end to grow to.
    if (count > INT64_MAX - position_ || uint64_t(position_ + count) > data_.max_size())
        throw EWriteError(platform_text::StreamWriteError);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // A seek past the end leaves zeros up to the position.
    if (position_ > Size()) data_.resize(static_cast<size_t>(position_));
    // What lands inside the data overwrites it; the rest is appended, not first
    // filled with zeros.
    const int64_t inside = std::min(count, Size() - position_);
    // With 10 bytes stored and the position at 8, writing 5 overwrites 2 and appends 3, leaving
    // size and position at 13.
    if (inside > 0) std::memcpy(data_.data() + position_, bytes, static_cast<size_t>(inside));
    data_.insert(data_.end(), bytes + inside, bytes + count);
    position_ += count;
}

int64_t TMemoryStream::Seek(int64_t offset) {
    const int64_t target = offset > INT64_MAX - position_ ? INT64_MAX : position_ + offset;  // saturates
    position_ = target < 0 ? 0 : target;
    return position_;
}

}  // namespace pngcodec
