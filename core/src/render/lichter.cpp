// Highlight effects: halation (a red-orange glow around highlights) and
// anamorphic streaks (horizontal lines through the brightest lights).
#include "render/blur.h"
#include "render/parallel.h"
#include "render/stufen.h"

#include <algorithm>

namespace zevuva::detail {
namespace {

inline float luminanz(float r, float g, float b) { return (r * 0.2126f + g * 0.7152f) + b * 0.0722f; }

}  // namespace

float streifenMaske(float L, float schwelle, float knie) {
    const float d = L - schwelle;
    return d > 0.0f ? (d / (d + knie)) * d : 0.0f;
}

Ebene halationSumme(const Plan& plan, const Planes& linse, int threads, Vorrat& vorrat) {
    const int breite = linse.region.width();
    const int hoehe = linse.region.height();
    const size_t n = flaeche(linse.region);
    const float* __restrict r = linse.kanal[0].data();
    const float* __restrict g = linse.kanal[1].data();
    const float* __restrict b = linse.kanal[2].data();

    // Soft threshold: quadratic onset, linear far above.
    Ebene maske = vorrat.nimm(n);
    float* __restrict m = maske.data();
    const float schwelle = plan.haloSchwelle;
    const float knie = plan.haloKnie;
    for (size_t i = 0; i < n; ++i) {
        const float d = luminanz(r[i], g[i], b[i]) - schwelle;
        m[i] = d > 0.0f ? d * d / (d + knie) : 0.0f;
    }

    Ebene summe = vorrat.nimm(n);
    std::fill_n(summe.data(), n, 0.0f);
    const float gewicht[3] = {plan.haloGewicht0, plan.haloGewicht1, plan.haloGewicht2};
    Ebene kopie = vorrat.nimm(n);
    for (int k = 0; k < 3; ++k) {
        std::copy_n(maske.data(), n, kopie.data());
        gaussPlane(kopie, breite, hoehe, plan.haloRx[k], plan.haloRy[k], threads, false, vorrat);
        float* __restrict s = summe.data();
        const float* __restrict c = kopie.data();
        const float gk = gewicht[k];
        for (size_t i = 0; i < n; ++i) s[i] = s[i] + gk * c[i];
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
    gaussPlane(streifen, breite, hoehe, plan.streifenRx, 0, threads, false, vorrat);
    return streifen;
}

}  // namespace zevuva::detail
