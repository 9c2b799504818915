#include "app/files/interrupt_cleanup.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace files {

namespace {

constexpr int CleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler reads these from any thread: the name is complete before the folder
// is published, and it is not touched again until the folder was withdrawn.
char leftoverName[256];
std::atomic<int> leftoverFolder{-1};
std::atomic<bool> leftoverClaimed{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void RemoveLeftoverAndResignal(int signal) {
    const int folder = leftoverFolder.load();
    if (folder >= 0) ::unlinkat(folder, leftoverName, 0);
    // The signal is held while its handler runs: it ends the process on return.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

sigset_t CleanedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : CleanedSignals) sigaddset(&set, signal);
    return set;
}

}  // namespace

void InstallInterruptCleanup() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (int signal : CleanedSignals) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0) continue;
            if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
            struct sigaction cleanup {};
            cleanup.sa_handler = RemoveLeftoverAndResignal;
            cleanup.sa_mask = CleanedSet();  // one cleanup at a time
            cleanup.sa_flags = SA_RESTART;
            ::sigaction(signal, &cleanup, nullptr);
        }
    });
}

bool RegisterLeftover(int folder, const char* name) {
    if (folder < 0 || std::strlen(name) >= sizeof leftoverName) return false;
    bool expected = false;
    if (!leftoverClaimed.compare_exchange_strong(expected, true)) return false;
    std::strcpy(leftoverName, name);
    leftoverFolder.store(folder);
    return true;
}

void ClearLeftover() {
    leftoverFolder.store(-1);
    leftoverClaimed.store(false);
}

InterruptsHeld::InterruptsHeld() {
    const sigset_t set = CleanedSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

InterruptsHeld::~InterruptsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace files
