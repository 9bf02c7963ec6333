// The fast maths of the curve formulas, with a bound on the distance from
// the exact vector path whose coefficients are plain numbers.
//
// Every curve is a chain of operations with constants around at most one
// exponential or logarithm. Before that function every value is affine in
// the input; after it, affine in the function's value. So a value is kept as
// p·X + q for one vector X the fast path holds, and the exact path's value
// lies within a·|X| + b of it, where p, q, a and b are numbers fixed by the
// formula. The compiler folds their bookkeeping: a chain of operations with
// constants costs the lanes one multiply-add where its value is needed, and
// one more for its bound.
//
// Rounding: the exact path rounds each operation's result to within 2^-53
// of it; so does the fast path's one multiply-add for the whole chain, and
// p and q are rounded like the results, a reciprocal constant like a
// quotient. Every operation adds 2^-50 of its result's magnitude bound
// |p|·|X| + |q| to the bound, twice what those four can reach. Scalings also
// grow a and b by 2^-49, which covers the second-order terms the first-order
// sums leave out.
#pragma once

#include "farbraum/schranke.h"

#if defined(ZEVUVA_SCHRANKE)

#include <array>
#include <cmath>
#include <concepts>

namespace zevuva::detail::schranke {

struct Af {
    D x;
    D ok;  // lanes where the bound holds (all ones)
    double p, q, a, b;
    bool xPositiv;  // X > 0 on the lanes of ok, so |X| is X
};

// The input of a decode: exact, so comparisons on it decide branches as the
// exact path does; arithmetic on it gives bounded values.
struct Ein {
    D v;
};

inline D alle() { return _mm256_castsi256_pd(_mm256_set1_epi64x(-1)); }
inline Af alsAf(Ein e) { return {e.v, alle(), 1.0, 0.0, 0.0, 0.0, false}; }
inline Af alsAf(Af a) { return a; }

template <class A>
concept Begrenzt = std::same_as<A, Af> || std::same_as<A, Ein>;

inline D wert(const Af& a) { return _mm256_fmadd_pd(a.x, set(a.p), set(a.q)); }

// An operation's result p·X + q, from an operand whose bound scales by
// `skala`.
inline Af ergebnis(const Af& u, double p, double q, double skala) {
    const double s = std::fabs(skala) * (1.0 + 0x1p-49);
    return {u.x, u.ok, p, q, u.a * s + std::fabs(p) * 0x1p-50, u.b * s + std::fabs(q) * 0x1p-50, u.xPositiv};
}

template <Begrenzt A>
inline Af operator+(A u, double c) {
    const Af a = alsAf(u);
    return ergebnis(a, a.p, a.q + c, 1.0);
}
template <Begrenzt A>
inline Af operator+(double c, A u) {
    return u + c;
}
template <Begrenzt A>
inline Af operator-(A u, double c) {
    return u + -c;
}
template <Begrenzt A>
inline Af operator-(double c, A u) {
    const Af a = alsAf(u);
    return ergebnis(a, -a.p, c - a.q, 1.0);
}
inline Af operator-(Af a) { return {a.x, a.ok, -a.p, -a.q, a.a, a.b, a.xPositiv}; }
template <Begrenzt A>
inline Af operator*(A u, double c) {
    const Af a = alsAf(u);
    return ergebnis(a, a.p * c, a.q * c, c);
}
template <Begrenzt A>
inline Af operator*(double c, A u) {
    return u * c;
}
// By a constant: the product with the reciprocal.
template <Begrenzt A>
inline Af operator/(A u, double c) {
    return u * (1.0 / c);
}

// Comparisons stay exact.
inline GenauMaske operator<(Ein e, double c) { return e.v < c; }
inline GenauMaske operator<=(Ein e, double c) { return e.v <= c; }
inline GenauMaske operator>(Ein e, double c) { return e.v > c; }
inline GenauMaske operator>=(Ein e, double c) { return e.v >= c; }

// A value of its own: X is the value, p = 1, q = 0, the bound relative.
inline Af eigen(D w, D ok, double rel, bool positiv) { return {w, ok, 1.0, 0.0, rel, 0.0, positiv}; }

// The relative bound of a value without offset (q = b = 0): the value is
// p·X, within a/|p| of itself relative (a is far below |p|, so the value's
// own distance from p·X changes this only in the second order). Other values
// have none.
inline double relativ(const Af& a) {
    return a.q == 0.0 && a.b == 0.0 ? a.a / std::fabs(a.p) : INFINITY;
}

// The product of two values without offset, relative to itself.
inline Af operator*(Af u, Af v) {
    const double ru = relativ(u);
    const double rv = relativ(v);
    return eigen(wert(u) * wert(v), _mm256_and_pd(u.ok, v.ok), (ru + rv + ru * rv) * (1.0 + 0x1p-49) + 0x1p-50,
                 false);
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

// 2^t. Within |t| <= kExpGrenze, |X| stays below (kExpGrenze + |q|) / |p|,
// so t is within a fixed dt of the exact argument and 2^t within
// 2^t (2^dt - 1) < 0.7 dt of it; the exact path's exponential adds an ulp
// (2^-52), the polynomial kExpRoh.
inline Af exp2(Af t) {
    const D tw = wert(t);
    const D imBereich = _mm256_cmp_pd(betragD(tw), set(kExpGrenze), _CMP_LE_OQ);
    const double xMax = (kExpGrenze + std::fabs(t.q)) / std::fabs(t.p) * (1.0 + 0x1p-30);
    const double dt = t.a * xMax + t.b;
    const double rel = (0.7 * dt + 0x1p-51 + kExpRoh) * (1.0 + 0x1p-30);
    return eigen(exp2Roh(tw), _mm256_and_pd(t.ok, imBereich), rel, true);
}

// log2 for x from about 2^-1000 to 2^1000, where log2Roh errs by under
// 2^-48 of its value and the exact path's logarithm by an ulp; 2^-44 is
// declared. log2Roh takes any bit pattern to a finite value near its 12
// sign and exponent bits less 1023, so its size alone tells the range: zero,
// subnormals, negative values, infinities and NaN land beyond 1000.
inline Af log2(D x) {
    const D w = log2Roh(x);
    return eigen(w, _mm256_cmp_pd(betragD(w), set(1000.0), _CMP_LE_OQ), 0x1p-44, false);
}

// sqrt(w) for w within a relative r of the exact value is within r/2 of
// its square root; both paths round it once more.
inline Af sqrt(Af u) {
    return eigen(_mm256_sqrt_pd(wert(u)), u.ok, (0.5 * relativ(u)) * (1.0 + 0x1p-30) + 0x1p-51, false);
}

// The span of a bounded value: twice the bound, and at least 2^-48 of the
// value, as |w| <= |p|·|X| + |q| up to the bound.
inline Spanne spanne(const Af& a) {
    const D x = a.xPositiv ? a.x : betragD(a.x);
    const double k = 0x1p-48 * (1.0 + 0x1p-30);
    const D h = _mm256_fmadd_pd(x, set(2.0 * a.a + k * std::fabs(a.p)), set(2.0 * a.b + k * std::fabs(a.q)));
    return {wert(a), nurWo(a.ok, h)};
}
// Exact on both paths: the one float of w.
inline Spanne spanne(D w) { return {w, _mm256_setzero_pd()}; }
inline Spanne spanne(Spanne s) { return s; }

// The maths interface of the curve formulas, for the fast path.
struct Mathe {
    static Ein eingang(D v) { return {v}; }
    static Af exp2(Af u) { return schranke::exp2(u); }
    static Af exp10(Af u) { return schranke::exp2(u * 3.321928094887362); }
    static Af exp(Af u) { return schranke::exp2(u * 1.4426950408889634); }
    static Af log2(D u) { return schranke::log2(u); }
    static Af log10(D u) { return schranke::log2(u) * 0.30102999566398120; }
    static Af log(D u) { return schranke::log2(u) * 0.6931471805599453; }
    // For u >= 0 as the curves use it.
    static Af pow(D u, double e) { return schranke::exp2(schranke::log2(u) * e); }
    static Af cbrt(D u) {
        Af b = schranke::exp2(schranke::log2(betragD(u)) * 0.3333333333333333);
        b.x = _mm256_or_pd(wert(b), _mm256_and_pd(u, set(-0.0)));
        b.xPositiv = false;
        return b;
    }
    static Af sqrt(Af u) { return schranke::sqrt(u); }
    static D betrag(D u) { return betragD(u); }
    static D betrag(Ein u) { return betragD(u.v); }
    static D konstant(double c) { return set(c); }
    template <class F, class G>
    static Spanne waehle(GenauMaske bedingung, F dann, G sonst) {
        const D ja = _mm256_castsi256_pd(reinterpret_cast<__m256i>(bedingung));
        const Spanne a = spanne(dann());
        const Spanne b = spanne(sonst());
        return {_mm256_blendv_pd(b.w, a.w, ja), _mm256_blendv_pd(b.h, a.h, ja)};
    }
};

}  // namespace zevuva::detail::schranke

#endif
