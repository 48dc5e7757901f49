// A small stand-in for the Google Benchmark interface, for builds where the
// library is not available (the 32-bit Windows build, run under Wine). It
// offers the subset our benchmarks use: BENCHMARK with Arg/Args/ArgName(s)/
// Unit/UseManualTime/MinTime, the State loop, range(), counters, manual
// iteration times, DoNotOptimize and ClobberMemory, and a main that accepts
// --benchmark_filter=REGEX and --benchmark_min_time=SECONDS.
//
// Timing is wall-clock time (std::chrono::steady_clock); the report shows it
// under "Time" and has no separate CPU column. Iteration counts grow as in
// the original until a run lasts at least the minimum time, and the last run
// is reported.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace benchmark {

using IterationCount = int64_t;

enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond, kSecond };

class Counter {
public:
    enum Flags {
        kDefaults = 0,
        kIsRate = 1 << 0,
        kIsIterationInvariant = 1 << 2,
        kIsIterationInvariantRate = kIsRate | kIsIterationInvariant,
        kAvgIterations = 1 << 3,
        kAvgIterationsRate = kIsRate | kAvgIterations,
    };
    Counter(double v = 0.0, Flags f = kDefaults) : value(v), flags(f) {}
    operator double const &() const { return value; }
    operator double &() { return value; }
    double value;
    Flags flags;
};

using UserCounters = std::map<std::string, Counter>;

class State;

namespace internal {

using Function = std::function<void(State &)>;

class Benchmark {
public:
    Benchmark(std::string name, Function fn) : name_(std::move(name)), fn_(std::move(fn)) {}
    Benchmark *Arg(int64_t x)
    {
        args_.push_back({x});
        return this;
    }
    Benchmark *Args(const std::vector<int64_t> &xs)
    {
        args_.push_back(xs);
        return this;
    }
    Benchmark *ArgName(const std::string &n)
    {
        argNames_ = {n};
        return this;
    }
    Benchmark *ArgNames(const std::vector<std::string> &ns)
    {
        argNames_ = ns;
        return this;
    }
    Benchmark *Unit(TimeUnit u)
    {
        unit_ = u;
        return this;
    }
    Benchmark *UseManualTime()
    {
        manualTime_ = true;
        return this;
    }
    Benchmark *MinTime(double seconds)
    {
        minTime_ = seconds;
        return this;
    }
    Benchmark *Iterations(IterationCount n)
    {
        fixedIterations_ = n;
        return this;
    }

    // Used by the runner.
    std::string name_;
    Function fn_;
    std::vector<std::vector<int64_t>> args_;
    std::vector<std::string> argNames_;
    TimeUnit unit_ = kNanosecond;
    bool manualTime_ = false;
    double minTime_ = 0.0;
    IterationCount fixedIterations_ = 0;
};

Benchmark *Register(Benchmark *b);

} // namespace internal

class State {
public:
    struct __attribute__((unused)) Value {}; // "for (auto _ : state)" warns not
    class Iterator {
    public:
        explicit Iterator(State *s) : state_(s), left_(s ? s->maxIterations_ : 0) {}
        Value operator*() const { return {}; }
        Iterator &operator++()
        {
            --left_;
            return *this;
        }
        bool operator!=(const Iterator &) const
        {
            if (left_ > 0)
                return true;
            state_->Finish();
            return false;
        }

    private:
        State *state_;
        IterationCount left_;
    };

    State(std::vector<int64_t> args, IterationCount iterations) : args_(std::move(args)), maxIterations_(iterations) {}

    Iterator begin()
    {
        Start();
        return Iterator(this);
    }
    Iterator end() { return Iterator(nullptr); }
    bool KeepRunning()
    {
        if (!started_)
            Start();
        if (done_ < maxIterations_) {
            ++done_;
            return true;
        }
        Finish();
        return false;
    }

    int64_t range(size_t i = 0) const { return args_.at(i); }
    IterationCount iterations() const { return maxIterations_; }
    IterationCount max_iterations() const { return maxIterations_; }
    void PauseTiming() { elapsed_ += Clock::now() - startedAt_; }
    void ResumeTiming() { startedAt_ = Clock::now(); }
    void SetIterationTime(double seconds) { manualSeconds_ += seconds; }
    void SetItemsProcessed(int64_t n) { items_ = n; }
    void SetBytesProcessed(int64_t n) { bytes_ = n; }
    void SetLabel(const std::string &label) { label_ = label; }
    void SkipWithError(const char *message) { error_ = message; }

    UserCounters counters;

    // Read by the runner.
    double WallSeconds() const { return std::chrono::duration<double>(elapsed_).count(); }
    double ManualSeconds() const { return manualSeconds_; }
    int64_t items_ = 0, bytes_ = 0;
    std::string label_, error_;

private:
    using Clock = std::chrono::steady_clock;
    void Start()
    {
        started_ = true;
        startedAt_ = Clock::now();
    }
    void Finish()
    {
        if (!finished_) {
            finished_ = true;
            elapsed_ += Clock::now() - startedAt_;
        }
    }
    std::vector<int64_t> args_;
    IterationCount maxIterations_;
    IterationCount done_ = 0;
    bool started_ = false, finished_ = false;
    Clock::time_point startedAt_;
    Clock::duration elapsed_{};
    double manualSeconds_ = 0.0;
};

template <class Fn>
internal::Benchmark *RegisterBenchmark(const char *name, Fn &&fn)
{
    return internal::Register(new internal::Benchmark(name, internal::Function(std::forward<Fn>(fn))));
}

template <class T>
inline void DoNotOptimize(T const &value)
{
    asm volatile("" : : "r,m"(value) : "memory");
}

template <class T>
inline void DoNotOptimize(T &value)
{
    asm volatile("" : "+r,m"(value) : : "memory");
}

inline void ClobberMemory() { asm volatile("" : : : "memory"); }

void Initialize(int *argc, char **argv);
size_t RunSpecifiedBenchmarks();
inline void Shutdown() {}

} // namespace benchmark

#define TV_BENCH_CONCAT2(a, b) a##b
#define TV_BENCH_CONCAT(a, b) TV_BENCH_CONCAT2(a, b)
#define BENCHMARK(fn)                                                                                          \
    static ::benchmark::internal::Benchmark *TV_BENCH_CONCAT(tv_bench_registration_, __LINE__)                \
        [[maybe_unused]] = ::benchmark::RegisterBenchmark(#fn, fn)
#define BENCHMARK_MAIN()                                                                                       \
    int main(int argc, char **argv)                                                                            \
    {                                                                                                          \
        ::benchmark::Initialize(&argc, argv);                                                                  \
        ::benchmark::RunSpecifiedBenchmarks();                                                                 \
        return 0;                                                                                              \
    }
