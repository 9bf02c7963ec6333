// Stage A: distortion, chromatic aberration, fill zoom and gate weave.
#include "render/geometrie.h"
#include "render/parallel.h"
#include "render/stufen.h"
#include "render/vektor.h"

#include <algorithm>

namespace zevuva::detail {
namespace {

// Source positions of channels R, G, B for a run of n pixels from x0 on row y.
void positionen(const Plan& plan, double k1, int x0, int y, int n, double (*px)[kZeilenStueck], double (*py)[kZeilenStueck]) {
    const Geometry& g = plan.geometrie;
    const double dy = (y + 0.5) * g.sy - g.cy;
    const int nv = (n + kSpuren - 1) / kSpuren * kSpuren;
    if (plan.verzeichnen) {
        alignas(32) double dx[kZeilenStueck], a[kZeilenStueck], b[kZeilenStueck], r[kZeilenStueck];
        for (int i = 0; i < nv; ++i) {
            dx[i] = (double(x0) + i + 0.5) * g.sx - g.cx;  // padding lanes may lie past INT32_MAX
            // x / 1 is x exactly: the common unsqueezed, full-scale case skips the divisions.
            a[i] = g.squeeze == 1.0 ? dx[i] : dx[i] / g.squeeze;
            b[i] = dy;
        }
        hypotFeld(a, b, r, nv);
        for (int i = 0; i < n; ++i) r[i] = r[i] / g.rNorm;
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

}  // namespace

void abtasten(const Plan& plan, const Params& p, const LinearQuelle& quelle, Planes& a, int threads) {
    const Rect& e1 = plan.e1;
    const size_t breite = static_cast<size_t>(e1.width());
    parallelRows(e1.y1, e1.y2, threads, [&](int von, int bis) {
        alignas(32) double px[3][kZeilenStueck], py[3][kZeilenStueck];
        for (int y = von; y < bis; ++y) {
            const size_t zeile = static_cast<size_t>(y - e1.y1) * breite;
            if (!plan.geo) {
                for (int k = 0; k < 3; ++k) quelle.zeile(k, e1.x1, y, e1.width(), a.kanal[k].data() + zeile);
                continue;
            }
            for (int x0 = e1.x1; x0 < e1.x2; x0 += std::min(kZeilenStueck, e1.x2 - x0)) {
                const int n = std::min(kZeilenStueck, e1.x2 - x0);
                positionen(plan, p.verzeichnung_k1, x0, y, n, px, py);
                for (int k = 0; k < 3; ++k) {
                    quelle.bilinearZeile(k, px[k], py[k], a.kanal[k].data() + zeile + (x0 - e1.x1), n);
                }
            }
        }
    });
}

}  // namespace zevuva::detail
