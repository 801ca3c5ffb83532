// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/worker_thread.h"

#include <pthread.h>
#include <sched.h>

#include <utility>

namespace velmorak::host {

namespace {

// Every processor the process may use but the one the caller is on, when that leaves one.
void KeepOffCallersProcessor(std::thread& thread) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    const int here = sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2) return;
    CPU_CLR(here, &allowed);
    // Without the hint the thread still runs, only not always beside its caller.
    (void)pthread_setaffinity_np(thread.native_handle(), sizeof allowed, &allowed);
}

}  // namespace

WorkerThread::WorkerThread() : thread_([this] { Run(); }) {
    (void)pthread_setname_np(thread_.native_handle(), "velmorak-worker");
    KeepOffCallersProcessor(thread_);
}

WorkerThread::~WorkerThread() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_ -= jobs_.size();
        jobs_.clear();
    }
    posted_.notify_one();
    thread_.join();
}

void WorkerThread::Post(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        ++pending_;
    }
    posted_.notify_one();
}

void WorkerThread::WaitUntilPending(size_t most) {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return pending_ <= most; });
}

void WorkerThread::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        posted_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // what the job holds goes before the caller hears that it ended
        lock.lock();
        --pending_;
        ended_.notify_all();
    }
}

}  // namespace velmorak::host
