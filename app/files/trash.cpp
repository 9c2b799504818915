#include "app/files/trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/exceptions.h"

namespace fs = std::filesystem;

namespace files {

namespace {

constexpr int MaxNumbered = 10000;  // a.2.png ... before the trash is taken as full

struct TrashFolder {
    fs::path root;    // holds files/ and info/
    fs::path topdir;  // a volume trash's mount point, empty for the home trash
};

// A folder of ours that a link cannot stand in for: made with mode 0700 when missing.
bool OwnFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The folder and those above it, each made when missing (as mkdir -p).
bool MakePath(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

bool Usable(const TrashFolder& trash) {
    return OwnFolder(trash.root) && OwnFolder(trash.root / "files") && OwnFolder(trash.root / "info");
}

fs::path HomeTrash() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return fs::path(data) / "Trash";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return {};
    return fs::path(home) / ".local" / "share" / "Trash";
}

bool DeviceOf(const fs::path& path, dev_t& device) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    device = st.st_dev;
    return true;
}

// The highest folder above file (itself included) still on device: its mount point.
fs::path TopDir(const fs::path& folder, dev_t device) {
    fs::path top = folder;
    while (top.has_relative_path()) {
        dev_t above = 0;
        if (!DeviceOf(top.parent_path(), above) || above != device) break;
        top = top.parent_path();
    }
    return top;
}

// The trashes that may take a file of folder (canonical) on device, best first.
std::vector<TrashFolder> Candidates(const fs::path& folder, dev_t device) {
    std::vector<TrashFolder> trashes;
    const fs::path home = HomeTrash();
    dev_t homeDevice = 0;
    if (!home.empty() && MakePath(home.parent_path()) && OwnFolder(home) && DeviceOf(home, homeDevice) &&
        homeDevice == device)
        trashes.push_back({home, {}});
    const fs::path top = TopDir(folder, device);
    const std::string uid = std::to_string(::geteuid());
    // A shared .Trash counts only as a real, sticky folder, never through a link.
    struct stat shared {};
    if (::lstat((top / ".Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX))
        trashes.push_back({top / ".Trash" / uid, top});
    trashes.push_back({top / (".Trash-" + uid), top});
    return trashes;
}

// As a URL escapes a path (RFC 2396): unreserved characters and '/' as they are.
std::string Escaped(const std::string& path) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || std::strchr("-_.!~*'()/", c) != nullptr) {
            out += c;
        } else {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 15];
        }
    }
    return out;
}

std::string LocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// The n-th name for a file in the trash: a.png, a.2.png, a.3.png, ...
std::string Numbered(const fs::path& name, int n) {
    if (n == 1) return name.string();
    return name.stem().string() + "." + std::to_string(n) + name.extension().string();
}

// A rename that never replaces a file; where the file system cannot promise that, the
// name is checked first.
bool Rename(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Moves file (canonical folder, then its name) into trash: its .trashinfo first, made
// exclusively so that it reserves the name, then the rename, which replaces nothing.
bool MoveInto(const TrashFolder& trash, const fs::path& file, int& error) {
    const std::string shownPath = trash.topdir.empty() ? file.string() : file.lexically_relative(trash.topdir).string();
    const std::string info = "[Trash Info]\nPath=" + Escaped(shownPath) + "\nDeletionDate=" + LocalTime() + "\n";
    for (int n = 1; n <= MaxNumbered; ++n) {
        const std::string name = Numbered(file.filename(), n);
        const fs::path infoPath = trash.root / "info" / (name + ".trashinfo");
        const fs::path target = trash.root / "files" / name;
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            error = errno;
            return false;
        }
        const bool written = WriteAll(fd, info) && ::fsync(fd) == 0;
        error = errno;
        if (::close(fd) != 0 && written) error = errno;
        if (written && Rename(file, target)) return true;
        if (written) error = errno;
        ::unlink(infoPath.c_str());
        if (written && error == EEXIST) continue;  // a file without its info: the next name
        return false;
    }
    error = EEXIST;
    return false;
}

}  // namespace

bool MoveToTrash(const std::string& path, std::string& reason) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    const fs::path folder = ec ? fs::path() : fs::canonical(absolute.parent_path(), ec);
    struct stat st {};
    if (ec || ::lstat(path.c_str(), &st) != 0) {
        reason = pngcodec::SystemReason(ec ? ec.value() : errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        reason = pngcodec::platform_text::IsAFolder;
        return false;
    }
    const fs::path file = folder / absolute.filename();
    int error = 0;
    for (const TrashFolder& trash : Candidates(folder, st.st_dev)) {
        if (!Usable(trash)) {
            error = errno;
            continue;
        }
        if (MoveInto(trash, file, error)) return true;
        if (error != EXDEV) break;  // on the trash's file system, the move itself failed
    }
    reason = error != 0 ? pngcodec::SystemReason(error) : std::string("no trash can take it");
    return false;
}

bool TrashOrDelete(const std::string& path, std::string& reason) {
    std::string trashReason;
    if (MoveToTrash(path, trashReason)) return true;
    if (::unlink(path.c_str()) == 0) return true;
    reason = std::strerror(errno);
    return false;
}

}  // namespace files
