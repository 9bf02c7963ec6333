// The decoded source: linear-light planes over the needed source region.
#pragma once

#include "render/ebene.h"

#include <algorithm>
#include <cmath>

namespace zevuva::detail {

// Pixels per run of the row-wise stage loops: their scratch lives on the stack.
inline constexpr int kZeilenStueck = 64;

struct LinearQuelle {
    Planes planes;
    ConstImageView src;

    // Decodes the source over q brought into the source bounds; non-finite
    // values become 0 so they cannot poison the blur sums downstream.
    void fill(const ConstImageView& quelle, const Rect& q, InputSpace raum, int threads, Vorrat& vorrat);

    int breite() const { return planes.region.width(); }

    // Channel k at (x, y), both clamped into the region: the edge repeats.
    float at(int x, int y, int k) const {
        const Rect& r = planes.region;
        x = std::clamp(x, r.x1, r.x2 - 1);
        y = std::clamp(y, r.y1, r.y2 - 1);
        return planes.kanal[k][static_cast<size_t>(y - r.y1) * breite() + (x - r.x1)];
    }

    // Channel k of pixels (x0 ... x0 + n - 1, y) into `ziel`, edge repeated.
    void zeile(int k, int x0, int y, int n, float* ziel) const {
        const Rect& r = planes.region;
        const float* z = planes.kanal[k].data() + static_cast<size_t>(std::clamp(y, r.y1, r.y2 - 1) - r.y1) * breite();
        const int ende = x0 + n;
        const int innenVon = std::clamp(x0, r.x1, ende);
        const int innenBis = std::clamp(r.x2, innenVon, ende);
        std::fill(ziel, ziel + (innenVon - x0), z[0]);
        std::copy(z + (innenVon - r.x1), z + (innenBis - r.x1), ziel + (innenVon - x0));
        std::fill(ziel + (innenBis - x0), ziel + n, z[r.x2 - 1 - r.x1]);
    }

    // Bilinear samples of channel k at n <= kZeilenStueck continuous positions
    // (pixel centres at integer + 0.5) into `ziel`; each of the four reads
    // clamps its coordinates like `at`, so the edge repeats.
    void bilinearZeile(int k, const double* px, const double* py, float* ziel, int n) const;

    // The same in two steps, so channels read at the same positions share
    // the first: each sample's upper-left pixel and fractions.
    struct Stuetzen {
        alignas(32) int ix[kZeilenStueck];
        alignas(32) int iy[kZeilenStueck];
        alignas(32) float tx[kZeilenStueck];
        alignas(32) float ty[kZeilenStueck];
    };
    void stuetzen(const double* px, const double* py, int n, Stuetzen& s) const;
    void bilinearZeile(int k, const Stuetzen& s, float* ziel, int n) const;
};

// Pointer to channel 0 of pixel (x, y) of a view.
inline const float* pixel(const ConstImageView& v, int x, int y) {
    const auto* zeile = reinterpret_cast<const unsigned char*>(v.data) +
                        static_cast<int64_t>(y - v.bounds.y1) * v.rowBytes;
    return reinterpret_cast<const float*>(zeile) + static_cast<int64_t>(x - v.bounds.x1) * v.komponenten;
}

inline float* pixel(const ImageView& v, int x, int y) {
    auto* zeile = reinterpret_cast<unsigned char*>(v.data) + static_cast<int64_t>(y - v.bounds.y1) * v.rowBytes;
    return reinterpret_cast<float*>(zeile) + static_cast<int64_t>(x - v.bounds.x1) * v.komponenten;
}

}  // namespace zevuva::detail
