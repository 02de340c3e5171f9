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

namespace {

// The pool whose task the current thread is running, and as which worker.
thread_local const WorkerPool* tCurrentPool = nullptr;
thread_local int tCurrentWorker = 0;

struct InsideRun {
    const WorkerPool* savedPool;
    int savedWorker;
    InsideRun(const WorkerPool* pool, int worker) : savedPool(tCurrentPool), savedWorker(tCurrentWorker) {
        tCurrentPool = pool;
        tCurrentWorker = worker;
    }
    ~InsideRun() {
        tCurrentPool = savedPool;
        tCurrentWorker = savedWorker;
    }
};

}  // namespace

WorkerPool::WorkerPool(int workers) : shares_(static_cast<std::size_t>(std::max(workers, 1))) {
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

void WorkerPool::Dispatch(int count, TaskFn fn, void* context) {
    if (count <= 0) return;
    if (tCurrentPool == this || threads_.empty() || count == 1) {
        // Nested, alone or a single task: the calling worker does it all, with its own index.
        const int worker = tCurrentPool == this ? tCurrentWorker : 0;
        InsideRun inside(this, worker);
        for (int i = 0; i < count; ++i) fn(context, i, worker);
        return;
    }
    fn_ = fn;
    context_ = context;
    const int n = Size();
    for (int w = 0; w < n; ++w) {
        shares_[w].next.store(ShareStart(count, w, n), std::memory_order_relaxed);
        shares_[w].end = ShareStart(count, w + 1, n);
    }
    if (++runs_ == 0) ++runs_;
    open_.store(runs_);  // seq_cst: pairs with a sleeper's count before it checks for a run
    if (sleepers_.load() > 0) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        wake_.notify_all();
    }
    {
        InsideRun inside(this, 0);
        Work(0);
    }
    // Every task is taken; those still running belong to joined workers. Closing first means a
    // worker that joins from now on finds nothing open and leaves without reading the run.
    open_.store(0);
    for (int i = 0; joined_.load(std::memory_order_acquire) != 0; ++i) {
        if (i < kSpinRounds)
            _mm_pause();
        else
            std::this_thread::yield();
    }
}

void WorkerPool::Work(int worker) {
    const int n = Size();
    for (int k = 0; k < n; ++k) {
        Share& share = shares_[(worker + k) % n];
        for (;;) {
            const int index = share.next.fetch_add(1, std::memory_order_relaxed);
            if (index >= share.end) break;
            fn_(context_, index, worker);
        }
    }
}

unsigned WorkerPool::WaitForRun(unsigned seen) {
    unsigned run = 0;
    auto ready = [&] {
        run = open_.load(std::memory_order_acquire);
        return run != 0 && run != seen;
    };
    for (int i = 0; i < kSpinRounds; ++i) {
        if (stop_.load(std::memory_order_relaxed)) return 0;
        if (ready()) return run;
        _mm_pause();
    }
    sleepers_.fetch_add(1);  // seq_cst: Run() either sees the sleeper or the sleeper sees the run
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_.load() || ready(); });
    }
    sleepers_.fetch_sub(1);
    return stop_.load() ? 0 : run;
}

void WorkerPool::Loop(int worker) {
    InsideRun inside(this, worker);
    unsigned seen = 0;
    for (;;) {
        const unsigned run = WaitForRun(seen);
        if (run == 0) return;
        joined_.fetch_add(1);  // seq_cst: before the check, so Run() cannot miss this worker
        if (open_.load() == run) Work(worker);
        joined_.fetch_sub(1, std::memory_order_release);
        seen = run;
    }
}

}  // namespace dev::raster
