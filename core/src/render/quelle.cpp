#include "render/quelle.h"

#include "farbraum/farbraum.h"
#include "render/parallel.h"
#include "render/stufen.h"
#include "render/vektor.h"

#include <cstdint>
#include <cstring>

namespace zevuva::detail {

namespace {

// Channels 0, 1, 2 of n interleaved pixels of NK floats into three rows: one
// pass over the pixels, with the pixel size known so the compiler can
// gather whole vectors.
template <int NK>
void entflechten(const float* __restrict s, int n, float (*__restrict roh)[256]) {
    for (int i = 0; i < n; ++i) {
        roh[0][i] = s[i * NK];
        roh[1][i] = s[i * NK + 1];
        roh[2][i] = s[i * NK + 2];
    }
}

}  // namespace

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
    parallelRows(qs.y1, qs.y2, threads, [&](int von, int bis) {
        constexpr int kStueck = 256;
        alignas(32) float roh[3][kStueck];
        for (int y = von; y < bis; ++y) {
            const float* s = pixel(quelle, qs.x1, y);
            const size_t zeile = static_cast<size_t>(y - qs.y1) * breite;
            for (int x0 = 0; x0 < breite; x0 += std::min(kStueck, breite - x0)) {
                const int n = std::min(kStueck, breite - x0);
                if (quelle.komponenten == 4) {
                    entflechten<4>(s + static_cast<size_t>(x0) * 4, n, roh);
                } else {
                    entflechten<3>(s + static_cast<size_t>(x0) * 3, n, roh);
                }
                for (int k = 0; k < 3; ++k) {
                    float* ziel = planes.kanal[k].data() + zeile + x0;
                    decodeZeile(raum, roh[k], ziel, static_cast<size_t>(n));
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
// The bilinear blend of eight samples from their four corner values, in the
// order the scalar form writes it.
inline __m256 mische(__m256 a, __m256 b, __m256 d, __m256 e, __m256 tx, __m256 ty) {
    const __m256 oben = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), tx));
    const __m256 unten = _mm256_add_ps(d, _mm256_mul_ps(_mm256_sub_ps(e, d), tx));
    return _mm256_add_ps(oben, _mm256_mul_ps(_mm256_sub_ps(unten, oben), ty));
}

// Eight samples whose upper-left pixels lie within sixteen columns from the
// first sample's, on at most two adjacent rows, all inside the plane. Lens
// sampling moves by about a pixel per pixel, so nearly every run of eight is
// like this: up to three rows of seventeen values cover all four corners,
// read as whole vectors and spread to the lanes by permutes. Returns false,
// writing nothing, for any other run.
inline bool engFenster(const int* ixs, const int* iys, const Rect& r, const float* ebene, size_t breite,
                       __m256i ix, __m256i iy, __m256 tx, __m256 ty, float* ziel) {
    const int x0 = ixs[0];
    const int y0 = std::min(iys[0], iys[7]);
    const __m256i spalte = _mm256_sub_epi32(ix, _mm256_set1_epi32(x0));
    const __m256i zeile = _mm256_sub_epi32(iy, _mm256_set1_epi32(y0));
    // Unsigned: a negative offset fails like a too large one.
    const __m256i sieben = _mm256_set1_epi32(7);
    const __m256i imSpann = _mm256_and_si256(
        _mm256_cmpeq_epi32(_mm256_max_epu32(spalte, _mm256_set1_epi32(15)), _mm256_set1_epi32(15)),
        _mm256_cmpeq_epi32(_mm256_max_epu32(zeile, _mm256_set1_epi32(1)), _mm256_set1_epi32(1)));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(imSpann)) != 0xff) return false;
    const __m256i hinten = _mm256_cmpgt_epi32(spalte, sieben);
    const bool breit = !_mm256_testz_si256(hinten, hinten);
    const bool zweiZeilen = !_mm256_testz_si256(zeile, zeile);
    // Columns x0 ... x0 + 8 (x0 + 16 when a lane lies past the first eight)
    // and rows y0 ... y0 + 1 (y0 + 2 when a lane lies on the lower row).
    if (x0 < r.x1 || int64_t{x0} + (breit ? 17 : 9) > r.x2 || y0 < r.y1 ||
        int64_t{y0} + (zweiZeilen ? 3 : 2) > r.y2) {
        return false;
    }
    const float* p = ebene + static_cast<size_t>(y0 - r.y1) * breite + static_cast<size_t>(x0 - r.x1);
    // The path bends across rows, so the hardware does not see the rows it
    // will enter next; ask for the two below a little ahead. A prefetch
    // never faults, and the address is formed as an integer, so it may point
    // past the plane.
    const uintptr_t voraus = reinterpret_cast<uintptr_t>(p) + (2 * breite + 32) * sizeof(float);
    _mm_prefetch(reinterpret_cast<const char*>(voraus), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(voraus + breite * sizeof(float)), _MM_HINT_T0);
    // Lane j takes column x0 + spalte[j] and its right neighbour: the second
    // read starts one column later. A permute looks at the low three bits of
    // the offset only; lanes past the first eight take the next eight.
    const __m256 hintenMaske = _mm256_castsi256_ps(hinten);
    auto nimm = [&](const float* z) {
        const __m256 v = _mm256_permutevar8x32_ps(_mm256_loadu_ps(z), spalte);
        if (!breit) return v;
        return _mm256_blendv_ps(v, _mm256_permutevar8x32_ps(_mm256_loadu_ps(z + 8), spalte), hintenMaske);
    };
    __m256 a = nimm(p), b = nimm(p + 1), d = nimm(p + breite), e = nimm(p + breite + 1);
    if (zweiZeilen) {
        const __m256 unten = _mm256_castsi256_ps(_mm256_cmpeq_epi32(zeile, _mm256_set1_epi32(1)));
        a = _mm256_blendv_ps(a, d, unten);
        b = _mm256_blendv_ps(b, e, unten);
        d = _mm256_blendv_ps(d, nimm(p + 2 * breite), unten);
        e = _mm256_blendv_ps(e, nimm(p + 2 * breite + 1), unten);
    }
    _mm256_storeu_ps(ziel, mische(a, b, d, e, tx, ty));
    return true;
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
    int i = 0;
#if defined(ZEVUVA_VEKTOR_AVX2)
    const Grenzen g = grenzen();
    for (; i + 4 <= n; i += 4) stuetzenVier(g, _mm256_loadu_pd(px + i), _mm256_loadu_pd(py + i), i, s);
#endif
    const Rect& r = planes.region;
    // Far positions only ever read the edge; pulling them in keeps the int
    // conversion defined without changing any result.
    const double xlo = r.x1 - 2.0, xhi = r.x2 + 1.0, ylo = r.y1 - 2.0, yhi = r.y2 + 1.0;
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
        const __m256 tx = _mm256_load_ps(s.tx + i);
        const __m256 ty = _mm256_load_ps(s.ty + i);
        if (engFenster(s.ix + i, s.iy + i, r, ebene, breite, ix, iy, tx, ty, ziel + i)) continue;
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
        _mm256_storeu_ps(ziel + i, mische(a, b, d, e, tx, ty));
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
