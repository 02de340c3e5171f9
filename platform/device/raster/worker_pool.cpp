#include "device/raster/worker_pool.h"

#include <algorithm>
#include <cstdlib>

namespace dev::raster {

constexpr int kMaxWorkers = 256;

int ResolveWorkerCount(int requested) {
    int n = requested;
    if (n <= 0) {
        n = 0;
        if (const char* env = std::getenv("PLATFORM_THREADS")) n = std::atoi(env);
        if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
        if (n <= 0) n = 1;
    }
    return n < kMaxWorkers ? n : kMaxWorkers;
}

WorkerPool::WorkerPool(int workers) {
    for (int i = 1; i < workers; ++i) threads_.emplace_back([this, i] { Loop(i); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::Run(int count, const std::function<void(int, int)>& task) {
    if (count <= 0) return;
    if (threads_.empty() || count == 1) {
        for (int i = 0; i < count; ++i) task(i, 0);
        return;
    }
    unsigned generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        finished_ = 0;
        generation = ++generation_;
    }
    // Only as many helpers as there are tasks left for them; the rest sleep on.
    const int helpers = std::min(count - 1, static_cast<int>(threads_.size()));
    if (helpers == static_cast<int>(threads_.size()))
        wake_.notify_all();
    else
        for (int i = 0; i < helpers; ++i) wake_.notify_one();
    Work(0, generation);
    // A helper that wakes late finds nothing left and sleeps again: nobody waits for it.
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return finished_ == count_; });
    task_ = nullptr;
}

void WorkerPool::Work(int worker, unsigned generation) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (generation_ == generation && next_ < count_) {
        const int index = next_++;
        const std::function<void(int, int)>* task = task_;
        lock.unlock();
        (*task)(index, worker);
        lock.lock();
        if (++finished_ == count_) done_.notify_one();
    }
}

void WorkerPool::Loop(int worker) {
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || (generation_ != seen && next_ < count_); });
            if (stop_) return;
            seen = generation_;
        }
        Work(worker, seen);
    }
}

}  // namespace dev::raster
