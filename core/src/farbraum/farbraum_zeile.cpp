// Row versions of the curves: SLEEF's 1-ulp double vector functions, both
// sides of every branch computed and blended per lane.
#include "farbraum/farbraum.h"

#include "farbraum/kurven.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#include <sleef.h>
#define ZEVUVA_ZEILE_AVX2 1
#elif defined(__aarch64__)
#include <arm_neon.h>
#include <sleef.h>
#define ZEVUVA_ZEILE_NEON 1
#endif

namespace zevuva::detail {

namespace {

#if defined(ZEVUVA_ZEILE_AVX2)

struct VektorMathe {
    using V = __m256d;
    using Maske = decltype(V{} < V{});
    static constexpr std::size_t breite = 4;

    static V exp(V u) { return Sleef_expd4_u10avx2(u); }
    static V exp2(V u) { return Sleef_exp2d4_u10avx2(u); }
    static V exp10(V u) { return Sleef_exp10d4_u10avx2(u); }
    static V log(V u) { return Sleef_logd4_u10avx2(u); }
    static V log2(V u) { return Sleef_log2d4_u10avx2(u); }
    static V log10(V u) { return Sleef_log10d4_u10avx2(u); }
    static V pow(V u, double e) { return Sleef_powd4_u10avx2(u, _mm256_set1_pd(e)); }
    static V cbrt(V u) { return Sleef_cbrtd4_u10avx2(u); }
    static V sqrt(V u) { return _mm256_sqrt_pd(u); }
    static V betrag(V u) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), u); }
    static V konstant(double c) { return _mm256_set1_pd(c); }
    template <class F, class G>
    static V waehle(Maske bedingung, F dann, G sonst) {
        const V a = dann();
        const V b = sonst();
        return bedingung ? a : b;
    }

    static V laden(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static void speichern(float* p, V v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
};

#elif defined(ZEVUVA_ZEILE_NEON)

struct VektorMathe {
    using V = float64x2_t;
    using Maske = decltype(V{} < V{});
    static constexpr std::size_t breite = 2;

    static V exp(V u) { return Sleef_expd2_u10advsimd(u); }
    static V exp2(V u) { return Sleef_exp2d2_u10advsimd(u); }
    static V exp10(V u) { return Sleef_exp10d2_u10advsimd(u); }
    static V log(V u) { return Sleef_logd2_u10advsimd(u); }
    static V log2(V u) { return Sleef_log2d2_u10advsimd(u); }
    static V log10(V u) { return Sleef_log10d2_u10advsimd(u); }
    static V pow(V u, double e) { return Sleef_powd2_u10advsimd(u, vdupq_n_f64(e)); }
    static V cbrt(V u) { return Sleef_cbrtd2_u10advsimd(u); }
    static V sqrt(V u) { return vsqrtq_f64(u); }
    static V betrag(V u) { return vabsq_f64(u); }
    static V konstant(double c) { return vdupq_n_f64(c); }
    template <class F, class G>
    static V waehle(Maske bedingung, F dann, G sonst) {
        const V a = dann();
        const V b = sonst();
        return bedingung ? a : b;
    }

    static V laden(const float* p) { return vcvt_f64_f32(vld1_f32(p)); }
    static void speichern(float* p, V v) { vst1_f32(p, vcvt_f32_f64(v)); }
};

#endif

#if defined(ZEVUVA_ZEILE_AVX2) || defined(ZEVUVA_ZEILE_NEON)

// Full vectors straight from the row; the tail goes through a padded vector
// so that every element of a row takes the same code path.
template <class F>
void zeile(const float* in, float* out, std::size_t n, F kurve) {
    using M = VektorMathe;
    constexpr std::size_t b = M::breite;
    std::size_t i = 0;
    for (; i + b <= n; i += b) M::speichern(out + i, kurve(M::laden(in + i)));
    if (i < n) {
        float puffer[b] = {};
        std::memcpy(puffer, in + i, (n - i) * sizeof(float));
        M::speichern(puffer, kurve(M::laden(puffer)));
        std::memcpy(out + i, puffer, (n - i) * sizeof(float));
    }
}

#else

// No vector maths here: the scalar formulas element by element.
template <class F>
void zeile(const float* in, float* out, std::size_t n, F kurve) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(kurve(static_cast<double>(in[i])));
}

using VektorMathe = kurven::SkalarMathe;

#endif

using VM = VektorMathe;
using VV = VektorMathe::V;

template <InputSpace R>
void decodeR(const float* in, float* out, std::size_t n) {
    zeile(in, out, n, [](VV y) { return kurven::decodeKurve<R, VM>(y); });
}

template <InputSpace R>
void encodeR(const float* in, float* out, std::size_t n) {
    zeile(in, out, n, [](VV x) { return kurven::encodeKurve<R, VM>(x); });
}

void kopieren(const float* in, float* out, std::size_t n) {
    if (in != out && n > 0) std::memmove(out, in, n * sizeof(float));
}

}  // namespace

void decodeZeile(InputSpace raum, const float* in, float* out, std::size_t n) {
    using S = InputSpace;
    switch (raum) {
        case S::DaVinciIntermediate: return decodeR<S::DaVinciIntermediate>(in, out, n);
        case S::LogC3: return decodeR<S::LogC3>(in, out, n);
        case S::LogC4: {
            const LogC4Konstanten k = logC4Konstanten();
            return zeile(in, out, n, [&k](VV y) { return kurven::decodeLogC4<VM>(y, k); });
        }
        case S::ACEScct: return decodeR<S::ACEScct>(in, out, n);
        case S::Rec709: return decodeR<S::Rec709>(in, out, n);
        case S::SLog3: return decodeR<S::SLog3>(in, out, n);
        case S::VLog: return decodeR<S::VLog>(in, out, n);
        case S::CanonLog3: return decodeR<S::CanonLog3>(in, out, n);
        case S::Log3G10: return decodeR<S::Log3G10>(in, out, n);
        case S::AppleLog: return decodeR<S::AppleLog>(in, out, n);
        case S::FLog2: return decodeR<S::FLog2>(in, out, n);
        case S::NLog: return decodeR<S::NLog>(in, out, n);
        case S::FilmGen5: return decodeR<S::FilmGen5>(in, out, n);
        case S::Linear: break;
    }
    kopieren(in, out, n);
}

void encodeZeile(InputSpace raum, const float* in, float* out, std::size_t n) {
    using S = InputSpace;
    switch (raum) {
        case S::DaVinciIntermediate: return encodeR<S::DaVinciIntermediate>(in, out, n);
        case S::LogC3: return encodeR<S::LogC3>(in, out, n);
        case S::LogC4: {
            const LogC4Konstanten k = logC4Konstanten();
            return zeile(in, out, n, [&k](VV x) { return kurven::encodeLogC4<VM>(x, k); });
        }
        case S::ACEScct: return encodeR<S::ACEScct>(in, out, n);
        case S::Rec709: return encodeR<S::Rec709>(in, out, n);
        case S::SLog3: return encodeR<S::SLog3>(in, out, n);
        case S::VLog: return encodeR<S::VLog>(in, out, n);
        case S::CanonLog3: return encodeR<S::CanonLog3>(in, out, n);
        case S::Log3G10: return encodeR<S::Log3G10>(in, out, n);
        case S::AppleLog: return encodeR<S::AppleLog>(in, out, n);
        case S::FLog2: return encodeR<S::FLog2>(in, out, n);
        case S::NLog: return encodeR<S::NLog>(in, out, n);
        case S::FilmGen5: return encodeR<S::FilmGen5>(in, out, n);
        case S::Linear: break;
    }
    kopieren(in, out, n);
}

}  // namespace zevuva::detail
