#include "render/korn.h"

#include "render/rauschen.h"
#include "render/vektor.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
// narrower cell only splits the pass.
constexpr int kPunkte = kBlock + 8;

// The lattice rows iy and iy + 1 over the points a pass needs, for the three
// channel noises and the shared one (index 3). Every pixel between two points
// reads the same four values, so each is hashed once per pass; the step to
// the next point is the same float difference the pixel formula forms.
struct Gitterzeilen {
    alignas(32) float wert[2][4][kPunkte];
    alignas(32) float schritt[2][4][kPunkte];
};

void gitterzeilen(const KornStufe& k, uint32_t ux0, int32_t iy, int punkte, Gitterzeilen& z) {
    alignas(32) uint32_t h[2][kPunkte];
    const uint32_t fk = k.frameKey;
    const uint32_t y0 = static_cast<uint32_t>(iy);
    const uint32_t y1 = y0 + 1u;
    // The first three hash steps do not depend on the channel.
    for (int j = 0; j < punkte; ++j) {
        const uint32_t hx = pcg(ux0 + static_cast<uint32_t>(j));
        h[0][j] = pcg(pcg(hx ^ y0) ^ fk);
        h[1][j] = pcg(pcg(hx ^ y1) ^ fk);
    }
    for (int r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t s = k.seedKey + c;
            float* __restrict w = z.wert[r][c];
            float* __restrict d = z.schritt[r][c];
            for (int j = 0; j < punkte; ++j) w[j] = gitterWert(pcg(h[r][j] ^ s));
            for (int j = 0; j + 1 < punkte; ++j) d[j] = w[j + 1] - w[j];
        }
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
    int wo[kBlock];
    for (int i = 0; i < n; ++i) alt[i] = 1.0f / (1.0f + 0.5f * luminanz(kanal[0][i], kanal[1][i], kanal[2][i]));
    const float v = k.kornVerlauf;
    const float schatten = k.kornSchatten;
    const float lichter = k.kornLichter;
    for (int c = 0; c < 3; ++c) {
        const float* __restrict q = kanal[c];
        for (int i = 0; i < n; ++i) x[i] = waehle(q[i] < 1e-6f, 1e-6f, q[i]) / 0.18f;
        // Below 0.17 (under 2^-2.5 by a margin wider than log2f's error) the
        // stop value is below -2.5 and only selects the shadow weight, as
        // does NaN; -3 stands in for both.
        std::fill_n(e, n, -3.0f);
        int m = 0;
        for (int i = 0; i < n; ++i) {
            wo[m] = i;
            m += x[i] >= 0.17f;
        }
        // Neighbours often carry the same value (flat or clipped areas).
        float vorX = -1.0f;
        float vorE = 0.0f;
        for (int a = 0; a < m; ++a) {
            const float xi = x[wo[a]];
            if (xi != vorX) {
                vorX = xi;
                vorE = std::log2(xi);
            }
            e[wo[a]] = vorE;
        }
        // 2^e only enters from 2.5 stops on; elsewhere the select never picks it.
        std::fill_n(hoch, n, 0.0f);
        int o = 0;
        for (int a = 0; a < m; ++a) {
            const int i = wo[a];
            wo[o] = i;
            o += e[i] >= 2.5f;
        }
        float vorH = 0.0f;
        float vorEH = -1.0f;
        for (int a = 0; a < o; ++a) {
            const float ei = e[wo[a]];
            if (ei != vorEH) {
                vorEH = ei;
                vorH = std::exp2(ei);
            }
            hoch[wo[a]] = vorH;
        }
        float* __restrict g = gew[c];
        for (int i = 0; i < n; ++i) {
            const float ei = e[i];
            const float pHoch = lichter * 1.5091169f / (1.0f + 0.5f * 0.18f * hoch[i]);
            const float uU = (ei + 2.5f) / 2.5f;
            const float sU = uU * uU * (3.0f - 2.0f * uU);
            const float pUnter = schatten + (1.0f - schatten) * sU;
            const float uO = ei / 2.5f;
            const float sO = uO * uO * (3.0f - 2.0f * uO);
            const float pOber = 1.0f + (lichter - 1.0f) * sO;
            const float p = waehle(ei > -2.5f, waehle(ei >= 2.5f, pHoch, waehle(ei < 0.0f, pUnter, pOber)), schatten);
            g[i] = (1.0f - v) * alt[i] + v * p;
        }
    }
}

// Lattice points that pixels [0, n), n >= 1, of a pass span.
int64_t spanne(const int32_t* ix, int n, int32_t& ixMin) {
    int32_t lo = std::numeric_limits<int32_t>::max();
    int32_t hi = std::numeric_limits<int32_t>::min();
    for (int i = 0; i < n; ++i) {
        lo = std::min(lo, ix[i]);
        hi = std::max(hi, ix[i]);
    }
    ixMin = lo;
    return int64_t{hi} - lo + 2;
}

// Grain on up to n <= kBlock pixels from x0 of a row in lattice row iy;
// returns how many it did (fewer only where the cell is narrower than a pixel).
template <bool mitVerlauf>
int kornBlock(const KornStufe& k, int x0, int n, int32_t iy, float ty, float* __restrict r, float* __restrict g,
              float* __restrict b) {
    alignas(32) int32_t ix[kBlock];
    alignas(32) float tx[kBlock];
    const double sx = k.sx;
    const double zelle = k.kornZelle;
    for (int i = 0; i < n; ++i) {
        const double px = (static_cast<double>(x0 + i) + 0.5) * sx;
        const double gx = px / zelle - 0.5;
        // floor by truncation: std::floor does not vectorise here.
        int32_t f = static_cast<int32_t>(gx);
        f -= static_cast<double>(f) > gx ? 1 : 0;
        ix[i] = f;
        tx[i] = static_cast<float>(gx - static_cast<double>(f));
    }
    int32_t ixMin = 0;
    int64_t punkte = spanne(ix, n, ixMin);
    while (punkte > kPunkte) {
        n /= 2;
        punkte = spanne(ix, n, ixMin);
    }
    Gitterzeilen z;
    gitterzeilen(k, static_cast<uint32_t>(ixMin), iy, static_cast<int>(punkte), z);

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
        const int j = ix[i] - ixMin;
        const float t = tx[i];
        // mischen with the step to the next point read instead of formed.
        auto rausch = [&](int c) {
            const float oben = z.wert[0][c][j] + z.schritt[0][c][j] * t;
            const float unten = z.wert[1][c][j] + z.schritt[1][c][j] * t;
            return oben + (unten - oben) * ty;
        };
        const float gemeinsam = rausch(3);
        const float n0 = wk * gemeinsam + wu * rausch(0);
        const float n1 = wk * gemeinsam + wu * rausch(1);
        const float n2 = wk * gemeinsam + wu * rausch(2);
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
