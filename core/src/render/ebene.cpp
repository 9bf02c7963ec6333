#include "render/ebene.h"

#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace zevuva::detail {
namespace {

constexpr size_t kSeite = size_t(2) << 20;  // huge page
constexpr size_t kAusrichtung = 64;

}  // namespace

void Ebene::Freigabe::operator()(float* p) const { std::free(p); }

Ebene::Ebene(size_t n) : groesse_(n), kapazitaet_(n) {
    if (n == 0) return;
    if (n > (size_t(-1) / 2) / sizeof(float)) throw std::bad_alloc();
    size_t bytes = n * sizeof(float);
    const bool gross = bytes >= 2 * kSeite;
    const size_t ausrichtung = gross ? kSeite : kAusrichtung;
    bytes = (bytes + ausrichtung - 1) / ausrichtung * ausrichtung;
    void* p = std::aligned_alloc(ausrichtung, bytes);
    if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Fewer page faults on first touch of large planes; only a hint.
    if (gross) madvise(p, bytes, MADV_HUGEPAGE);
#endif
    daten_.reset(static_cast<float*>(p));
}

void Ebene::swap(Ebene& o) noexcept {
    daten_.swap(o.daten_);
    std::swap(groesse_, o.groesse_);
    std::swap(kapazitaet_, o.kapazitaet_);
}

Ebene Vorrat::nimm(size_t n) {
    // Smallest free plane that fits, so large ones stay for large requests.
    size_t beste = frei_.size();
    for (size_t i = 0; i < frei_.size(); ++i) {
        if (frei_[i].kapazitaet() >= n &&
            (beste == frei_.size() || frei_[i].kapazitaet() < frei_[beste].kapazitaet())) {
            beste = i;
        }
    }
    if (beste == frei_.size()) {
        spitze_ += n * sizeof(float);
        return Ebene(n);
    }
    Ebene e = std::move(frei_[beste]);
    frei_.erase(frei_.begin() + static_cast<std::ptrdiff_t>(beste));
    e.setzeGroesse(n);
    return e;
}

void Vorrat::gib(Ebene&& e) {
    if (e.kapazitaet() == 0) return;
    frei_.push_back(std::move(e));
    e = Ebene();
}

}  // namespace zevuva::detail

