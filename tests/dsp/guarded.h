// Test arrays for the signal primitives: doubles followed by guard values
// that no primitive or transform may touch, and seeded random contents.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace dsp_test {

constexpr double kGuard = -1234.5;
constexpr int kGuards = 4;

inline uint64_t Bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

struct Guarded {
    explicit Guarded(std::vector<double> values) : size(values.size()), data(std::move(values))
    {
        data.insert(data.end(), kGuards, kGuard);
    }
    Guarded(size_t n, double fill) : Guarded(std::vector<double>(n, fill)) {}
    double *get() { return data.data(); }
    double &operator[](size_t i) { return data[i]; }
    double operator[](size_t i) const { return data[i]; }
    int32_t len() const { return static_cast<int32_t>(size); }
    bool GuardsIntact() const
    {
        for (size_t i = size; i < data.size(); ++i)
            if (Bits(data[i]) != Bits(kGuard))
                return false;
        return true;
    }
    size_t size;
    std::vector<double> data; // size values, then the guards
};

// n values uniform in [-amplitude, amplitude], the same for the same seed.
inline std::vector<double> RandomValues(size_t n, uint32_t seed, double amplitude)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    std::vector<double> v(n);
    for (double &x : v)
        x = uniform(rng);
    return v;
}

} // namespace dsp_test
