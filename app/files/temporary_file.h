// The temporary file a save writes before it takes the destination's place.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace files {

// A file in the target's folder, without a name while the file system allows that,
// else under a hidden name that an interrupting signal removes. Whatever has not been
// put in place is gone when the object is.
class TemporaryFile {
public:
    TemporaryFile(const std::filesystem::path& target, mode_t mode);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool Made() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    // A path that reads the contents written so far.
    std::string ReadablePath() const;
    // Gives the file the target's name; false (the old target untouched) when that fails.
    bool PutInPlace();
    // Best effort: the rename is already visible.
    void SyncFolder() const;

    static void ForceNamed(bool force);

private:
    bool OpenUnnamed();
    void OpenNamed();
    bool Name();
    void Forget();

    std::string targetName_;
    std::string folderPath_;
    int folder_ = -1;  // the *at calls and the signal handler go through it, not through paths
    int fd_ = -1;
    std::string name_;  // the hidden name, once the file has one
    bool registered_ = false;
    bool placed_ = false;
};

}  // namespace files
