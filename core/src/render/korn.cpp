#include "render/korn.h"

#include "farbraum/mathe.h"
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
// narrower cell only shortens the pass, which bounds the points it asks for.
constexpr int kPunkte = kBlock + 8;

// Where the pixels of a pass fall on the lattice: interval ix and position
// tx inside it, and the points the pass spans from ixMin on.
struct Spalten {
    const int32_t* ix;
    const float* tx;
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

// Points or pixels kept at most; beyond, a call starts afresh from what it
// needs. Real cells are at least a pixel wide, so a row of any frame fits.
constexpr int kHoechstens = 1 << 16;

// How a kept span [lo, lo + anzahl) meets a wanted one [a, b): it holds it,
// it grows to it on the right, or it starts afresh at a. The chunks of a row
// come left to right, each starting where the last one ended.
enum class Deckung { voll, rechts, neu };

Deckung deckung(bool gueltig, int64_t lo, int anzahl, int64_t a, int64_t b) {
    if (!gueltig || a < lo || a > lo + anzahl || b - lo > kHoechstens) return Deckung::neu;
    return b > lo + anzahl ? Deckung::rechts : Deckung::voll;
}

// Lattice interval and position of kept pixels [a, b); the same for every row.
void spaltenRechnen(const KornStufe& k, KornGitter& gz, int a, int b) {
    const double sx = k.sx;
    const double zelle = k.kornZelle;
    int32_t* __restrict ix = gz.ix.data();
    float* __restrict tx = gz.tx.data();
    for (int i = a; i < b; ++i) {
        const double px = (static_cast<double>(gz.xLo + i) + 0.5) * sx;
        const double gx = px / zelle - 0.5;
        // floor by truncation: std::floor does not vectorise here.
        int32_t f = static_cast<int32_t>(gx);
        f -= static_cast<double>(f) > gx ? 1 : 0;
        ix[i] = f;
        tx[i] = static_cast<float>(gx - static_cast<double>(f));
    }
}

// Fills s for pixels x0 ... x0 + n - 1, n >= 1, of a row, from what gz keeps,
// and returns how many of them one pass takes: fewer only where the cell is
// narrower than a pixel.
int spalten(const KornStufe& k, KornGitter& gz, int x0, int n, Spalten& s) {
    const int64_t ende = int64_t{x0} + n;
    const Deckung d = deckung(gz.spaltenGueltig, gz.xLo, gz.pixel, x0, ende);
    if (d != Deckung::voll) {
        const int alt = d == Deckung::neu ? 0 : gz.pixel;
        if (d == Deckung::neu) gz.xLo = x0;
        gz.spaltenGueltig = true;
        gz.pixel = static_cast<int>(ende - gz.xLo);
        gz.ix.resize(static_cast<size_t>(gz.pixel));
        gz.tx.resize(static_cast<size_t>(gz.pixel));
        spaltenRechnen(k, gz, alt, gz.pixel);
    }
    s.ix = gz.ix.data() + (x0 - gz.xLo);
    s.tx = gz.tx.data() + (x0 - gz.xLo);
    int64_t punkte = spanne(s, n);
    while (punkte > kPunkte) {
        n /= 2;
        punkte = spanne(s, n);
    }
    s.punkte = static_cast<int>(punkte);
    return n;
}

// Room past the last kept point: hashing writes whole vectors of eight and a
// pass reads eight lanes from any point.
constexpr int kRand = 16;
// Points hashed per step, so the hash temporaries stay in L1.
constexpr int kStapel = 256;

// Hashes lattice row iy into stored row z at kept points [a, b).
void zeileHashen(const KornStufe& k, KornGitter& gz, int z, uint32_t iy, int a, int b) {
    const uint32_t fk = k.frameKey;
    const uint32_t ux0 = static_cast<uint32_t>(gz.ixLo);
    alignas(32) uint32_t h[kStapel];
    for (int j0 = a; j0 < b; j0 += kStapel) {
        // Whole vectors of points: the few extra cost less than a loop remainder.
        const int m = (std::min(kStapel, b - j0) + 7) & ~7;
        // The first three hash steps do not depend on the noise.
        for (int j = 0; j < m; ++j) h[j] = pcg(pcg(pcg(ux0 + static_cast<uint32_t>(j0 + j)) ^ iy) ^ fk);
        for (int c = 0; c < 4; ++c) {
            const uint32_t s = k.seedKey + static_cast<uint32_t>(c);
            float* __restrict w = gz.wert[z][c].data() + j0;
            for (int j = 0; j < m; ++j) w[j] = gitterWert(pcg(h[j] ^ s));
        }
    }
}

// Steps to the next point for kept points [a, b) of stored row z: the same
// float difference the pixel formula forms.
void schritteRechnen(KornGitter& gz, int z, int a, int b) {
    for (int c = 0; c < 4; ++c) {
        const float* __restrict w = gz.wert[z][c].data();
        float* __restrict d = gz.schritt[z][c].data();
        for (int j = a; j < b; ++j) d[j] = w[j + 1] - w[j];
    }
}

// Hashes lattice row iy + zeile over kept points [a, b) into the stored row
// that holds it.
void zeileFuellen(const KornStufe& k, KornGitter& gz, int zeile, int a, int b) {
    const int z = gz.oben ^ zeile;
    zeileHashen(k, gz, z, static_cast<uint32_t>(gz.iy) + static_cast<uint32_t>(zeile), a, b);
    schritteRechnen(gz, z, std::max(a - 1, 0), b);
}

void platzFuer(KornGitter& gz, int punkte) {
    gz.punkte = punkte;
    for (auto& zeile : gz.wert) {
        for (auto& v : zeile) v.resize(static_cast<size_t>(punkte) + kRand);
    }
    for (auto& zeile : gz.schritt) {
        for (auto& v : zeile) v.resize(static_cast<size_t>(punkte) + kRand);
    }
}

// Makes gz hold lattice rows iy and iy + 1 over points [lo, hi), hashing only
// what it does not hold yet. The chunks of a row come left to right and each
// starts where the last one ended, so they extend the kept span; later rows
// of the band reuse it.
void bereitstellen(const KornStufe& k, KornGitter& gz, int32_t iy, int64_t lo, int64_t hi) {
    const Deckung d = deckung(gz.gueltig, gz.ixLo, gz.punkte, lo, hi);
    if (d == Deckung::neu) {
        gz.gueltig = true;
        gz.iy = iy;
        gz.oben = 0;
        gz.ixLo = static_cast<int32_t>(lo);
        platzFuer(gz, static_cast<int>(hi - lo));
        for (int zeile = 0; zeile < 2; ++zeile) zeileFuellen(k, gz, zeile, 0, gz.punkte);
        return;
    }
    if (iy != gz.iy) {
        const bool naechste = int64_t{iy} - gz.iy == 1;
        gz.iy = iy;
        if (naechste) {
            // The old row iy + 1 is the new row iy.
            gz.oben ^= 1;
            zeileFuellen(k, gz, 1, 0, gz.punkte);
        } else {
            for (int zeile = 0; zeile < 2; ++zeile) zeileFuellen(k, gz, zeile, 0, gz.punkte);
        }
    }
    if (d == Deckung::rechts) {
        const int alt = gz.punkte;
        platzFuer(gz, static_cast<int>(hi - gz.ixLo));
        for (int zeile = 0; zeile < 2; ++zeile) zeileFuellen(k, gz, zeile, alt, gz.punkte);
    }
}

// Where a pass reads the lattice: rows iy and iy + 1 from its first point on.
// Row r, noise c (the three channels, then the shared one) is field 4 r + c.
// Every pixel between two points reads the same values.
struct Felder {
    const float* wert[8];
    const float* schritt[8];
};

Felder felder(const KornGitter& gz, int32_t ixMin) {
    Felder f;
    const size_t ab = static_cast<size_t>(int64_t{ixMin} - gz.ixLo);
    for (int zeile = 0; zeile < 2; ++zeile) {
        for (int c = 0; c < 4; ++c) {
            f.wert[4 * zeile + c] = gz.wert[gz.oben ^ zeile][c].data() + ab;
            f.schritt[4 * zeile + c] = gz.schritt[gz.oben ^ zeile][c].data() + ab;
        }
    }
    return f;
}

// The four noises of pixel i at lattice interval j.
inline void rauschPixel(const Felder& z, int j, float tx, float ty, float (*rausch)[kBlock], int i) {
    for (int c = 0; c < 4; ++c) {
        const float oben = z.wert[c][j] + z.schritt[c][j] * tx;
        const float unten = z.wert[4 + c][j] + z.schritt[4 + c][j] * tx;
        rausch[c][i] = oben + (unten - oben) * ty;
    }
}

// The four noises of pixels [0, n) of a pass.
void rauschFeld(const Felder& z, const Spalten& s, float ty, int n, float (*rausch)[kBlock]) {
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

// out[i] = f(in[i]) for the i where test(i) holds; `feld` applies f in place
// to a whole block, padded for the vector form, and a block where the test
// holds nowhere skips it. Returns the count.
template <class Test, class F>
int woNoetig(int n, const float* in, float* out, Test test, F feld) {
    int m = 0;
    for (int i = 0; i < n; ++i) m += test(i) ? 1 : 0;
    if (m == 0) return 0;
    alignas(32) float w[kBlock];
    const int nv = (n + kSpurenF - 1) / kSpurenF * kSpurenF;
    std::copy_n(in, n, w);
    std::fill(w + n, w + nv, 1.0f);
    feld(w, nv);
    for (int i = 0; i < n; ++i) out[i] = waehle(test(i), w[i], out[i]);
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
// and selected. log2 and 2^x are SLEEF's deterministic float functions (at
// most 1 ulp), the scalar rule's bits on every path.
void gewichte(const KornStufe& k, int n, const float* const kanal[3], float (*gew)[kBlock]) {
    alignas(32) float alt[kBlock];
    alignas(32) float x[kBlock];
    alignas(32) float e[kBlock];
    alignas(32) float hoch[kBlock];
    for (int i = 0; i < n; ++i) alt[i] = 1.0f / (1.0f + 0.5f * luminanz(kanal[0][i], kanal[1][i], kanal[2][i]));
    for (int c = 0; c < 3; ++c) {
        const float* __restrict q = kanal[c];
        for (int i = 0; i < n; ++i) x[i] = waehle(q[i] < 1e-6f, 1e-6f, q[i]) / 0.18f;
        // Below 0.17 (under 2^-2.5 by a margin wider than log2's error) the
        // stop value is below -2.5 and only selects the shadow weight, as
        // does NaN; -3 stands in for both.
        std::fill_n(e, n, -3.0f);
        woNoetig(n, x, e, [&](int i) { return x[i] >= 0.17f; }, [](float* v, int m) { log2Feld(v, m); });
        // 2^e only enters from 2.5 stops on.
        std::fill_n(hoch, n, 0.0f);
        if (woNoetig(n, e, hoch, [&](int i) { return e[i] >= 2.5f; }, [](float* v, int m) { exp2Feld(v, m); }) > 0) {
            profil<true>(k, n, e, hoch, alt, gew[c]);
        } else {
            profil<false>(k, n, e, hoch, alt, gew[c]);
        }
    }
}

// Grain on up to n <= kBlock pixels from x0 of a row in lattice row iy;
// returns how many it did.
template <bool mitVerlauf>
int kornBlock(const KornStufe& k, KornGitter& gz, int x0, int n, int32_t iy, float ty, float* __restrict r,
              float* __restrict g, float* __restrict b) {
    Spalten s;
    n = spalten(k, gz, x0, n, s);
    bereitstellen(k, gz, iy, s.ixMin, int64_t{s.ixMin} + s.punkte);
    alignas(32) float rausch[4][kBlock];
    rauschFeld(felder(gz, s.ixMin), s, ty, n, rausch);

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
        return k.kornLichter * 1.5091169f / (1.0f + 0.5f * 0.18f * mathe::exp2(e));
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
    const float e = mathe::log2(std::max(c, 1e-6f) / 0.18f);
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

void kornZeile(const KornStufe& k, KornGitter& gitterZeilen, int x0, int y, int n, float* r, float* g, float* b) {
    const double py = (y + 0.5) * k.sy;
    const double gy = py / k.kornZelle - 0.5;
    const auto iy = static_cast<int32_t>(std::floor(gy));
    const auto ty = static_cast<float>(gy - iy);
    const bool mitVerlauf = k.kornVerlauf > 0.0f;
    for (int a = 0; a < n;) {
        const int m = std::min(kBlock, n - a);
        a += mitVerlauf ? kornBlock<true>(k, gitterZeilen, x0 + a, m, iy, ty, r + a, g + a, b + a)
                        : kornBlock<false>(k, gitterZeilen, x0 + a, m, iy, ty, r + a, g + a, b + a);
    }
}

void kornZeile(const KornStufe& k, int x0, int y, int n, float* r, float* g, float* b) {
    KornGitter gitterZeilen;
    kornZeile(k, gitterZeilen, x0, y, n, r, g, b);
}

}  // namespace zevuva::detail
