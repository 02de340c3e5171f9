// worker_pool.h: the device's own threads.
//
// Run() hands out task indices to every worker (the calling thread is worker 0, and works too)
// and returns when all are done. Which worker takes which task varies from run to run; the
// pipeline keeps frames identical by giving each task sole ownership of what it writes (a
// vertex range, a tile).
//
// Each worker first takes the tasks of its own contiguous share, one atomic add a task, and then
// takes from the others' shares. The shares matter for speed: consecutive phases of a draw give
// a worker neighbouring ranges (the triangles of a range use the vertices of the matching
// range), so most of what a task reads is still in its own core's cache, and the shares only
// move when a worker is late. A frame runs its clear and its draws' phases back to back, so an
// idle worker spins for a short while after it runs out of tasks or after the last run closed:
// the next phase then starts without a wake-up on every thread, and between frames the workers
// sleep. A run wakes one sleeper; each woken worker that finds tasks left wakes the next.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace dev::raster {

class WorkerPool {
public:
    explicit WorkerPool(int workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // From the shares, which are sized before any thread starts: a worker may ask while the
    // constructor is still starting the others.
    int Size() const { return static_cast<int>(shares_.size()); }

    // The first task of `worker`'s own share when Run hands out `count` tasks to `workers`
    // (ShareStart(count, workers, workers) is count): a caller that knows its tasks' costs can
    // order each share, heaviest first, so that what is left to take from a late share is small.
    static int ShareStart(int count, int worker, int workers) {
        return static_cast<int>(static_cast<long long>(count) * worker / workers);
    }

    // Calls task(index, worker) for every index in [0, count), worker in [0, Size()). A Run from
    // inside a task runs its tasks there, one after the other, on the calling worker.
    template <class F>
    void Run(int count, F&& task) {
        Run(count, nullptr, static_cast<F&&>(task));
    }
    // As Run, with the shares chosen by the caller: worker w's own tasks are
    // [shareEnds[w - 1], shareEnds[w]) (from 0 for the first; Size() ends, the last count), for a
    // caller that knows which worker has a task's data in its cache. Null: ShareStart's shares.
    template <class F>
    void Run(int count, const int* shareEnds, F&& task) {
        using Fn = std::remove_reference_t<F>;
        Dispatch(
            count, shareEnds,
            [](void* f, int index, int worker) { (*static_cast<Fn*>(f))(index, worker); },
            const_cast<void*>(static_cast<const void*>(&task)));
    }

private:
    using TaskFn = void (*)(void*, int, int);

    // One worker's share of a run's tasks: [next, end) while next < end. A line each, so that a
    // worker taking its own tasks never contends with another's.
    struct alignas(64) Share {
        std::atomic<int> next{0};
        int end = 0;
    };

    void Dispatch(int count, const int* shareEnds, TaskFn fn, void* context);
    void Loop(int worker);
    // Waits for a run other than `seen` to open; returns its number, or 0 when stopping.
    unsigned WaitForRun(unsigned seen);
    // Takes tasks, its own share first, until every share is empty.
    void Work(int worker);
    void WakeOne();          // a sleeping worker, if there is one
    bool TasksLeft() const;  // in the open run (read by a worker that joined it)

    std::vector<std::thread> threads_;
    std::vector<Share> shares_;
    // The open run, written by Run() before `open_` names it and left alone until every worker
    // that joined it has left.
    TaskFn fn_ = nullptr;
    void* context_ = nullptr;
    unsigned runs_ = 0;                          // numbers the runs; 0 is never used
    alignas(64) std::atomic<unsigned> open_{0};  // the run workers may join, 0 for none
    std::atomic<std::int64_t> closedAt_{0};      // steady-clock nanoseconds of the last close
    std::atomic<int> joined_{0};                 // workers inside the open run
    std::atomic<int> sleepers_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;  // only for sleeping and waking
    std::condition_variable wake_;
};

// The worker count for a request: requested > 0 as is; 0 gives PLATFORM_THREADS when set to a
// positive number, else one per core up to kDefaultMaxWorkers (8; worker_pool.cpp says why).
int ResolveWorkerCount(int requested);

}  // namespace dev::raster
