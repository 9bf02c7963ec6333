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
// Bounds are first order with generous slack: every operation adds 2^-50 of
// its result for the roundings of both paths, the approximations declare
// 2^-44 where they reach 2^-48, and `sicher` doubles the bound. Lanes whose
// bound cannot be kept (out of range, too uncertain, NaN) get f = infinity.
#pragma once

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#include <sleef.h>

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
// Rounding slack of one operation, for both paths.
inline D rund(D w) { return _mm256_mul_pd(betragD(w), set(0x1p-50)); }
// f where ok, infinity elsewhere.
inline D nurWo(D ok, D f) { return _mm256_blendv_pd(unendlich(), f, ok); }

inline S alsS(D v) { return {v, _mm256_setzero_pd()}; }
inline S alsS(S a) { return a; }

// Operations on a bounded value and an exact one (a plain vector or a
// constant) or two bounded values.
template <class A, class B>
inline S summe(A a, B b, D w) {
    return {w, alsS(a).f + alsS(b).f + rund(w)};
}
inline S operator+(S a, double c) { return summe(a, set(c), a.w + c); }
inline S operator+(double c, S a) { return a + c; }
inline S operator-(S a, double c) { return summe(a, set(c), a.w - c); }
inline S operator-(double c, S a) { return summe(set(c), a, c - a.w); }
inline S operator-(S a) { return {-a.w, a.f}; }
inline S operator*(S a, D b) {
    const D w = a.w * b;
    return {w, _mm256_fmadd_pd(a.f, betragD(b), rund(w))};
}
inline S operator*(D b, S a) { return a * b; }
inline S operator*(S a, double c) { return a * set(c); }
inline S operator*(double c, S a) { return a * set(c); }
// By a constant: the reciprocal's product is within 2^-51 of the quotient.
inline S operator/(S a, double c) { return a * (1.0 / c); }
// A plain vector comparison: both sides exact or not, no doubt.
using GenauMaske = decltype(D{} < D{});

inline D waehle(GenauMaske m, D dann, D sonst) { return m ? dann : sonst; }
template <class A, class B>
inline S waehle(GenauMaske m, A dann, B sonst) {
    const D ja = _mm256_castsi256_pd(reinterpret_cast<__m256i>(m));
    const S a = alsS(dann);
    const S b = alsS(sonst);
    return {_mm256_blendv_pd(b.w, a.w, ja), _mm256_blendv_pd(b.f, a.f, ja)};
}

// log2 for positive normal x: x = 2^k m with m in [sqrt(1/2), sqrt(2)),
// log2(m) = 2/ln2 · atanh(s), s = (m - 1)/(m + 1), |s| <= 0.1716, by its
// series to s^17 (truncation below 2^-51 relative).
inline D log2Roh(D x) {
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
    const D p67 = _mm256_fmadd_pd(set(l / 15.0), s2, set(l / 13.0));
    const D p03 = _mm256_fmadd_pd(p23, s4, p01);
    const D p47 = _mm256_fmadd_pd(p67, s4, p45);
    const D p = _mm256_fmadd_pd(_mm256_fmadd_pd(set(l / 17.0), s8, p47), s8, p03);
    return _mm256_fmadd_pd(p, s, k);
}

// For an exact argument only the approximation's own error counts.
inline S log2(D x) {
    const D w = log2Roh(x);
    const D ok = _mm256_and_pd(_mm256_cmp_pd(x, set(0x1p-1000), _CMP_GE_OQ), _mm256_cmp_pd(x, set(0x1p1000), _CMP_LE_OQ));
    return {w, nurWo(ok, _mm256_fmadd_pd(betragD(w), set(0x1p-44), set(0x1p-1020)))};
}

// 2^x' within 2^x (1 ± (2^-51 + 0.7 fx)) for fx <= 2^-20: both paths use
// SLEEF's exp2 here.
inline S exp2(S a) {
    const D w = Sleef_exp2d4_u10avx2(a.w);
    const D ok = _mm256_and_pd(_mm256_cmp_pd(betragD(a.w), set(1000.0), _CMP_LE_OQ),
                               _mm256_cmp_pd(a.f, set(0x1p-20), _CMP_LE_OQ));
    return {w, nurWo(ok, betragD(w) * _mm256_fmadd_pd(a.f, set(0.7), set(0x1p-51)))};
}

// Accept a lane when the whole bound rounds to one nonzero float; `aus`
// gets the floats, bit i of the result stands for lane i.
inline int sicher(S a, __m128& aus) {
    const D spanne = _mm256_fmadd_pd(betragD(a.w), set(0x1p-48), a.f + a.f);
    const __m128 unten = _mm256_cvtpd_ps(a.w - spanne);
    const __m128 oben = _mm256_cvtpd_ps(a.w + spanne);
    aus = unten;
    return _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(unten, oben), _mm_cmpneq_ps(unten, _mm_setzero_ps())));
}

// The maths interface of the curve formulas. The exponentials stay SLEEF's
// own functions on exact arguments, so they give exact values; logarithms,
// powers and cube roots give bounded ones.
struct Mathe {
    static D exp2(D u) { return Sleef_exp2d4_u10avx2(u); }
    static D exp10(D u) { return Sleef_exp10d4_u10avx2(u); }
    static D exp(D u) { return Sleef_expd4_u10avx2(u); }
    static S log2(D u) { return schranke::log2(u); }
    static S log10(D u) { return schranke::log2(u) * 0.30102999566398120; }
    static S log(D u) { return schranke::log2(u) * 0.6931471805599453; }
    // For u >= 0 as the curves use it.
    static S pow(D u, double e) { return schranke::exp2(schranke::log2(u) * e); }
    static S cbrt(D u) {
        const S b = schranke::exp2(schranke::log2(betragD(u)) * 0.3333333333333333);
        return {_mm256_or_pd(b.w, _mm256_and_pd(u, set(-0.0))), b.f};
    }
    static D sqrt(D u) { return _mm256_sqrt_pd(u); }
    static D betrag(D u) { return betragD(u); }
    static D konstant(double c) { return set(c); }
    template <class M, class F, class G>
    static auto waehle(M bedingung, F dann, G sonst) {
        return schranke::waehle(bedingung, dann(), sonst());
    }
};

}  // namespace zevuva::detail::schranke

#endif
