// Byte streams: a file stream and a memory stream behind one small interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pngcodec {

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes; returns how many it got (0 at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes all count bytes or raises EWriteError ("Stream write error").
    virtual void Write(const void* buffer, int64_t count) = 0;
    // Moves the position by offset from the current one; returns the new position.
    // A position never goes below 0; it may go past the end (reads there return 0).
    virtual int64_t Seek(int64_t offset) = 0;
    virtual int64_t Position() const = 0;
    // Pushes buffered writes to their destination; raises EWriteError when that fails.
    virtual void Flush() {}
};

enum class TFileMode { fmOpenRead, fmCreate };

// A buffered file stream over a POSIX file descriptor.
class TFileStream : public TStream {
public:
    // fmOpenRead raises EFOpenError "Cannot open file %s"; fmCreate creates or
    // truncates and raises EFCreateError "Cannot create file %s".
    TFileStream(const std::string& fileName, TFileMode mode);
    // Over a descriptor the caller opened and closes: a pipe, a device or a file. A
    // seek works only where the descriptor can seek.
    TFileStream(int descriptor, const std::string& fileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset) override;
    int64_t Position() const override;
    void Flush() override;
    // Flushes and asks the system to put the bytes on the device.
    void Sync();
    const std::string& FileName() const { return fileName_; }
    // Why reading gave out, when the file itself tells: "is a folder", "empty file",
    // or the system's reason for a read that failed; empty otherwise.
    std::string ReadFailureReason() const;

private:
    void DropReadBuffer();
    [[noreturn]] void FailWrite(int error);
    [[noreturn]] void RaiseWriteError() const;

    std::string fileName_;
    int fd_ = -1;
    bool ownsDescriptor_ = true;
    int64_t position_ = 0;        // logical position
    std::vector<uint8_t> buffer_; // read-ahead or pending writes
    size_t bufferStart_ = 0;      // read: next unread byte in buffer_
    size_t bufferEnd_ = 0;        // read: bytes valid; write: bytes pending
    bool writing_ = false;
    bool failed_ = false;         // a write failed: later flushes raise too
    int writeErrno_ = 0;          // why it failed
    int readErrno_ = 0;           // why the last failed read failed
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    TMemoryStream(const void* data, size_t size);

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset) override;
    int64_t Position() const override { return position_; }

    const std::vector<uint8_t>& Bytes() const { return data_; }
    int64_t Size() const { return static_cast<int64_t>(data_.size()); }
    void Clear() { data_.clear(); position_ = 0; }
    void SetPosition(int64_t position) { position_ = position < 0 ? 0 : position; }

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

}  // namespace pngcodec
