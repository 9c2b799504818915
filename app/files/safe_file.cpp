#include "app/files/safe_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/files/interrupt_cleanup.h"
#include "app/files/temporary_file.h"

using namespace pngcodec;

namespace fs = std::filesystem;

namespace files {

std::string text::CannotReadBack(const std::string& destination) {
    const std::string shown = destination == "-" ? "standard output" : destination;
    return shown + " is not a regular file and cannot be read back; nothing was written or deleted";
}

namespace {

constexpr const char* StandardOutputName = "-";
constexpr int MaxLinks = 40;  // as the system allows when it resolves a path

enum class OutputKind {
    File,      // a regular file, or a name not yet taken: replaced through a temporary file
    Straight,  // anything else: opened and written in place
};

struct Output {
    OutputKind kind;
    fs::path file;  // for File: the file to replace, links followed
};

bool InProc(const fs::path& folder) {
    struct statfs info {};
    return ::statfs(folder.c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// Follows the destination's links one at a time: the file a link leads to is the one
// replaced, so the link stays. A link in /proc stands for an open descriptor (a pipe,
// a terminal, a file opened elsewhere), which only writing through it reaches.
Output Locate(const std::string& destination) {
    std::error_code ec;
    fs::path path = fs::absolute(destination, ec);
    if (ec) return {OutputKind::File, destination};
    for (int hop = 0; hop < MaxLinks; ++hop) {
        const fs::path folder = fs::canonical(path.parent_path(), ec);
        if (ec) return {OutputKind::File, path};  // no folder to make the file in
        path = folder / path.filename();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return {OutputKind::File, path};  // new, or refused later
        if (S_ISREG(st.st_mode)) return {OutputKind::File, path};
        if (!S_ISLNK(st.st_mode)) return {OutputKind::Straight, path};
        if (InProc(folder)) return {OutputKind::Straight, path};
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) return {OutputKind::File, path};
        path = next.is_absolute() ? next : folder / next;
    }
    return {OutputKind::File, path};  // a loop: creating the file fails
}

// Raised right after the failing call, while errno still tells why.
EFCreateError CreateError(const std::string& destination) {
    return WithSystemReason(EFCreateError(platform_text::CannotCreateFile(destination)), errno);
}

// A new file gets what open(0666) would give; a replaced one keeps its permissions.
mode_t ModeFor(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void WriteDescriptor(int fd, const std::function<void(TStream&)>& write) {
    TFileStream stream(fd, std::string());  // the descriptor stays the caller's
    write(stream);
    stream.Sync();
}

// As a shell redirection would: a device or pipe as it is, a descriptor's file truncated.
void WriteStraight(const std::string& destination, const std::function<void(TStream&)>& write) {
    if (destination == StandardOutputName) {
        WriteDescriptor(STDOUT_FILENO, write);
        return;
    }
    int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) throw CreateError(destination);
    try {
        WriteDescriptor(fd, write);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0 && errno != EINTR) throw WithSystemReason(EWriteError(platform_text::StreamWriteError), errno);
}

}  // namespace

void ReplaceFile(const std::string& destination, const std::function<void(TStream&)>& write,
                 const std::function<void(const std::string&)>& check) {
    InstallInterruptCleanup();
    const Output output =
        destination == StandardOutputName ? Output{OutputKind::Straight, {}} : Locate(destination);
    if (output.kind == OutputKind::Straight) {
        if (check) throw ECannotReadBack(text::CannotReadBack(destination));
        WriteStraight(destination, write);
        return;
    }
    const fs::path& target = output.file;
    // A file we may not write stays as it is, as opening it for writing would refuse.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) throw CreateError(destination);
    TemporaryFile temporary(target, ModeFor(target));
    if (!temporary.Made()) throw CreateError(destination);
    WriteDescriptor(temporary.Descriptor(), write);  // every byte on the device, or EWriteError
    if (check) check(temporary.ReadablePath());
    if (!temporary.PutInPlace()) throw CreateError(destination);
    temporary.SyncFolder();
}

void CheckReplaceable(const std::string& destination) {
    if (destination == StandardOutputName) return;
    const Output output = Locate(destination);
    if (output.kind == OutputKind::Straight) return;
    fs::path folder = output.file.parent_path();
    if (folder.empty()) folder = ".";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) throw CreateError(destination);
    if (::access(output.file.c_str(), F_OK) == 0 && ::access(output.file.c_str(), W_OK) != 0)
        throw CreateError(destination);
}

bool CanBeReadBack(const std::string& destination) {
    return destination != StandardOutputName && Locate(destination).kind == OutputKind::File;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

void ForceNamedTemporaryFiles(bool force) { TemporaryFile::ForceNamed(force); }

}  // namespace files
