// The curve formulas, written once for a scalar double and for a vector of
// doubles. The maths object m supplies the functions and `waehle`:
// the scalar `waehle` evaluates only the chosen side, the vector one
// evaluates both and selects per lane with the same comparison, so a NaN
// lane takes the same branch as the scalar code.
#pragma once

#include "farbraum/farbraum.h"
#include "farbraum/mathe.h"

#include <cmath>

namespace zevuva::detail::kurven {

// Scalar maths: the deterministic functions of farbraum/mathe.h, the same
// bits as their vector forms on every path; lazy branches.
struct SkalarMathe {
    using V = double;
    // Identity: scalar comparisons and arithmetic on the input need no wrapper.
    static double eingang(double y) { return y; }
    static double exp(double u) { return mathe::exp(u); }
    static double exp2(double u) { return mathe::exp2(u); }
    static double exp10(double u) { return mathe::exp10(u); }
    static double log(double u) { return mathe::log(u); }
    static double log2(double u) { return mathe::log2(u); }
    static double log10(double u) { return mathe::log10(u); }
    static double pow(double u, double e) { return mathe::pow(u, e); }
    static double cbrt(double u) { return mathe::cbrt(u); }
    // IEEE square root is correctly rounded, so this matches the vector sqrt without needing a
    // mathe:: form.
    static double sqrt(double u) { return std::sqrt(u); }
    static double betrag(double u) { return std::fabs(u); }
    static double konstant(double c) { return c; }
    template <class F, class G>
    static double waehle(bool bedingung, F dann, G sonst) {
        // Lazy: only the chosen lambda runs. A NaN comparison is false and picks sonst, as the
        // vector blend does.
        return bedingung ? dann() : sonst();
    }
};

// The value type of maths M: double for the scalar maths, a double vector for the vector maths.
template <class M>
using V = typename M::V;

// Apple Log below zero, and its NaN result.
inline constexpr double appleSchwarz = -0.05641088;

// Decodes compare only their input; `eingang` lets the fast maths keep it
// exact for the comparisons and bound the arithmetic on it.
template <InputSpace R, class M, class T>
inline auto decodeKurve(const M& m, T wert) {
    using S = InputSpace;
    // Every branch test below uses y, the input itself, never a computed value.
    const auto y = m.eingang(wert);
    if constexpr (R == S::DaVinciIntermediate) {
        // The linear toe ends at 0.02740668, which maps to about 0.0026241, the encode's threshold
        // 0.00262409, so both directions switch segments at the same point.
        return m.waehle(
            y <= 0.02740668, [&] { return y / 10.44426855; },
            [&] { return m.exp2(y / 0.07329248 - 7.0) - 0.0075; });
    } else if constexpr (R == S::LogC3) {
        // The segments meet near 0.149658: the encode's linear side at its threshold 0.010591
        // gives 5.367655 · 0.010591 + 0.092809 ≈ 0.149658.
        return m.waehle(
            y <= 0.149657834105, [&] { return (y - 0.092809) / 5.367655; },
            [&] { return (m.exp10((y - 0.385537) / 0.24719) - 0.052272) / 5.555556; });
    } else if constexpr (R == S::ACEScct) {
        // At the knee y = 0.155251 the log side gives 2^(2.72 - 9.72) = 2^-7 = 0.0078125, the
        // encode's threshold, where its linear side gives 10.54024 · 0.0078125 + 0.0729055 ≈
        // 0.155251.
        return m.waehle(
            y <= 0.155251141552511, [&] { return (y - 0.0729055341958355) / 10.5402377416545; },
            [&] { return m.exp2(y * 17.52 - 9.72); });
    } else if constexpr (R == S::Rec709) {
        // pow(-y) for y < 0 is pow(|y|), so one power serves both sides.
        const auto p = m.pow(m.betrag(y), 2.4);
        // A pure 2.4 power on the magnitude with the sign restored: y = -0.5 gives -(0.5^2.4) ≈
        // -0.1895.
        return m.waehle(y < 0.0, [&] { return -p; }, [&] { return p; });
    } else if constexpr (R == S::SLog3) {
        // The threshold is 171.2103 / 1023, the code value that the encode's linear side reaches
        // at x = 0.01125.
        return m.waehle(
            y >= 0.16736099187966763,
            [&] { return m.exp10((y * 1023.0 - 420.0) / 261.5) * 0.19 - 0.01; },
            [&] { return ((y * 1023.0 - 95.0) * 0.01125) / 76.21029469289999; });
    } else if constexpr (R == S::VLog) {
        // The encode's threshold x = 0.01 lands on 5.6 · 0.01 + 0.125 = 0.181, the threshold here.
        return m.waehle(
            y < 0.181, [&] { return (y - 0.125) / 5.6; },
            [&] { return m.exp10((y - 0.598206) / 0.241514) - 0.00873; });
    } else if constexpr (R == S::CanonLog3) {
        // Three segments by nesting: a log for negative light, a linear middle and a log above,
        // all three evaluated by the vector maths. The factor 0.9 matches the encode's r = x /
        // 0.9.
        return m.waehle(
            y < 0.097465473,
            [&] { return ((m.exp10((0.12783901 - y) / 0.36726845) - 1.0) / -14.98325) * 0.9; },
            [&] {
                return m.waehle(
                    y <= 0.15277891, [&] { return ((y - 0.12512219) / 1.9754798) * 0.9; },
                    [&] { return ((m.exp10((y - 0.12240537) / 0.36726845) - 1.0) / 14.98325) * 0.9; });
            });
    } else if constexpr (R == S::Log3G10) {
        // At y = 0 both sides give -0.01, so the curve is continuous; the encode adds the 0.01
        // back before its test.
        return m.waehle(
            y < 0.0, [&] { return y / 15.1927 - 0.01; },
            [&] { return (m.exp10(y / 0.224282) - 1.0) / 155.975327 - 0.01; });
    } else if constexpr (R == S::AppleLog) {
        // Three segments: an exponential above the knee, a square-root toe from y = 0, and below
        // zero the constant, which equals the toe's value at y = 0.
        return m.waehle(
            y >= 0.20855531595464202,
            [&] { return m.exp2((y - 0.69336945) / 0.08550479) - 0.00964052; },
            [&] {
                return m.waehle(
                    y >= 0.0, [&] { return m.sqrt(y / 47.28711236) - 0.05641088; },
                    [&] { return m.konstant(appleSchwarz); });
            });
    } else if constexpr (R == S::FLog2) {
        return m.waehle(
            y < 0.100686685370811, [&] { return (y - 0.092864) / 8.799461; },
            [&] { return m.exp10((y - 0.384316) / 0.245281) / 5.555556 - 0.011669219066462474; });
    } else if constexpr (R == S::NLog) {
        // Below 0.44150 the result is the cube of the scaled input minus 0.0075, undoing the
        // encode's cbrt(x + 0.0075).
        return m.waehle(
            y < 0.44150459825500105,
            [&] {
                const auto q = y / 0.635386119257087;
                return q * q * q - 0.0075;
            },
            [&] {
                // Between the two encodings of 0.328: the seam.
                return m.waehle(
                    y < 0.4416312310951134, [&] { return m.konstant(0.328); },
                    [&] { return m.exp((y - 0.6050830889540567) / 0.1466275659824047); });
            });
    } else if constexpr (R == S::FilmGen5) {
        // The linear side applies below 0.13388, which the encode's linear side gives at its
        // threshold x = 0.005 (8.28361 · 0.005 + 0.0924658 ≈ 0.133884).
        return m.waehle(
            y >= 0.13388378308667,
            [&] { return m.exp((y - 0.5300133392291939) / 0.08692876065491224) - 0.005494072432257808; },
            [&] { return (y - 0.09246575342465753) / 8.283605932402494; });
    } else {
        // A dependent false: it fires only if a space without a formula here, such as Linear or
        // LogC4, is instantiated.
        static_assert(R != R, "curve without a decode formula");
    }
}

// Encodes take x with no eingang; their comparisons act on x directly.
template <InputSpace R, class M, class T>
inline auto encodeKurve(const M& m, T x) {
    using S = InputSpace;
    if constexpr (R == S::DaVinciIntermediate) {
        return m.waehle(
            x <= 0.00262409, [&] { return x * 10.44426855; },
            [&] { return (m.log2(x + 0.0075) + 7.0) * 0.07329248; });
    } else if constexpr (R == S::LogC3) {
        return m.waehle(
            x > 0.010591, [&] { return 0.24719 * m.log10(5.555556 * x + 0.052272) + 0.385537; },
            [&] { return 5.367655 * x + 0.092809; });
    } else if constexpr (R == S::ACEScct) {
        return m.waehle(
            x <= 0.0078125, [&] { return 10.5402377416545 * x + 0.0729055341958355; },
            [&] { return (m.log2(x) + 9.72) / 17.52; });
    } else if constexpr (R == S::Rec709) {
        const auto p = m.pow(m.betrag(x), 0.4166666666666667);
        return m.waehle(x < 0.0, [&] { return -p; }, [&] { return p; });
    } else if constexpr (R == S::SLog3) {
        return m.waehle(
            x >= 0.01125, [&] { return (m.log10((x + 0.01) / 0.19) * 261.5 + 420.0) / 1023.0; },
            [&] { return (x * 76.21029469289999 / 0.01125 + 95.0) / 1023.0; });
    } else if constexpr (R == S::VLog) {
        return m.waehle(
            x < 0.01, [&] { return 5.6 * x + 0.125; },
            [&] { return 0.241514 * m.log10(x + 0.00873) + 0.598206; });
    } else if constexpr (R == S::CanonLog3) {
        // r removes the 0.9 scale that the decode applies; the segments then split at r = ±0.014.
        const auto r = x / 0.9;
        return m.waehle(
            r < -0.014, [&] { return -0.36726845 * m.log10(-14.98325 * r + 1.0) + 0.12783901; },
            [&] {
                return m.waehle(
                    r <= 0.014, [&] { return 1.9754798 * r + 0.12512219; },
                    [&] { return 0.36726845 * m.log10(14.98325 * r + 1.0) + 0.12240537; });
            });
    } else if constexpr (R == S::Log3G10) {
        // r adds the 0.01 offset back, so the linear side covers all light below -0.01.
        const auto r = x + 0.01;
        return m.waehle(
            r < 0.0, [&] { return r * 15.1927; },
            [&] { return 0.224282 * m.log10(r * 155.975327 + 1.0); });
    } else if constexpr (R == S::AppleLog) {
        return m.waehle(
            x >= 0.01, [&] { return 0.08550479 * m.log2(x + 0.00964052) + 0.69336945; },
            [&] {
                // Inverse of the decode's square-root toe. Light below -0.05641088, the decode's
                // floor, encodes to 0.
                return m.waehle(
                    x >= -0.05641088,
                    [&] { return 47.28711236 * (x + 0.05641088) * (x + 0.05641088); },
                    [&] { return m.konstant(0.0); });
            });
    } else if constexpr (R == S::FLog2) {
        return m.waehle(
            x < 0.000889, [&] { return 8.799461 * x + 0.092864; },
            [&] { return 0.245281 * m.log10(5.555556 * x + 0.064829) + 0.384316; });
    } else if constexpr (R == S::NLog) {
        // Cube root below 0.328, natural log from there on; the two sides give different codes at
        // 0.328, which is the gap the decode's seam fills.
        return m.waehle(
            x < 0.328, [&] { return m.cbrt(x + 0.0075) * 0.635386119257087; },
            [&] { return m.log(x) * 0.1466275659824047 + 0.6050830889540567; });
    } else if constexpr (R == S::FilmGen5) {
        return m.waehle(
            x >= 0.005,
            [&] { return m.log(x + 0.005494072432257808) * 0.08692876065491224 + 0.5300133392291939; },
            [&] { return 8.283605932402494 * x + 0.09246575342465753; });
    } else {
        static_assert(R != R, "curve without an encode formula");
    }
}

// LogC4 reads its constants from the table instead of literals.
template <class M, class T>
inline auto decodeLogC4(const M& m, T wert, const LogC4Konstanten& k) {
    // Log side for y >= 0; below that, linear with slope k.s and offset k.t. At y = 0 the linear
    // side gives k.t, the encode's threshold.
    const auto y = m.eingang(wert);
    return m.waehle(
        y >= 0.0, [&] { return (m.exp2(((y - k.c) * 14.0) / k.b + 6.0) - 64.0) / k.a; },
        [&] { return y * k.s + k.t; });
}

template <class M, class T>
inline auto encodeLogC4(const M& m, T x, const LogC4Konstanten& k) {
    // Mirrors the decode: light from k.t up takes the log; below it, the linear side is solved for
    // y.
    return m.waehle(
        x >= k.t, [&] { return ((m.log2(k.a * x + 64.0) - 6.0) / 14.0) * k.b + k.c; },
        [&] { return (x - k.t) / k.s; });
}

}  // namespace zevuva::detail::kurven
