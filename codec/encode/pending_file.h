// A file written beside its path under a temporary name and renamed over the path only
// once it is whole, so that the path never holds a part of a file. Private to the codec.
#pragma once

#include <memory>
#include <string>

#include "platform/exceptions.h"
#include "platform/streams.h"

namespace pngcodec {

class PendingFile {
public:
    // Creates the temporary file in the path's folder, with the permissions a newly
    // created file gets. EFCreateError naming the path, with the system's reason.
    explicit PendingFile(const std::string& path);
    // Without Commit, removes the temporary file.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    TStream& Stream();
    // Puts the bytes on the device and renames the file over the path. EWriteError
    // with the reason; the temporary file is then removed.
    void Commit();
    // A failure that concerns the temporary file concerns the path.
    void NameThePath(Exception& error) const;

private:
    void Discard();

    std::string path_;
    std::string temporary_;
    int descriptor_ = -1;
    std::unique_ptr<TFileStream> stream_;
};

}  // namespace pngcodec
