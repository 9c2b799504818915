// Work shared among threads: the caller's and as many more as can be started.
#pragma once

#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace pngcodec {

// Runs work on this thread and on up to threads - 1 more started for it, and returns
// once every run has returned. Each run takes its share from what the caller shares
// out (a counter of tasks), so a thread that cannot be started leaves its share to the
// others. work does not throw.
inline void RunOnThreads(size_t threads, const std::function<void()>& work) {
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: the others take their share
        }
    }
    work();
    for (std::thread& worker : workers) worker.join();
}

}  // namespace pngcodec
