#include "render/quelle.h"

#include "farbraum/farbraum.h"
#include "render/parallel.h"
#include "render/stufen.h"
#include "render/vektor.h"

#include <cstdint>
#include <cstring>

namespace zevuva::detail {

void LinearQuelle::fill(const ConstImageView& quelle, const Rect& q, InputSpace raum, int threads,
                        Vorrat& vorrat) {
    src = quelle;
    const Rect& b = quelle.bounds;
    // Never empty and always inside the source.
    Rect qs;
    qs.x1 = std::clamp(q.x1, b.x1, b.x2 - 1);
    qs.y1 = std::clamp(q.y1, b.y1, b.y2 - 1);
    qs.x2 = q.x2 > b.x1 ? std::min(q.x2, b.x2) : b.x1 + 1;
    qs.y2 = q.y2 > b.y1 ? std::min(q.y2, b.y2) : b.y1 + 1;
    planes.alloc(vorrat, qs);

    const int breite = qs.width();
    const int nk = quelle.komponenten;
    parallelRows(qs.y1, qs.y2, threads, [&](int von, int bis) {
        constexpr int kStueck = 256;
        float roh[kStueck];
        for (int y = von; y < bis; ++y) {
            const float* s = pixel(quelle, qs.x1, y);
            const size_t zeile = static_cast<size_t>(y - qs.y1) * breite;
            for (int x0 = 0; x0 < breite; x0 += std::min(kStueck, breite - x0)) {
                const int n = std::min(kStueck, breite - x0);
                for (int k = 0; k < 3; ++k) {
                    for (int i = 0; i < n; ++i) roh[i] = s[static_cast<size_t>(x0 + i) * nk + k];
                    float* ziel = planes.kanal[k].data() + zeile + x0;
                    decodeZeile(raum, roh, ziel, static_cast<size_t>(n));
                    // v - v is 0 exactly for finite v; written so the loop vectorises.
                    for (int i = 0; i < n; ++i) ziel[i] = ziel[i] - ziel[i] == 0.0f ? ziel[i] : 0.0f;
                }
            }
        }
    });
}

namespace {

// One bilinear sample; the four reads clamp like LinearQuelle::at.
inline float bilinear(const LinearQuelle& q, const float* ebene, size_t breite, int k, int x0, int y0, float tx,
                      float ty) {
    const Rect& r = q.planes.region;
    float a, b, d, e;
    if (x0 >= r.x1 && x0 + 1 < r.x2 && y0 >= r.y1 && y0 + 1 < r.y2) {
        const float* p = ebene + static_cast<size_t>(y0 - r.y1) * breite + static_cast<size_t>(x0 - r.x1);
        a = p[0];
        b = p[1];
        d = p[breite];
        e = p[breite + 1];
    } else {
        a = q.at(x0, y0, k);
        b = q.at(x0 + 1, y0, k);
        d = q.at(x0, y0 + 1, k);
        e = q.at(x0 + 1, y0 + 1, k);
    }
    const float oben = a + (b - a) * tx;
    const float unten = d + (e - d) * tx;
    return oben + (unten - oben) * ty;
}

#if defined(ZEVUVA_VEKTOR_AVX2)
// std::clamp(v, lo, hi) lane by lane, NaN passing through as it does there.
inline __m256d klemme(__m256d v, __m256d lo, __m256d hi) {
    const __m256d oben = _mm256_blendv_pd(v, hi, _mm256_cmp_pd(hi, v, _CMP_LT_OQ));
    return _mm256_blendv_pd(oben, lo, _mm256_cmp_pd(v, lo, _CMP_LT_OQ));
}

// Four positions: floor as truncation and correction, and the fraction, as
// the scalar loop computes them.
inline void teile(__m256d f, __m128i& i, __m128& t) {
    const __m128i g = _mm256_cvttpd_epi32(f);
    const __m256d unten = _mm256_cmp_pd(f, _mm256_cvtepi32_pd(g), _CMP_LT_OQ);
    i = _mm_add_epi32(g, _mm256_cvtpd_epi32(_mm256_and_pd(unten, _mm256_set1_pd(-1.0))));
    t = _mm256_cvtpd_ps(_mm256_sub_pd(f, _mm256_cvtepi32_pd(i)));
}

// The two adjacent values at p and q, as [p0 p1 q0 q1]; p and q need not be
// 8-byte aligned.
inline __m128d paare(const float* p, const float* q) {
    int64_t a, b;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, q, sizeof b);
    return _mm_castsi128_pd(_mm_set_epi64x(b, a));
}
#endif

}  // namespace

void LinearQuelle::stuetzen(const double* px, const double* py, int n, Stuetzen& s) const {
    const Rect& r = planes.region;
    // Far positions only ever read the edge; pulling them in keeps the int
    // conversion defined without changing any result.
    const double xlo = r.x1 - 2.0, xhi = r.x2 + 1.0, ylo = r.y1 - 2.0, yhi = r.y2 + 1.0;
    int i = 0;
#if defined(ZEVUVA_VEKTOR_AVX2)
    const __m256d halb = _mm256_set1_pd(0.5);
    const __m256d vxlo = _mm256_set1_pd(xlo), vxhi = _mm256_set1_pd(xhi);
    const __m256d vylo = _mm256_set1_pd(ylo), vyhi = _mm256_set1_pd(yhi);
    for (; i + 4 <= n; i += 4) {
        __m128i ix, iy;
        __m128 tx, ty;
        teile(klemme(_mm256_sub_pd(_mm256_loadu_pd(px + i), halb), vxlo, vxhi), ix, tx);
        teile(klemme(_mm256_sub_pd(_mm256_loadu_pd(py + i), halb), vylo, vyhi), iy, ty);
        _mm_store_si128(reinterpret_cast<__m128i*>(s.ix + i), ix);
        _mm_store_si128(reinterpret_cast<__m128i*>(s.iy + i), iy);
        _mm_store_ps(s.tx + i, tx);
        _mm_store_ps(s.ty + i, ty);
    }
#endif
    for (; i < n; ++i) {
        const double fx = std::clamp(px[i] - 0.5, xlo, xhi);
        const double fy = std::clamp(py[i] - 0.5, ylo, yhi);
        int x0 = static_cast<int>(fx);
        int y0 = static_cast<int>(fy);
        x0 -= fx < x0;  // floor by truncation and correction
        y0 -= fy < y0;
        s.ix[i] = x0;
        s.iy[i] = y0;
        s.tx[i] = static_cast<float>(fx - x0);
        s.ty[i] = static_cast<float>(fy - y0);
    }
}

void LinearQuelle::bilinearZeile(int k, const Stuetzen& s, float* ziel, int n) const {
    const Rect& r = planes.region;
    const float* ebene = planes.kanal[k].data();
    const size_t breite = static_cast<size_t>(r.width());
    int i = 0;
#if defined(ZEVUVA_VEKTOR_AVX2)
    // Eight samples at a time when all four corners of each lie inside: each
    // row's two neighbours come in one 64-bit read.
    const __m256i x1 = _mm256_set1_epi32(r.x1), y1 = _mm256_set1_epi32(r.y1);
    const __m256i xmax = _mm256_set1_epi32(r.x2 - 2), ymax = _mm256_set1_epi32(r.y2 - 2);
    for (; i + 8 <= n; i += 8) {
        const __m256i ix = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.ix + i));
        const __m256i iy = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.iy + i));
        // Outside: x0 < x1, x0 > x2 - 2, likewise for y.
        const __m256i aussen = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(x1, ix), _mm256_cmpgt_epi32(ix, xmax)),
            _mm256_or_si256(_mm256_cmpgt_epi32(y1, iy), _mm256_cmpgt_epi32(iy, ymax)));
        if (!_mm256_testz_si256(aussen, aussen)) {
            for (int j = i; j < i + 8; ++j) ziel[j] = bilinear(*this, ebene, breite, k, s.ix[j], s.iy[j], s.tx[j], s.ty[j]);
            continue;
        }
        const float* p[8];
        for (int j = 0; j < 8; ++j) {
            p[j] = ebene + static_cast<size_t>(s.iy[i + j] - r.y1) * breite + static_cast<size_t>(s.ix[i + j] - r.x1);
        }
        // [a0 b0 a1 b1 | a4 b4 a5 b5] and [a2 b2 a3 b3 | a6 b6 a7 b7] split into a and b.
        __m256 u = _mm256_castpd_ps(_mm256_set_m128d(paare(p[4], p[5]), paare(p[0], p[1])));
        __m256 v = _mm256_castpd_ps(_mm256_set_m128d(paare(p[6], p[7]), paare(p[2], p[3])));
        const __m256 a = _mm256_shuffle_ps(u, v, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 b = _mm256_shuffle_ps(u, v, _MM_SHUFFLE(3, 1, 3, 1));
        u = _mm256_castpd_ps(_mm256_set_m128d(paare(p[4] + breite, p[5] + breite), paare(p[0] + breite, p[1] + breite)));
        v = _mm256_castpd_ps(_mm256_set_m128d(paare(p[6] + breite, p[7] + breite), paare(p[2] + breite, p[3] + breite)));
        const __m256 d = _mm256_shuffle_ps(u, v, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 e = _mm256_shuffle_ps(u, v, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 tx = _mm256_load_ps(s.tx + i);
        const __m256 ty = _mm256_load_ps(s.ty + i);
        const __m256 oben = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), tx));
        const __m256 unten = _mm256_add_ps(d, _mm256_mul_ps(_mm256_sub_ps(e, d), tx));
        _mm256_storeu_ps(ziel + i, _mm256_add_ps(oben, _mm256_mul_ps(_mm256_sub_ps(unten, oben), ty)));
    }
#endif
    for (; i < n; ++i) ziel[i] = bilinear(*this, ebene, breite, k, s.ix[i], s.iy[i], s.tx[i], s.ty[i]);
    if (alleEndlich(ziel, n)) return;
    // Neighbours of opposite sign near the float limit overflow the written
    // differences; only those samples are formed again, without them.
    for (int j = 0; j < n; ++j) {
        if (endlich(ziel[j])) continue;
        const int x0 = s.ix[j], y0 = s.iy[j];
        const float oben = mischeOhneUeberlauf(at(x0, y0, k), at(x0 + 1, y0, k), s.tx[j]);
        const float unten = mischeOhneUeberlauf(at(x0, y0 + 1, k), at(x0 + 1, y0 + 1, k), s.tx[j]);
        ziel[j] = mischeOhneUeberlauf(oben, unten, s.ty[j]);
    }
}

void LinearQuelle::bilinearZeile(int k, const double* px, const double* py, float* ziel, int n) const {
    Stuetzen s;
    stuetzen(px, py, n, s);
    bilinearZeile(k, s, ziel, n);
}

}  // namespace zevuva::detail
