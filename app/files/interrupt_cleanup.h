// Removing a half-made file when SIGINT, SIGTERM or SIGHUP ends the process.
#pragma once

#include <signal.h>

namespace files {

// Installs, once per process, a handler for SIGINT, SIGTERM and SIGHUP that removes
// the registered leftover and then lets the signal end the process as it would have.
// A signal the program already handles or ignores keeps its disposition.
void InstallInterruptCleanup();

// While registered, the name in the folder (an open descriptor, so that the handler
// needs no path) is removed should one of those signals end the process. One name at
// a time: saves do not overlap. Register returns false when the name does not fit or
// another is registered; the caller then goes without.
bool RegisterLeftover(int folder, const char* name);
void ClearLeftover();

// Holds SIGINT, SIGTERM and SIGHUP back from the calling thread while a file is named,
// renamed or registered, so that the name and its registration change together.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace files
