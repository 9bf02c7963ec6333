// Row bands on kept worker threads: each band writes only its own rows.
#pragma once

#include <cstdint>
#include <functional>

namespace zevuva::detail {

// Runs auftrag(i) once for every i in [0, n) and returns when all are done.
// Worker threads kept between calls and the calling thread take indices as
// they come free; when no worker can start, the calling thread runs them all.
// Starting threads for every pass cost more than short passes take.
void jedenIndex(int n, const std::function<void(int)>& auftrag) noexcept;

// Runs f(a, b) on contiguous bands that cover [von, bis) exactly once and
// returns when all are done.
template <class F>
void parallelRows(int von, int bis, int threads, F&& f) {
    if (von >= bis) return;
    const int rows = bis - von;
    const int n = threads < rows ? threads : rows;
    if (n < 2) {
        f(von, bis);
        return;
    }
    auto grenze = [&](int i) {
        return von + static_cast<int>(static_cast<uint64_t>(i) * static_cast<uint64_t>(rows) /
                                      static_cast<uint64_t>(n));
    };
    jedenIndex(n, [&](int i) { f(grenze(i), grenze(i + 1)); });
}

}  // namespace zevuva::detail
