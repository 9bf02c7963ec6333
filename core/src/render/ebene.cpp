#include "render/ebene.h"

#include <cstdlib>
#include <new>
#include <pthread.h>
#include <system_error>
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
        Ebene e = lager_ ? lager_->nimm(n) : Ebene();
        if (e.kapazitaet() == 0) e = Ebene(n);
        spitze_ += e.kapazitaet() * sizeof(float);
        e.setzeGroesse(n);
        return e;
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

Vorrat::~Vorrat() {
    if (lager_) lager_->gib(std::move(frei_));
}

Lager::Lager(size_t grenze, std::chrono::milliseconds ruhe) : grenze_(grenze), ruhe_(ruhe) {}

Lager::~Lager() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ende_ = true;
    }
    wecker_.notify_all();
    if (wache_.joinable()) wache_.join();
}

Lager& Lager::prozess() {
    // About one UHD frame with every effect; kept for a second after the last call.
    // Static, so the captureless fork handlers below may name them.
    static constexpr size_t grenze = size_t(512) << 20;
    static constexpr std::chrono::milliseconds ruhe(1000);
    static Lager lager(grenze, ruhe);
    // A fork copies only the forking thread, so the child must neither wait
    // for the parent's watch nor touch its condition variable: it frees the
    // kept planes and gets a fresh store in the same place.
    static const int forkBereit = pthread_atfork([] { lager.mutex_.lock(); }, [] { lager.mutex_.unlock(); },
                                                 [] {
                                                     std::vector<Ebene> alt = std::move(lager.frei_);
                                                     new (&lager) Lager(grenze, ruhe);
                                                 });
    (void)forkBereit;
    return lager;
}

Ebene Lager::nimm(size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    zuletzt_ = std::chrono::steady_clock::now();
    size_t beste = frei_.size();
    for (size_t i = 0; i < frei_.size(); ++i) {
        const size_t k = frei_[i].kapazitaet();
        if (k >= n && k / 2 <= n && (beste == frei_.size() || k < frei_[beste].kapazitaet())) beste = i;
    }
    if (beste == frei_.size()) return Ebene();
    Ebene e = std::move(frei_[beste]);
    frei_.erase(frei_.begin() + static_cast<std::ptrdiff_t>(beste));
    bytes_ -= e.kapazitaet() * sizeof(float);
    return e;
}

void Lager::gib(std::vector<Ebene>&& ebenen) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        zuletzt_ = std::chrono::steady_clock::now();
        if (!wacheLaeuft_ && !ende_) {
            try {
                wache_ = std::thread([this] { wachen(); });
                wacheLaeuft_ = true;
            } catch (const std::system_error&) {
            }
        }
        // Without a watch nothing would give the planes back: keep none.
        for (Ebene& e : ebenen) {
            const size_t b = e.kapazitaet() * sizeof(float);
            if (!wacheLaeuft_ || b == 0 || bytes_ + b > grenze_) continue;
            try {
                frei_.push_back(std::move(e));
                bytes_ += b;
            } catch (const std::bad_alloc&) {
            }
        }
    }
    wecker_.notify_all();
    // What was not kept is freed here, outside the lock.
    ebenen.clear();
}

size_t Lager::bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

void Lager::wachen() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ende_) {
        if (frei_.empty()) {
            wecker_.wait(lock);
            continue;
        }
        const auto frist = zuletzt_ + ruhe_;
        if (std::chrono::steady_clock::now() < frist) {
            wecker_.wait_until(lock, frist);
            continue;
        }
        std::vector<Ebene> weg;
        weg.swap(frei_);
        bytes_ = 0;
        lock.unlock();
        weg.clear();
        lock.lock();
    }
}

}  // namespace zevuva::detail

