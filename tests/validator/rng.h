// The validator's seeded generator: xoshiro256** seeded by splitmix64, with
// its own uniform helpers so a seed gives the same run on every build (the
// standard distributions are not portable between libraries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class Rng {
public:
    explicit Rng(uint64_t seed)
    {
        for (uint64_t &word : state)
            word = SplitMix(seed);
    }

    uint64_t Next()
    {
        const uint64_t result = Rotl(state[1] * 5, 7) * 9;
        const uint64_t t = state[1] << 17;
        state[2] ^= state[0];
        state[3] ^= state[1];
        state[1] ^= state[2];
        state[0] ^= state[3];
        state[2] ^= t;
        state[3] = Rotl(state[3], 45);
        return result;
    }

    // Uniform in [lo, hi], both ends included.
    int32_t Int(int32_t lo, int32_t hi)
    {
        const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
        return static_cast<int32_t>(lo + static_cast<int64_t>(Next() % span));
    }

    // Uniform in [0, 1).
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    double Real(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    bool Chance(double p) { return Unit() < p; }

    template <class T, size_t N> const T &Pick(const T (&items)[N]) { return items[Next() % N]; }
    template <class C> const auto &Pick(const C &items) { return items[Next() % items.size()]; }

    void Bytes(void *out, size_t n)
    {
        auto *p = static_cast<uint8_t *>(out);
        while (n) {
            const uint64_t word = Next();
            const size_t k = n < sizeof word ? n : sizeof word;
            std::memcpy(p, &word, k);
            p += k;
            n -= k;
        }
    }

    // An independent stream for one part of a run, so that adding draws in
    // one place does not shift every later one.
    Rng Fork(uint64_t label) { return Rng(Next() ^ (label * 0x9E3779B97F4A7C15ull)); }

private:
    static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static uint64_t SplitMix(uint64_t &x)
    {
        uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    uint64_t state[4];
};
