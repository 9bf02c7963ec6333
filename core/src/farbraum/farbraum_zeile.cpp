// Row versions of the curves: SLEEF's deterministic 1-ulp double vector
// functions (the bits of the scalar ones), both sides of every branch
// computed and blended per lane.
#include "farbraum/farbraum.h"

#include "farbraum/kurven.h"
#include "farbraum/kurven_schnell.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__AVX__)
#include <immintrin.h>
#include <sleef.h>
#define ZEVUVA_ZEILE_AVX 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#include <sleef.h>
#define ZEVUVA_ZEILE_SSE2 1
#elif defined(__aarch64__)
#include <arm_neon.h>
#include <sleef.h>
#define ZEVUVA_ZEILE_NEON 1
#endif

namespace zevuva::detail {

namespace {

#if defined(ZEVUVA_ZEILE_AVX)

// Four double lanes per vector. This form has no breite, laden or speichern: the zeile used with
// it widens four floats and narrows the result itself.
struct VektorMathe {
    using V = __m256d;
    using Maske = decltype(V{} < V{});

    // Identity: the exact maths compares and computes on the input itself, unlike the bounded
    // maths, whose eingang wraps it.
    static V eingang(V y) { return y; }
    static V exp(V u) { return Sleef_cinz_expd4_u10avx(u); }
    static V exp2(V u) { return Sleef_cinz_exp2d4_u10avx(u); }
    static V exp10(V u) { return Sleef_cinz_exp10d4_u10avx(u); }
    static V log(V u) { return Sleef_cinz_logd4_u10avx(u); }
    static V log2(V u) { return Sleef_cinz_log2d4_u10avx(u); }
    static V log10(V u) { return Sleef_cinz_log10d4_u10avx(u); }
    static V pow(V u, double e) { return Sleef_cinz_powd4_u10avx(u, _mm256_set1_pd(e)); }
    static V cbrt(V u) { return Sleef_cinz_cbrtd4_u10avx(u); }
    static V sqrt(V u) { return _mm256_sqrt_pd(u); }
    // Clears only the sign bit, so -0.0 becomes 0.0 and a NaN keeps its payload, lane by lane as
    // std::fabs does.
    static V betrag(V u) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), u); }
    static V konstant(double c) { return _mm256_set1_pd(c); }
    template <class F, class G>
    static V waehle(Maske bedingung, F dann, G sonst) {
        // Both sides run on every lane before the per-lane select, so a side outside its domain
        // may yield NaN or infinity in lanes that the mask then discards.
        const V a = dann();
        const V b = sonst();
        return bedingung ? a : b;
    }
};

#elif defined(ZEVUVA_ZEILE_NEON)

struct VektorMathe {
    using V = float64x2_t;
    using Maske = decltype(V{} < V{});
    // Lanes per vector: zeile steps through the row two floats at a time.
    static constexpr std::size_t breite = 2;

    static V eingang(V y) { return y; }
    static V exp(V u) { return Sleef_cinz_expd2_u10advsimdnofma(u); }
    static V exp2(V u) { return Sleef_cinz_exp2d2_u10advsimdnofma(u); }
    static V exp10(V u) { return Sleef_cinz_exp10d2_u10advsimdnofma(u); }
    static V log(V u) { return Sleef_cinz_logd2_u10advsimdnofma(u); }
    static V log2(V u) { return Sleef_cinz_log2d2_u10advsimdnofma(u); }
    static V log10(V u) { return Sleef_cinz_log10d2_u10advsimdnofma(u); }
    static V pow(V u, double e) { return Sleef_cinz_powd2_u10advsimdnofma(u, vdupq_n_f64(e)); }
    static V cbrt(V u) { return Sleef_cinz_cbrtd2_u10advsimdnofma(u); }
    static V sqrt(V u) { return vsqrtq_f64(u); }
    static V betrag(V u) { return vabsq_f64(u); }
    static V konstant(double c) { return vdupq_n_f64(c); }
    template <class F, class G>
    static V waehle(Maske bedingung, F dann, G sonst) {
        const V a = dann();
        const V b = sonst();
        return bedingung ? a : b;
    }

    // Reads exactly two floats and widens them to doubles; speichern rounds each double to float
    // once on the way back.
    static V laden(const float* p) { return vcvt_f64_f32(vld1_f32(p)); }
    static void speichern(float* p, V v) { vst1_f32(p, vcvt_f32_f64(v)); }
};

#elif defined(ZEVUVA_ZEILE_SSE2)

struct VektorMathe {
    using V = __m128d;
    using Maske = decltype(V{} < V{});
    static constexpr std::size_t breite = 2;

    static V eingang(V y) { return y; }
    static V exp(V u) { return Sleef_cinz_expd2_u10sse2(u); }
    static V exp2(V u) { return Sleef_cinz_exp2d2_u10sse2(u); }
    static V exp10(V u) { return Sleef_cinz_exp10d2_u10sse2(u); }
    static V log(V u) { return Sleef_cinz_logd2_u10sse2(u); }
    static V log2(V u) { return Sleef_cinz_log2d2_u10sse2(u); }
    static V log10(V u) { return Sleef_cinz_log10d2_u10sse2(u); }
    static V pow(V u, double e) { return Sleef_cinz_powd2_u10sse2(u, _mm_set1_pd(e)); }
    static V cbrt(V u) { return Sleef_cinz_cbrtd2_u10sse2(u); }
    static V sqrt(V u) { return _mm_sqrt_pd(u); }
    static V betrag(V u) { return _mm_andnot_pd(_mm_set1_pd(-0.0), u); }
    static V konstant(double c) { return _mm_set1_pd(c); }
    template <class F, class G>
    static V waehle(Maske bedingung, F dann, G sonst) {
        const V a = dann();
        const V b = sonst();
        return bedingung ? a : b;
    }

    static V laden(const float* p) {
        // A 64-bit load, two floats and nothing past them, widened to two doubles.
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static void speichern(float* p, V v) {
        // Narrows both lanes to float and writes only the low 64 bits, so no float past p + 1 is
        // touched.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v)));
    }
};

#else

using VektorMathe = kurven::SkalarMathe;

#endif

// `kurve(M{}, v)` evaluates one curve with the maths M.
#if defined(ZEVUVA_SCHRANKE)

// Whether the curve's fast form carries a bound (it has an exponential, a
// logarithm, a power or a root); without one it is the exact form already.
template <class F>
constexpr bool kBegrenzt = std::is_same_v<decltype(std::declval<F>()(schranke::Mathe<false>{}, _mm256_setzero_pd())),
                                          schranke::Spanne>;

// The exact curve on one vector.
template <class F>
[[gnu::always_inline]] inline __m128 genau(__m128 ein, F kurve) {
    // Four floats are widened to double, the curve is evaluated exactly, and each lane is rounded
    // once to float.
    return _mm256_cvtpd_ps(kurve(VektorMathe{}, _mm256_cvtps_pd(ein)));
}

// Full vectors straight from the row; the tail goes through a padded vector
// so that every element of a row takes the same code path. With a bounded
// fast form, the fast values of a stretch of the row come first; then a
// pass keeps the floats they decide and evaluates the others exactly.
template <bool kSchnell, class F>
void zeile(const float* in, float* out, std::size_t n, F kurve) {
    std::size_t i = 0;
    if constexpr (kSchnell && kBegrenzt<F>) {
        while (i + 4 <= n) {
            // Stretch length: whole vectors only, capped at kStrecke. With 300 floats left it is
            // 128; with 70 left it is 68, and the last 2 go to the padded tail.
            const std::size_t m = std::min(schranke::kStrecke, (n - i) / 4 * 4);
            // Undecided vectors keep their input until the exact path has it.
            static_assert(schranke::kStrecke / 4 <= 64);
            // One bit per vector of the stretch: bit k stands for floats j = 4k to 4k + 3.
            uint64_t offen = 0;
            schranke::strecke(in + i, m, kurve, [&](std::size_t j, schranke::Spanne s) {
                __m128 aus;
                // 0xF means all four lanes' floats are settled by their spans, so the fast values
                // are stored; any undecided lane sends the whole vector to the exact path.
                if (schranke::eindeutig(s, aus) == 0xF) {
                    _mm_storeu_ps(out + i + j, aus);
                } else {
                    offen |= uint64_t{1} << (j / 4);
                }
            });
            for (; offen != 0; offen &= offen - 1) {
                const std::size_t j = i + 4 * static_cast<std::size_t>(std::countr_zero(offen));
                _mm_storeu_ps(out + j, genau(_mm_loadu_ps(in + j), kurve));
            }
            i += m;
        }
    }
    // After the bounded loop fewer than four floats remain. So this loop only does work for the
    // exact variants and for curves whose fast form has no bound.
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, genau(_mm_loadu_ps(in + i), kurve));
    if (i < n) {
        // Zero-filled so the unused lanes compute on defined inputs; only the n - i real floats
        // are copied back, which leaves out past n untouched.
        float puffer[4] = {};
        std::memcpy(puffer, in + i, (n - i) * sizeof(float));
        _mm_storeu_ps(puffer, genau(_mm_loadu_ps(puffer), kurve));
        std::memcpy(out + i, puffer, (n - i) * sizeof(float));
    }
}

#elif defined(ZEVUVA_ZEILE_SSE2) || defined(ZEVUVA_ZEILE_NEON)

// The fast flag is ignored here: without the bounded maths, every variant takes the same vector
// path.
template <bool, class F>
void zeile(const float* in, float* out, std::size_t n, F kurve) {
    using M = VektorMathe;
    constexpr std::size_t b = M::breite;
    std::size_t i = 0;
    for (; i + b <= n; i += b) M::speichern(out + i, kurve(M{}, M::laden(in + i)));
    if (i < n) {
        float puffer[b] = {};
        std::memcpy(puffer, in + i, (n - i) * sizeof(float));
        M::speichern(puffer, kurve(M{}, M::laden(puffer)));
        std::memcpy(out + i, puffer, (n - i) * sizeof(float));
    }
}

#else

// No vector maths here: the scalar formulas element by element.
template <bool, class F>
void zeile(const float* in, float* out, std::size_t n, F kurve) {
    // Each float is widened to double, evaluated with the lazy scalar branches and rounded once to
    // float.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(kurve(VektorMathe{}, static_cast<double>(in[i])));
}

#endif

template <bool kSchnell, bool kDekodieren, InputSpace R>
void kurveR(const float* in, float* out, std::size_t n) {
    // A generic lambda, so the same formula instantiates for VektorMathe, for the bounded maths
    // and for the scalar fallback.
    zeile<kSchnell>(in, out, n, [](auto m, auto v) {
        if constexpr (kDekodieren) {
            return kurven::decodeKurve<R>(m, v);
        } else {
            return kurven::encodeKurve<R>(m, v);
        }
    });
}

void kopieren(const float* in, float* out, std::size_t n) {
    // Linear is the identity. memmove is used because the rows may overlap; there is nothing to do
    // when they are the same buffer or empty.
    if (in != out && n > 0) std::memmove(out, in, n * sizeof(float));
}

template <bool kSchnell, bool kDekodieren>
void kurveZeile(InputSpace raum, const float* in, float* out, std::size_t n) {
    using S = InputSpace;
    // Every space but Linear gets its own instantiation, so each formula and its constants are
    // fixed at compile time inside zeile.
    switch (raum) {
        case S::DaVinciIntermediate: return kurveR<kSchnell, kDekodieren, S::DaVinciIntermediate>(in, out, n);
        case S::LogC3: return kurveR<kSchnell, kDekodieren, S::LogC3>(in, out, n);
        case S::LogC4: {
            // Captured by value: no store of the row reaches the copy, so the
            // fast form's bounds are worked out once, not per vector.
            const LogC4Konstanten k = logC4Konstanten();
            // LogC4 bypasses kurveR: its constants come from logC4Konstanten at run time, not from
            // literals.
            return zeile<kSchnell>(in, out, n, [k](auto m, auto v) {
                if constexpr (kDekodieren) {
                    return kurven::decodeLogC4(m, v, k);
                } else {
                    return kurven::encodeLogC4(m, v, k);
                }
            });
        }
        case S::ACEScct: return kurveR<kSchnell, kDekodieren, S::ACEScct>(in, out, n);
        case S::Rec709: return kurveR<kSchnell, kDekodieren, S::Rec709>(in, out, n);
        case S::SLog3: return kurveR<kSchnell, kDekodieren, S::SLog3>(in, out, n);
        case S::VLog: return kurveR<kSchnell, kDekodieren, S::VLog>(in, out, n);
        case S::CanonLog3: return kurveR<kSchnell, kDekodieren, S::CanonLog3>(in, out, n);
        case S::Log3G10: return kurveR<kSchnell, kDekodieren, S::Log3G10>(in, out, n);
        case S::AppleLog: return kurveR<kSchnell, kDekodieren, S::AppleLog>(in, out, n);
        case S::FLog2: return kurveR<kSchnell, kDekodieren, S::FLog2>(in, out, n);
        case S::NLog: return kurveR<kSchnell, kDekodieren, S::NLog>(in, out, n);
        case S::FilmGen5: return kurveR<kSchnell, kDekodieren, S::FilmGen5>(in, out, n);
        // Linear, and any value not named here, leaves the switch and is copied unchanged.
        case S::Linear: break;
    }
    kopieren(in, out, n);
}

}  // namespace

void decodeZeile(InputSpace raum, const float* in, float* out, std::size_t n) {
    // kSchnell = true: when the bounded maths is built in, curves with a bounded fast form go
    // through schranke first.
    kurveZeile<true, true>(raum, in, out, n);
}

void encodeZeile(InputSpace raum, const float* in, float* out, std::size_t n) {
    kurveZeile<true, false>(raum, in, out, n);
}

void decodeZeileGenau(InputSpace raum, const float* in, float* out, std::size_t n) {
    // kSchnell = false: every full vector takes genau, the exact path that the fast row's kept
    // floats agree with.
    kurveZeile<false, true>(raum, in, out, n);
}

void encodeZeileGenau(InputSpace raum, const float* in, float* out, std::size_t n) {
    kurveZeile<false, false>(raum, in, out, n);
}

}  // namespace zevuva::detail
