// Each vector primitive next to the plain loop a caller would otherwise
// write, on the same arrays, at the lengths the frame engine uses (513 bins
// of a 1024-point frame, 4096 samples). Counters: loop_ns, the loop's time
// per call, and ratio = primitive / loop. The plain loop of HannInPlace
// evaluates one cosine per element; that of Phase is bare atan2.
// Subnormals are flushed, as in the effect, so repeated in-place scaling
// does not wander onto slow paths.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/float_env.h"
#include "dsp/vector.h"
#include "versus.h"

namespace {

constexpr int kBatch = 64;

// A 64-byte aligned array, as the effect's buffers should be: the 32-bit
// Windows heap hands out 8-byte aligned blocks half of the time, and
// element-wise loops over those run measurably slower on both sides.
class Aligned {
public:
    explicit Aligned(std::vector<double> values) : storage(values.size() + 8)
    {
        const uintptr_t raw = reinterpret_cast<uintptr_t>(storage.data());
        start = reinterpret_cast<double *>((raw + 63) & ~uintptr_t(63));
        std::copy(values.begin(), values.end(), start);
    }
    double *data() { return start; }
    double &operator[](size_t i) { return start[i]; }

private:
    std::vector<double> storage;
    double *start;
};

std::vector<double> Random(int32_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> v(n);
    for (double &x : v)
        x = uniform(rng);
    return v;
}

std::vector<double> Positive(int32_t n)
{
    std::vector<double> v = Random(n, 3);
    for (double &x : v)
        x = std::fabs(x) + 0.5;
    return v;
}

struct Arrays {
    explicit Arrays(int32_t length)
        : len(length), a(Random(2 * length, 1)), b(Random(2 * length, 2)), dst(std::vector<double>(2 * length)),
          positive(Positive(length)), unit(std::vector<double>(length, 1.0))
    {
    }
    int32_t len;
    Aligned a, b, dst, positive, unit;
};

template <class Primitive, class Loop>
void Compare(benchmark::State &state, Primitive &&primitive, Loop &&loop)
{
    dsp::ScopedFlushDenormals flush;
    bench::Versus(state, "loop", kBatch, primitive, loop);
}

void BM_MulC(benchmark::State &state)
{
    Arrays v(static_cast<int32_t>(state.range(0)));
    const double c = 0.7;
    Compare(
        state, [&] { dsp::MulC(v.a.data(), c, v.dst.data(), v.len); },
        [&] {
            for (int32_t i = 0; i < v.len; ++i)
                v.dst[i] = c * v.a[i];
        });
}

void BM_MulCInPlace(benchmark::State &state)
{
    Arrays v(static_cast<int32_t>(state.range(0)));
    const double c = -1.0; // keeps the values where they are, costs a full multiply
    Compare(
        state, [&] { dsp::MulCInPlace(c, v.b.data(), v.len); },
        [&] {
            for (int32_t i = 0; i < v.len; ++i)
                v.b[i] = c * v.b[i];
        });
}

void BM_Mul(benchmark::State &state)
{
    Arrays v(static_cast<int32_t>(state.range(0)));
    Compare(
        state, [&] { dsp::Mul(v.a.data(), v.b.data(), v.dst.data(), v.len); },
        [&] {
            for (int32_t i = 0; i < v.len; ++i)
                v.dst[i] = v.a[i] * v.b[i];
        });
}

void BM_MulInPlace(benchmark::State &state)
{
    Arrays v(static_cast<int32_t>(state.range(0)));
    Compare(
        state, [&] { dsp::MulInPlace(v.unit.data(), v.b.data(), v.len); },
        [&] {
            for (int32_t i = 0; i < v.len; ++i)
                v.b[i] = v.unit[i] * v.b[i];
        });
}

void BM_AddInPlace(benchmark::State &state)
{
    Arrays v(static_cast<int32_t>(state.range(0)));
    Compare(
        state, [&] { dsp::AddInPlace(v.a.data(), v.b.data(), v.len); },
        [&] {
            for (int32_t i = 0; i < v.len; ++i)
                v.b[i] = v.a[i] + v.b[i];
        });
}

void BM_SubInPlace(benchmark::State &state)
{
    Arrays v(static_cast<int32_t>(state.range(0)));
    Compare(
        state, [&] { dsp::SubInPlace(v.a.data(), v.b.data(), v.len); },
        [&] {
            for (int32_t i = 0; i < v.len; ++i)
                v.b[i] = v.b[i] - v.a[i];
        });
}

void BM_Set(benchmark::State &state)
{
    Arrays v(static_cast<int32_t>(state.range(0)));
    Compare(
        state, [&] { dsp::Set(0.25, v.dst.data(), v.len); },
        [&] {
            for (int32_t i = 0; i < v.len; ++i)
                v.dst[i] = 0.25;
        });
}

void BM_Magnitude(benchmark::State &state)
{
    Arrays v(static_cast<int32_t>(state.range(0)));
    Compare(
        state, [&] { dsp::Magnitude(v.a.data(), v.dst.data(), v.len); },
        [&] {
            for (int32_t i = 0; i < v.len; ++i)
                v.dst[i] = std::sqrt(v.a[2 * i] * v.a[2 * i] + v.a[2 * i + 1] * v.a[2 * i + 1]);
        });
}

void BM_Phase(benchmark::State &state)
{
    Arrays v(static_cast<int32_t>(state.range(0)));
    Compare(
        state, [&] { dsp::Phase(v.a.data(), v.dst.data(), v.len); },
        [&] {
            for (int32_t i = 0; i < v.len; ++i)
                v.dst[i] = std::atan2(v.a[2 * i + 1], v.a[2 * i]);
        });
}

void BM_SqrtInPlace(benchmark::State &state)
{
    Arrays v(static_cast<int32_t>(state.range(0)));
    Compare(
        state, [&] { dsp::SqrtInPlace(v.positive.data(), v.len); },
        [&] {
            for (int32_t i = 0; i < v.len; ++i)
                v.positive[i] = std::sqrt(v.positive[i]);
        });
}

void BM_HannInPlace(benchmark::State &state)
{
    Arrays v(static_cast<int32_t>(state.range(0)));
    Compare(
        state, [&] { dsp::HannInPlace(v.b.data(), v.len); },
        [&] {
            const double step = 6.283185307179586 / (v.len - 1);
            for (int32_t i = 0; i < v.len; ++i)
                v.b[i] *= 0.5 - 0.5 * std::cos(step * i);
        });
}

} // namespace

#define TV_LENGTHS ->Arg(513)->Arg(4096)->UseManualTime()
BENCHMARK(BM_MulC) TV_LENGTHS;
BENCHMARK(BM_MulCInPlace) TV_LENGTHS;
BENCHMARK(BM_Mul) TV_LENGTHS;
BENCHMARK(BM_MulInPlace) TV_LENGTHS;
BENCHMARK(BM_AddInPlace) TV_LENGTHS;
BENCHMARK(BM_SubInPlace) TV_LENGTHS;
BENCHMARK(BM_Set) TV_LENGTHS;
BENCHMARK(BM_Magnitude) TV_LENGTHS;
BENCHMARK(BM_Phase) TV_LENGTHS;
BENCHMARK(BM_SqrtInPlace) TV_LENGTHS;
BENCHMARK(BM_HannInPlace) TV_LENGTHS;
