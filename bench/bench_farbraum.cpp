// Transfer curves over one UHD plane: per-value calls against the row versions.
#include "farbraum/farbraum.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

namespace {

using zevuva::InputSpace;
namespace d = zevuva::detail;

// One UHD plane holds 3840 × 2160 = 8,294,400 values, and every benchmark below walks it row by
// row.
constexpr std::size_t breite = 3840;
constexpr std::size_t hoehe = 2160;

// Encoded values spread over each curve's usual range, linear values over
// what they decode to.
std::vector<float> ebene(InputSpace raum, bool linear) {
    std::vector<float> v(breite * hoehe);
    for (std::size_t i = 0; i < v.size(); ++i) {
        // i % 4093 runs from 0 to 4092, so y spans -0.05 up to about 1.0497, a little beyond 0..1
        // on both sides. A row holds 3840 values, fewer than 4093, so each row starts the ramp at
        // a different point.
        const float y = -0.05f + 1.1f * float(i % 4093) / 4093.0f;
        // Encoding benchmarks take the decoded ramp, so their inputs lie in the range the curve
        // actually produces.
        v[i] = linear ? d::decode(raum, y) : y;
    }
    return v;
}

void skalar(benchmark::State& st, InputSpace raum, bool dekodieren) {
    // Decoding reads encoded values and encoding reads linear ones, hence the negation.
    const std::vector<float> ein = ebene(raum, !dekodieren);
    std::vector<float> aus(ein.size());
    for (auto _ : st) {
        for (std::size_t y = 0; y < hoehe; ++y) {
            const float* zi = ein.data() + y * breite;
            float* zo = aus.data() + y * breite;
            // dekodieren is fixed for a run, so this branch is the same for every row.
            if (dekodieren)
                for (std::size_t x = 0; x < breite; ++x) zo[x] = d::decode(raum, zi[x]);
            else
                for (std::size_t x = 0; x < breite; ++x) zo[x] = d::encode(raum, zi[x]);
        }
        // Together with ClobberMemory this keeps the stored results from being treated as dead and
        // dropped.
        benchmark::DoNotOptimize(aus.data());
        benchmark::ClobberMemory();
    }
    // Items are values converted, so items per second compares per-value calls with the row
    // versions directly.
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(ein.size()));
}

// With `genau` the rows skip their bounded fast path. With `imCache` every
// row reads and writes the plane's first row, as the pipeline's rows of a few
// hundred values stay in the cache: the curve's cost without the memory's.
void zeilenMit(benchmark::State& st, InputSpace raum, bool dekodieren, bool genau, bool imCache) {
    const std::vector<float> ein = ebene(raum, !dekodieren);
    std::vector<float> aus(ein.size());
    // The function is picked once outside the timed loop; all four variants take (space, in, out,
    // count).
    const auto zeile = dekodieren ? (genau ? d::decodeZeileGenau : d::decodeZeile)
                                  : (genau ? d::encodeZeileGenau : d::encodeZeile);
    // A step of 0 sends every row to offset 0, so only 3840 input and 3840 output floats are ever
    // touched. The item count still counts the whole plane.
    const std::size_t schritt = imCache ? 0 : breite;
    for (auto _ : st) {
        for (std::size_t y = 0; y < hoehe; ++y) zeile(raum, ein.data() + y * schritt, aus.data() + y * schritt, breite);
        benchmark::DoNotOptimize(aus.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(ein.size()));
}

void zeilen(benchmark::State& st, InputSpace raum, bool dekodieren) { zeilenMit(st, raum, dekodieren, false, false); }
void zeilenGenau(benchmark::State& st, InputSpace raum, bool dekodieren) {
    zeilenMit(st, raum, dekodieren, true, false);
}
void zeilenCache(benchmark::State& st, InputSpace raum, bool dekodieren) {
    zeilenMit(st, raum, dekodieren, false, true);
}
void zeilenGenauCache(benchmark::State& st, InputSpace raum, bool dekodieren) {
    zeilenMit(st, raum, dekodieren, true, true);
}

// Registers ten benchmarks per curve, named like skalar/LogC3_decode: per-value and row decode and
// encode, then the exact, cached and exact-cached rows.
#define KURVE(name)                                                                          \
    BENCHMARK_CAPTURE(skalar, name##_decode, InputSpace::name, true)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(zeilen, name##_decode, InputSpace::name, true)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(skalar, name##_encode, InputSpace::name, false)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(zeilen, name##_encode, InputSpace::name, false)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(zeilenGenau, name##_decode, InputSpace::name, true)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(zeilenGenau, name##_encode, InputSpace::name, false)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(zeilenCache, name##_decode, InputSpace::name, true)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(zeilenCache, name##_encode, InputSpace::name, false)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(zeilenGenauCache, name##_decode, InputSpace::name, true)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(zeilenGenauCache, name##_encode, InputSpace::name, false)->Unit(benchmark::kMillisecond);

// Thirteen curves at ten benchmarks each register 130 benchmarks.
KURVE(LogC3)
KURVE(LogC4)
KURVE(DaVinciIntermediate)
KURVE(ACEScct)
KURVE(Rec709)
KURVE(SLog3)
KURVE(VLog)
KURVE(CanonLog3)
KURVE(Log3G10)
KURVE(AppleLog)
KURVE(FLog2)
KURVE(NLog)
KURVE(FilmGen5)

}  // namespace
