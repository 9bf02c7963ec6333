// Grain over one UHD frame as the final stage calls it: row by row in
// chunks of 256 pixels. Lattice cells of one, two and eight pixels, without
// and with the exposure profile, on a smooth picture in the range the film
// character leaves and on values scattered over 16 stops.
#include "render/korn.h"
#include "render/rauschen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace zevuva::detail;

constexpr int kBreite = 3840;
constexpr int kHoehe = 2160;
constexpr int kStueck = 256;

struct Bild {
    std::vector<float> r, g, b;
    explicit Bild(bool gestreut) : r(size_t{kBreite} * kHoehe), g(r.size()), b(r.size()) {
        uint32_t h = 1;
        for (int y = 0; y < kHoehe; ++y) {
            for (int x = 0; x < kBreite; ++x) {
                const size_t i = size_t{kBreite} * y + x;
                h = pcg(h);
                if (gestreut) {
                    const float e = static_cast<float>(h % 16000) / 1000.0f - 10.0f;
                    r[i] = 0.18f * std::exp2(e);
                    g[i] = r[i] * 0.9f;
                    b[i] = r[i] * (0.6f + static_cast<float>(h >> 28) * 0.05f);
                } else {
                    const float u = static_cast<float>(x) / kBreite;
                    const float v = static_cast<float>(y) / kHoehe;
                    r[i] = 0.02f + 0.9f * u * v;
                    g[i] = 0.05f + 0.6f * u;
                    b[i] = 0.03f + 0.5f * v + 0.1f * std::sin(20.0f * u);
                }
            }
        }
    }
};

const Bild& bild(bool gestreut) {
    static const Bild glatt(false);
    static const Bild streu(true);
    return gestreut ? streu : glatt;
}

// Material 1 at UHD; zelle in render pixels at scale 1.
KornStufe kornStufeFuer(float verlauf, double zelle) {
    Plan p;
    p.kornSigma0 = 0.035f;
    p.kornSigma1 = 0.031f;
    p.kornSigma2 = 0.042f;
    p.kornGemeinsam = 0.55f;
    p.kornVerstaerkung = 3.0f;
    p.kornZelle = zelle;
    p.frameKey = 17;
    p.seedKey = 4;
    p.kornVerlauf = verlauf;
    p.kornSchatten = 1.25f;
    p.kornLichter = 0.5f;
    return kornStufe(p, 0.5f);
}

// range(0): kornverlauf 0 or 1; range(1): cell in pixels; range(2): scattered values.
void BM_Korn(benchmark::State& state) {
    const KornStufe k = kornStufeFuer(static_cast<float>(state.range(0)), static_cast<double>(state.range(1)));
    const Bild& q = bild(state.range(2) != 0);
    float kanal[3][kStueck];
    for (auto _ : state) {
        for (int y = 0; y < kHoehe; ++y) {
            const size_t zeile = size_t{kBreite} * y;
            for (int x0 = 0; x0 < kBreite; x0 += kStueck) {
                const int n = std::min(kStueck, kBreite - x0);
                std::memcpy(kanal[0], q.r.data() + zeile + x0, n * sizeof(float));
                std::memcpy(kanal[1], q.g.data() + zeile + x0, n * sizeof(float));
                std::memcpy(kanal[2], q.b.data() + zeile + x0, n * sizeof(float));
                kornZeile(k, x0, y, n, kanal[0], kanal[1], kanal[2]);
                benchmark::DoNotOptimize(kanal);
            }
        }
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kBreite) * kHoehe * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Korn)
    ->ArgNames({"verlauf", "zelle", "gestreut"})
    ->ArgsProduct({{0, 1}, {1, 2, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
