// Double-precision maths over short arrays, several lanes at a time. The
// functions are SLEEF's 1-ulp ones in their deterministic form (no fused
// multiply-add inside, "cinz"): every vector width and the scalar form give
// the same bits, so results depend neither on the CPU path nor on the C
// library. Array lengths must be multiples of kSpuren and the arrays 32-byte
// aligned; callers pad with harmless values.
#pragma once

#include <sleef.h>

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__AVX__)
#include <immintrin.h>
#define ZEVUVA_VEKTOR_AVX 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#define ZEVUVA_VEKTOR_SSE2 1
#elif defined(__aarch64__)
#include <arm_neon.h>
#define ZEVUVA_VEKTOR_NEON 1
#endif
#if defined(__AVX2__) && defined(__FMA__)
#define ZEVUVA_VEKTOR_AVX2 1
#endif

namespace zevuva::detail {

#if defined(ZEVUVA_VEKTOR_AVX)
inline constexpr int kSpuren = 4;
template <auto F>
inline void jedeSpur(double* v, int n) {
    for (int i = 0; i < n; i += 4) _mm256_store_pd(v + i, F(_mm256_load_pd(v + i)));
}
inline void log2Feld(double* v, int n) { jedeSpur<Sleef_cinz_log2d4_u10avx>(v, n); }
inline void log1pFeld(double* v, int n) { jedeSpur<Sleef_cinz_log1pd4_u10avx>(v, n); }
inline void exp2Feld(double* v, int n) { jedeSpur<Sleef_cinz_exp2d4_u10avx>(v, n); }
inline void hypotFeld(const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; i += 4) {
        _mm256_store_pd(out + i, Sleef_cinz_hypotd4_u05avx(_mm256_load_pd(a + i), _mm256_load_pd(b + i)));
    }
}
#elif defined(ZEVUVA_VEKTOR_SSE2)
inline constexpr int kSpuren = 2;
template <auto F>
inline void jedeSpur(double* v, int n) {
    for (int i = 0; i < n; i += 2) _mm_store_pd(v + i, F(_mm_load_pd(v + i)));
}
inline void log2Feld(double* v, int n) { jedeSpur<Sleef_cinz_log2d2_u10sse2>(v, n); }
inline void log1pFeld(double* v, int n) { jedeSpur<Sleef_cinz_log1pd2_u10sse2>(v, n); }
inline void exp2Feld(double* v, int n) { jedeSpur<Sleef_cinz_exp2d2_u10sse2>(v, n); }
inline void hypotFeld(const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; i += 2) _mm_store_pd(out + i, Sleef_cinz_hypotd2_u05sse2(_mm_load_pd(a + i), _mm_load_pd(b + i)));
}
#elif defined(ZEVUVA_VEKTOR_NEON)
inline constexpr int kSpuren = 2;
template <auto F>
inline void jedeSpur(double* v, int n) {
    for (int i = 0; i < n; i += 2) vst1q_f64(v + i, F(vld1q_f64(v + i)));
}
inline void log2Feld(double* v, int n) { jedeSpur<Sleef_cinz_log2d2_u10advsimdnofma>(v, n); }
inline void log1pFeld(double* v, int n) { jedeSpur<Sleef_cinz_log1pd2_u10advsimdnofma>(v, n); }
inline void exp2Feld(double* v, int n) { jedeSpur<Sleef_cinz_exp2d2_u10advsimdnofma>(v, n); }
inline void hypotFeld(const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; i += 2) {
        vst1q_f64(out + i, Sleef_cinz_hypotd2_u05advsimdnofma(vld1q_f64(a + i), vld1q_f64(b + i)));
    }
}
#else
inline constexpr int kSpuren = 1;
inline void log2Feld(double* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = Sleef_cinz_log2d1_u10purec(v[i]);
}
inline void log1pFeld(double* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = Sleef_cinz_log1pd1_u10purec(v[i]);
}
inline void exp2Feld(double* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = Sleef_cinz_exp2d1_u10purec(v[i]);
}
inline void hypotFeld(const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = Sleef_cinz_hypotd1_u05purec(a[i], b[i]);
}
#endif

// log2 and 2^x of floats in place, SLEEF's deterministic 1-ulp functions;
// n is padded by the caller to a multiple of kSpurenF.
#if defined(ZEVUVA_VEKTOR_AVX)
inline constexpr int kSpurenF = 8;
inline void log2Feld(float* v, int n) {
    for (int i = 0; i < n; i += 8) _mm256_store_ps(v + i, Sleef_cinz_log2f8_u10avx(_mm256_load_ps(v + i)));
}
inline void exp2Feld(float* v, int n) {
    for (int i = 0; i < n; i += 8) _mm256_store_ps(v + i, Sleef_cinz_exp2f8_u10avx(_mm256_load_ps(v + i)));
}
#elif defined(ZEVUVA_VEKTOR_SSE2)
inline constexpr int kSpurenF = 4;
inline void log2Feld(float* v, int n) {
    for (int i = 0; i < n; i += 4) _mm_store_ps(v + i, Sleef_cinz_log2f4_u10sse2(_mm_load_ps(v + i)));
}
inline void exp2Feld(float* v, int n) {
    for (int i = 0; i < n; i += 4) _mm_store_ps(v + i, Sleef_cinz_exp2f4_u10sse2(_mm_load_ps(v + i)));
}
#elif defined(ZEVUVA_VEKTOR_NEON)
inline constexpr int kSpurenF = 4;
inline void log2Feld(float* v, int n) {
    for (int i = 0; i < n; i += 4) vst1q_f32(v + i, Sleef_cinz_log2f4_u10advsimdnofma(vld1q_f32(v + i)));
}
inline void exp2Feld(float* v, int n) {
    for (int i = 0; i < n; i += 4) vst1q_f32(v + i, Sleef_cinz_exp2f4_u10advsimdnofma(vld1q_f32(v + i)));
}
#else
inline constexpr int kSpurenF = 1;
inline void log2Feld(float* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = Sleef_cinz_log2f1_u10purec(v[i]);
}
inline void exp2Feld(float* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = Sleef_cinz_exp2f1_u10purec(v[i]);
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
#if defined(ZEVUVA_VEKTOR_AVX)
inline void sqrtFeld(double* v, int n) {
    for (int i = 0; i < n; i += 4) _mm256_store_pd(v + i, _mm256_sqrt_pd(_mm256_load_pd(v + i)));
}
#elif defined(ZEVUVA_VEKTOR_SSE2)
inline void sqrtFeld(double* v, int n) {
    for (int i = 0; i < n; i += 2) _mm_store_pd(v + i, _mm_sqrt_pd(_mm_load_pd(v + i)));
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
