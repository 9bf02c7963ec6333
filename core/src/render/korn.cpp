#include "render/korn.h"

#include "render/rauschen.h"
#include "render/vektor.h"

#include <algorithm>
#include <cmath>

namespace zevuva::detail {
namespace {

// Two 16-bit uniforms summed: triangular on (-1, 1).
inline float gitterWert(uint32_t h) {
    const float u1 = (static_cast<float>(static_cast<int32_t>(h & 0xFFFFu)) + 0.5f) / 65536.0f;
    const float u2 = (static_cast<float>(static_cast<int32_t>(h >> 16)) + 0.5f) / 65536.0f;
    return u1 + u2 - 1.0f;
}

inline float mischen(float a, float b, float d, float e, float tx, float ty) {
    const float oben = a + (b - a) * tx;
    const float unten = d + (e - d) * tx;
    return oben + (unten - oben) * ty;
}

// L clamped as std::max(0, L) does it.
inline float luminanz(float r, float g, float b) {
    const float L = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    return waehle(0.0f < L, L, 0.0f);
}

// Pixels per pass: the temporaries of one pass stay in L1.
constexpr int kBlock = 64;

template <bool mitVerlauf>
void kornBlock(const KornStufe& k, int x0, int n, int32_t iy, float ty, float* __restrict r,
               float* __restrict g, float* __restrict b) {
    alignas(32) uint32_t hx0[kBlock];
    alignas(32) uint32_t hx1[kBlock];
    alignas(32) float tx[kBlock];
    alignas(32) float gew[3][kBlock];

    const double sx = k.sx;
    const double zelle = k.kornZelle;
    for (int i = 0; i < n; ++i) {
        const double px = (static_cast<double>(x0 + i) + 0.5) * sx;
        const double gx = px / zelle - 0.5;
        // floor by truncation: std::floor does not vectorise here.
        int32_t ix = static_cast<int32_t>(gx);
        ix -= static_cast<double>(ix) > gx ? 1 : 0;
        tx[i] = static_cast<float>(gx - static_cast<double>(ix));
        const auto ux = static_cast<uint32_t>(ix);
        hx0[i] = pcg(ux);
        hx1[i] = pcg(ux + 1u);
    }

    if constexpr (mitVerlauf) {
        // kornGewicht with every branch evaluated and selected. log2f and
        // exp2f stay the scalar library calls, so the results match bit for bit.
        alignas(32) float alt[kBlock];
        alignas(32) float e[kBlock];
        alignas(32) float hoch[kBlock];
        for (int i = 0; i < n; ++i) alt[i] = 1.0f / (1.0f + 0.5f * luminanz(r[i], g[i], b[i]));
        const float* const kanal[3] = {r, g, b};
        const float v = k.kornVerlauf;
        const float schatten = k.kornSchatten;
        const float lichter = k.kornLichter;
        for (int c = 0; c < 3; ++c) {
            const float* __restrict q = kanal[c];
            for (int i = 0; i < n; ++i) e[i] = waehle(q[i] < 1e-6f, 1e-6f, q[i]) / 0.18f;
            // Below 0.17 (under 2^-2.5 by a margin wider than log2f's error)
            // the stop value is below -2.5 and only selects the shadow
            // weight, so -3 stands in for it without the call.
            for (int i = 0; i < n; ++i) e[i] = e[i] < 0.17f ? -3.0f : std::log2(e[i]);
            // 2^e only enters above 2.5 stops; below (and for NaN) the select
            // never picks it, so a block without such a value skips the calls.
            bool oben = false;
            for (int i = 0; i < n; ++i) oben |= e[i] >= 2.5f;
            if (oben) {
                for (int i = 0; i < n; ++i) hoch[i] = std::exp2(e[i]);
            } else {
                std::fill_n(hoch, n, 0.0f);
            }
            for (int i = 0; i < n; ++i) {
                const float ei = e[i];
                const float pHoch = lichter * 1.5091169f / (1.0f + 0.5f * 0.18f * hoch[i]);
                const float uU = (ei + 2.5f) / 2.5f;
                const float sU = uU * uU * (3.0f - 2.0f * uU);
                const float pUnter = schatten + (1.0f - schatten) * sU;
                const float uO = ei / 2.5f;
                const float sO = uO * uO * (3.0f - 2.0f * uO);
                const float pOber = 1.0f + (lichter - 1.0f) * sO;
                const float p =
                    waehle(ei > -2.5f, waehle(ei >= 2.5f, pHoch, waehle(ei < 0.0f, pUnter, pOber)), schatten);
                gew[c][i] = (1.0f - v) * alt[i] + v * p;
            }
        }
    }

    const uint32_t fk = k.frameKey;
    const uint32_t y0 = static_cast<uint32_t>(iy);
    const uint32_t y1 = y0 + 1u;
    const uint32_t s0 = k.seedKey;
    const uint32_t s1 = k.seedKey + 1u;
    const uint32_t s2 = k.seedKey + 2u;
    const uint32_t s3 = k.seedKey + 3u;
    const float wk = k.kornWurzelK;
    const float wu = k.kornWurzelU;
    const float f0 = k.kornMenge * k.kornSigma[0] * k.kornVerstaerkung;
    const float f1 = k.kornMenge * k.kornSigma[1] * k.kornVerstaerkung;
    const float f2 = k.kornMenge * k.kornSigma[2] * k.kornVerstaerkung;

    for (int i = 0; i < n; ++i) {
        // The first three hash steps do not depend on the channel.
        const uint32_t t00 = pcg(pcg(hx0[i] ^ y0) ^ fk);
        const uint32_t t10 = pcg(pcg(hx1[i] ^ y0) ^ fk);
        const uint32_t t01 = pcg(pcg(hx0[i] ^ y1) ^ fk);
        const uint32_t t11 = pcg(pcg(hx1[i] ^ y1) ^ fk);
        const float t = tx[i];
        const float gemeinsam =
            mischen(gitterWert(pcg(t00 ^ s3)), gitterWert(pcg(t10 ^ s3)), gitterWert(pcg(t01 ^ s3)),
                    gitterWert(pcg(t11 ^ s3)), t, ty);
        const float n0 = wk * gemeinsam + wu * mischen(gitterWert(pcg(t00 ^ s0)), gitterWert(pcg(t10 ^ s0)),
                                                       gitterWert(pcg(t01 ^ s0)), gitterWert(pcg(t11 ^ s0)), t, ty);
        const float n1 = wk * gemeinsam + wu * mischen(gitterWert(pcg(t00 ^ s1)), gitterWert(pcg(t10 ^ s1)),
                                                       gitterWert(pcg(t01 ^ s1)), gitterWert(pcg(t11 ^ s1)), t, ty);
        const float n2 = wk * gemeinsam + wu * mischen(gitterWert(pcg(t00 ^ s2)), gitterWert(pcg(t10 ^ s2)),
                                                       gitterWert(pcg(t01 ^ s2)), gitterWert(pcg(t11 ^ s2)), t, ty);
        const float R = r[i];
        const float G = g[i];
        const float B = b[i];
        float w0, w1, w2;
        if constexpr (mitVerlauf) {
            w0 = gew[0][i];
            w1 = gew[1][i];
            w2 = gew[2][i];
        } else {
            const float alt = 1.0f / (1.0f + 0.5f * luminanz(R, G, B));
            w0 = w1 = w2 = alt;
        }
        r[i] = R * (1.0f + f0 * n0 * w0);
        g[i] = G * (1.0f + f1 * n1 * w1);
        b[i] = B * (1.0f + f2 * n2 * w2);
    }
}

}  // namespace

KornStufe kornStufe(const Plan& plan, float kornMenge) {
    KornStufe k;
    k.kornMenge = kornMenge;
    k.kornSigma[0] = plan.kornSigma0;
    k.kornSigma[1] = plan.kornSigma1;
    k.kornSigma[2] = plan.kornSigma2;
    k.kornVerstaerkung = plan.kornVerstaerkung;
    k.kornWurzelK = std::sqrt(plan.kornGemeinsam);
    k.kornWurzelU = std::sqrt(1.0f - plan.kornGemeinsam);
    k.kornZelle = plan.kornZelle;
    k.sx = plan.geometrie.sx;
    k.sy = plan.geometrie.sy;
    k.frameKey = plan.frameKey;
    k.seedKey = plan.seedKey;
    k.kornVerlauf = plan.kornVerlauf;
    k.kornSchatten = plan.kornSchatten;
    k.kornLichter = plan.kornLichter;
    return k;
}

float gitter(const KornStufe& k, int32_t ix, int32_t iy, uint32_t kanal) {
    return gitterWert(hash4(static_cast<uint32_t>(ix), static_cast<uint32_t>(iy), k.frameKey, k.seedKey + kanal));
}

float rauschen(const KornStufe& k, double px, double py, uint32_t kanal) {
    const double gx = px / k.kornZelle - 0.5;
    const double gy = py / k.kornZelle - 0.5;
    const auto ix = static_cast<int32_t>(std::floor(gx));
    const auto iy = static_cast<int32_t>(std::floor(gy));
    const auto tx = static_cast<float>(gx - ix);
    const auto ty = static_cast<float>(gy - iy);
    return mischen(gitter(k, ix, iy, kanal), gitter(k, ix + 1, iy, kanal), gitter(k, ix, iy + 1, kanal),
                   gitter(k, ix + 1, iy + 1, kanal), tx, ty);
}

float kornProfil(const KornStufe& k, float e) {
    if (!(e > -2.5f)) return k.kornSchatten;
    if (e >= 2.5f) {
        // 1.5091169 = 1 + 0.5 * 0.18 * 2^2.5: continuous at e = 2.5.
        return k.kornLichter * 1.5091169f / (1.0f + 0.5f * 0.18f * std::exp2(e));
    }
    if (e < 0.0f) {
        const float u = (e + 2.5f) / 2.5f;
        const float s = u * u * (3.0f - 2.0f * u);
        return k.kornSchatten + (1.0f - k.kornSchatten) * s;
    }
    const float u = e / 2.5f;
    const float s = u * u * (3.0f - 2.0f * u);
    return 1.0f + (k.kornLichter - 1.0f) * s;
}

float kornGewicht(const KornStufe& k, float L, float c) {
    const float alt = 1.0f / (1.0f + 0.5f * L);
    if (k.kornVerlauf <= 0.0f) return alt;
    const float e = std::log2(std::max(c, 1e-6f) / 0.18f);
    const float p = kornProfil(k, e);
    return (1.0f - k.kornVerlauf) * alt + k.kornVerlauf * p;
}

void kornPixel(const KornStufe& k, int x, int y, float* rgb) {
    const double px = (x + 0.5) * k.sx;
    const double py = (y + 0.5) * k.sy;
    const float gemeinsam = rauschen(k, px, py, 3);
    const float L = luminanz(rgb[0], rgb[1], rgb[2]);
    for (uint32_t c = 0; c < 3; ++c) {
        const float n = k.kornWurzelK * gemeinsam + k.kornWurzelU * rauschen(k, px, py, c);
        rgb[c] = rgb[c] * (1.0f + k.kornMenge * k.kornSigma[c] * k.kornVerstaerkung * n * kornGewicht(k, L, rgb[c]));
    }
}

void kornZeile(const KornStufe& k, int x0, int y, int n, float* r, float* g, float* b) {
    const double py = (y + 0.5) * k.sy;
    const double gy = py / k.kornZelle - 0.5;
    const auto iy = static_cast<int32_t>(std::floor(gy));
    const auto ty = static_cast<float>(gy - iy);
    for (int a = 0; a < n; a += kBlock) {
        const int m = std::min(kBlock, n - a);
        if (k.kornVerlauf > 0.0f) {
            kornBlock<true>(k, x0 + a, m, iy, ty, r + a, g + a, b + a);
        } else {
            kornBlock<false>(k, x0 + a, m, iy, ty, r + a, g + a, b + a);
        }
    }
}

}  // namespace zevuva::detail
