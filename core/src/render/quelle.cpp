#include "render/quelle.h"

#include "farbraum/farbraum.h"
#include "render/parallel.h"
#include "render/stufen.h"

namespace zevuva::detail {

void LinearQuelle::fill(const ConstImageView& quelle, const Rect& q, InputSpace raum, int threads,
                        Vorrat& vorrat) {
    src = quelle;
    const Rect& b = quelle.bounds;
    // Never empty and always inside the source.
    Rect qs;
    qs.x1 = std::clamp(q.x1, b.x1, b.x2 - 1);
    qs.y1 = std::clamp(q.y1, b.y1, b.y2 - 1);
    qs.x2 = q.x2 > b.x1 ? std::min(q.x2, b.x2) : b.x1 + 1;
    qs.y2 = q.y2 > b.y1 ? std::min(q.y2, b.y2) : b.y1 + 1;
    planes.alloc(vorrat, qs);

    const int breite = qs.width();
    const int nk = quelle.komponenten;
    parallelRows(qs.y1, qs.y2, threads, [&](int von, int bis) {
        constexpr int kStueck = 256;
        float roh[kStueck];
        for (int y = von; y < bis; ++y) {
            const float* s = pixel(quelle, qs.x1, y);
            const size_t zeile = static_cast<size_t>(y - qs.y1) * breite;
            for (int x0 = 0; x0 < breite; x0 += std::min(kStueck, breite - x0)) {
                const int n = std::min(kStueck, breite - x0);
                for (int k = 0; k < 3; ++k) {
                    for (int i = 0; i < n; ++i) roh[i] = s[static_cast<size_t>(x0 + i) * nk + k];
                    float* ziel = planes.kanal[k].data() + zeile + x0;
                    decodeZeile(raum, roh, ziel, static_cast<size_t>(n));
                    // v - v is 0 exactly for finite v; written so the loop vectorises.
                    for (int i = 0; i < n; ++i) ziel[i] = ziel[i] - ziel[i] == 0.0f ? ziel[i] : 0.0f;
                }
            }
        }
    });
}

void LinearQuelle::bilinearZeile(int k, const double* px, const double* py, float* ziel, int n) const {
    const Rect& r = planes.region;
    const float* ebene = planes.kanal[k].data();
    const size_t breite = static_cast<size_t>(r.width());
    // Far positions only ever read the edge; pulling them in keeps the int
    // conversion defined without changing any result.
    const double xlo = r.x1 - 2.0, xhi = r.x2 + 1.0, ylo = r.y1 - 2.0, yhi = r.y2 + 1.0;
    int ix[kZeilenStueck], iy[kZeilenStueck];
    float tx[kZeilenStueck], ty[kZeilenStueck];
    for (int i = 0; i < n; ++i) {
        const double fx = std::clamp(px[i] - 0.5, xlo, xhi);
        const double fy = std::clamp(py[i] - 0.5, ylo, yhi);
        int x0 = static_cast<int>(fx);
        int y0 = static_cast<int>(fy);
        x0 -= fx < x0;  // floor by truncation and correction
        y0 -= fy < y0;
        ix[i] = x0;
        iy[i] = y0;
        tx[i] = static_cast<float>(fx - x0);
        ty[i] = static_cast<float>(fy - y0);
    }
    for (int i = 0; i < n; ++i) {
        const int x0 = ix[i], y0 = iy[i];
        float a, b, d, e;
        if (x0 >= r.x1 && x0 + 1 < r.x2 && y0 >= r.y1 && y0 + 1 < r.y2) {
            const float* p = ebene + static_cast<size_t>(y0 - r.y1) * breite + static_cast<size_t>(x0 - r.x1);
            a = p[0];
            b = p[1];
            d = p[breite];
            e = p[breite + 1];
        } else {
            a = at(x0, y0, k);
            b = at(x0 + 1, y0, k);
            d = at(x0, y0 + 1, k);
            e = at(x0 + 1, y0 + 1, k);
        }
        const float oben = a + (b - a) * tx[i];
        const float unten = d + (e - d) * tx[i];
        ziel[i] = oben + (unten - oben) * ty[i];
    }
    if (alleEndlich(ziel, n)) return;
    // Neighbours of opposite sign near the float limit overflow the written
    // differences; only those samples are formed again, without them.
    for (int i = 0; i < n; ++i) {
        if (endlich(ziel[i])) continue;
        const int x0 = ix[i], y0 = iy[i];
        const float oben = mischeOhneUeberlauf(at(x0, y0, k), at(x0 + 1, y0, k), tx[i]);
        const float unten = mischeOhneUeberlauf(at(x0, y0 + 1, k), at(x0 + 1, y0 + 1, k), tx[i]);
        ziel[i] = mischeOhneUeberlauf(oben, unten, ty[i]);
    }
}

}  // namespace zevuva::detail
