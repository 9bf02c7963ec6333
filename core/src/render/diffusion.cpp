// Stage B2: diffusion moves light from bright areas into their surroundings
// without changing the total.
#include "render/blur.h"
#include "render/parallel.h"
#include "render/stufen.h"

namespace zevuva::detail {

float diffusionGewicht(float L, float knie) {
    if (!(L > 0.0f)) return 0.0f;
    // L² / (L² + knie²) without overflow for large L.
    const float q = knie / L;
    return 1.0f / (1.0f + q * q);
}

void diffusion(const Plan& plan, Planes& linse, int threads, Vorrat& vorrat) {
    const int breite = linse.region.width();
    const int hoehe = linse.region.height();
    const size_t n = flaeche(linse.region);
    Ebene gewicht = vorrat.nimm(n);
    Ebene h = vorrat.nimm(n);
    const float menge = plan.diffusionMenge;
    const float knie = plan.diffusionKnie;
    const size_t zeile = static_cast<size_t>(breite);

    parallelRows(0, hoehe, threads, [&](int von, int bis) {
        const float* __restrict r = linse.kanal[0].data();
        const float* __restrict g = linse.kanal[1].data();
        const float* __restrict b = linse.kanal[2].data();
        float* __restrict w = gewicht.data();
        for (size_t i = von * zeile; i < bis * zeile; ++i) {
            const float L = (r[i] * 0.2126f + g[i] * 0.7152f) + b[i] * 0.0722f;
            w[i] = diffusionGewicht(L, knie);
        }
    });
    for (int k = 0; k < 3; ++k) {
        parallelRows(0, hoehe, threads, [&](int von, int bis) {
            const float* __restrict l = linse.kanal[k].data();
            const float* __restrict w = gewicht.data();
            float* __restrict q = h.data();
            for (size_t i = von * zeile; i < bis * zeile; ++i) q[i] = l[i] * w[i];
        });
        gaussPlane(h, breite, hoehe, plan.diffusionRx, plan.diffusionRy, threads, true, vorrat);
        parallelRows(0, hoehe, threads, [&](int von, int bis) {
            float* __restrict l = linse.kanal[k].data();
            const float* __restrict w = gewicht.data();
            const float* __restrict q = h.data();
            for (size_t i = von * zeile; i < bis * zeile; ++i) l[i] = (q[i] - w[i] * l[i]) * menge + l[i];
        });
    }
    vorrat.gib(std::move(h));
    vorrat.gib(std::move(gewicht));
}

}  // namespace zevuva::detail
