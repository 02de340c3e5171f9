// The device's worker pool: every task exactly once, on a worker index the caller can own
// scratch by, for counts below, at and far above the worker count; nested runs stay on the
// calling worker; thousands of back-to-back runs never hand a late worker a stale task, nor do
// runs that come while the workers are falling asleep or asleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include "device/raster/worker_pool.h"

namespace {

using dev::raster::WorkerPool;

// Runs `count` tasks and checks each ran once with a worker index in range.
void ExpectEachTaskOnce(WorkerPool& pool, int count) {
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count > 0 ? count : 0));
    std::atomic<int> badWorker{0};
    pool.Run(count, [&](int index, int worker) {
        runs[index].fetch_add(1);
        if (worker < 0 || worker >= pool.Size()) badWorker.fetch_add(1);
    });
    int wrong = 0;
    for (const auto& r : runs) wrong += r.load() != 1;
    EXPECT_EQ(wrong, 0) << pool.Size() << " workers, " << count << " tasks";
    EXPECT_EQ(badWorker.load(), 0);
}

TEST(WorkerPool, EveryTaskRunsOnce) {
    for (int workers : {1, 2, 4, 7}) {
        WorkerPool pool(workers);
        EXPECT_EQ(pool.Size(), workers);
        for (int count : {0, -3, 1, 2, 3, 7, 8, 100, 1000}) ExpectEachTaskOnce(pool, count);
    }
}

// The device orders each worker's share by cost, so the shares it computes must be the ones Run
// hands out: contiguous, covering every task once, no two more than one task apart, and right
// for counts whose product with the worker index leaves 32 bits.
TEST(WorkerPool, SharesSplitTheTasksEvenly) {
    struct Case {
        int count, workers;
    };
    for (const Case c :
         {Case{0, 4}, {1, 4}, {3, 4}, {8, 4}, {77, 4}, {77, 15}, {1000, 7}, {2147483000, 200}}) {
        EXPECT_EQ(WorkerPool::ShareStart(c.count, 0, c.workers), 0);
        EXPECT_EQ(WorkerPool::ShareStart(c.count, c.workers, c.workers), c.count);
        const long long even = c.count / c.workers;
        for (int w = 0; w < c.workers; ++w) {
            const long long size =
                static_cast<long long>(WorkerPool::ShareStart(c.count, w + 1, c.workers)) -
                WorkerPool::ShareStart(c.count, w, c.workers);
            EXPECT_TRUE(size == even || size == even + 1)
                << c.count << " tasks, worker " << w << " of " << c.workers;
        }
    }
}

// The device deals tiles into shares of its own sizes, some empty when a draw has fewer tiles
// than workers or one worker's data covers most of them: every task still runs once, also when
// the only non-empty share is a sleeping worker's, which the others must empty for it.
TEST(WorkerPool, CallerSharesRunEveryTaskOnce) {
    struct Case {
        std::vector<int> ends;  // one a worker, the last the task count
    };
    const Case cases[] = {{{0, 0, 0, 5}},    {{5, 5, 5, 5}}, {{1, 2, 2, 9}},
                          {{0, 40, 41, 41}}, {{0, 0, 0, 0}}, {{3, 3, 60, 61}}};
    WorkerPool pool(4);
    for (int round = 0; round < 200; ++round) {
        const Case& c = cases[round % std::size(cases)];
        const int count = c.ends.back();
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
        pool.Run(count, c.ends.data(), [&](int index, int) { runs[index].fetch_add(1); });
        int wrong = 0;
        for (const auto& r : runs) wrong += r.load() != 1;
        ASSERT_EQ(wrong, 0) << "round " << round;
        if (round % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A task's worker index picks its scratch: two tasks must never run on one index at once.
TEST(WorkerPool, OneTaskAtATimePerWorkerIndex) {
    WorkerPool pool(4);
    std::vector<std::atomic<int>> inside(static_cast<std::size_t>(pool.Size()));
    std::atomic<int> overlaps{0};
    for (int round = 0; round < 50; ++round)
        pool.Run(64, [&](int, int worker) {
            if (inside[worker].fetch_add(1) != 0) overlaps.fetch_add(1);
            std::this_thread::yield();
            inside[worker].fetch_sub(1);
        });
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(WorkerPool, NestedRunStaysOnTheCallingWorker) {
    WorkerPool pool(4);
    std::vector<std::atomic<int>> runs(8 * 5);
    std::atomic<int> moved{0};
    pool.Run(8, [&](int outer, int worker) {
        pool.Run(5, [&](int inner, int innerWorker) {
            runs[outer * 5 + inner].fetch_add(1);
            if (innerWorker != worker) moved.fetch_add(1);
        });
    });
    int wrong = 0;
    for (const auto& r : runs) wrong += r.load() != 1;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(moved.load(), 0);
}

// Short runs back to back, each with its own task, as a draw's phases come: a worker that wakes
// late for one run must not run the next run's indices with the old task, or the old indices
// with the new one.
TEST(WorkerPool, BackToBackRunsKeepTheirOwnTasks) {
    WorkerPool pool(6);
    std::vector<int> sums(3000);
    for (int round = 0; round < static_cast<int>(sums.size()); ++round) {
        std::atomic<int> sum{0};
        const int count = 1 + round % 13;
        pool.Run(count, [&sum, round](int index, int) { sum.fetch_add(round * 100 + index); });
        sums[round] = sum.load() - round * 100 * count - count * (count - 1) / 2;
    }
    int wrong = 0;
    for (int s : sums) wrong += s != 0;
    EXPECT_EQ(wrong, 0);
}

// Idle workers spin for a while, then sleep: runs that come at once, while the spin is ending
// and long after it ended must each wake whoever sleeps and run every task once.
TEST(WorkerPool, RunsAfterIdleGapsOfEveryLength) {
    WorkerPool pool(4);
    const int gapsMicros[] = {0, 20, 45, 50, 55, 80, 2000};
    int wrong = 0;
    for (int round = 0; round < 140; ++round) {
        std::this_thread::sleep_for(
            std::chrono::microseconds(gapsMicros[round % std::size(gapsMicros)]));
        std::vector<std::atomic<int>> runs(16);
        pool.Run(16, [&](int index, int) {
            runs[index].fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(index % 3 * 20));
        });
        for (const auto& r : runs) wrong += r.load() != 1;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
