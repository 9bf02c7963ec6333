// Stage B: radial sharpness falloff, vignette in stops, veiling glare and the
// lens amount against the undistorted source.
#include "render/geometrie.h"
#include "render/parallel.h"
#include "render/stufen.h"
#include "render/vektor.h"

#include <algorithm>
#include <cmath>

namespace zevuva::detail {
namespace {

// Stage A, its blurred copy and the source of opposite sign near the float
// limit overflow the written differences. Only the values that came out
// non-finite are recomputed, in an order that cannot overflow. bb is null
// without the sharpness blur.
void ohneUeberlauf(const float* aa, const float* bb, const float* weich, const float* vig, const float* orig,
                   float schleier, float menge, float* out, int n) {
    for (int i = 0; i < n; ++i) {
        if (endlich(out[i])) continue;
        float w = aa[i];
        if (bb) {
            w = aa[i] + (bb[i] - aa[i]) * weich[i];
            if (!endlich(w)) w = mischeOhneUeberlauf(aa[i], bb[i], weich[i]);
        }
        const float v = (w * vig[i] + schleier - orig[i]) * menge + orig[i];
        out[i] = endlich(v) ? v : (w * vig[i] + schleier) * menge + orig[i] * (1.0f - menge);
    }
}

}  // namespace

void objektiv(const Plan& plan, const Params& p, const LinearQuelle& quelle, const Planes& a,
              const Planes& scharf, Planes& linse, int threads) {
    const Rect& e1 = plan.e1;
    const Rect& e2 = plan.e2;
    const Geometry& g = plan.geometrie;
    const float menge = static_cast<float>(p.objektiv_menge);
    const float schaerfeMitte = static_cast<float>(p.schaerfe_mitte);
    const float schaerfeRand = static_cast<float>(p.schaerfe_rand);
    const double vignette = p.vignette_blenden;
    const float schleier = static_cast<float>(p.schleier);
    const bool mitScharf = !scharf.empty();
    const bool mitRadius = vignette != 0.0 || mitScharf;
    const size_t breite1 = static_cast<size_t>(e1.width());
    const size_t breite2 = static_cast<size_t>(e2.width());

    parallelRows(e2.y1, e2.y2, threads, [&](int von, int bis) {
        constexpr int N = kZeilenStueck;
        alignas(32) double dx[N], dy[N], r2[N], v[N], px[N], py[N];
        float vig[N], weich[N], orig[N];
        LinearQuelle::Stuetzen stuetzen;
        for (int y = von; y < bis; ++y) {
            for (int x0 = e2.x1; x0 < e2.x2; x0 += std::min(N, e2.x2 - x0)) {
                const int n = std::min(N, e2.x2 - x0);
                const int nv = (n + kSpuren - 1) / kSpuren * kSpuren;
                const size_t i1 = static_cast<size_t>(y - e1.y1) * breite1 + static_cast<size_t>(x0 - e1.x1);
                const size_t i2 = static_cast<size_t>(y - e2.y1) * breite2 + static_cast<size_t>(x0 - e2.x1);
                if (mitRadius) {
                    const double d = (y + 0.5) * g.sy - g.cy;
                    for (int i = 0; i < nv; ++i) {
                        const double u = (double(x0) + i + 0.5) * g.sx - g.cx;
                        dx[i] = g.squeeze == 1.0 ? u : u / g.squeeze;  // x / 1 is x exactly
                        dy[i] = d;
                    }
                    hypotFeld(dx, dy, r2, nv);
                    for (int i = 0; i < nv; ++i) {
                        const double r = r2[i] / g.rNorm;
                        r2[i] = r * r;
                    }
                }
                if (vignette != 0.0) {
                    for (int i = 0; i < nv; ++i) v[i] = -vignette * r2[i];
                    exp2Feld(v, nv);
                    for (int i = 0; i < n; ++i) vig[i] = static_cast<float>(v[i]);
                } else {
                    // exp2(-0) is 1 exactly.
                    std::fill_n(vig, n, 1.0f);
                }
                if (mitScharf) {
                    for (int i = 0; i < n; ++i) {
                        weich[i] = 1.0f - (schaerfeMitte + (schaerfeRand - schaerfeMitte) *
                                                               static_cast<float>(std::min(r2[i], 1.0)));
                    }
                }
                if (plan.bildstand) {
                    for (int i = 0; i < n; ++i) {
                        px[i] = x0 + i + 0.5;
                        py[i] = y + 0.5;
                    }
                    bildstandFeld(plan, px, py, n);
                    // All three channels read at the same positions.
                    quelle.stuetzen(px, py, n, stuetzen);
                }
                for (int k = 0; k < 3; ++k) {
                    if (plan.bildstand) {
                        quelle.bilinearZeile(k, stuetzen, orig, n);
                    } else {
                        quelle.zeile(k, x0, y, n, orig);
                    }
                    const float* const quellA = a.kanal[k].data() + i1;
                    float* const ziel = linse.kanal[k].data() + i2;
                    if (mitScharf) {
                        const float* __restrict aa = quellA;
                        const float* __restrict bb = scharf.kanal[k].data() + i1;
                        float* __restrict out = ziel;
                        for (int i = 0; i < n; ++i) {
                            const float w = aa[i] + (bb[i] - aa[i]) * weich[i];
                            out[i] = (w * vig[i] + schleier - orig[i]) * menge + orig[i];
                        }
                        if (!alleEndlich(ziel, n)) ohneUeberlauf(aa, bb, weich, vig, orig, schleier, menge, ziel, n);
                    } else if (quellA == ziel) {
                        // Lens planes written over stage A: each value is read before it is replaced.
                        // It equals orig here, so nothing can overflow.
                        float* __restrict io = ziel;
                        for (int i = 0; i < n; ++i) io[i] = (io[i] * vig[i] + schleier - orig[i]) * menge + orig[i];
                    } else {
                        const float* __restrict aa = quellA;
                        float* __restrict out = ziel;
                        for (int i = 0; i < n; ++i) out[i] = (aa[i] * vig[i] + schleier - orig[i]) * menge + orig[i];
                        if (!alleEndlich(ziel, n)) {
                            ohneUeberlauf(aa, nullptr, weich, vig, orig, schleier, menge, ziel, n);
                        }
                    }
                }
            }
        }
    });
}

}  // namespace zevuva::detail
