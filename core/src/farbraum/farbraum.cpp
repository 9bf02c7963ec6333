/*
 * Converts pixel values between each supported input space's encoding and linear light. The double
 * functions send each space to its curve template from kurven with scalar math, and LogC4 takes
 * constants that are built once on first use. The float functions skip the curves for Linear and
 * for any value outside the enumerators. For every other space they widen to double, convert and
 * round back to float.
 */
#include "farbraum/farbraum.h"

#include "farbraum/kurven.h"
#include "farbraum/mathe.h"

#include <cmath>

namespace zevuva::detail {

namespace {

// True for Linear and for raw values below 0 or above 13, so a value cast from an unchecked
// integer comes back unchanged instead of reaching a curve.
bool istLinear(InputSpace raum) {
    const auto r = static_cast<int32_t>(raum);
    return raum == InputSpace::Linear || r < 0 || r > 13;
}

}  // namespace

const LogC4Konstanten& logC4Konstanten() {
    // Function-local static: it is built once on the first call, even when first calls run
    // concurrently. s and t read a, b and c, so those three must be set first.
    static const LogC4Konstanten k = [] {
        LogC4Konstanten w{};
        w.a = (mathe::exp2(18.0) - 16.0) / 117.45;
        w.b = (1023.0 - 95.0) / 1023.0;
        w.c = 95.0 / 1023.0;
        w.s = (7.0 * mathe::log(2.0) * mathe::exp2(7.0 - 14.0 * w.c / w.b)) / (w.a * w.b);
        w.t = (mathe::exp2(14.0 * (-w.c / w.b) + 6.0) - 64.0) / w.a;
        return w;
    }();
    return k;
}

double decodeD(InputSpace raum, double y) {
    using S = InputSpace;
    using M = kurven::SkalarMathe;
    // Linear, and any value matching no case, falls out of the switch and returns y unchanged.
    switch (raum) {
        case S::DaVinciIntermediate: return kurven::decodeKurve<S::DaVinciIntermediate>(M{}, y);
        case S::LogC3: return kurven::decodeKurve<S::LogC3>(M{}, y);
        case S::LogC4: return kurven::decodeLogC4(M{}, y, logC4Konstanten());
        case S::ACEScct: return kurven::decodeKurve<S::ACEScct>(M{}, y);
        case S::Rec709: return kurven::decodeKurve<S::Rec709>(M{}, y);
        case S::SLog3: return kurven::decodeKurve<S::SLog3>(M{}, y);
        case S::VLog: return kurven::decodeKurve<S::VLog>(M{}, y);
        case S::CanonLog3: return kurven::decodeKurve<S::CanonLog3>(M{}, y);
        case S::Log3G10: return kurven::decodeKurve<S::Log3G10>(M{}, y);
        case S::AppleLog: return kurven::decodeKurve<S::AppleLog>(M{}, y);
        case S::FLog2: return kurven::decodeKurve<S::FLog2>(M{}, y);
        case S::NLog: return kurven::decodeKurve<S::NLog>(M{}, y);
        case S::FilmGen5: return kurven::decodeKurve<S::FilmGen5>(M{}, y);
        case S::Linear: break;
    }
    return y;
}

double encodeD(InputSpace raum, double x) {
    using S = InputSpace;
    using M = kurven::SkalarMathe;
    // Mirrors the dispatch in decodeD, so a space added to one switch needs its matching case in
    // the other.
    switch (raum) {
        case S::DaVinciIntermediate: return kurven::encodeKurve<S::DaVinciIntermediate>(M{}, x);
        case S::LogC3: return kurven::encodeKurve<S::LogC3>(M{}, x);
        case S::LogC4: return kurven::encodeLogC4(M{}, x, logC4Konstanten());
        case S::ACEScct: return kurven::encodeKurve<S::ACEScct>(M{}, x);
        case S::Rec709: return kurven::encodeKurve<S::Rec709>(M{}, x);
        case S::SLog3: return kurven::encodeKurve<S::SLog3>(M{}, x);
        case S::VLog: return kurven::encodeKurve<S::VLog>(M{}, x);
        case S::CanonLog3: return kurven::encodeKurve<S::CanonLog3>(M{}, x);
        case S::Log3G10: return kurven::encodeKurve<S::Log3G10>(M{}, x);
        case S::AppleLog: return kurven::encodeKurve<S::AppleLog>(M{}, x);
        case S::FLog2: return kurven::encodeKurve<S::FLog2>(M{}, x);
        case S::NLog: return kurven::encodeKurve<S::NLog>(M{}, x);
        case S::FilmGen5: return kurven::encodeKurve<S::FilmGen5>(M{}, x);
        case S::Linear: break;
    }
    return x;
}

float decode(InputSpace raum, float y) {
    // Pass-through keeps the argument's bits, NaN payloads included.
    if (istLinear(raum)) return y;
    // The curve runs in double, and the result is rounded to float only once, here.
    return static_cast<float>(decodeD(raum, static_cast<double>(y)));
}

float encode(InputSpace raum, float x) {
    if (istLinear(raum)) return x;
    return static_cast<float>(encodeD(raum, static_cast<double>(x)));
}

}  // namespace zevuva::detail
