#include "render/quelle.h"

#include "farbraum/farbraum.h"
#include "render/parallel.h"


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
            for (int x0 = 0; x0 < breite; x0 += kStueck) {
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

}  // namespace zevuva::detail
