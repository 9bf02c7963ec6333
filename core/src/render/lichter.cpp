// Highlight effects: halation (a red-orange glow around highlights) and
// anamorphic streaks (horizontal lines through the brightest lights).
#include "render/blur.h"
#include "render/parallel.h"
#include "render/stufen.h"
#include "render/vektor.h"

#include <algorithm>
#include <cstddef>

namespace zevuva::detail {

Ebene halationSumme(const Plan& plan, const Planes& linse, int threads, Vorrat& vorrat) {
    const int breite = linse.region.width();
    const int hoehe = linse.region.height();
    const size_t n = flaeche(linse.region);
    const size_t zeile = static_cast<size_t>(breite);
    // Every per-pixel step runs in row bands; each pixel's arithmetic is the
    // same on any thread, so the result does not depend on the thread count.
    auto jedeZeile = [&](auto&& f) {
        parallelRows(0, hoehe, threads, [&](int von, int bis) { f(von * zeile, bis * zeile); });
    };

    // Soft threshold: quadratic onset, linear far above.
    Ebene maske = vorrat.nimm(n);
    const float schwelle = plan.haloSchwelle;
    const float knie = plan.haloKnie;
    jedeZeile([&](size_t von, size_t bis) {
        const float* __restrict r = linse.kanal[0].data();
        const float* __restrict g = linse.kanal[1].data();
        const float* __restrict b = linse.kanal[2].data();
        float* __restrict m = maske.data();
        for (size_t z = von; z < bis; z += zeile) {
            for (size_t i = z; i < z + zeile; ++i) {
                const float d = luminanz(r[i], g[i], b[i]) - schwelle;
                m[i] = waehle(d > 0.0f, d * d / (d + knie), 0.0f);
            }
            // A row where d² overflowed (rare) is formed again with the overflow-safe
            // mask; the loop above stays as plain and fast as the formula.
            if (alleEndlich(m + z, breite)) continue;
            for (size_t i = z; i < z + zeile; ++i) m[i] = halationMaske(luminanz(r[i], g[i], b[i]), schwelle, knie);
        }
    });

    // The first scale is blurred straight into the sum; the others are added
    // by the blur's last pass, the first one's weight applied then:
    // s = (0 + w0 * c0) + w1 * c1, then s + w2 * c2, the order of a sum that
    // starts from a cleared plane.
    Ebene summe = vorrat.nimm(n);
    Ebene kopie = vorrat.nimm(n);
    const float gewicht[3] = {plan.haloGewicht0, plan.haloGewicht1, plan.haloGewicht2};
    const Rect& region = linse.region;
    gaussPlaneVon(maske.data(), summe, region, plan.haloRx[0], plan.haloRy[0], threads, false, vorrat);
    for (int k = 1; k < 3; ++k) {
        gaussPlaneDazu(maske.data(), kopie, summe, region, plan.haloRx[k], plan.haloRy[k], threads, false, vorrat,
                       gewicht[0], gewicht[k], k == 1);
    }
    vorrat.gib(std::move(kopie));
    vorrat.gib(std::move(maske));
    return summe;
}

Ebene streifenEbene(const Plan& plan, const Planes& linse, int threads, Vorrat& vorrat) {
    const int breite = linse.region.width();
    const int hoehe = linse.region.height();
    Ebene streifen = vorrat.nimm(flaeche(linse.region));
    const size_t zeile = static_cast<size_t>(breite);
    parallelRows(0, hoehe, threads, [&](int von, int bis) {
        const float* __restrict r = linse.kanal[0].data();
        const float* __restrict g = linse.kanal[1].data();
        const float* __restrict b = linse.kanal[2].data();
        float* __restrict s = streifen.data();
        for (size_t i = von * zeile; i < bis * zeile; ++i) {
            s[i] = streifenMaske(luminanz(r[i], g[i], b[i]), plan.streifenSchwelle, plan.streifenKnie);
        }
    });
    gaussPlane(streifen, linse.region, plan.streifenRx, 0, threads, false, vorrat);
    return streifen;
}

}  // namespace zevuva::detail
