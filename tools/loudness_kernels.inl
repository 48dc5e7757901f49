// The K-weighting of two stereo signals in four lanes; included by
// loudness_kernels.cpp and loudness_kernels_avx.cpp inside a namespace of
// their own. The sums are those of the meter's own loop (loudness.cpp),
// lane by lane, so the result is the same bits.

typedef double Quad __attribute__((vector_size(32)));

void WeighTwoStereo(const StereoPair &s, int64_t at, int64_t frames, const Coefficients &k, double *memory, double *energy,
                    double *bounds)
{
    // (No helpers that pass a Quad: the SSE2 copy would pass it in memory.)
    Quad x1, x2, y1, y2, v1, v2, sum;
    Quad *state[6] = {&x1, &x2, &y1, &y2, &v1, &v2};
    for (int q = 0; q < 6; ++q)
        __builtin_memcpy(state[q], memory + 4 * q, sizeof(Quad));
    __builtin_memcpy(&sum, energy, sizeof(Quad));
    const Quad b0 = {k.b0, k.b0, k.b0, k.b0}, b1 = {k.b1, k.b1, k.b1, k.b1}, b2 = {k.b2, k.b2, k.b2, k.b2};
    const Quad a1 = {k.a1, k.a1, k.a1, k.a1}, a2 = {k.a2, k.a2, k.a2, k.a2};
    const Quad c1 = {k.c1, k.c1, k.c1, k.c1}, c2 = {k.c2, k.c2, k.c2, k.c2};
    // (x * scale) * gain is x * (scale * gain) exactly: scale is a power of
    // two.
    const double first = s.scaleFirst * s.gainFirst, second = s.scaleSecond * s.gainSecond;
    const Quad scale = {first, first, second, second};
    const double *fl = s.first[0] + at, *fr = s.first[1] + at, *sl = s.second[0] + at, *sr = s.second[1] + at;
    const Quad zero = {0.0, 0.0, 0.0, 0.0};
    for (int64_t n = 0; n < frames;) {
        // Block by block of the true-peak meter's, from frame 0 of the
        // signals: alongside, the largest |x| and |x - x1| (x1 the frame
        // before), merged into the block's.
        const int64_t block = (at + n) / kBoundsBlock, stop = std::min(frames, (block + 1) * kBoundsBlock - at);
        Quad most = zero, step = zero;
        for (; n < stop; ++n) {
            const Quad raw = {fl[n], fr[n], sl[n], sr[n]};
            const Quad in = raw * scale;
            const Quad y = (((b0 * in + b1 * x1) + b2 * x2) - a2 * y2) - a1 * y1;
            const Quad v = (((y + y2) - (y1 + y1)) - c2 * v2) - c1 * v1;
            sum += v * v;
            const Quad size = in > -in ? in : -in, change = in - x1, stepSize = change > -change ? change : -change;
            most = size > most ? size : most;
            step = stepSize > step ? stepSize : step;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = y;
            v2 = v1;
            v1 = v;
        }
        double *merged = bounds + 8 * block;
        for (int lane = 0; lane < 4; ++lane) {
            merged[lane] = std::max(merged[lane], most[lane]);
            merged[4 + lane] = std::max(merged[4 + lane], step[lane]);
        }
    }
    for (int q = 0; q < 6; ++q)
        __builtin_memcpy(memory + 4 * q, state[q], sizeof(Quad));
    __builtin_memcpy(energy, &sum, sizeof(Quad));
}
