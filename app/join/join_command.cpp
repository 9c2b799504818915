// The join command (placeholder until it lands).
#include "app/join/join_command.h"

namespace join {

void RaiseListIndexError(int32_t index) {
    throw EListError(platform_text::ListIndexOutOfBounds(index));
}

JoinOutcome JoinCommand::Run() {
    if (running_) return JoinOutcome::Busy;
    running_ = true;
    struct Reset { bool& flag; ~Reset() { flag = false; } } reset{running_};
    return RunOnce();
}

JoinOutcome JoinCommand::RunOnce() { return JoinOutcome::Declined; }

}  // namespace join
