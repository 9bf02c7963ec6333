#include "render/film.h"

#include "farbraum/mathe.h"
#include "farbraum/schranke.h"

#include "render/material.h"
#include "render/vektor.h"

#include <algorithm>
#include <cmath>

namespace zevuva::detail {
namespace {

struct FilmZeile {
    double g, s, t, d;
    double m[9];
};

constexpr FilmZeile kFilm[4] = {
    {1.08, 3.6, 6.5, 0.30,
     {1.031496, -0.028608, -0.002888, -0.008504, 1.011392, -0.002888, -0.008504, -0.028608, 1.037112}},
    {1.16, 3.0, 5.5, 0.40,
     {1.07874, -0.05952, -0.01922, -0.02126, 1.02848, -0.00722, -0.03326, -0.06552, 1.09878}},
    {1.16, 2.8, 5.0, 0.45,
     {1.07874, -0.11152, 0.03278, -0.04126, 1.02848, 0.01278, 0.01874, -0.09152, 1.07278}},
    {1.32, 2.4, 4.0, 0.55,
     {1.125984, -0.108432, -0.017552, -0.040016, 1.045568, -0.005552, -0.040016, -0.111432, 1.151448}},
};

}  // namespace

FilmKennlinie filmKennlinie(Material material) {
    const FilmZeile& z = kFilm[materialIndex(material)];
    FilmKennlinie k{};
    k.g = static_cast<float>(z.g);
    k.s = static_cast<float>(z.s);
    k.t = static_cast<float>(z.t);
    for (int i = 0; i < 9; ++i) k.m[i] = static_cast<float>(z.m[i]);
    k.d = static_cast<float>(z.d);
    // Continuity of the curve at the linear threshold 0.18 / 4096 (-12 stops).
    k.kLin = static_cast<float>(mathe::exp2(z.t * mathe::asinh(-12.0 * z.g / z.t) + 12.0));
    return k;
}

}  // namespace zevuva::detail

// --- applying the film character -------------------------------------------

namespace zevuva::detail {
namespace {

constexpr double kFilmMax = 65504.0;
constexpr double kLinGrenze = 0.18 / 4096.0;

// Clamp that lets NaN through: infinity becomes 65504, NaN stays NaN.
inline double begrenzt(float q) {
    const double x = q;
    return x > kFilmMax ? kFilmMax : x;
}

inline double kurve(double x, const FilmKennlinie& k) {
    if (x > kLinGrenze) {
        const double e = mathe::log2(x / 0.18);
        const double sc = e > 0.0 ? static_cast<double>(k.s) : static_cast<double>(k.t);
        return 0.18 * mathe::exp2(sc * mathe::asinh(static_cast<double>(k.g) * e / sc));
    }
    return x * static_cast<double>(k.kLin);
}

// std::max and std::clamp by value, with the same NaN behaviour.
inline double maxWert(double a, double b) { return waehle(a < b, b, a); }
inline double clampWert(double v, double lo, double hi) { return waehle(v < lo, lo, waehle(hi < v, hi, v)); }

// Transcendentals over a block whose length is a multiple of the lane count.
constexpr int kBlock = kFilmBlock;


// One block of at most kBlock pixels; same formulas and order as filmAnwenden.
void filmBlock(const FilmKennlinie& k, double menge, float* __restrict r, float* __restrict g,
               float* __restrict b, int n) {
    alignas(32) double x[3][kBlock];
    alignas(32) double e[3][kBlock];
    alignas(32) double z[3][kBlock];
    alignas(32) double y[kBlock];
    alignas(32) double ly[kBlock];
    // Padding lanes get grey so the vector functions see harmless values.
    const int nv = (n + kSpuren - 1) / kSpuren * kSpuren;
    float* const kanal[3] = {r, g, b};
    const double gg = k.g, s = k.s, t = k.t, kLin = k.kLin;

    for (int c = 0; c < 3; ++c) {
        const float* __restrict q = kanal[c];
        for (int i = 0; i < n; ++i) {
            const double qi = q[i];
            const double xi = waehle(qi > kFilmMax, kFilmMax, qi);
            x[c][i] = xi;
            e[c][i] = xi / 0.18;
        }
        for (int i = n; i < nv; ++i) {
            x[c][i] = 0.18;
            e[c][i] = 1.0;
        }
        log2Feld(e[c], nv);
        for (int i = 0; i < nv; ++i) {
            const double sc = e[c][i] > 0.0 ? s : t;
            z[c][i] = gg * e[c][i] / sc;
        }
        asinhFeld(z[c], nv);
        for (int i = 0; i < nv; ++i) {
            const double sc = e[c][i] > 0.0 ? s : t;
            z[c][i] = sc * z[c][i];
        }
        exp2Feld(z[c], nv);
        for (int i = 0; i < nv; ++i) {
            // Both sides computed unconditionally so the select vectorises.
            const double kurveLog = 0.18 * z[c][i];
            const double kurveLin = x[c][i] * kLin;
            z[c][i] = waehle(x[c][i] > kLinGrenze, kurveLog, kurveLin);
        }
    }

    const double m0 = k.m[0], m1 = k.m[1], m2 = k.m[2], m3 = k.m[3], m4 = k.m[4], m5 = k.m[5], m6 = k.m[6],
                 m7 = k.m[7], m8 = k.m[8];
    for (int i = 0; i < nv; ++i) {
        const double cR = z[0][i], cG = z[1][i], cB = z[2][i];
        const double mR = m0 * cR + m1 * cG + m2 * cB;
        const double mG = m3 * cR + m4 * cG + m5 * cB;
        const double mB = m6 * cR + m7 * cG + m8 * cB;
        z[0][i] = mR;
        z[1][i] = mG;
        z[2][i] = mB;
        const double yi = 0.2126 * mR + 0.7152 * mG + 0.0722 * mB;
        y[i] = yi;
        ly[i] = maxWert(yi, 1e-12) / 0.18;
    }
    // Below 4 (2 stops over grey) the log is below 2 and the weight w is 0
    // whatever its exact value; a block entirely below (3.99 keeps clear of
    // the rounding at 2) takes 0 for it, which gives w = 0 as well.
    bool hell = false;
    for (int i = 0; i < n; ++i) hell |= !(ly[i] < 3.99);
    if (hell) {
        log2Feld(ly, nv);
    } else {
        std::fill_n(ly, nv, 0.0);
    }
    const double d = k.d;
    for (int i = 0; i < n; ++i) {
        double w = clampWert((ly[i] - 2.0) / 3.0, 0.0, 1.0);
        w = w * w * (3.0 - 2.0 * w);
        const double behalten = 1.0 - d * w;
        const double yi = y[i];
        r[i] = static_cast<float>((1.0 - menge) * x[0][i] + menge * (yi + (z[0][i] - yi) * behalten));
        g[i] = static_cast<float>((1.0 - menge) * x[1][i] + menge * (yi + (z[1][i] - yi) * behalten));
        b[i] = static_cast<float>((1.0 - menge) * x[2][i] + menge * (yi + (z[2][i] - yi) * behalten));
    }
}

}  // namespace

void filmAnwendenD(const float* rgb, const FilmKennlinie& k, float menge, double* aus) {
    // The blend uses the clamped values too, so infinity gives a finite result.
    const double x[3] = {begrenzt(rgb[0]), begrenzt(rgb[1]), begrenzt(rgb[2])};
    const double c[3] = {kurve(x[0], k), kurve(x[1], k), kurve(x[2], k)};
    double m[3];
    for (int i = 0; i < 3; ++i) {
        m[i] = static_cast<double>(k.m[3 * i]) * c[0] + static_cast<double>(k.m[3 * i + 1]) * c[1] +
               static_cast<double>(k.m[3 * i + 2]) * c[2];
    }
    const double y = 0.2126 * m[0] + 0.7152 * m[1] + 0.0722 * m[2];
    const double e = mathe::log2(std::max(y, 1e-12) / 0.18);
    double w = std::clamp((e - 2.0) / 3.0, 0.0, 1.0);
    w = w * w * (3.0 - 2.0 * w);
    const double behalten = 1.0 - static_cast<double>(k.d) * w;
    const double mg = menge;
    for (int i = 0; i < 3; ++i) {
        aus[i] = (1.0 - mg) * x[i] + mg * (y + (m[i] - y) * behalten);
    }
}

void filmAnwenden(float* rgb, const FilmKennlinie& k, float menge) {
    double aus[3];
    filmAnwendenD(rgb, k, menge, aus);
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<float>(aus[i]);
}

#if defined(ZEVUVA_SCHRANKE)
namespace {

namespace sk = schranke;
using sk::D;

// Relative distance of a fast curve value (log branch) from the exact path's:
// the logarithm errs by under 2^-49 of its value and the asinh form by under
// 2^-50, which through the exponential gives under 2^-42.5; the polynomial
// exponential adds under 2^-41 against SLEEF's. 2^-39 keeps a margin.
constexpr double kKurveRel = 0x1p-39;

// The curve of one channel for a block, fast: log2 and asinh through the
// bounded logarithm, the power through the polynomial exponential.
void kurveSchnell(const FilmKennlinie& k, const double* x, double* z, int nv) {
    // One step per pass: short chains per lane overlap across lanes.
    alignas(32) double e[kBlock];
    alignas(32) double t[kBlock];
    for (int i = 0; i < nv; i += 4) {
        _mm256_store_pd(e + i, sk::log2Roh(_mm256_load_pd(x + i) * (1.0 / 0.18)));
    }
    for (int i = 0; i < nv; i += 4) {
        const D ei = _mm256_load_pd(e + i);
        const D kehrSc = _mm256_blendv_pd(sk::set(1.0 / double(k.t)), sk::set(1.0 / double(k.s)),
                                          _mm256_cmp_pd(ei, _mm256_setzero_pd(), _CMP_GT_OQ));
        const D a = sk::betragD(ei * double(k.g) * kehrSc);
        // asinh(a) = ln(a + sqrt(a² + 1)).
        _mm256_store_pd(t + i, _mm256_sqrt_pd(a * a + 1.0) + a);
    }
    for (int i = 0; i < nv; i += 4) {
        const D ei = _mm256_load_pd(e + i);
        const D oben = _mm256_cmp_pd(ei, _mm256_setzero_pd(), _CMP_GT_OQ);
        const D sc = _mm256_blendv_pd(sk::set(k.t), sk::set(k.s), oben);
        const D betrag = sk::log2Roh(_mm256_load_pd(t + i)) * 0.6931471805599453;
        // asinh is odd: the sign of z (of e) goes back on.
        _mm256_store_pd(t + i, _mm256_or_pd(betrag, _mm256_and_pd(ei, sk::set(-0.0))) * sc);
    }
    for (int i = 0; i < nv; i += 4) {
        const D xi = _mm256_load_pd(x + i);
        // NaN where t leaves the polynomial's range; the bounds then fail.
        const D kurveLog = sk::exp2Fest(_mm256_load_pd(t + i)) * 0.18;
        _mm256_store_pd(z + i, sk::waehle(xi > kLinGrenze, kurveLog, xi * double(k.kLin)));
    }
}

}  // namespace

// Each output gets a bound on its distance from the exact path's value,
// derived from the curves' relative bound through the matrix, luminance,
// desaturation weight and blend.
void filmSchnell(const FilmKennlinie& k, double menge, const float* r, const float* g, const float* b, int nv,
                 double (*wert)[kFilmBlock], double (*grenze)[kFilmBlock]) {
    alignas(32) double x[3][kBlock];
    alignas(32) double z[3][kBlock];
    const float* const kanal[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < nv; i += 4) {
            const D q = _mm256_cvtps_pd(_mm_loadu_ps(kanal[c] + i));
            _mm256_store_pd(x[c] + i, sk::waehle(q > kFilmMax, sk::set(kFilmMax), q));
        }
        kurveSchnell(k, x[c], z[c], nv);
    }
    double mBetrag = 0;
    for (double v : k.m) mBetrag = std::max(mBetrag, std::fabs(double(v)));
    // The rest in passes as well: matrix and luminance, its logarithm, then
    // the weight, blend and bounds.
    alignas(32) double m[3][kBlock];
    alignas(32) double y[kBlock];
    alignas(32) double ly[kBlock];
    alignas(32) double v[kBlock];
    for (int i = 0; i < nv; i += 4) {
        const D zR = _mm256_load_pd(z[0] + i), zG = _mm256_load_pd(z[1] + i), zB = _mm256_load_pd(z[2] + i);
        D mi[3];
        for (int j = 0; j < 3; ++j) {
            mi[j] = double(k.m[3 * j]) * zR + double(k.m[3 * j + 1]) * zG + double(k.m[3 * j + 2]) * zB;
            _mm256_store_pd(m[j] + i, mi[j]);
        }
        const D yi = 0.2126 * mi[0] + 0.7152 * mi[1] + 0.0722 * mi[2];
        _mm256_store_pd(y + i, yi);
        _mm256_store_pd(ly + i, sk::waehle(yi < 1e-12, sk::set(1e-12), yi) * (1.0 / 0.18));
    }
    for (int i = 0; i < nv; i += 4) {
        _mm256_store_pd(v + i, (sk::log2Roh(_mm256_load_pd(ly + i)) - 2.0) * (1.0 / 3.0));
    }
    for (int i = 0; i < nv; i += 4) {
        const D zR = _mm256_load_pd(z[0] + i), zG = _mm256_load_pd(z[1] + i), zB = _mm256_load_pd(z[2] + i);
        const D mi[3] = {_mm256_load_pd(m[0] + i), _mm256_load_pd(m[1] + i), _mm256_load_pd(m[2] + i)};
        const D yi = _mm256_load_pd(y + i);
        const D lyi = _mm256_load_pd(ly + i);
        const D vi = _mm256_load_pd(v + i);
        D w = sk::waehle(vi < 0.0, sk::set(0.0), sk::waehle(vi > 1.0, sk::set(1.0), vi));
        w = w * w * (3.0 - 2.0 * w);
        const D behalten = 1.0 - double(k.d) * w;

        // Bounds. Every curve value within kKurveRel of it (plus both paths'
        // roundings) puts each matrix output and y within fm.
        const D summe = sk::betragD(zR) + sk::betragD(zG) + sk::betragD(zB);
        const D fm = summe * (1.4 * mBetrag * (kKurveRel + 0x1p-48));
        const D fly = fm * (1.0 / 0.18);
        // The weight moves only where ly can reach 4 (log2 = 2); there ly > 3
        // keeps the logarithm's slope below 1 / (3 ln 2).
        const D gewichtFrei = _mm256_cmp_pd(lyi + fly, sk::set(3.99), _CMP_LT_OQ);
        const D lyTief = _mm256_cmp_pd(lyi - fly, sk::set(3.0), _CMP_LE_OQ);
        const D fv = (fly * 0.49 + sk::betragD(vi) * 0x1p-42 + 0x1p-42) * (1.0 / 3.0);
        const D fBehalten = _mm256_blendv_pd(double(k.d) * 1.5 * fv + 0x1p-49, sk::set(0x1p-49), gewichtFrei);
        D ok = _mm256_andnot_pd(_mm256_andnot_pd(gewichtFrei, lyTief), _mm256_cmp_pd(summe, summe, _CMP_ORD_Q));
        ok = _mm256_and_pd(ok, _mm256_cmp_pd(summe, sk::set(1e300), _CMP_LT_OQ));
        for (int c = 0; c < 3; ++c) {
            const D xc = _mm256_load_pd(x[c] + i);
            const D o = (1.0 - menge) * xc + menge * (yi + (mi[c] - yi) * behalten);
            const D f = menge * (3.0 * fm + 1.01 * sk::betragD(mi[c] - yi) * fBehalten) +
                        (sk::betragD(xc) + sk::betragD(yi) + sk::betragD(mi[c])) * 0x1p-49;
            _mm256_store_pd(wert[c] + i, o);
            _mm256_store_pd(grenze[c] + i, sk::nurWo(ok, f));
        }
    }
}
#endif

void filmZeile(const FilmKennlinie& k, float menge, float* r, float* g, float* b, int n) {
    int a = 0;
#if defined(ZEVUVA_SCHRANKE)
    // Blocks through the bounded path; groups of four it cannot decide go
    // through the exact block, which gives them the same bits.
    for (; a + 4 <= n; a += kBlock) {
        const int nv = std::min(kBlock, n - a) / 4 * 4;
        alignas(32) double wert[3][kBlock];
        alignas(32) double grenze[3][kBlock];
        filmSchnell(k, menge, r + a, g + a, b + a, nv, wert, grenze);
        for (int i = 0; i < nv; i += 4) {
            __m128 aus[3];
            int sicher = 0xF;
            for (int c = 0; c < 3; ++c) {
                sicher &= sk::sicher({_mm256_load_pd(wert[c] + i), _mm256_load_pd(grenze[c] + i)}, aus[c]);
            }
            if (sicher == 0xF) {
                _mm_storeu_ps(r + a + i, aus[0]);
                _mm_storeu_ps(g + a + i, aus[1]);
                _mm_storeu_ps(b + a + i, aus[2]);
            } else {
                filmBlock(k, menge, r + a + i, g + a + i, b + a + i, 4);
            }
        }
        if (nv < kBlock) {
            a += nv;
            break;
        }
    }
#endif
    for (; a < n; a += kBlock) {
        filmBlock(k, menge, r + a, g + a, b + a, std::min(kBlock, n - a));
    }
}

void filmZeileGenau(const FilmKennlinie& k, float menge, float* r, float* g, float* b, int n) {
    for (int a = 0; a < n; a += kBlock) {
        filmBlock(k, menge, r + a, g + a, b + a, std::min(kBlock, n - a));
    }
}

}  // namespace zevuva::detail
