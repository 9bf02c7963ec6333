// Blur of one UHD plane: the column-block passes against plain strided
// single-column passes.
#include "render/blur.h"
#include "render/ebene.h"
#include "render/parallel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace zevuva::detail;

constexpr int kBreite = 3840;
constexpr int kHoehe = 2160;

Ebene uhdEbene() {
    Ebene e(size_t(kBreite) * kHoehe);
    uint32_t s = 1;
    for (size_t i = 0; i < e.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        e[i] = static_cast<float>(s >> 8) / 16777216.0f;
    }
    return e;
}

// range(0): 0 horizontal, 1 vertical, 2 both; range(1): radius. The plane's
// values times skala.
void gaussMessen(benchmark::State& state, float skala, int threads) {
    const int achse = static_cast<int>(state.range(0));
    const int r = static_cast<int>(state.range(1));
    Ebene e = uhdEbene();
    for (size_t i = 0; i < e.size(); ++i) e[i] *= skala;
    Vorrat vorrat;
    const int rx = achse != 1 ? r : 0;
    const int ry = achse != 0 ? r : 0;
    for (auto _ : state) {
        gaussPlane(e, {0, 0, kBreite, kHoehe}, rx, ry, threads, false, vorrat);
        benchmark::DoNotOptimize(e.data());
    }
    state.SetLabel(achse == 0 ? "horizontal" : achse == 1 ? "vertical" : "both");
}

// range(2): threads.
void BM_GaussPlane(benchmark::State& state) { gaussMessen(state, 1.0f, static_cast<int>(state.range(2))); }

// Every line bright enough that the blur leaves the running sums and sums
// each window by sections.
void BM_GaussPlaneHell(benchmark::State& state) { gaussMessen(state, 1e4f, 1); }

// Three vertical passes, one strided column at a time through boxLine.
void BM_NaiveVertical(benchmark::State& state) {
    const int r = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    Ebene e = uhdEbene();
    Ebene tmp(e.size());
    for (auto _ : state) {
        for (int pass = 0; pass < 3; ++pass) {
            parallelRows(0, kBreite, threads, [&](int a, int b) {
                std::vector<double> prefix;
                for (int x = a; x < b; ++x) boxLine(e.data() + x, tmp.data() + x, kHoehe, kBreite, r, prefix, false);
            });
            e.swap(tmp);
        }
        benchmark::DoNotOptimize(e.data());
    }
    state.SetLabel("vertical");
}

}  // namespace

BENCHMARK(BM_GaussPlane)
    ->ArgNames({"axis", "r", "threads"})
    ->ArgsProduct({{0, 1, 2}, {4, 61, 128}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GaussPlaneHell)
    ->ArgNames({"axis", "r"})
    ->ArgsProduct({{0, 1}, {4, 61}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_NaiveVertical)
    ->ArgNames({"r", "threads"})
    ->ArgsProduct({{4, 61, 128}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
