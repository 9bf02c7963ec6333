#include "render/korn.h"

#include "render/rauschen.h"
#include "render/vektor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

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
constexpr int kBlock = 128;
// Lattice points one pass may span. The cell is never narrower than a render
// pixel, so a pass of kBlock pixels touches at most kBlock + 2 of them; a
// narrower cell only shortens the pass.
constexpr int kPunkte = kBlock + 8;
// Room for the points rounded up to whole vectors and for reads of eight
// lanes from any point.
constexpr int kFeld = kPunkte + 16;

// Where the pixels of a pass fall on the lattice: interval ix and position
// tx inside it, and the points the pass spans from ixMin on.
struct Spalten {
    alignas(32) int32_t ix[kBlock];
    alignas(32) float tx[kBlock];
    int32_t ixMin;
    int punkte;
};

// Lattice points that pixels [0, n), n >= 1, span.
int64_t spanne(Spalten& s, int n) {
    int32_t lo = std::numeric_limits<int32_t>::max();
    int32_t hi = std::numeric_limits<int32_t>::min();
    for (int i = 0; i < n; ++i) {
        lo = std::min(lo, s.ix[i]);
        hi = std::max(hi, s.ix[i]);
    }
    s.ixMin = lo;
    return int64_t{hi} - lo + 2;
}

// Fills s for pixels x0 ... x0 + n - 1, n >= 1, of a row and returns how many
// of them one pass takes: fewer only where the cell is narrower than a pixel.
int spalten(const KornStufe& k, int x0, int n, Spalten& s) {
    const double sx = k.sx;
    const double zelle = k.kornZelle;
    for (int i = 0; i < n; ++i) {
        const double px = (static_cast<double>(x0 + i) + 0.5) * sx;
        const double gx = px / zelle - 0.5;
        // floor by truncation: std::floor does not vectorise here.
        int32_t f = static_cast<int32_t>(gx);
        f -= static_cast<double>(f) > gx ? 1 : 0;
        s.ix[i] = f;
        s.tx[i] = static_cast<float>(gx - static_cast<double>(f));
    }
    int64_t punkte = spanne(s, n);
    while (punkte > kPunkte) {
        n /= 2;
        punkte = spanne(s, n);
    }
    s.punkte = static_cast<int>(punkte);
    return n;
}

// The lattice rows iy and iy + 1 over the points a pass spans. Row r, noise c
// (the three channels, then the shared one) is field 4 r + c. Every pixel
// between two points reads the same values, so each is hashed once per pass;
// schritt is the step to the next point, the same float difference the pixel
// formula forms.
struct Gitter {
    alignas(32) float wert[8][kFeld];
    alignas(32) float schritt[8][kFeld];
};

void gitterFuellen(const KornStufe& k, uint32_t ux0, int32_t iy, int punkte, Gitter& z) {
    // Whole vectors of points: the few extra cost less than a loop remainder.
    const int voll = (punkte + 7) & ~7;
    alignas(32) uint32_t h[2][kFeld];
    const uint32_t fk = k.frameKey;
    const uint32_t y0 = static_cast<uint32_t>(iy);
    const uint32_t y1 = y0 + 1u;
    // The first three hash steps do not depend on the channel.
    for (int j = 0; j < voll; ++j) {
        const uint32_t hx = pcg(ux0 + static_cast<uint32_t>(j));
        h[0][j] = pcg(pcg(hx ^ y0) ^ fk);
        h[1][j] = pcg(pcg(hx ^ y1) ^ fk);
    }
    for (int f = 0; f < 8; ++f) {
        const uint32_t* __restrict q = h[f / 4];
        const uint32_t s = k.seedKey + static_cast<uint32_t>(f % 4);
        float* __restrict w = z.wert[f];
        float* __restrict d = z.schritt[f];
        for (int j = 0; j < voll; ++j) w[j] = gitterWert(pcg(q[j] ^ s));
        // Defined values where wide reads pass the end.
        std::fill_n(w + voll, 8, 0.0f);
        for (int j = 0; j < voll; ++j) d[j] = w[j + 1] - w[j];
        std::fill_n(d + voll, 8, 0.0f);
    }
}

// The four noises of pixel i at lattice interval j.
inline void rauschPixel(const Gitter& z, int j, float tx, float ty, float (*rausch)[kBlock], int i) {
    for (int c = 0; c < 4; ++c) {
        const float oben = z.wert[c][j] + z.schritt[c][j] * tx;
        const float unten = z.wert[4 + c][j] + z.schritt[4 + c][j] * tx;
        rausch[c][i] = oben + (unten - oben) * ty;
    }
}

// The four noises of pixels [0, n) of a pass.
void rauschFeld(const Gitter& z, const Spalten& s, float ty, int n, float (*rausch)[kBlock]) {
    const int32_t* ix = s.ix;
    const float* tx = s.tx;
    const int32_t ixMin = s.ixMin;
    int i = 0;
#if defined(__AVX2__)
    // Eight pixels span at most eight intervals while the cell is at least a
    // pixel wide: one read of eight values and a lane permutation replace
    // eight single reads.
    const __m256 tyV = _mm256_set1_ps(ty);
    for (; i + 8 <= n; i += 8) {
        const int jb = ix[i] - ixMin;
        const __m256i lane = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ix + i)),
                                              _mm256_set1_epi32(ixMin + jb));
        const __m256i aussen =
            _mm256_or_si256(_mm256_cmpgt_epi32(lane, _mm256_set1_epi32(7)), _mm256_cmpgt_epi32(_mm256_setzero_si256(), lane));
        if (!_mm256_testz_si256(aussen, aussen)) {
            for (int u = i; u < i + 8; ++u) rauschPixel(z, ix[u] - ixMin, tx[u], ty, rausch, u);
            continue;
        }
        const __m256 t = _mm256_loadu_ps(tx + i);
        for (int c = 0; c < 4; ++c) {
            auto lesen = [&](const float* feld) { return _mm256_permutevar8x32_ps(_mm256_loadu_ps(feld + jb), lane); };
            const __m256 oben = _mm256_add_ps(lesen(z.wert[c]), _mm256_mul_ps(lesen(z.schritt[c]), t));
            const __m256 unten = _mm256_add_ps(lesen(z.wert[4 + c]), _mm256_mul_ps(lesen(z.schritt[4 + c]), t));
            _mm256_storeu_ps(rausch[c] + i, _mm256_add_ps(oben, _mm256_mul_ps(_mm256_sub_ps(unten, oben), tyV)));
        }
    }
#endif
    for (; i < n; ++i) rauschPixel(z, ix[i] - ixMin, tx[i], ty, rausch, i);
}

// Indices i in [0, n) with test(i), in order; returns their count.
template <class Test>
int auswahl(int n, int* wo, Test test) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        wo[m] = i;
        m += test(i) ? 1 : 0;
    }
    return m;
}

// out[i] = f(in[i]) for the i where test(i) holds; counted first, so a block
// where it holds everywhere or nowhere needs no index list. Returns the count.
template <class Test, class F>
int woNoetig(int n, const float* in, float* out, Test test, F f) {
    int m = 0;
    for (int i = 0; i < n; ++i) m += test(i) ? 1 : 0;
    if (m == n) {
        for (int i = 0; i < n; ++i) out[i] = f(in[i]);
    } else if (m > 0) {
        int wo[kBlock];
        auswahl(n, wo, test);
        for (int a = 0; a < m; ++a) out[wo[a]] = f(in[wo[a]]);
    }
    return m;
}

// kornProfil over stop values e, blended with alt into g. The two smoothstep
// sides share one evaluation on the side each value selects; the highlight
// branch only where some value reaches it (hoch = 2^e there).
template <bool mitHoch>
void profil(const KornStufe& k, int n, const float* e, const float* hoch, const float* alt, float* __restrict g) {
    const float v = k.kornVerlauf;
    const float schatten = k.kornSchatten;
    const float lichter = k.kornLichter;
    for (int i = 0; i < n; ++i) {
        const float ei = e[i];
        const bool unter = ei < 0.0f;
        const float u = waehle(unter, ei + 2.5f, ei) / 2.5f;
        const float s = u * u * (3.0f - 2.0f * u);
        const float glatt = waehle(unter, schatten, 1.0f) + waehle(unter, 1.0f - schatten, lichter - 1.0f) * s;
        float p = waehle(ei > -2.5f, glatt, schatten);
        if constexpr (mitHoch) {
            p = waehle(ei >= 2.5f, lichter * 1.5091169f / (1.0f + 0.5f * 0.18f * hoch[i]), p);
        }
        g[i] = (1.0f - v) * alt[i] + v * p;
    }
}

// kornGewicht of the three channels of n pixels, with every branch evaluated
// and selected. log2f and exp2f stay the scalar library calls, so the results
// match bit for bit; they run only on the values whose result is selected.
void gewichte(const KornStufe& k, int n, const float* const kanal[3], float (*gew)[kBlock]) {
    alignas(32) float alt[kBlock];
    alignas(32) float x[kBlock];
    alignas(32) float e[kBlock];
    alignas(32) float hoch[kBlock];
    for (int i = 0; i < n; ++i) alt[i] = 1.0f / (1.0f + 0.5f * luminanz(kanal[0][i], kanal[1][i], kanal[2][i]));
    for (int c = 0; c < 3; ++c) {
        const float* __restrict q = kanal[c];
        for (int i = 0; i < n; ++i) x[i] = waehle(q[i] < 1e-6f, 1e-6f, q[i]) / 0.18f;
        // Below 0.17 (under 2^-2.5 by a margin wider than log2f's error) the
        // stop value is below -2.5 and only selects the shadow weight, as
        // does NaN; -3 stands in for both.
        std::fill_n(e, n, -3.0f);
        woNoetig(n, x, e, [&](int i) { return x[i] >= 0.17f; }, [](float a) { return std::log2(a); });
        // 2^e only enters from 2.5 stops on.
        std::fill_n(hoch, n, 0.0f);
        if (woNoetig(n, e, hoch, [&](int i) { return e[i] >= 2.5f; }, [](float a) { return std::exp2(a); }) > 0) {
            profil<true>(k, n, e, hoch, alt, gew[c]);
        } else {
            profil<false>(k, n, e, hoch, alt, gew[c]);
        }
    }
}

// Grain on up to n <= kBlock pixels from x0 of a row in lattice row iy;
// returns how many it did.
template <bool mitVerlauf>
int kornBlock(const KornStufe& k, int x0, int n, int32_t iy, float ty, float* __restrict r, float* __restrict g,
              float* __restrict b) {
    Spalten s;
    n = spalten(k, x0, n, s);
    Gitter z;
    gitterFuellen(k, static_cast<uint32_t>(s.ixMin), iy, s.punkte, z);
    alignas(32) float rausch[4][kBlock];
    rauschFeld(z, s, ty, n, rausch);

    alignas(32) float gew[3][kBlock];
    if constexpr (mitVerlauf) {
        const float* const kanal[3] = {r, g, b};
        gewichte(k, n, kanal, gew);
    }

    const float wk = k.kornWurzelK;
    const float wu = k.kornWurzelU;
    const float f0 = k.kornMenge * k.kornSigma[0] * k.kornVerstaerkung;
    const float f1 = k.kornMenge * k.kornSigma[1] * k.kornVerstaerkung;
    const float f2 = k.kornMenge * k.kornSigma[2] * k.kornVerstaerkung;
    for (int i = 0; i < n; ++i) {
        const float gemeinsam = rausch[3][i];
        const float n0 = wk * gemeinsam + wu * rausch[0][i];
        const float n1 = wk * gemeinsam + wu * rausch[1][i];
        const float n2 = wk * gemeinsam + wu * rausch[2][i];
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
    return n;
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
    const bool mitVerlauf = k.kornVerlauf > 0.0f;
    for (int a = 0; a < n;) {
        const int m = std::min(kBlock, n - a);
        a += mitVerlauf ? kornBlock<true>(k, x0 + a, m, iy, ty, r + a, g + a, b + a)
                        : kornBlock<false>(k, x0 + a, m, iy, ty, r + a, g + a, b + a);
    }
}

}  // namespace zevuva::detail
