// Stage B: radial sharpness falloff, vignette in stops, veiling glare and the
// lens amount against the undistorted source.
#include "render/geometrie.h"
#include "render/parallel.h"
#include "render/stufen.h"
#include "render/vektor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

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

// For pixel von + i of [von, bis) mirrored about the frame centre onto an
// earlier pixel von + j of the range whose offset is exactly the negated
// one: j, else -1. Such pairs meet the same magnitudes at every step of the
// radius maths (hypot reads magnitudes only), so they share its results bit
// for bit.
std::vector<int64_t> spiegelVorher(double c, double s, int64_t von, int64_t bis) {
    std::vector<int64_t> vorher(static_cast<size_t>(bis - von), -1);
    int64_t m = 0;
    if (!spiegelAchse(c, s, m)) return vorher;
    for (int64_t i = von; i < bis; ++i) {
        const int64_t j = m - i;
        if (j >= von && j < i && (double(j) + 0.5) * s - c == -((double(i) + 0.5) * s - c)) {
            vorher[static_cast<size_t>(i - von)] = j - von;
        }
    }
    return vorher;
}

// Vignette and sharpness weight over the rows of e2, which depend on the
// pixel's radius only. A column mirrored onto an earlier one takes its
// values; which columns do, and the de-squeezed offsets of the others, are
// the same on every row and found once.
struct Radien {
    const Geometry& g;
    double vignette;
    float schaerfeMitte;
    float schaerfeRand;
    bool mitVignette;
    bool mitScharf;
    std::vector<int> rechnen;                      // columns computed, from e2.x1
    std::vector<double> versatz;                   // their horizontal offsets over the squeeze
    std::vector<std::pair<int, int>> gespiegelt;   // column and the earlier column it copies

    Radien(const Geometry& geo, const Rect& e2, double vig, float mitte, float rand, bool scharf)
        : g(geo), vignette(vig), schaerfeMitte(mitte), schaerfeRand(rand), mitVignette(vig != 0.0),
          mitScharf(scharf) {
        const std::vector<int64_t> vorher = spiegelVorher(g.cx, g.sx, e2.x1, e2.x2);
        for (int i = 0; i < e2.width(); ++i) {
            const int64_t s = vorher[static_cast<size_t>(i)];
            if (s >= 0) {
                gespiegelt.emplace_back(i, static_cast<int>(s));
            } else {
                const double u = (double(e2.x1) + i + 0.5) * g.sx - g.cx;
                rechnen.push_back(i);
                versatz.push_back(g.squeeze == 1.0 ? u : u / g.squeeze);  // x / 1 is x exactly
            }
        }
    }

    void zeile(int y, float* vig, float* weich) const {
        constexpr int N = kZeilenStueck;
        alignas(32) double dx[N], dy[N], r2[N], v[N];
        std::fill_n(dy, N, (y + 0.5) * g.sy - g.cy);
        const int anzahl = static_cast<int>(rechnen.size());
        for (int a = 0; a < anzahl; a += N) {
            const int n = std::min(N, anzahl - a);
            const int nv = (n + kSpuren - 1) / kSpuren * kSpuren;
            const int* idx = rechnen.data() + a;
            std::copy_n(versatz.data() + a, n, dx);
            std::fill(dx + n, dx + nv, 0.0);
            hypotFeld(dx, dy, r2, nv);
            for (int i = 0; i < nv; ++i) {
                const double r = r2[i] / g.rNorm;
                r2[i] = r * r;
            }
            if (mitVignette) {
                for (int i = 0; i < nv; ++i) v[i] = -vignette * r2[i];
                exp2Feld(v, nv);
                for (int i = 0; i < n; ++i) vig[idx[i]] = static_cast<float>(v[i]);
            }
            if (mitScharf) {
                for (int i = 0; i < n; ++i) {
                    weich[idx[i]] = 1.0f - (schaerfeMitte + (schaerfeRand - schaerfeMitte) *
                                                                static_cast<float>(std::min(r2[i], 1.0)));
                }
            }
        }
        // A mirror lies left of its pixel, so it is never mirrored itself.
        for (const auto& [i, s] : gespiegelt) {
            if (mitVignette) vig[i] = vig[s];
            if (mitScharf) weich[i] = weich[s];
        }
    }
};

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

    const Radien radien = mitRadius ? Radien(g, e2, vignette, schaerfeMitte, schaerfeRand, mitScharf)
                                    : Radien(g, Rect{}, 0.0, 0.0f, 0.0f, false);
    // Rows mirrored onto an earlier row have the same radii: each row that
    // is not runs with its mirror, if it has one, in the same band. Without
    // radii the rows run in order.
    std::vector<int64_t> zeileVorher(static_cast<size_t>(e2.height()), -1);
    if (mitRadius) zeileVorher = spiegelVorher(g.cy, g.sy, e2.y1, e2.y2);
    std::vector<int> fuehrend, folgend;
    folgend.assign(zeileVorher.size(), -1);
    for (size_t j = 0; j < zeileVorher.size(); ++j) {
        if (zeileVorher[j] < 0) {
            fuehrend.push_back(static_cast<int>(j));
        } else {
            folgend[static_cast<size_t>(zeileVorher[j])] = static_cast<int>(j);
        }
    }

    parallelRows(0, static_cast<int>(fuehrend.size()), threads, [&](int von, int bis) {
        constexpr int N = kZeilenStueck;
        alignas(32) double px[N], py[N];
        float orig[N];
        LinearQuelle::Stuetzen stuetzen;
        // exp2(-0) is 1 exactly: without vignette the row keeps ones.
        std::vector<float> vigZeile(breite2, 1.0f), weichZeile(mitScharf ? breite2 : 0);
        for (int j = von; j < bis; ++j) {
            const int erste = fuehrend[static_cast<size_t>(j)];
            if (mitRadius) radien.zeile(e2.y1 + erste, vigZeile.data(), weichZeile.data());
            for (const int zeile : {erste, folgend[static_cast<size_t>(erste)]}) {
                if (zeile < 0) break;
                const int y = e2.y1 + zeile;
                for (int x0 = e2.x1; x0 < e2.x2; x0 += std::min(N, e2.x2 - x0)) {
                    const int n = std::min(N, e2.x2 - x0);
                    const size_t i1 = static_cast<size_t>(y - e1.y1) * breite1 + static_cast<size_t>(x0 - e1.x1);
                    const size_t i2 = static_cast<size_t>(y - e2.y1) * breite2 + static_cast<size_t>(x0 - e2.x1);
                    const float* const vig = vigZeile.data() + (x0 - e2.x1);
                    const float* const weich = mitScharf ? weichZeile.data() + (x0 - e2.x1) : nullptr;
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
                            if (!alleEndlich(ziel, n)) {
                                ohneUeberlauf(aa, bb, weich, vig, orig, schleier, menge, ziel, n);
                            }
                        } else if (quellA == ziel) {
                            // Lens planes written over stage A: each value is read before it is replaced.
                            // It equals orig here, so nothing can overflow.
                            float* __restrict io = ziel;
                            for (int i = 0; i < n; ++i) {
                                io[i] = (io[i] * vig[i] + schleier - orig[i]) * menge + orig[i];
                            }
                        } else {
                            const float* __restrict aa = quellA;
                            float* __restrict out = ziel;
                            for (int i = 0; i < n; ++i) {
                                out[i] = (aa[i] * vig[i] + schleier - orig[i]) * menge + orig[i];
                            }
                            if (!alleEndlich(ziel, n)) {
                                ohneUeberlauf(aa, nullptr, weich, vig, orig, schleier, menge, ziel, n);
                            }
                        }
                    }
                }
            }
        }
    });
}

}  // namespace zevuva::detail
