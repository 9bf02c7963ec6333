// Row bands on kept worker threads: each band writes only its own rows.
#pragma once

#include <cstdint>
#include <functional>

namespace zevuva::detail {

// Runs auftrag(i) once for every i in [0, n) and returns when all are done.
// At most `helfer` worker threads kept between calls join the calling
// thread, each taking indices as it comes free; when no worker can start,
// the calling thread runs them all. Starting threads for every pass cost
// more than short passes take.
void jedenIndex(int n, int helfer, const std::function<void(int)>& auftrag) noexcept;

// Bands per thread: rows of uneven cost (bright areas, masks) even out when
// a thread that finishes early takes another band.
inline constexpr int kBaenderProThread = 4;

// Runs f(a, b) on contiguous bands that cover [von, bis) exactly once, on
// at most `threads` threads at a time, and returns when all are done.
template <class F>
void parallelRows(int von, int bis, int threads, F&& f) {
    if (von >= bis) return;
    const int rows = bis - von;
    const int t = threads < rows ? threads : rows;
    if (t < 2) {
        f(von, bis);
        return;
    }
    const int n = rows / t >= kBaenderProThread ? t * kBaenderProThread : rows;
    auto grenze = [&](int i) {
        return von + static_cast<int>(static_cast<uint64_t>(i) * static_cast<uint64_t>(rows) /
                                      static_cast<uint64_t>(n));
    };
    jedenIndex(n, t - 1, [&](int i) { f(grenze(i), grenze(i + 1)); });
}

}  // namespace zevuva::detail
