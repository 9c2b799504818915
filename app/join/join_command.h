// The window's join button: the selected PNG files, in list order, joined by a strip
// job into one strip saved as a new PNG; on request the sources are deleted afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "app/join/join_host.h"
#include "app/join/strip_job.h"

namespace join {

namespace text {
inline constexpr const char* ConfirmText = "Confirma união dos bitmaps selecionados?";
inline constexpr const char* ConfirmCaption = "Unir Bitmaps";
inline constexpr const char* SizeErrorCaption = "Erro!";
}  // namespace text

// How a run ended when it raised nothing.
enum class JoinOutcome {
    Busy,          // a run was already in progress: this one did nothing
    Declined,      // the confirmation was not answered Yes
    SizeMismatch,  // an image of another size; the error box was shown
    Cancelled,     // the save prompt was cancelled
    Saved,         // the strip was saved (and the sources deleted when asked)
};

class JoinCommand {
public:
    // The list and host must outlive the command; options are the job's (the
    // window's plain strip by default).
    JoinCommand(FileList& files, JoinHost& host, JoinOptions options = {})
        : files_(files), host_(host), options_(std::move(options)) {}
    JoinCommand(const JoinCommand&) = delete;
    JoinCommand& operator=(const JoinCommand&) = delete;

    // One run, the join button's click. Errors of loading, saving and the list (no
    // selection) are raised after everything of the run was released; nothing is
    // deleted then. Sources that cannot be deleted are passed over silently. A call
    // made while a run is in progress (through the event pump) returns Busy at once:
    // this is the one guard against re-entry.
    JoinOutcome Run();
    bool Running() const { return running_; }

private:
    JoinOutcome RunOnce();

    FileList& files_;
    JoinHost& host_;
    JoinOptions options_;
    bool running_ = false;
};

}  // namespace join
