// Plane storage of one render call: uninitialised float arrays, large ones on
// transparent huge pages, handed back to a per-call pool for reuse, and kept
// for the next calls in a bounded store that gives them back when idle.
#pragma once

#include <zevuva/core.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace zevuva::detail {

class Ebene {
public:
    Ebene() = default;
    explicit Ebene(size_t n);

    float* data() { return daten_.get(); }
    const float* data() const { return daten_.get(); }
    size_t size() const { return groesse_; }
    size_t kapazitaet() const { return kapazitaet_; }
    bool empty() const { return groesse_ == 0; }
    float& operator[](size_t i) { return daten_[i]; }
    float operator[](size_t i) const { return daten_[i]; }

    // Uses the existing storage when it is large enough.
    void setzeGroesse(size_t n) { groesse_ = n; }
    void swap(Ebene& o) noexcept;

private:
    struct Freigabe {
        void operator()(float* p) const;
    };
    std::unique_ptr<float[], Freigabe> daten_;
    size_t groesse_ = 0;
    size_t kapazitaet_ = 0;
};

// Planes kept between render calls. Fresh memory costs the kernel's page
// zeroing on first touch, more than most stages take; a plane some earlier
// call touched costs nothing. Holds at most `grenze` bytes, serves any number
// of concurrent calls, and frees everything once `ruhe` has passed without a
// call taking or giving planes.
class Lager {
public:
    Lager(size_t grenze, std::chrono::milliseconds ruhe);
    ~Lager();
    Lager(const Lager&) = delete;
    Lager& operator=(const Lager&) = delete;

    // The process's store for render calls.
    static Lager& prozess();

    // The smallest kept plane of at least n floats and at most twice that,
    // or an empty plane.
    Ebene nimm(size_t n);
    // Keeps what fits under the bound; the rest is freed.
    void gib(std::vector<Ebene>&& ebenen);
    size_t bytes() const;

private:
    void wachen();

    const size_t grenze_;
    const std::chrono::milliseconds ruhe_;
    mutable std::mutex mutex_;
    std::condition_variable wecker_;
    std::vector<Ebene> frei_;
    size_t bytes_ = 0;
    std::chrono::steady_clock::time_point zuletzt_;
    bool ende_ = false;
    bool wacheLaeuft_ = false;
    std::thread wache_;
};

// Free planes of one render call; a stage takes what an earlier one gave back.
// With a store, planes come from it first and return to it when the pool ends.
class Vorrat {
public:
    Vorrat() = default;
    explicit Vorrat(Lager& lager) : lager_(&lager) {}
    ~Vorrat();
    Vorrat(const Vorrat&) = delete;
    Vorrat& operator=(const Vorrat&) = delete;

    Ebene nimm(size_t n);
    void gib(Ebene&& e);
    // Everything this pool took in; it gives nothing back before it ends, so
    // this is the peak of plane memory.
    size_t spitzeBytes() const { return spitze_; }

private:
    Lager* lager_ = nullptr;
    std::vector<Ebene> frei_;
    size_t spitze_ = 0;
};

// Pixels of r. The stages index rows and columns with int: a region wider or
// higher than that cannot be held and fails like any other allocation.
inline size_t flaeche(const Rect& r) {
    if (r.empty()) return 0;
    const int64_t breite = int64_t(r.x2) - r.x1;
    const int64_t hoehe = int64_t(r.y2) - r.y1;
    if (breite > INT32_MAX || hoehe > INT32_MAX) throw std::bad_alloc();
    return static_cast<size_t>(breite) * static_cast<size_t>(hoehe);
}

// Three planes R, G, B over one region, row-major.
struct Planes {
    Rect region;
    Ebene kanal[3];

    void alloc(Vorrat& vorrat, const Rect& r) {
        region = r;
        for (Ebene& e : kanal) e = vorrat.nimm(flaeche(r));
    }
    void freigeben(Vorrat& vorrat) {
        for (Ebene& e : kanal) vorrat.gib(std::move(e));
        region = Rect{};
    }
    bool empty() const { return kanal[0].empty(); }
};

}  // namespace zevuva::detail
