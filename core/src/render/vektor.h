// Double-precision maths over short arrays, several lanes at a time with
// SLEEF's 1-ulp vector functions where the target has them. Array lengths
// must be multiples of kSpuren and the arrays 32-byte aligned; callers pad
// with harmless values.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#include <sleef.h>
#define ZEVUVA_VEKTOR_AVX2 1
#elif defined(__aarch64__)
#include <arm_neon.h>
#include <sleef.h>
#define ZEVUVA_VEKTOR_NEON 1
#endif

namespace zevuva::detail {

#if defined(ZEVUVA_VEKTOR_AVX2)
inline constexpr int kSpuren = 4;
template <auto F>
inline void jedeSpur(double* v, int n) {
    for (int i = 0; i < n; i += 4) _mm256_store_pd(v + i, F(_mm256_load_pd(v + i)));
}
inline void log2Feld(double* v, int n) { jedeSpur<Sleef_log2d4_u10avx2>(v, n); }
inline void log1pFeld(double* v, int n) { jedeSpur<Sleef_log1pd4_u10avx2>(v, n); }
inline void exp2Feld(double* v, int n) { jedeSpur<Sleef_exp2d4_u10avx2>(v, n); }
inline void hypotFeld(const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; i += 4) {
        _mm256_store_pd(out + i, Sleef_hypotd4_u05avx2(_mm256_load_pd(a + i), _mm256_load_pd(b + i)));
    }
}
#elif defined(ZEVUVA_VEKTOR_NEON)
inline constexpr int kSpuren = 2;
template <auto F>
inline void jedeSpur(double* v, int n) {
    for (int i = 0; i < n; i += 2) vst1q_f64(v + i, F(vld1q_f64(v + i)));
}
inline void log2Feld(double* v, int n) { jedeSpur<Sleef_log2d2_u10advsimd>(v, n); }
inline void log1pFeld(double* v, int n) { jedeSpur<Sleef_log1pd2_u10advsimd>(v, n); }
inline void exp2Feld(double* v, int n) { jedeSpur<Sleef_exp2d2_u10advsimd>(v, n); }
inline void hypotFeld(const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; i += 2) vst1q_f64(out + i, Sleef_hypotd2_u05advsimd(vld1q_f64(a + i), vld1q_f64(b + i)));
}
#else
inline constexpr int kSpuren = 1;
inline void log2Feld(double* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = std::log2(v[i]);
}
inline void log1pFeld(double* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = std::log1p(v[i]);
}
inline void exp2Feld(double* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = std::exp2(v[i]);
}
inline void hypotFeld(const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = std::hypot(a[i], b[i]);
}
#endif

// c ? a : b through bit masks: with trapping maths the compiler turns a
// plain select into branches and then cannot vectorise the loop.
inline double waehle(bool c, double a, double b) {
    const uint64_t m = uint64_t{0} - static_cast<uint64_t>(c);
    return std::bit_cast<double>((std::bit_cast<uint64_t>(a) & m) | (std::bit_cast<uint64_t>(b) & ~m));
}
inline float waehle(bool c, float a, float b) {
    const uint32_t m = 0u - static_cast<uint32_t>(c);
    return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & m) | (std::bit_cast<uint32_t>(b) & ~m));
}

// sqrt over an array; with math errno the compiler keeps std::sqrt scalar.
#if defined(ZEVUVA_VEKTOR_AVX2)
inline void sqrtFeld(double* v, int n) {
    for (int i = 0; i < n; i += 4) _mm256_store_pd(v + i, _mm256_sqrt_pd(_mm256_load_pd(v + i)));
}
#elif defined(ZEVUVA_VEKTOR_NEON)
inline void sqrtFeld(double* v, int n) {
    for (int i = 0; i < n; i += 2) vst1q_f64(v + i, vsqrtq_f64(vld1q_f64(v + i)));
}
#else
inline void sqrtFeld(double* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = std::sqrt(v[i]);
}
#endif

// asinh through log1p, which the vector library evaluates several times
// faster than its asinh: asinh(a) = log1p(a + a² / (1 + sqrt(1 + a²))) for
// a >= 0, odd symmetry, and log(2a) where a² would overflow.
inline void asinhFeld(double* v, int n) {
    alignas(32) double u[64];
    alignas(32) double w[64];
    for (int s = 0; s < n; s += 64) {
        const int m = n - s < 64 ? n - s : 64;
        double* z = v + s;
        for (int i = 0; i < m; ++i) {
            const double a = std::fabs(z[i]);
            w[i] = 1.0 + a * a;
        }
        sqrtFeld(w, m);
        for (int i = 0; i < m; ++i) {
            const double a = std::fabs(z[i]);
            const double klein = a + a * a / (1.0 + w[i]);
            u[i] = waehle(a > 1e150, a, klein);
        }
        log1pFeld(u, m);
        for (int i = 0; i < m; ++i) {
            const double a = std::fabs(z[i]);
            const double betrag = waehle(a > 1e150, u[i] + 0.6931471805599453, u[i]);
            z[i] = std::copysign(betrag, z[i]);
        }
    }
}

}  // namespace zevuva::detail
