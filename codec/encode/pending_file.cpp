// The temporary file beside the path, renamed over it when whole.
#include "codec/encode/pending_file.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exceptions.h"

namespace pngcodec {

// Makes a uniquely named file in the target's own folder, so that the closing rename stays within
// one file system, and lets the caller fill it through Stream(). Commit syncs, closes and renames
// it; on other ways out the destructor's Discard removes it. What is left to clean up is told by
// descriptor_ and temporary_: -1 and an empty name mean nothing.
PendingFile::PendingFile(const std::string& path) : path_(path) {
    const size_t slash = path.rfind('/');
    temporary_ = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".pngcodec-XXXXXX";
    descriptor_ = mkstemp(temporary_.data());
    if (descriptor_ < 0) {
        EFCreateError error = WithSystemReason(EFCreateError(platform_text::CannotCreateFile(path)), errno);
        error.SetFile(path);
        throw error;
    }
    // As a newly created file would have them.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so this call puts it back. mkstemp creates files as
    // 0600; with a mask of 022 the file becomes 0644.
    umask(mask);
    fchmod(descriptor_, 0666 & ~mask);
    try {
        stream_ = std::make_unique<TFileStream>(descriptor_, temporary_);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the file is removed here.
        Discard();
        throw;
    }
}

PendingFile::~PendingFile() { Discard(); }

TStream& PendingFile::Stream() { return *stream_; }

void PendingFile::NameThePath(Exception& error) const {
    if (error.File().empty() || error.File() == temporary_) error.SetFile(path_);
}

void PendingFile::Commit() {
    try {
        stream_->Sync();
        stream_.reset();
        const int descriptor = descriptor_;
        // Given up before close, so that Discard in the handler does not close the same number
        // again when close or rename fails.
        descriptor_ = -1;
        if (close(descriptor) != 0 || std::rename(temporary_.c_str(), path_.c_str()) != 0)
            throw WithSystemReason(EWriteError(platform_text::StreamWriteError), errno);
        temporary_.clear();
    } catch (Exception& error) {
        NameThePath(error);
        Discard();
        throw;
    }
}

void PendingFile::Discard() {
    stream_.reset();
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
}

}  // namespace pngcodec
