// Host values for integer fields: whole numbers within 0..hoechstens.
#pragma once

#include <cmath>
#include <cstdint>

namespace zevuva::huelle::detail {

// Non-finite gives 0; otherwise rounded half away from zero and clamped.
// The bounds are compared as doubles so that no value overflows an integer.
inline int32_t gerundetIn(double x, int32_t hoechstens) {
    if (!std::isfinite(x)) return 0;
    const double n = std::round(x);
    if (n < 0.0) return 0;
    if (n > hoechstens) return hoechstens;
    return static_cast<int32_t>(n);
}

}  // namespace zevuva::huelle::detail
