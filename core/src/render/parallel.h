// Row bands on plain threads: each band writes only its own rows.
#pragma once

#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace zevuva::detail {

// Runs f(a, b) on contiguous bands that cover [von, bis) exactly once and
// returns when all are done. A band whose thread cannot start, and every band
// after it, runs on the calling thread.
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
    std::vector<std::thread> arbeiter;
    int gestartet = 0;
    try {
        arbeiter.reserve(static_cast<size_t>(n));
        for (; gestartet < n; ++gestartet) {
            const int a = grenze(gestartet), b = grenze(gestartet + 1);
            arbeiter.emplace_back([&f, a, b] { f(a, b); });
        }
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    for (int i = gestartet; i < n; ++i) f(grenze(i), grenze(i + 1));
    for (auto& t : arbeiter) t.join();
}

}  // namespace zevuva::detail
