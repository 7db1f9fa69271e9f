// How long a benchmark runs: as its figures need, or once through when
// TARNFETCH_BENCH_ONCE is set (the test suite's run that shows every
// benchmark still works; it asserts no time), or a fixed number of
// iterations when TARNFETCH_BENCH_ITERATIONS=N is set (so that two programs
// timed as whole processes, farm-bench's pairs, do the same work).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

inline bool BenchRunOnce() {
    return std::getenv("TARNFETCH_BENCH_ONCE") != nullptr;
}

// For ->Apply(): one iteration when run once through.
inline void OnceInTests(benchmark::internal::Benchmark* b) {
    if (BenchRunOnce()) b->Iterations(1);
}

inline long BenchFixedIterations() {
    const char* n = std::getenv("TARNFETCH_BENCH_ITERATIONS");
    return n ? std::atol(n) : 0;
}

// For ->Apply(): at least Seconds of runs, or one iteration when run once through.
template <int Seconds> void ForSecondsOrOnce(benchmark::internal::Benchmark* b) {
    if (BenchRunOnce())
        b->Iterations(1);
    else if (BenchFixedIterations() > 0)
        b->Iterations(BenchFixedIterations());
    else
        b->MinTime(Seconds);
}
