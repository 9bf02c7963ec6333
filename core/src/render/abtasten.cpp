// Stage A: distortion, chromatic aberration, fill zoom and gate weave.
#include "render/geometrie.h"
#include "render/parallel.h"
#include "render/stufen.h"

namespace zevuva::detail {

void abtasten(const Plan& plan, const Params& p, const LinearQuelle& quelle, Planes& a, int threads) {
    const Rect& e1 = plan.e1;
    const size_t breite = static_cast<size_t>(e1.width());
    parallelRows(e1.y1, e1.y2, threads, [&](int von, int bis) {
        for (int y = von; y < bis; ++y) {
            const size_t zeile = static_cast<size_t>(y - e1.y1) * breite;
            if (!plan.geo) {
                for (int k = 0; k < 3; ++k) {
                    float* ziel = a.kanal[k].data() + zeile;
                    for (int x = e1.x1; x < e1.x2; ++x) ziel[x - e1.x1] = quelle.at(x, y, k);
                }
                continue;
            }
            for (int x = e1.x1; x < e1.x2; ++x) {
                const size_t i = zeile + static_cast<size_t>(x - e1.x1);
                Punkt q[3] = {{x + 0.5, y + 0.5}, {x + 0.5, y + 0.5}, {x + 0.5, y + 0.5}};
                if (plan.verzeichnen) samplePositionen(plan.geometrie, p.verzeichnung_k1, x, y, q);
                for (int k = 0; k < 3; ++k) {
                    if (plan.bildstand) q[k] = bildstandAbbilden(plan, q[k]);
                    a.kanal[k][i] = quelle.bilinear(q[k].x, q[k].y, k);
                }
            }
        }
    });
}

}  // namespace zevuva::detail
