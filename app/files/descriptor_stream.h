// A write-only byte stream over a descriptor that may be a pipe, a device or a file.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/streams.h"

namespace files {

// Buffers writes to a descriptor it does not own (the caller closes it). Reads give
// nothing; a seek works only where the descriptor can seek.
class DescriptorStream : public TStream {
public:
    explicit DescriptorStream(int descriptor);
    DescriptorStream(const DescriptorStream&) = delete;
    DescriptorStream& operator=(const DescriptorStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset) override;
    int64_t Position() const override { return position_; }
    void Flush() override;
    // Flushes and asks the system to put the bytes on the device; pipes and terminals
    // have no device to sync, which is not a failure.
    void Sync();

private:
    void Put(const uint8_t* bytes, size_t count);

    int fd_;
    int64_t position_ = 0;
    std::vector<uint8_t> buffer_;
    size_t pending_ = 0;
    bool failed_ = false;  // a write failed: later writes and flushes raise too
    int error_ = 0;        // errno of that failure
};

}  // namespace files
