/*
 * Drains descriptor 0 into an anonymous memory file on the first request and hands out a
 * /proc/self/fd path to it. One function-local string holds that path and also marks that the copy
 * exists: it is set only after the whole input was copied, so a failed attempt leaves it empty.
 */
#include "app/files/standard_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "platform/exceptions.h"

using namespace pngcodec;

namespace files {

namespace {

constexpr const char* StandardInputLabel = "standard input";

std::string& CopyName() {
    static std::string name;
    return name;
}

void CopyAll(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw WithSystemReason(EFOpenError(platform_text::CannotOpenFile(StandardInputLabel)), errno);
        if (got == 0) return;
        // A write may take less than asked: with 65536 bytes read and 40000 taken, the next round
        // writes the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) throw WithSystemReason(EWriteError(platform_text::StreamWriteError), errno);
            done += put;
        }
    }
}

}  // namespace

std::string StandardInputFile() {
    std::string& name = CopyName();
    if (!name.empty()) return name;
    // A closed standard input would hand its number to the copy, which would then read itself.
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0) {
        EFOpenError error = WithSystemReason(EFOpenError(platform_text::CannotOpenFile(StandardInputLabel)), errno);
        error.SetFile(StandardInputLabel);
        throw error;
    }
    // Kept open for the process's life: the name is only a way to it.
    const int fd = ::memfd_create(StandardInputLabel, MFD_CLOEXEC);
    if (fd < 0) {
        EFCreateError error = WithSystemReason(EFCreateError(platform_text::CannotCreateFile(StandardInputLabel)), errno);
        error.SetFile(StandardInputLabel);
        throw error;
    }
    try {
        CopyAll(STDIN_FILENO, fd);
    } catch (Exception& error) {
        ::close(fd);
        error.SetFile(StandardInputLabel);
        throw;
    }
    // Copying left fd's own offset at the end; opening this path starts a separate one at 0, which
    // a dup of fd would not.
    name = "/proc/self/fd/" + std::to_string(fd);
    return name;
}

// The empty test keeps an empty path from matching before a copy was made.
bool IsStandardInput(const std::string& path) { return !CopyName().empty() && path == CopyName(); }

}  // namespace files
