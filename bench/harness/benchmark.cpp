// Runner of the stand-in benchmark interface: registry, iteration-count
// search, console report.
#include "benchmark/benchmark.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>

namespace benchmark {

namespace {

struct Options {
    std::string filter = ".";
    double minTime = 0.5;
};

Options &GlobalOptions()
{
    static Options options;
    return options;
}

std::vector<std::unique_ptr<internal::Benchmark>> &Registry()
{
    static std::vector<std::unique_ptr<internal::Benchmark>> registry;
    return registry;
}

struct UnitInfo {
    const char *suffix;
    double perSecond;
};

UnitInfo InfoOf(TimeUnit u)
{
    switch (u) {
    case kMicrosecond:
        return {"us", 1e6};
    case kMillisecond:
        return {"ms", 1e3};
    case kSecond:
        return {"s", 1.0};
    default:
        return {"ns", 1e9};
    }
}

// Like the original: three significant digits and k/M/G for large values.
std::string HumanReadable(double v)
{
    const char *suffix = "";
    double a = std::fabs(v);
    if (a >= 1e9) {
        v /= 1e9;
        suffix = "G";
    } else if (a >= 1e6) {
        v /= 1e6;
        suffix = "M";
    } else if (a >= 1e3) {
        v /= 1e3;
        suffix = "k";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.4g%s", v, suffix);
    return text;
}

std::string NameOf(const internal::Benchmark &b, const std::vector<int64_t> &args)
{
    std::string name = b.name_;
    for (size_t i = 0; i < args.size(); ++i) {
        name += "/";
        if (i < b.argNames_.size() && !b.argNames_[i].empty())
            name += b.argNames_[i] + ":";
        name += std::to_string(args[i]);
    }
    if (b.manualTime_)
        name += "/manual_time";
    return name;
}

struct Result {
    IterationCount iterations;
    double seconds;
    std::unique_ptr<State> state;
};

Result RunOnce(const internal::Benchmark &b, const std::vector<int64_t> &args, IterationCount n)
{
    auto state = std::make_unique<State>(args, n);
    b.fn_(*state);
    const double seconds = b.manualTime_ ? state->ManualSeconds() : state->WallSeconds();
    return {n, seconds, std::move(state)};
}

void Report(const internal::Benchmark &b, const std::string &name, const Result &r)
{
    const State &s = *r.state;
    if (!s.error_.empty()) {
        std::printf("%-44s ERROR OCCURRED: '%s'\n", name.c_str(), s.error_.c_str());
        return;
    }
    const UnitInfo unit = InfoOf(b.unit_);
    const double perIteration = r.seconds / static_cast<double>(r.iterations) * unit.perSecond;
    std::printf("%-44s %10.4g %-2s %12lld", name.c_str(), perIteration, unit.suffix,
                static_cast<long long>(r.iterations));
    for (const auto &[key, counter] : s.counters) {
        double v = counter.value;
        if (counter.flags & Counter::kIsIterationInvariant)
            v *= static_cast<double>(r.iterations);
        if (counter.flags & Counter::kAvgIterations)
            v /= static_cast<double>(r.iterations);
        if (counter.flags & Counter::kIsRate)
            v /= r.seconds;
        std::printf(" %s=%s", key.c_str(), HumanReadable(v).c_str());
    }
    if (s.items_ > 0)
        std::printf(" items_per_second=%s/s", HumanReadable(static_cast<double>(s.items_) / r.seconds).c_str());
    if (s.bytes_ > 0)
        std::printf(" bytes_per_second=%sB/s", HumanReadable(static_cast<double>(s.bytes_) / r.seconds).c_str());
    if (!s.label_.empty())
        std::printf(" %s", s.label_.c_str());
    std::printf("\n");
    std::fflush(stdout);
}

void Run(const internal::Benchmark &b, const std::vector<int64_t> &args)
{
    const double minTime = b.minTime_ > 0 ? b.minTime_ : GlobalOptions().minTime;
    IterationCount n = b.fixedIterations_ > 0 ? b.fixedIterations_ : 1;
    for (;;) {
        Result r = RunOnce(b, args, n);
        const bool enough = b.fixedIterations_ > 0 || r.seconds >= minTime || n >= 1000000000 ||
                            !r.state->error_.empty();
        if (enough) {
            Report(b, NameOf(b, args), r);
            return;
        }
        // Grow towards the minimum time with some headroom, at most tenfold
        // per step (the original's rule).
        double multiplier = minTime * 1.4 / std::max(r.seconds, 1e-9);
        if (r.seconds / minTime > 0.1)
            multiplier = std::min(multiplier, 10.0);
        else
            multiplier = 10.0;
        n = std::max(n + 1, static_cast<IterationCount>(std::llround(static_cast<double>(n) * multiplier)));
    }
}

} // namespace

namespace internal {

Benchmark *Register(Benchmark *b)
{
    Registry().emplace_back(b);
    return b;
}

} // namespace internal

void Initialize(int *argc, char **argv)
{
    Options &o = GlobalOptions();
    for (int i = 1; i < *argc; ++i) {
        const char *a = argv[i];
        if (std::strncmp(a, "--benchmark_filter=", 19) == 0)
            o.filter = a + 19;
        else if (std::strncmp(a, "--benchmark_min_time=", 21) == 0)
            o.minTime = std::atof(a + 21); // "0.5" or "0.5s"
        else
            std::fprintf(stderr, "ignoring argument %s\n", a);
    }
}

size_t RunSpecifiedBenchmarks()
{
    const std::regex filter(GlobalOptions().filter);
    std::printf("%-44s %13s %12s\n", "Benchmark", "Time", "Iterations");
    std::printf("%s\n", std::string(71, '-').c_str());
    size_t count = 0;
    for (const auto &b : Registry()) {
        std::vector<std::vector<int64_t>> argSets = b->args_;
        if (argSets.empty())
            argSets.push_back({});
        for (const auto &args : argSets) {
            if (!std::regex_search(NameOf(*b, args), filter))
                continue;
            Run(*b, args);
            ++count;
        }
    }
    return count;
}

} // namespace benchmark
