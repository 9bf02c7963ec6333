// Gaussian blur approximated by three box passes per axis.
#pragma once

#include <zevuva/core.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace zevuva::detail {

class Ebene;
class Vorrat;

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

// Index of sample j of a line of n samples: clamped to the ends, or mirrored
// with the edge sample repeated once (... 1 0 | 0 1 ... n-1 | n-1 n-2 ...).
int randIndex(int j, int n, bool spiegel);

// One box pass of radius r over a line of n samples with element stride step;
// src and dst must not overlap. prefix is grown to 2r + 2 entries.
void boxLine(const float* src, float* dst, int n, std::ptrdiff_t step, int r,
             std::vector<double>& prefix, bool spiegel);

// Three horizontal (rx > 0) then three vertical (ry > 0) box passes over a
// plane covering region (image pixels, row-major), in place. Work buffers
// come from and return to vorrat. Results do not depend on threads, and a
// plane over part of the region gives the same values where its passes see
// the same samples (within rounding, see blur.cpp).
void gaussPlane(Ebene& plane, const Rect& region, int rx, int ry, int threads, bool spiegel, Vorrat& vorrat);

// The same passes reading quelle (the region's values, possibly
// plane.data()) and writing plane: equal to copying quelle into plane first.
void gaussPlaneVon(const float* quelle, Ebene& plane, const Rect& region, int rx, int ry, int threads,
                   bool spiegel, Vorrat& vorrat);

// The same passes over quelle, each result added to summe with a weight:
// (0 + g0 * summe) + gk * blur when erste, summe + gk * blur otherwise, as a
// separate sweep after the blur would. zwischen holds the first axis's result.
void gaussPlaneDazu(const float* quelle, Ebene& zwischen, Ebene& summe, const Rect& region, int rx, int ry,
                    int threads, bool spiegel, Vorrat& vorrat, float g0, float gk, bool erste);

}  // namespace zevuva::detail
