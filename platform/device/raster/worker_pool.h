// worker_pool.h: the device's own threads.
//
// Run() hands out task indices to every worker (the calling thread is worker 0) and returns when
// all are done. Which worker takes which task varies from run to run; the pipeline keeps frames
// identical by giving each task sole ownership of what it writes (a vertex range, a tile).
// A draw runs three phases back to back, so an idle worker first spins a little on the
// generation before it sleeps: the next phase then starts without a wake-up on every thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dev::raster {

class WorkerPool {
public:
    explicit WorkerPool(int workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int Size() const { return static_cast<int>(threads_.size()) + 1; }

    // Calls task(index, worker) for every index in [0, count), worker in [0, Size()).
    void Run(int count, const std::function<void(int, int)>& task);

private:
    void Loop(int worker);
    // Takes tasks of `generation` until none is left.
    void Work(int worker, unsigned generation);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // Under mutex_:
    const std::function<void(int, int)>* task_ = nullptr;
    int count_ = 0;
    int next_ = 0;
    int sleepers_ = 0;
    bool waiting_ = false;        // Run() sleeps on done_
    unsigned generation_ = 0;
    // Mirrors for spinning without the lock.
    std::atomic<unsigned> published_{0};
    std::atomic<int> finished_{0};
    std::atomic<bool> stop_{false};
};

// The worker count for a request: requested > 0 as is; 0 gives PLATFORM_THREADS when set to a
// positive number, else one per core.
int ResolveWorkerCount(int requested);

}  // namespace dev::raster
