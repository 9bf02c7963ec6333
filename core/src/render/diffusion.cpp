// Stage B2: diffusion moves light from bright areas into their surroundings
// without changing the total.
#include "render/blur.h"
#include "render/parallel.h"
#include "render/stufen.h"
#include "render/vektor.h"

namespace zevuva::detail {

namespace {

// (blur(h) - w * l) * menge + l as written; where a blur and a lens value of
// opposite sign near the float limit overflow it, the same sum in an order
// that cannot. Both are formed and selected so the loops stay vectorised.
inline float dazu(float q, float w, float l, float menge) {
    const float v = (q - w * l) * menge + l;
    const float sicher = q * menge + l * (1.0f - w * menge);
    return waehle(v - v == 0.0f, v, sicher);
}

}  // namespace

void diffusion(const Plan& plan, Planes& linse, int threads, Vorrat& vorrat) {
    const int breite = linse.region.width();
    const int hoehe = linse.region.height();
    const size_t n = flaeche(linse.region);
    Ebene gewicht = vorrat.nimm(n);
    Ebene h = vorrat.nimm(n);
    const float menge = plan.diffusionMenge;
    const float knie = plan.diffusionKnie;
    const size_t zeile = static_cast<size_t>(breite);

    // The weight pass also forms the first channel's product, and each add
    // pass forms the next channel's product in the same sweep: h[i] is read
    // before it is replaced, so one scratch plane serves all three channels.
    parallelRows(0, hoehe, threads, [&](int von, int bis) {
        const float* __restrict r = linse.kanal[0].data();
        const float* __restrict g = linse.kanal[1].data();
        const float* __restrict b = linse.kanal[2].data();
        float* __restrict w = gewicht.data();
        float* __restrict q = h.data();
        for (size_t i = von * zeile; i < bis * zeile; ++i) {
            w[i] = diffusionGewicht(luminanz(r[i], g[i], b[i]), knie);
            q[i] = r[i] * w[i];
        }
    });
    for (int k = 0; k < 3; ++k) {
        gaussPlane(h, linse.region, plan.diffusionRx, plan.diffusionRy, threads, true, vorrat);
        parallelRows(0, hoehe, threads, [&](int von, int bis) {
            float* __restrict l = linse.kanal[k].data();
            const float* __restrict w = gewicht.data();
            float* __restrict q = h.data();
            if (k == 2) {
                for (size_t i = von * zeile; i < bis * zeile; ++i) l[i] = dazu(q[i], w[i], l[i], menge);
                return;
            }
            const float* __restrict naechste = linse.kanal[k + 1].data();
            for (size_t i = von * zeile; i < bis * zeile; ++i) {
                l[i] = dazu(q[i], w[i], l[i], menge);
                q[i] = naechste[i] * w[i];
            }
        });
    }
    vorrat.gib(std::move(h));
    vorrat.gib(std::move(gewicht));
}

}  // namespace zevuva::detail
