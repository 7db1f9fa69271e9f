// How long a benchmark runs: as its figures need, or once through when
// TARNFETCH_BENCH_ONCE is set (the test suite's run that shows every
// benchmark still works; it asserts no time).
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

// For ->Apply(): at least Seconds of runs, or one iteration when run once through.
template <int Seconds> void ForSecondsOrOnce(benchmark::internal::Benchmark* b) {
    if (BenchRunOnce())
        b->Iterations(1);
    else
        b->MinTime(Seconds);
}
