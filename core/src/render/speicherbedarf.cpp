// The plane memory of one render, from its plan: the pipeline's takes and
// gives replayed on sizes alone, with the same pool rule (the smallest free
// plane that fits, else a new one). Kept in step with render/render.cpp.
#include "render/plan.h"

#include <algorithm>
#include <vector>

namespace zevuva {
namespace {

class Zaehler {
public:
    void nimm(size_t n, int anzahl = 1) {
        for (int i = 0; i < anzahl; ++i) {
            auto beste = frei_.end();
            for (auto it = frei_.begin(); it != frei_.end(); ++it)
                if (*it >= n && (beste == frei_.end() || *it < *beste)) beste = it;
            if (beste == frei_.end()) {
                spitze_ += n;
            } else {
                frei_.erase(beste);
            }
        }
    }
    void gib(size_t n, int anzahl = 1) { frei_.insert(frei_.end(), static_cast<size_t>(anzahl), n); }
    size_t spitze() const { return spitze_; }

private:
    std::vector<size_t> frei_;
    size_t spitze_ = 0;
};

size_t flaeche(const Rect& r) {
    return r.empty() ? 0 : static_cast<size_t>(int64_t(r.x2) - r.x1) * static_cast<size_t>(int64_t(r.y2) - r.y1);
}

}  // namespace

size_t arbeitsSpeicher(const Rect& quelle, const Rect& fenster, const Params& p, const FrameInfo& f) {
    const Params q = clamped(p);
    const detail::Plan plan = detail::planen(fenster, q, f);
    if (quelle.empty() || plan.kopieren || plan.w.empty()) return 0;
    // The decoded source is cut to the pixels the source holds.
    const Rect& b = quelle;
    Rect qs;
    qs.x1 = std::clamp(plan.quelle.x1, b.x1, b.x2 - 1);
    qs.y1 = std::clamp(plan.quelle.y1, b.y1, b.y2 - 1);
    qs.x2 = plan.quelle.x2 > b.x1 ? std::min(plan.quelle.x2, b.x2) : b.x1 + 1;
    qs.y2 = plan.quelle.y2 > b.y1 ? std::min(plan.quelle.y2, b.y2) : b.y1 + 1;
    const size_t nq = flaeche(qs), n1 = flaeche(plan.e1), n2 = flaeche(plan.e2);

    Zaehler z;
    z.nimm(nq, 3);
    const bool aIstQuelle = !plan.geo && qs == plan.e1;
    if (!aIstQuelle) z.nimm(n1, 3);
    if (plan.scharf) z.nimm(n1, 3);
    const bool linseAufQuelle = aIstQuelle && !plan.scharf && !plan.bildstand && plan.e2 == plan.e1;
    if (!linseAufQuelle) {
        z.nimm(n2, 3);
        z.gib(nq, 3);
    }
    if (plan.scharf) z.gib(n1, 3);
    if (!aIstQuelle) z.gib(n1, 3);
    if (plan.diffusion) {
        z.nimm(n2, 2);
        z.gib(n2, 2);
    }
    if (q.halation > 0) {
        z.nimm(n2, 3);
        z.gib(n2, 2);
    }
    if (plan.streifen) z.nimm(n2);
    return z.spitze() * sizeof(float);
}

}  // namespace zevuva
