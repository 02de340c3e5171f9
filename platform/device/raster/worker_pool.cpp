#include "device/raster/worker_pool.h"

#include <algorithm>
#include <cstdlib>

#include <emmintrin.h>

namespace dev::raster {

namespace {

constexpr int kMaxWorkers = 256;
// The default stops here: a 640 x 480 frame has too little work per phase for more workers to
// pay for their wake-ups, and on a machine with other load every extra worker is one more that
// can be pre-empted while the others wait for it (measured: 8 workers 3.6 ms a demo frame, 15
// workers 12 ms with a few other processes running). An explicit count is still honoured.
constexpr int kDefaultMaxWorkers = 8;
constexpr int kSpinRounds = 4000;  // about a few tens of microseconds of pause instructions

}  // namespace

int ResolveWorkerCount(int requested) {
    int n = requested;
    if (n <= 0) {
        n = 0;
        if (const char* env = std::getenv("PLATFORM_THREADS")) n = std::atoi(env);
        if (n <= 0) {
            n = static_cast<int>(std::thread::hardware_concurrency());
            n = std::clamp(n, 1, kDefaultMaxWorkers);
        }
    }
    return n < kMaxWorkers ? n : kMaxWorkers;
}

WorkerPool::WorkerPool(int workers) {
    for (int i = 1; i < workers; ++i) threads_.emplace_back([this, i] { Loop(i); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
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
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        finished_.store(0);
        generation = ++generation_;
        published_.store(generation, std::memory_order_release);
        wake = sleepers_ > 0;
    }
    if (wake) wake_.notify_all();
    Work(0, generation);
    // A helper that comes late finds nothing left: nobody waits for it.
    for (int i = 0; i < kSpinRounds && finished_.load(std::memory_order_acquire) != count; ++i) _mm_pause();
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_ = true;
    done_.wait(lock, [&] { return finished_.load() == count_; });
    waiting_ = false;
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
        if (finished_.fetch_add(1) + 1 == count_ && waiting_) done_.notify_one();
    }
}

void WorkerPool::Loop(int worker) {
    unsigned seen = 0;
    for (;;) {
        for (int i = 0; i < kSpinRounds && published_.load(std::memory_order_acquire) == seen && !stop_.load();
             ++i)
            _mm_pause();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (generation_ == seen && !stop_.load()) {
                ++sleepers_;
                wake_.wait(lock, [&] { return stop_.load() || generation_ != seen; });
                --sleepers_;
            }
            if (stop_.load()) return;
            seen = generation_;
        }
        Work(worker, seen);
    }
}

}  // namespace dev::raster
