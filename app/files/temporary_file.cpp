/*
 * Makes a file beside its target and later renames it over the target, which is atomic within one
 * folder. The constructor opens the folder and tries an unnamed file, then a hidden name; the
 * caller checks Made, writes through Descriptor and calls PutInPlace, which first links an unnamed
 * file to a hidden name. Naming and registering for signal cleanup happen with the signals held,
 * so no signal handled on this thread falls between them. The destructor removes whatever was not
 * put in place.
 */
#include "app/files/temporary_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "app/files/interrupt_cleanup.h"

namespace fs = std::filesystem;

namespace files {

namespace {

std::atomic<bool> forceNamed{false};

constexpr int NameAttempts = 100;

// Hidden, so that no folder listing shows it, and cut so that it stays within the
// 255 bytes of a file name.
std::string HiddenName(const std::string& targetName) {
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<uint64_t> counter{0};
    unsigned char random[6];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Used when the system has no random bytes ready. The counter makes two names built in the
        // same clock tick differ, and the rotation brings down the next byte for each letter.
        uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32) ^
                       (counter.fetch_add(1) * 0x9E3779B97F4A7C15u);
        for (unsigned char& byte : random) {
            byte = static_cast<unsigned char>(mix);
            mix = (mix >> 8) | (mix << 56);
        }
    }
    // At most 1 + 200 + 1 + 6 = 208 bytes, which also fits the buffer RegisterLeftover copies
    // into.
    std::string name = "." + targetName.substr(0, 200) + ".";
    for (unsigned char byte : random) name += Letters[byte % (sizeof Letters - 1)];
    return name;
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

void TemporaryFile::ForceNamed(bool force) { forceNamed.store(force); }

TemporaryFile::TemporaryFile(const fs::path& target, mode_t mode) : targetName_(target.filename().string()) {
    const fs::path folder = target.parent_path();
    folderPath_ = folder.empty() ? std::string(".") : folder.string();
    // O_PATH is enough for the *at calls and needs no read permission on the folder.
    folder_ = ::open(folderPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return;
    if (forceNamed.load() || !OpenUnnamed()) OpenNamed();
    // The file starts as 0600; fchmod sets the mode exactly, since the umask does not apply to it.
    if (fd_ >= 0) ::fchmod(fd_, mode);
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    // Must come before folder_ is closed: the unlink and the signal handler both use that
    // descriptor.
    Forget();
    if (folder_ >= 0) ::close(folder_);
}

void TemporaryFile::Forget() {
    InterruptsHeld held;
    if (!name_.empty() && !placed_) ::unlinkat(folder_, name_.c_str(), 0);
    if (registered_) ClearLeftover();
    registered_ = false;
}

// Refused by file systems without unnamed files, and useless where /proc cannot name it later.
bool TemporaryFile::OpenUnnamed() {
    int fd = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::access(DescriptorPath(fd).c_str(), F_OK) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void TemporaryFile::OpenNamed() {
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const std::string name = HiddenName(targetName_);
        InterruptsHeld held;
        // O_EXCL turns a name already taken into EEXIST, which leads to another attempt; any other
        // error leaves fd_ at -1, so Made is false.
        int fd = ::openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_ = fd;
            name_ = name;
            registered_ = RegisterLeftover(folder_, name_.c_str());
            return;
        }
        if (errno != EEXIST) return;
    }
}

std::string TemporaryFile::ReadablePath() const {
    return name_.empty() ? DescriptorPath(fd_) : (fs::path(folderPath_) / name_).string();
}

// The unnamed file gets a hidden name of its own: linkat cannot replace an existing file.
bool TemporaryFile::Name() {
    const std::string source = DescriptorPath(fd_);
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const std::string name = HiddenName(targetName_);
        InterruptsHeld held;
        // AT_SYMLINK_FOLLOW links the open file itself, not the /proc link that leads to it.
        if (::linkat(AT_FDCWD, source.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            name_ = name;
            registered_ = RegisterLeftover(folder_, name_.c_str());
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool TemporaryFile::PutInPlace() {
    if (fd_ < 0 || (name_.empty() && !Name())) return false;
    InterruptsHeld held;
    if (::renameat(folder_, name_.c_str(), folder_, targetName_.c_str()) != 0) return false;
    // From here Forget must not unlink: the hidden name is gone.
    placed_ = true;
    if (registered_) ClearLeftover();
    registered_ = false;
    return true;
}

void TemporaryFile::SyncFolder() const {
    // fsync refuses an O_PATH descriptor, so the folder is opened again for reading.
    int fd = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace files
