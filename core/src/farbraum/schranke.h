// Fast double maths that carries a bound on its distance from the exact
// vector path (SLEEF's 1-ulp functions).
//
// The curves and the film character are evaluated in double and rounded to
// float once. SLEEF's logarithms cost several times what a plain polynomial
// does, but a cheaper result may round to another float. So the fast path
// keeps, per lane, a bound f with |exact - w| <= f, where exact is what the
// exact path computes from the same input. `sicher` accepts the float of w
// only where every value within the bound rounds to it; callers evaluate the
// other lanes exactly. Either way each lane gets the exact path's bits.
//
// Bounds are first order with generous slack: roundings are counted at
// 2^-50 of a result for both paths, the approximations declare more than
// they reach, and `sicher` doubles the bound. Lanes whose bound cannot be
// kept (out of range, too uncertain, NaN) get f = infinity. The curves carry
// their bounds in kurven_schnell.h.
#pragma once

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#include <sleef.h>

#include <array>
#include <limits>

#define ZEVUVA_SCHRANKE 1

namespace zevuva::detail::schranke {

using D = __m256d;

// The exact evaluation lies within w ± f.
struct S {
    D w;
    D f;
};

inline D set(double c) { return _mm256_set1_pd(c); }
inline D betragD(D v) { return _mm256_andnot_pd(set(-0.0), v); }
inline D unendlich() { return set(std::numeric_limits<double>::infinity()); }
// f where ok, infinity elsewhere.
inline D nurWo(D ok, D f) { return _mm256_blendv_pd(unendlich(), f, ok); }

// A plain vector comparison: both sides exact or not, no doubt.
using GenauMaske = decltype(D{} < D{});

inline D waehle(GenauMaske m, D dann, D sonst) { return m ? dann : sonst; }

// log2 for positive normal x: x = 2^k m with m in [sqrt(1/2), sqrt(2)),
// log2(m) = 2/ln2 · atanh(s), s = (m - 1)/(m + 1), |s| <= 0.1716, by its
// series to s^(2 kGlieder - 1): to s^17 truncation stays below 2^-51 of
// log2(x), to s^13 below 2^-39.5.
template <int kGlieder = 9>
inline D log2Roh(D x) {
    static_assert(kGlieder == 9 || kGlieder == 7);
    const __m256i b = _mm256_castpd_si256(x);
    // Adding 1 - sqrt(1/2) in the bit pattern carries into the exponent
    // exactly where m would pass sqrt(2).
    const __m256i t = _mm256_add_epi64(b, _mm256_set1_epi64x(0x3FF0000000000000LL - 0x3FE6A09E667F3BCDLL));
    const __m256i kb = _mm256_sub_epi64(_mm256_srli_epi64(t, 52), _mm256_set1_epi64x(1023));
    const D m = _mm256_castsi256_pd(_mm256_sub_epi64(b, _mm256_slli_epi64(kb, 52)));
    // k as double: the biased exponent placed in the mantissa of 2^52.
    const D k = _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(t, 52), _mm256_castpd_si256(set(0x1p52)))) -
                set(0x1p52 + 1023.0);
    const D s = (m - set(1.0)) / (m + set(1.0));
    const D s2 = s * s;
    const D s4 = s2 * s2;
    const D s8 = s4 * s4;
    // Estrin's scheme: the terms in pairs, so the chain is short.
    constexpr double l = 1.4426950408889634 * 2.0;
    const D p01 = _mm256_fmadd_pd(set(l / 3.0), s2, set(l));
    const D p23 = _mm256_fmadd_pd(set(l / 7.0), s2, set(l / 5.0));
    const D p45 = _mm256_fmadd_pd(set(l / 11.0), s2, set(l / 9.0));
    const D p03 = _mm256_fmadd_pd(p23, s4, p01);
    D p;
    if constexpr (kGlieder == 9) {
        const D p67 = _mm256_fmadd_pd(set(l / 15.0), s2, set(l / 13.0));
        const D p47 = _mm256_fmadd_pd(p67, s4, p45);
        p = _mm256_fmadd_pd(_mm256_fmadd_pd(set(l / 17.0), s8, p47), s8, p03);
    } else {
        p = _mm256_fmadd_pd(_mm256_fmadd_pd(set(l / 13.0), s4, p45), s8, p03);
    }
    return _mm256_fmadd_pd(p, s, k);
}

// 2^x for |x| <= kExpGrenze: x = k + r with k = round(x), r exact and
// |r| <= 1/2, 2^r = e^(r ln2) by its Taylor polynomial of degree kExpGrad.
// Truncation: the next term over e^(r ln2) is at most
// (ln2 / 2)^(n+1) / (n+1)! · e^(ln2 / 2), 2^-41.5 for n = 10; the
// evaluation rounds to within n · 2^-53 of the polynomial's absolute sum,
// under 1.5, and 2^k goes into the exponent exactly.
inline constexpr int kExpGrad = 10;
inline constexpr double kExpGrenze = 64.0;
inline constexpr double kExpRoh = 0x1p-41 + 0x1p-47;

inline D exp2Roh(D x) {
    // Adding 1.5 · 2^52 rounds to an integer held in the low mantissa bits.
    const D t = x + set(0x1.8p52);
    const D r = x - (t - set(0x1.8p52));
    constexpr std::array<double, kExpGrad + 1> c = [] {
        std::array<double, kExpGrad + 1> k{1.0};
        for (int i = 1; i <= kExpGrad; ++i) k[i] = k[i - 1] * 0.6931471805599453 / i;
        return k;
    }();
    // Estrin's scheme: pairs, then pairs of pairs, so the chain is short.
    const D r2 = r * r;
    const D r4 = r2 * r2;
    const D p01 = _mm256_fmadd_pd(set(c[1]), r, set(c[0]));
    const D p23 = _mm256_fmadd_pd(set(c[3]), r, set(c[2]));
    const D p45 = _mm256_fmadd_pd(set(c[5]), r, set(c[4]));
    const D p67 = _mm256_fmadd_pd(set(c[7]), r, set(c[6]));
    const D p89 = _mm256_fmadd_pd(set(c[9]), r, set(c[8]));
    const D p03 = _mm256_fmadd_pd(p23, r2, p01);
    const D p47 = _mm256_fmadd_pd(p67, r2, p45);
    const D p8a = _mm256_fmadd_pd(set(c[10]), r2, p89);
    const D p = _mm256_fmadd_pd(_mm256_fmadd_pd(p8a, r4, p47), r4, p03);
    const __m256i k = _mm256_slli_epi64(_mm256_castpd_si256(t), 52);
    return _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(p), k));
}

// 2^x, NaN outside |x| <= kExpGrenze.
inline D exp2Fest(D x) {
    return _mm256_or_pd(exp2Roh(x), _mm256_cmp_pd(betragD(x), set(kExpGrenze), _CMP_NLE_UQ));
}

// A value and the half width h of a span around it that must round to one
// float. With h at least 2^-48 of the value, w ± h lies beyond the span
// whatever its rounding.
struct Spanne {
    D w;
    D h;
};

// The float of w where the whole span rounds to it and is not zero; `aus`
// gets the floats, bit i of the result stands for lane i.
inline int eindeutig(Spanne s, __m128& aus) {
    const __m128 unten = _mm256_cvtpd_ps(s.w - s.h);
    const __m128 oben = _mm256_cvtpd_ps(s.w + s.h);
    aus = unten;
    return _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(unten, oben), _mm_cmpneq_ps(unten, _mm_setzero_ps())));
}

// Accept a lane when the whole bound rounds to one nonzero float.
inline int sicher(S a, __m128& aus) {
    return eindeutig({a.w, _mm256_fmadd_pd(betragD(a.w), set(0x1p-48), a.f + a.f)}, aus);
}

}  // namespace zevuva::detail::schranke

#endif
