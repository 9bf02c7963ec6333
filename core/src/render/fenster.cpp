#include "render/fenster.h"

#include "farbraum/mathe.h"
#include "render/quelle.h"
#include "render/vektor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zevuva::detail {

float fensterMaske(const Plan& plan, int x, int y) {
    const double px = std::abs((x + 0.5) * plan.geometrie.sx - plan.fensterMx);
    const double py = std::abs((y + 0.5) * plan.geometrie.sy - plan.fensterMy);
    const double qx = px - (plan.fensterHx - plan.fensterR);
    const double qy = py - (plan.fensterHy - plan.fensterR);
    const double dist =
        mathe::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - plan.fensterR;
    if (plan.fensterW <= 0.0) {
        // Straight edges by the integer bounds, so they fall on whole pixels.
        if (x < plan.fensterX1 || x > plan.fensterX2 || y < plan.fensterY1 || y > plan.fensterY2) return 0.0f;
        if (plan.fensterR > 0.0 && qx > 0.0 && qy > 0.0) return dist <= 0.0 ? 1.0f : 0.0f;
        return 1.0f;
    }
    return static_cast<float>(std::clamp(0.5 - dist / plan.fensterW, 0.0, 1.0));
}

void fensterZeile(const Plan& plan, int x0, int y, int n, float* o) {
    const double sx = plan.geometrie.sx;
    const double mx = plan.fensterMx;
    const double r = plan.fensterR;
    const double kx = plan.fensterHx - r;
    const double py = std::abs((y + 0.5) * plan.geometrie.sy - plan.fensterMy);
    const double qy = py - (plan.fensterHy - r);

    if (plan.fensterW <= 0.0) {
        if (y < plan.fensterY1 || y > plan.fensterY2) {
            std::fill(o, o + n, 0.0f);
            return;
        }
        // In 64 bits: the straight edges may lie at the ends of the int range.
        const int a = static_cast<int>(std::clamp<int64_t>(int64_t(plan.fensterX1) - x0, 0, n));
        const int b = static_cast<int>(std::clamp<int64_t>(int64_t(plan.fensterX2) - x0 + 1, a, n));
        std::fill(o, o + a, 0.0f);
        std::fill(o + a, o + b, 1.0f);
        std::fill(o + b, o + n, 0.0f);
        if (!(r > 0.0 && qy > 0.0)) return;
        // Only the corner zones of this row need the distance.
        for (int i = a; i < b; ++i) {
            const double qx = std::abs((x0 + i + 0.5) * sx - mx) - kx;
            if (qx > 0.0) {
                const double dist = mathe::hypot(qx, qy) + std::min(std::max(qx, qy), 0.0) - r;
                o[i] = dist <= 0.0 ? 1.0f : 0.0f;
            }
        }
        return;
    }

    const double w = plan.fensterW;
    const double qyPos = std::max(qy, 0.0);
    // std::min, std::max and std::clamp as selects, NaN and all, so the loop
    // below vectorises.
    auto kleiner = [](double a, double b) { return waehle(b < a, b, a); };
    auto groesser = [](double a, double b) { return waehle(a < b, b, a); };
    auto deckung = [&](double qx, double h) {
        const double dist = h + kleiner(groesser(qx, qy), 0.0) - r;
        const double v = 0.5 - dist / w;
        return waehle(v < 0.0, 0.0, waehle(1.0 < v, 1.0, v));
    };
    // With one side not positive the hypotenuse is the other side exactly;
    // these loops have no call, the corners are redone below.
    for (int a = 0; a < n; a += kZeilenStueck) {
        const int m = std::min(kZeilenStueck, n - a);
        double d[kZeilenStueck];
        for (int i = 0; i < m; ++i) {
            const double qx = std::abs((static_cast<double>(x0 + a + i) + 0.5) * sx - mx) - kx;
            d[i] = deckung(qx, groesser(qx, 0.0) + qyPos);
        }
        for (int i = 0; i < m; ++i) o[a + i] = static_cast<float>(d[i]);
    }
    if (!(qy > 0.0)) return;
    for (int i = 0; i < n; ++i) {
        const double qx = std::abs((x0 + i + 0.5) * sx - mx) - kx;
        if (qx > 0.0) o[i] = static_cast<float>(deckung(qx, mathe::hypot(qx, qy)));
    }
}

}  // namespace zevuva::detail
