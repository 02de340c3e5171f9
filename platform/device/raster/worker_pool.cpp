#include "device/raster/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#include <emmintrin.h>
#endif

namespace dev::raster {

namespace {

constexpr int kMaxWorkers = 256;
// The default stops here: a 640 x 480 frame has too little work per phase for more workers to
// pay for their wake-ups, and on a machine with other load every extra worker is one more that
// can be pre-empted while the others wait for it (measured: 8 workers 3.6 ms a demo frame, 15
// workers 12 ms with a few other processes running). An explicit count is still honoured.
constexpr int kDefaultMaxWorkers = 8;
// How long an idle worker spins before it sleeps, counted from when it ran out of tasks or from
// the last close of a run, whichever is later: this much for each worker of the pool. The gaps
// between one draw's phases, and between the clear and the draws of one frame, are a few to a
// few tens of microseconds of work on the calling thread, and a run's last task ends later the
// more workers share it, so a frame's runs start without a wake-up; the wait for the next frame
// (a present: milliseconds) is slept through, at the cost of this much spinning per idle worker.
// Measured: a flat 200 us, and the demo at 60 frames a second on two cores spent a tenth of its
// CPU time here; a flat 50 us, and 8 workers on a loaded machine slept and woke between most
// phases, a frame three times slower.
constexpr std::int64_t kIdleSpinNanosPerWorker = 25'000;
constexpr int kPausesPerClockRead = 16;  // a pause is 10 to 150 cycles, a clock read about 100
constexpr int kJoinSpinRounds = 4000;    // the caller's wait for joined workers, before it yields

// A spin-wait hint, so that a spinning worker yields its core's shared resources; elsewhere than
// on x86 and ARM a plain busy loop.
inline void CpuPause() {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
    _mm_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield");
#endif
}

std::int64_t NowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
    InsideRun(const WorkerPool* pool, int worker)
        : savedPool(tCurrentPool), savedWorker(tCurrentWorker) {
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

void WorkerPool::Dispatch(int count, const int* shareEnds, TaskFn fn, void* context) {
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
        const int start = shareEnds ? (w > 0 ? shareEnds[w - 1] : 0) : ShareStart(count, w, n);
        shares_[w].next.store(start, std::memory_order_relaxed);
        shares_[w].end = shareEnds ? shareEnds[w] : ShareStart(count, w + 1, n);
    }
    if (++runs_ == 0) ++runs_;
    open_.store(runs_);  // seq_cst: pairs with a sleeper's count before it checks for a run
    WakeOne();
    {
        InsideRun inside(this, 0);
        Work(0);
    }
    // Every task is taken; those still running belong to joined workers. Closing first means a
    // worker that joins from now on finds nothing open and leaves without reading the run.
    open_.store(0);
    closedAt_.store(NowNanos(), std::memory_order_relaxed);
    for (int i = 0; joined_.load(std::memory_order_acquire) != 0; ++i) {
        if (i < kJoinSpinRounds)
            CpuPause();
        else
            std::this_thread::yield();
    }
}

// One sleeper at a time: each woken worker that finds tasks left wakes the next. Waking them all
// from here cost the caller a wake-up of every sleeper before its own first task (measured: with
// 8 workers on a loaded machine, a fifth of the demo frame's samples in the broadcast).
void WorkerPool::WakeOne() {
    if (sleepers_.load() == 0) return;  // seq_cst: see Dispatch and WaitForRun
    { std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_one();
}

bool WorkerPool::TasksLeft() const {
    for (const Share& share : shares_)
        if (share.next.load(std::memory_order_relaxed) < share.end) return true;
    return false;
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
    const std::int64_t spinNanos = kIdleSpinNanosPerWorker * Size();
    const std::int64_t idleSince = NowNanos();
    for (int i = 1;; ++i) {
        if (stop_.load(std::memory_order_relaxed)) return 0;
        if (ready()) return run;
        CpuPause();
        // A close time not yet seen only makes this worker sleep early; the next run wakes it.
        if (i % kPausesPerClockRead == 0 &&
            NowNanos() - std::max(idleSince, closedAt_.load(std::memory_order_relaxed)) > spinNanos)
            break;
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
        if (open_.load() == run) {
            // Sleepers first: that count seldom changes and is read from this core's cache,
            // where the shares were just written by the caller (measured on the demo frame
            // with 4 workers: a worker's first task 0.98 -> 0.59 to 0.87 us after the run opened).
            if (sleepers_.load(std::memory_order_relaxed) > 0 && TasksLeft()) WakeOne();
            Work(worker);
        }
        joined_.fetch_sub(1, std::memory_order_release);
        seen = run;
    }
}

}  // namespace dev::raster
