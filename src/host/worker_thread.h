// SPDX-License-Identifier: GPL-3.0-or-later
// One thread of the process's own that runs the jobs posted to it, one after the other in
// the order they were posted, while the thread that posts them goes on: the digest of an
// image beside its copy, the check of a piece beside the read of the next.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velmorak::host {

class WorkerThread {
public:
    // Starts the thread, kept off the processor the caller runs on where there is another:
    // woken on the caller's own processor, it would take turns with the caller instead of
    // running beside it.
    WorkerThread();
    // Lets the job at hand end, drops those not started, and ends the thread.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void Post(std::function<void()> job);
    // Waits until no more than `most` of the jobs posted have yet to end.
    void WaitUntilPending(size_t most);
    // Waits until every job posted has ended.
    void Wait() { WaitUntilPending(0); }

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable posted_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> jobs_;
    size_t pending_ = 0;  // posted and not ended, the running one included
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace velmorak::host
