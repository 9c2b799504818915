// Standard output and error as the subcommands use them: every write to standard
// output is checked, and a failure is reported once, with the system's reason.
#pragma once

#include <string_view>

namespace tool {

// Writes text to standard output (buffered); false once a write failed. The failure
// is kept for FlushOutput, which reports it.
bool Print(std::string_view text);

// Flushes standard output: ExitOk, or ExitFailed after saying why on standard error
// ("pngtool: standard output: Stream write error (No space left on device)"). Once
// a write failed, every later call is ExitFailed; the failure is said once.
int FlushOutput();

// The program's last step: flushes standard output and standard error. A failure of
// either turns a status of ExitOk into ExitFailed; other statuses stay.
int FinishStandardStreams(int status);

}  // namespace tool
