// Gaussian blur approximated by three box passes per axis.
#pragma once

#include <cmath>

namespace zevuva::detail {

// Largest radius the plan hands out; keeps 6 * r within int even for absurd
// render scales.
inline constexpr int kMaxBoxRadius = 1 << 28;

// Radius r of three box passes whose variance r(r + 1) matches sigma².
inline int boxRadius(double sigma) {
    if (!(sigma >= 0.5)) return 0;
    const double r = (std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0;
    if (!(r < kMaxBoxRadius)) return kMaxBoxRadius;
    const long n = std::lround(r);
    return n < 1 ? 1 : static_cast<int>(n);
}

}  // namespace zevuva::detail
