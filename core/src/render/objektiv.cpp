// Stage B: radial sharpness falloff, vignette in stops, veiling glare and the
// lens amount against the undistorted source.
#include "render/geometrie.h"
#include "render/parallel.h"
#include "render/stufen.h"

#include <algorithm>
#include <cmath>

namespace zevuva::detail {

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
    const size_t breite1 = static_cast<size_t>(e1.width());
    const size_t breite2 = static_cast<size_t>(e2.width());

    parallelRows(e2.y1, e2.y2, threads, [&](int von, int bis) {
        for (int y = von; y < bis; ++y) {
            const size_t zeile1 = static_cast<size_t>(y - e1.y1) * breite1 + static_cast<size_t>(e2.x1 - e1.x1);
            const size_t zeile2 = static_cast<size_t>(y - e2.y1) * breite2;
            for (int x = e2.x1; x < e2.x2; ++x) {
                const size_t i1 = zeile1 + static_cast<size_t>(x - e2.x1);
                const size_t i2 = zeile2 + static_cast<size_t>(x - e2.x1);
                const double r = (vignette != 0.0 || mitScharf) ? radius(g, x, y) : 0.0;
                // exp2(-0) is 1 exactly, so a switched-off vignette skips the call.
                const float vig = vignette != 0.0 ? static_cast<float>(std::exp2(-vignette * (r * r))) : 1.0f;
                const float weich =
                    1.0f - (schaerfeMitte + (schaerfeRand - schaerfeMitte) * static_cast<float>(std::min(r * r, 1.0)));
                Punkt o{};
                if (plan.bildstand) o = bildstandAbbilden(plan, {x + 0.5, y + 0.5});
                for (int k = 0; k < 3; ++k) {
                    const float orig = plan.bildstand ? quelle.bilinear(o.x, o.y, k) : quelle.at(x, y, k);
                    float v = a.kanal[k][i1];
                    if (mitScharf) v = v + (scharf.kanal[k][i1] - v) * weich;
                    linse.kanal[k][i2] = (v * vig + schleier - orig) * menge + orig;
                }
            }
        }
    });
}

}  // namespace zevuva::detail
