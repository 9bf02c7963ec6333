// The fast maths of the curve formulas, with a bound on the distance from
// the exact vector path whose coefficients are plain numbers.
//
// Every branch of a curve is a chain of operations with constants around at
// most one exponential, logarithm, power or root. Before that function every
// value is affine in the input; after it, affine in the function's value. So a value is kept as
// p·X + q for one vector X the fast path holds, and the exact path's value
// lies within a·|X| + b of it, where p, q, a and b are numbers fixed by the
// formula. The compiler folds their bookkeeping: a chain of operations with
// constants costs the lanes one multiply-add where its value is needed, and
// one more for its bound.
//
// The exponentials and logarithms run apart from the formulas: over a
// stretch of a row, a first pass through the formulas gathers their
// arguments, `rechnen` evaluates them in tight loops of short chains that
// overlap across vectors, and a second pass finishes the formulas with
// their values. Lanes outside a function's range get NaN there, which the
// rest of the formula keeps and `eindeutig` rejects.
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

#include <cmath>
#include <concepts>

namespace zevuva::detail::schranke {

// p·X + q, within a·|X| + b of the exact path's value.
struct Af {
    D x;
    double p, q, a, b;
    bool xPositiv;  // X > 0 or NaN, so |X| is X
};

// The input of a decode: exact, so comparisons on it decide branches as the
// exact path does; arithmetic on it gives bounded values.
struct Ein {
    D v;
};

inline Af alsAf(Ein e) { return {e.v, 1.0, 0.0, 0.0, 0.0, false}; }
inline Af alsAf(Af a) { return a; }

// The operands of the bounded arithmetic; plain vectors keep their own.
template <class A>
concept Begrenzt = std::same_as<A, Af> || std::same_as<A, Ein>;

inline D wert(const Af& a) { return _mm256_fmadd_pd(a.x, set(a.p), set(a.q)); }

// An operation's result p·X + q, from an operand whose bound scales by
// `skala`.
inline Af ergebnis(const Af& u, double p, double q, double skala) {
    const double s = std::fabs(skala) * (1.0 + 0x1p-49);
    return {u.x, p, q, u.a * s + std::fabs(p) * 0x1p-50, u.b * s + std::fabs(q) * 0x1p-50, u.xPositiv};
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
inline Af operator-(Af a) { return {a.x, -a.p, -a.q, a.a, a.b, a.xPositiv}; }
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
inline Af eigen(D w, double rel, bool positiv) { return {w, 1.0, 0.0, rel, 0.0, positiv}; }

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
    return eigen(wert(u) * wert(v), (ru + rv + ru * rv) * (1.0 + 0x1p-49) + 0x1p-50, false);
}

// log2 for x from about 2^-1000 to 2^1000, NaN elsewhere. log2Roh takes any
// bit pattern to a finite value near its 12 sign and exponent bits less
// 1023, so its size alone tells the range: zero, subnormals, negative
// values, infinities and NaN land beyond 1000.
template <int kGlieder>
inline D log2Fest(D x) {
    const D w = log2Roh<kGlieder>(x);
    return _mm256_or_pd(w, _mm256_cmp_pd(betragD(w), set(1000.0), _CMP_NLE_UQ));
}

// The bounds of the functions' values w. 2^t: within |t| <= kExpGrenze, |X|
// stays below (kExpGrenze + |q|) / |p|, so t is within a fixed dt of the
// exact argument and 2^t within 2^t (2^dt - 1) < 0.7 dt of it; the exact
// path's exponential adds an ulp (2^-52), the polynomial kExpRoh.
inline Af exp2Af(const Af& t, D w) {
    const double xMax = (kExpGrenze + std::fabs(t.q)) / std::fabs(t.p) * (1.0 + 0x1p-30);
    const double dt = t.a * xMax + t.b;
    return eigen(w, (0.7 * dt + 0x1p-51 + kExpRoh) * (1.0 + 0x1p-30), true);
}
// log2: log2Roh errs by under 2^-39.5 of its value to s^13, under 2^-49
// to s^17; the exact path's logarithm by an ulp. A logarithm on its own
// takes the shorter series; inside a power its error grows with the
// exponent, up to kExpGrenze times, so powers take the longer one.
inline constexpr double kLogKurz = 0x1p-38;
inline constexpr double kLogLang = 0x1p-47;
inline Af log2Af(D w, double rel) { return eigen(w, rel, false); }

// sqrt(w) for w within a relative r of the exact value is within r/2 of
// its square root; both paths round it once more.
inline Af sqrt(Af u) { return eigen(_mm256_sqrt_pd(wert(u)), (0.5 * relativ(u)) * (1.0 + 0x1p-30) + 0x1p-51, false); }

// Where the functions of a stretch wait for their arguments and values.
inline constexpr std::size_t kStrecke = 128;
inline constexpr int kPlaetze = 2;  // calls per formula at most

enum class Funktion { exp2, log2, pow, cbrt };

struct Ablage {
    alignas(32) double wert[kPlaetze][kStrecke];  // the arguments, then the values
    Funktion funktion[kPlaetze];
    double exponent[kPlaetze];
    int plaetze = 0;
};

// The functions of n values, in place.
inline void rechnen(Ablage& ablage, std::size_t n) {
    for (int k = 0; k < ablage.plaetze; ++k) {
        double* w = ablage.wert[k];
        const auto jeder = [&](auto f) {
            for (std::size_t j = 0; j < n; j += 4) _mm256_store_pd(w + j, f(_mm256_load_pd(w + j)));
        };
        const double e = ablage.exponent[k];
        switch (ablage.funktion[k]) {
            case Funktion::exp2: jeder([](D x) { return exp2Fest(x); }); break;
            case Funktion::log2: jeder([](D x) { return log2Fest<7>(x); }); break;
            case Funktion::pow: jeder([e](D x) { return exp2Fest(log2Fest<9>(x) * e); }); break;
            case Funktion::cbrt:
                jeder([](D x) {
                    const D b = exp2Fest(log2Fest<9>(betragD(x)) * 0.3333333333333333);
                    return _mm256_or_pd(b, _mm256_and_pd(x, set(-0.0)));
                });
                break;
        }
    }
}

// The span of a bounded value: twice the bound, and at least 2^-48 of the
// value, as |w| <= |p|·|X| + |q| up to the bound.
inline Spanne spanne(const Af& a) {
    const D x = a.xPositiv ? a.x : betragD(a.x);
    const double k = 0x1p-48 * (1.0 + 0x1p-30);
    const D h = _mm256_fmadd_pd(x, set(2.0 * a.a + k * std::fabs(a.p)), set(2.0 * a.b + k * std::fabs(a.q)));
    return {wert(a), h};
}
// Exact on both paths: the one float of w.
inline Spanne spanne(D w) { return {w, _mm256_setzero_pd()}; }
inline Spanne spanne(Spanne s) { return s; }

// The maths of the curve formulas for value j of a stretch: with kSammeln
// it files the functions' arguments, else it takes their values. Both
// passes call the functions in the same order, so the k-th call finds
// place k.
template <bool kSammeln>
struct Mathe {
    Ablage* ablage;
    std::size_t j;
    mutable int platz = 0;

    D stelle(Funktion f, D argument, double exponent = 0.0) const {
        double* w = ablage->wert[platz] + j;
        ++platz;
        if constexpr (kSammeln) {
            _mm256_store_pd(w, argument);
            ablage->funktion[platz - 1] = f;
            ablage->exponent[platz - 1] = exponent;
            ablage->plaetze = platz;
            return _mm256_setzero_pd();
        } else {
            return _mm256_load_pd(w);
        }
    }

    Ein eingang(D v) const { return {v}; }
    Af exp2(Af t) const { return exp2Af(t, stelle(Funktion::exp2, wert(t))); }
    Af exp10(Af u) const { return exp2(u * 3.321928094887362); }
    Af exp(Af u) const { return exp2(u * 1.4426950408889634); }
    Af log2(D u) const { return log2Af(stelle(Funktion::log2, u), kLogKurz); }
    Af log10(D u) const { return log2(u) * 0.30102999566398120; }
    Af log(D u) const { return log2(u) * 0.6931471805599453; }
    // For u >= 0 as the curves use it: 2^(e · log2(u)).
    Af pow(D u, double e) const { return exp2Af(log2Af(u, kLogLang) * e, stelle(Funktion::pow, u, e)); }
    Af cbrt(D u) const {
        Af b = exp2Af(log2Af(u, kLogLang) * 0.3333333333333333, stelle(Funktion::cbrt, u));
        b.xPositiv = false;
        return b;
    }
    Af sqrt(Af u) const { return schranke::sqrt(u); }
    D betrag(D u) const { return betragD(u); }
    D betrag(Ein u) const { return betragD(u.v); }
    D konstant(double c) const { return set(c); }
    template <class F, class G>
    Spanne waehle(GenauMaske bedingung, F dann, G sonst) const {
        const D ja = _mm256_castsi256_pd(reinterpret_cast<__m256i>(bedingung));
        const Spanne a = spanne(dann());
        const Spanne b = spanne(sonst());
        return {_mm256_blendv_pd(b.w, a.w, ja), _mm256_blendv_pd(b.h, a.h, ja)};
    }
};

// The fast form of curve `kurve` on up to kStrecke values from `ein` (a
// multiple of 4): nimm(j, span) for every vector j.
template <class F, class G>
inline void strecke(const float* ein, std::size_t n, F kurve, G nimm) {
    Ablage ablage;
    for (std::size_t j = 0; j < n; j += 4) kurve(Mathe<true>{&ablage, j}, _mm256_cvtps_pd(_mm_loadu_ps(ein + j)));
    rechnen(ablage, n);
    for (std::size_t j = 0; j < n; j += 4) nimm(j, kurve(Mathe<false>{&ablage, j}, _mm256_cvtps_pd(_mm_loadu_ps(ein + j))));
}

}  // namespace zevuva::detail::schranke

#endif
