// Stage A: distortion, chromatic aberration, fill zoom and gate weave.
#include "render/geometrie.h"
#include "render/parallel.h"
#include "render/stufen.h"
#include "render/vektor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zevuva::detail {
namespace {

constexpr int N = kZeilenStueck;

#if defined(ZEVUVA_VEKTOR_AVX2)

// Normalised radius of every pixel of row y over e1, four at a time, into r.
// Pixels mirrored about the frame centre have offsets of opposite sign and
// hypot depends on magnitudes only, so where the mirror pixel lies earlier
// in the row and its offset is exactly the negated one, its radius is taken.
void radienZeile(const Geometry& g, const Rect& e1, int y, double* r) {
    const double dy = (y + 0.5) * g.sy - g.cy;
    int64_t m = 0;
    const bool gespiegelt = spiegelAchse(g.cx, g.sx, m);
    const __m256d sx = _mm256_set1_pd(g.sx), cx = _mm256_set1_pd(g.cx), spur = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
    const __m256d halb = _mm256_set1_pd(0.5);
    alignas(32) double a[4], b[4] = {dy, dy, dy, dy}, h[4];
    const int breite = e1.width();
    for (int i = 0; i < breite; i += 4) {
        // Offsets as the scalar form writes them: (x + 0.5) * sx - cx.
        const __m256d dx = _mm256_sub_pd(
            _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(double(e1.x1) + i), spur), halb), sx), cx);
        const int64_t erster = m - (int64_t{e1.x1} + i) - 3;  // mirror of the group's last pixel
        if (gespiegelt && erster >= e1.x1 && erster + 3 < int64_t{e1.x1} + i) {
            const __m256d dxSpiegel = _mm256_sub_pd(
                _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(double(erster)), spur), halb), sx), cx);
            // Lane j of the group against lane 3 - j of its mirror.
            const __m256d gegen = _mm256_permute4x64_pd(dxSpiegel, _MM_SHUFFLE(0, 1, 2, 3));
            const __m256d gleich = _mm256_cmp_pd(dx, _mm256_sub_pd(_mm256_setzero_pd(), gegen), _CMP_EQ_OQ);
            if (_mm256_movemask_pd(gleich) == 0xf) {
                const __m256d rs = _mm256_loadu_pd(r + (erster - e1.x1));
                _mm256_storeu_pd(r + i, _mm256_permute4x64_pd(rs, _MM_SHUFFLE(0, 1, 2, 3)));
                continue;
            }
        }
        // x / 1 is x exactly: the common unsqueezed case skips the division.
        _mm256_store_pd(a, g.squeeze == 1.0 ? dx : _mm256_div_pd(dx, _mm256_set1_pd(g.squeeze)));
        hypotFeld(a, b, h, 4);
        _mm256_storeu_pd(r + i, _mm256_div_pd(_mm256_load_pd(h), _mm256_set1_pd(g.rNorm)));
    }
}

// The run's sampling supports, four pixels at a time. Positions stay in
// registers from the pixel to the supports; every operation is the one the
// scalar form writes, in its order. Channels sampled at the same positions
// (no aberration, or no distortion at all) share one set. r holds the run's
// normalised radii when the plan distorts.
void stuetzenDerZeile(const Plan& plan, double k1, const LinearQuelle& quelle, int x0, int y, int n, int kanaele,
                      const double* r, LinearQuelle::Stuetzen* s) {
    const Geometry& g = plan.geometrie;
    const LinearQuelle::Grenzen grenzen = quelle.grenzen();
    const bool ganzeSkala = g.sx == 1.0 && g.sy == 1.0;
    const __m256d cx = _mm256_set1_pd(g.cx), cy = _mm256_set1_pd(g.cy);
    const __m256d sx = _mm256_set1_pd(g.sx), sy = _mm256_set1_pd(g.sy);
    const __m256d dy = _mm256_set1_pd((y + 0.5) * g.sy - g.cy);
    const __m256d eins = _mm256_set1_pd(1.0), vk1 = _mm256_set1_pd(k1), zoom = _mm256_set1_pd(g.zoom);
    const __m256d skala[3] = {_mm256_set1_pd(kanalSkala(g, 0)), _mm256_set1_pd(kanalSkala(g, 1)),
                              _mm256_set1_pd(kanalSkala(g, 2))};
    const __m256d mx = _mm256_set1_pd(g.cx / g.sx), my = _mm256_set1_pd(g.cy / g.sy);
    const __m256d vx = _mm256_set1_pd(plan.bildstandX), vy = _mm256_set1_pd(plan.bildstandY);
    const __m256d z = _mm256_set1_pd(plan.bildstandZoom);
    const __m256d spur = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
    const __m256d halb = _mm256_set1_pd(0.5);
    const __m256d mitteY = _mm256_set1_pd(y + 0.5);
    for (int i = 0; i < n; i += 4) {
        // Pixel centres, exact: the sums of small integers and a half.
        const __m256d mitteX = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(double(x0) + i), spur), halb);
        __m256d base = eins, dx = eins;
        if (plan.verzeichnen) {
            const __m256d rr = _mm256_loadu_pd(r + i);
            base = _mm256_sub_pd(eins, _mm256_mul_pd(vk1, _mm256_mul_pd(rr, rr)));
            dx = _mm256_sub_pd(_mm256_mul_pd(mitteX, sx), cx);
        }
        for (int k = 0; k < kanaele; ++k) {
            __m256d px = mitteX, py = mitteY;
            if (plan.verzeichnen) {
                const __m256d fak = _mm256_mul_pd(_mm256_mul_pd(base, skala[k]), zoom);
                px = _mm256_add_pd(cx, _mm256_mul_pd(dx, fak));
                py = _mm256_add_pd(cy, _mm256_mul_pd(dy, fak));
                if (!ganzeSkala) {
                    px = _mm256_div_pd(px, sx);
                    py = _mm256_div_pd(py, sy);
                }
            }
            if (plan.bildstand) {
                px = _mm256_add_pd(mx, _mm256_mul_pd(_mm256_sub_pd(_mm256_sub_pd(px, mx), vx), z));
                py = _mm256_add_pd(my, _mm256_mul_pd(_mm256_sub_pd(_mm256_sub_pd(py, my), vy), z));
            }
            LinearQuelle::stuetzenVier(grenzen, px, py, i, s[k]);
        }
    }
}

#else

// Normalised radius of a run of n pixels from x0 on a row whose vertical
// offset is dy; dx receives each pixel's horizontal offset.
void radien(const Geometry& g, int x0, double dy, int n, double* dx, double* r) {
    alignas(32) double a[N], b[N];
    const int nv = (n + kSpuren - 1) / kSpuren * kSpuren;
    for (int i = 0; i < nv; ++i) {
        dx[i] = (double(x0) + i + 0.5) * g.sx - g.cx;  // padding lanes may lie past INT32_MAX
        // x / 1 is x exactly: the common unsqueezed, full-scale case skips the divisions.
        a[i] = g.squeeze == 1.0 ? dx[i] : dx[i] / g.squeeze;
        b[i] = dy;
    }
    hypotFeld(a, b, r, nv);
    for (int i = 0; i < nv; ++i) r[i] = r[i] / g.rNorm;
}

// Source positions of channels R, G, B for a run of n pixels from x0 on row y.
void positionen(const Plan& plan, double k1, int x0, int y, int n, double (*px)[N], double (*py)[N]) {
    const Geometry& g = plan.geometrie;
    const double dy = (y + 0.5) * g.sy - g.cy;
    if (plan.verzeichnen) {
        alignas(32) double dx[N], r[N];
        radien(g, x0, dy, n, dx, r);
        const bool ganzeSkala = g.sx == 1.0 && g.sy == 1.0;
        for (int k = 0; k < 3; ++k) {
            const double skala = kanalSkala(g, k);
            if (ganzeSkala) {
                for (int i = 0; i < n; ++i) {
                    const double fak = kanalFaktor(g, k1, r[i], skala);
                    px[k][i] = g.cx + dx[i] * fak;
                    py[k][i] = g.cy + dy * fak;
                }
                continue;
            }
            for (int i = 0; i < n; ++i) {
                const double fak = kanalFaktor(g, k1, r[i], skala);
                px[k][i] = (g.cx + dx[i] * fak) / g.sx;
                py[k][i] = (g.cy + dy * fak) / g.sy;
            }
        }
    } else {
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < n; ++i) {
                px[k][i] = x0 + i + 0.5;
                py[k][i] = y + 0.5;
            }
        }
    }
    if (plan.bildstand) {
        for (int k = 0; k < 3; ++k) bildstandFeld(plan, px[k], py[k], n);
    }
}

#endif

}  // namespace

void abtasten(const Plan& plan, const Params& p, const LinearQuelle& quelle, Planes& a, int threads) {
    const Rect& e1 = plan.e1;
    const size_t breite = static_cast<size_t>(e1.width());
    parallelRows(e1.y1, e1.y2, threads, [&](int von, int bis) {
#if defined(ZEVUVA_VEKTOR_AVX2)
        LinearQuelle::Stuetzen s[3];
        const int kanaele = plan.verzeichnen && plan.geometrie.caFaktor != 0.0 ? 3 : 1;
        // One row of radii, padded to whole groups of four.
        std::vector<double> radius(plan.verzeichnen ? static_cast<size_t>(e1.width() + 3) / 4 * 4 : 0);
#else
        alignas(32) double px[3][N], py[3][N];
#endif
        for (int y = von; y < bis; ++y) {
            const size_t zeile = static_cast<size_t>(y - e1.y1) * breite;
            if (!plan.geo) {
                for (int k = 0; k < 3; ++k) quelle.zeile(k, e1.x1, y, e1.width(), a.kanal[k].data() + zeile);
                continue;
            }
#if defined(ZEVUVA_VEKTOR_AVX2)
            if (plan.verzeichnen) radienZeile(plan.geometrie, e1, y, radius.data());
#endif
            for (int x0 = e1.x1; x0 < e1.x2; x0 += std::min(N, e1.x2 - x0)) {
                const int n = std::min(N, e1.x2 - x0);
                float* ziel[3] = {a.kanal[0].data() + zeile + (x0 - e1.x1), a.kanal[1].data() + zeile + (x0 - e1.x1),
                                  a.kanal[2].data() + zeile + (x0 - e1.x1)};
#if defined(ZEVUVA_VEKTOR_AVX2)
                const double* r = plan.verzeichnen ? radius.data() + (x0 - e1.x1) : nullptr;
                stuetzenDerZeile(plan, p.verzeichnung_k1, quelle, x0, y, n, kanaele, r, s);
                for (int k = 0; k < 3; ++k) quelle.bilinearZeile(k, s[kanaele == 3 ? k : 0], ziel[k], n);
#else
                positionen(plan, p.verzeichnung_k1, x0, y, n, px, py);
                for (int k = 0; k < 3; ++k) quelle.bilinearZeile(k, px[k], py[k], ziel[k], n);
#endif
            }
        }
    });
}

}  // namespace zevuva::detail
