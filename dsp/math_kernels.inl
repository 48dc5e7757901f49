// The maths kernels over arrays, textually included by math_kernels.cpp
// (SSE2, kLanes 2) and math_kernels_avx.cpp (AVX, kLanes 4) inside a
// namespace of their own; see math_lanes.inl for the arithmetic. Groups of
// kGroup vectors first, then single vectors; a last partial vector goes
// through a zero-padded copy, so every element takes the vector path.
#include "dsp/math_lanes.inl"

namespace {

void Atan2Array(const double *y, const double *x, double *out, int32_t len)
{
    int32_t i = 0;
    for (; i + kGroup * kLanes <= len; i += kGroup * kLanes) {
        Vd vy[kGroup], vx[kGroup], vo[kGroup];
        for (int v = 0; v < kGroup; ++v)
            vy[v] = Load(y + i + kLanes * v), vx[v] = Load(x + i + kLanes * v);
        Atan2Group<kGroup>(vy, vx, vo);
        for (int v = 0; v < kGroup; ++v)
            Store(out + i + kLanes * v, vo[v]);
    }
    for (; i + kLanes <= len; i += kLanes)
        Store(out + i, Atan2(Load(y + i), Load(x + i)));
    if (i < len) {
        double ty[kLanes] = {}, tx[kLanes] = {}, to[kLanes];
        for (int32_t j = 0; i + j < len; ++j)
            ty[j] = y[i + j], tx[j] = x[i + j];
        Store(to, Atan2(Load(ty), Load(tx)));
        for (int32_t j = 0; i + j < len; ++j)
            out[i + j] = to[j];
    }
}

void PhaseArray(const double *pairs, double *out, int32_t len)
{
    int32_t i = 0;
    for (; i + kGroup * kLanes <= len; i += kGroup * kLanes) {
        Vd re[kGroup], im[kGroup], vo[kGroup];
        for (int v = 0; v < kGroup; ++v)
            LoadPairs(pairs + 2 * (i + kLanes * v), re[v], im[v]);
        Atan2Group<kGroup>(im, re, vo);
        for (int v = 0; v < kGroup; ++v)
            Store(out + i + kLanes * v, PhaseRule(re[v], im[v], vo[v]));
    }
    for (; i + kLanes <= len; i += kLanes) {
        Vd re, im;
        LoadPairs(pairs + 2 * i, re, im);
        Store(out + i, PhaseOf(re, im));
    }
    if (i < len) {
        double tp[2 * kLanes] = {}, to[kLanes];
        for (int32_t j = 0; i + j < len; ++j)
            tp[2 * j] = pairs[2 * (i + j)], tp[2 * j + 1] = pairs[2 * (i + j) + 1];
        Vd re, im;
        LoadPairs(tp, re, im);
        Store(to, PhaseOf(re, im));
        for (int32_t j = 0; i + j < len; ++j)
            out[i + j] = to[j];
    }
}

void SinCosArray(const double *x, double *sine, double *cosine, int32_t len)
{
    int32_t i = 0;
    for (; i + kGroup * kLanes <= len; i += kGroup * kLanes) {
        Vd vx[kGroup], vs[kGroup], vc[kGroup];
        for (int v = 0; v < kGroup; ++v)
            vx[v] = Load(x + i + kLanes * v);
        SinCosGroup<kGroup>(vx, vs, vc);
        for (int v = 0; v < kGroup; ++v)
            Store(sine + i + kLanes * v, vs[v]), Store(cosine + i + kLanes * v, vc[v]);
    }
    Vd s, c;
    for (; i + kLanes <= len; i += kLanes) {
        SinCos(Load(x + i), s, c);
        Store(sine + i, s);
        Store(cosine + i, c);
    }
    if (i < len) {
        double tx[kLanes] = {}, ts[kLanes], tc[kLanes];
        for (int32_t j = 0; i + j < len; ++j)
            tx[j] = x[i + j];
        SinCos(Load(tx), s, c);
        Store(ts, s);
        Store(tc, c);
        for (int32_t j = 0; i + j < len; ++j)
            sine[i + j] = ts[j], cosine[i + j] = tc[j];
    }
}

} // namespace
