#include "cli/standard_streams.h"

#include <cerrno>
#include <cstdio>

#include "cli/tool.h"
#include "platform/exceptions.h"

using namespace pngcodec;

namespace tool {

namespace {

// The errno of the first failed write to standard output: stdio keeps only a flag,
// and a later flush may succeed on an emptied buffer.
int outputFailure = 0;
bool outputFailed = false;
bool failureReported = false;

void NoteOutputFailure(int error) {
    if (outputFailed) return;
    outputFailed = true;
    outputFailure = error;
}

}  // namespace

bool Print(std::string_view text) {
    if (text.empty()) return !outputFailed;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) NoteOutputFailure(errno);
    return !outputFailed;
}

int FlushOutput() {
    if (std::fflush(stdout) != 0) NoteOutputFailure(errno);
    if (std::ferror(stdout) != 0) NoteOutputFailure(EIO);  // a failure stdio saw without us
    if (!outputFailed) return ExitOk;
    if (failureReported) return ExitFailed;
    failureReported = true;
    EWriteError error = WithSystemReason(EWriteError(platform_text::StreamWriteError), outputFailure);
    error.SetFile("-");
    return Failed(error);
}

int FinishStandardStreams(int status) {
    const bool outputOk = FlushOutput() == ExitOk;
    // Nothing is left to tell a failed standard error; the status says it.
    const bool errorOk = std::fflush(stderr) == 0 && std::ferror(stderr) == 0;
    return outputOk && errorOk ? status : status == ExitOk ? ExitFailed : status;
}

}  // namespace tool
