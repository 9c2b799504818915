#include "app/join/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/exceptions.h"

namespace fs = std::filesystem;

namespace join {

namespace {

// The file the destination name stands for: a symbolic link is followed, so that
// replacing it keeps the link, as writing through it would.
fs::path ResolveDestination(const std::string& destination) {
    fs::path path(destination);
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        fs::path target = fs::weakly_canonical(path, ec);
        if (!ec) return target;
    }
    return path;
}

// A new file gets what open(0666) would give; a replaced one keeps its permissions.
mode_t ModeFor(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void SyncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: the rename is already visible
    ::close(fd);
}

class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& target) {
        fs::path folder = target.parent_path();
        folder_ = folder.empty() ? fs::path(".") : folder;
        // Hidden, so that no folder listing shows it while it is being written.
        // Cut long names so that the pattern stays within the 255 bytes of a file name.
        std::string pattern =
            (folder_ / ("." + target.filename().string().substr(0, 200) + ".XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = ::mkstemp(name.data());
        if (fd_ >= 0) path_ = name.data();
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty() && !kept_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool Made() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    const std::string& Path() const { return path_; }
    const fs::path& Folder() const { return folder_; }
    void Keep() { kept_ = true; }

private:
    fs::path folder_;
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

}  // namespace

void ReplaceFile(const std::string& destination, const std::function<void(TStream&)>& write,
                 const std::function<void(const std::string&)>& check) {
    const fs::path target = ResolveDestination(destination);
    // A file we may not write stays as it is, as opening it for writing would refuse.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0)
        throw EFCreateError(platform_text::CannotCreateFile(destination));
    TemporaryFile temporary(target);
    if (!temporary.Made()) throw EFCreateError(platform_text::CannotCreateFile(destination));
    ::fchmod(temporary.Descriptor(), ModeFor(target));
    {
        TFileStream stream(temporary.Path(), TFileMode::fmCreate);
        write(stream);
        stream.Sync();  // every byte on the device, or EWriteError
    }
    if (check) check(temporary.Path());
    if (::rename(temporary.Path().c_str(), target.c_str()) != 0)
        throw EFCreateError(platform_text::CannotCreateFile(destination));
    temporary.Keep();
    SyncFolder(temporary.Folder());
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

}  // namespace join
