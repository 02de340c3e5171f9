// core_latency_bench.cpp: how long one cache line takes to go from one core to another, for
// each CPU this process may use against the first. A frame drawn by several workers moves
// lines between cores at every phase, so a scaling figure is read against this one: which
// CPUs are near each other, and how far apart the ones a run is pinned to are. Two threads,
// pinned to the two CPUs, take turns writing one line; the counter is one hand-over, from one
// thread's write to the other thread seeing it.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

bool PinTo(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void BM_LineBetweenCores(benchmark::State& state) {
    const int from = static_cast<int>(state.range(0)), to = static_cast<int>(state.range(1));
    constexpr int kTurns = 2000;  // hand-overs each way in an iteration
    alignas(64) std::atomic<int> turn{0};
    std::atomic<bool> stop{false}, pinned{true};
    // The partner answers every odd turn with the next even one until told to stop.
    std::thread partner([&] {
        if (!PinTo(to)) pinned = false;
        int seen = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            const int t = turn.load(std::memory_order_acquire);
            if (t != seen && (t & 1)) {
                turn.store(t + 1, std::memory_order_release);
                seen = t + 1;
            } else {
                Pause();
            }
        }
    });
    cpu_set_t before;
    CPU_ZERO(&before);
    pthread_getaffinity_np(pthread_self(), sizeof before, &before);
    if (!PinTo(from)) pinned = false;
    int t = 0;
    double nanos = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kTurns; ++i) {
            turn.store(++t, std::memory_order_release);
            ++t;
            while (turn.load(std::memory_order_acquire) != t) Pause();
        }
        nanos += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                     .count();
    }
    stop = true;
    partner.join();
    pthread_setaffinity_np(pthread_self(), sizeof before, &before);
    if (!pinned) {
        state.SkipWithError("could not pin the threads to their CPUs");
        return;
    }
    state.counters["ns_one_way"] = nanos / (static_cast<double>(state.iterations()) * kTurns * 2);
}

// The first allowed CPU against each of up to seven others; none on a one-CPU machine.
void CpuPairs(benchmark::internal::Benchmark* b) {
    const std::vector<int> cpus = AllowedCpus();
    for (std::size_t i = 1; i < cpus.size() && i < 8; ++i) b->Args({cpus[0], cpus[i]});
}
BENCHMARK(BM_LineBetweenCores)->Apply(CpuPairs)->UseRealTime();

}  // namespace
