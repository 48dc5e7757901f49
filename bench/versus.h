// Side-by-side timing inside one benchmark: the subject and a reference run
// in alternating batches over the same data, so both see the same caches,
// clock speed and neighbours. Each benchmark iteration is one call of the
// subject and the clock is read once per batch, so the (manual) time of the
// benchmark is the subject's time per call; after each batch of the subject
// a batch of the reference runs (untimed for the benchmark). Counters: the
// reference's time per call in nanoseconds and the ratio subject /
// reference. Before each reference batch, untimed, `prepare` may restore
// the reference's input. Both functions return the subject's mean seconds
// per call. Calls of an unfinished last batch are not timed; their share is
// below one batch in the iteration count.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace bench {

template <class Subject, class Reference, class Prepare>
double Versus(benchmark::State &state, const std::string &referenceName, int batch, Subject &&subject,
              Reference &&reference, Prepare &&prepare)
{
    using Clock = std::chrono::steady_clock;
    double subjectSeconds = 0, referenceSeconds = 0;
    int64_t batches = 0;
    int inBatch = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        subject();
        benchmark::ClobberMemory();
        if (++inBatch < batch)
            continue;
        const auto subjectEnd = Clock::now();
        prepare();
        const auto referenceStart = Clock::now();
        for (int i = 0; i < batch; ++i) {
            reference();
            benchmark::ClobberMemory();
        }
        const auto referenceEnd = Clock::now();
        const double s = std::chrono::duration<double>(subjectEnd - start).count();
        subjectSeconds += s;
        referenceSeconds += std::chrono::duration<double>(referenceEnd - referenceStart).count();
        state.SetIterationTime(s);
        ++batches;
        inBatch = 0;
        start = Clock::now();
    }
    if (batches == 0 || referenceSeconds <= 0)
        return 0.0;
    state.counters[referenceName + "_ns"] = referenceSeconds / static_cast<double>(batches * batch) * 1e9;
    state.counters["ratio"] = subjectSeconds / referenceSeconds;
    return subjectSeconds / static_cast<double>(batches * batch);
}

template <class Subject, class Reference>
double Versus(benchmark::State &state, const std::string &referenceName, int batch, Subject &&subject,
              Reference &&reference)
{
    return Versus(state, referenceName, batch, subject, reference, [] {});
}

// The subject alone, timed in the same batches.
template <class Subject>
double Alone(benchmark::State &state, int batch, Subject &&subject)
{
    using Clock = std::chrono::steady_clock;
    double seconds = 0;
    int64_t batches = 0;
    int inBatch = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        subject();
        benchmark::ClobberMemory();
        if (++inBatch < batch)
            continue;
        const auto end = Clock::now();
        const double s = std::chrono::duration<double>(end - start).count();
        seconds += s;
        state.SetIterationTime(s);
        ++batches;
        inBatch = 0;
        start = Clock::now();
    }
    return batches ? seconds / static_cast<double>(batches * batch) : 0.0;
}

} // namespace bench
