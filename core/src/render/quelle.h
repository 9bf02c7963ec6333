// The decoded source: linear-light planes over the needed source region.
#pragma once

#include "render/ebene.h"
#include "render/vektor.h"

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

#if defined(ZEVUVA_VEKTOR_AVX2)
    // Far positions only ever read the edge; pulling them in to one pixel
    // beyond the neighbour keeps the int conversion defined without changing
    // any result.
    struct Grenzen {
        __m256d xlo, xhi, ylo, yhi;
    };
    Grenzen grenzen() const {
        const Rect& r = planes.region;
        return {_mm256_set1_pd(r.x1 - 2.0), _mm256_set1_pd(r.x2 + 1.0), _mm256_set1_pd(r.y1 - 2.0),
                _mm256_set1_pd(r.y2 + 1.0)};
    }
    // `stuetzen` of four positions into lanes i ... i + 3 of s. The clamp
    // keeps a NaN like std::clamp; the floor is exact, so the fraction is the
    // same difference the scalar form takes.
    static void stuetzenVier(const Grenzen& g, __m256d px, __m256d py, int i, Stuetzen& s) {
        const __m256d halb = _mm256_set1_pd(0.5);
        const __m256d fx = _mm256_min_pd(g.xhi, _mm256_max_pd(g.xlo, _mm256_sub_pd(px, halb)));
        const __m256d fy = _mm256_min_pd(g.yhi, _mm256_max_pd(g.ylo, _mm256_sub_pd(py, halb)));
        const __m256d x0 = _mm256_round_pd(fx, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m256d y0 = _mm256_round_pd(fy, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        _mm_store_si128(reinterpret_cast<__m128i*>(s.ix + i), _mm256_cvttpd_epi32(x0));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.iy + i), _mm256_cvttpd_epi32(y0));
        _mm_store_ps(s.tx + i, _mm256_cvtpd_ps(_mm256_sub_pd(fx, x0)));
        _mm_store_ps(s.ty + i, _mm256_cvtpd_ps(_mm256_sub_pd(fy, y0)));
    }
#endif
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
