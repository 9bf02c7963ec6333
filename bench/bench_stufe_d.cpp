// Per-pixel pieces of the final stage over one UHD frame, row by row:
// row functions against their one-pixel references, and grain as the stage
// calls it, in chunks of 256 pixels.
#include "render/fenster.h"
#include "render/film.h"
#include "render/korn.h"
#include "render/rauschen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace zevuva;
using namespace zevuva::detail;

// A UHD frame is 3840 × 2160, which is 8,294,400 values per plane.
constexpr int kBreite = 3840;
constexpr int kHoehe = 2160;

// Linear values spread from deep shadow to highlights, slightly coloured.
struct Bild {
    std::vector<float> r, g, b;
    // The planes are kept separate, and g and b take their size from r, so r must be built first.
    Bild() : r(size_t{kBreite} * kHoehe), g(r.size()), b(r.size()) {
        // The fixed seed makes every run see the same picture.
        uint32_t h = 1;
        for (size_t i = 0; i < r.size(); ++i) {
            h = pcg(h);
            // h % 16000 / 1000 - 10 gives exponents from -10 to 5.999, so r spans 0.18 × 2^-10 ≈
            // 0.00018 up to 0.18 × 2^6 ≈ 11.5.
            const float e = static_cast<float>(h % 16000) / 1000.0f - 10.0f;
            r[i] = 0.18f * std::exp2(e);
            g[i] = r[i] * 0.9f;
            // The top four bits of h range over 0..15, so blue is 0.6 to 1.35 times red.
            b[i] = r[i] * (0.6f + static_cast<float>(h >> 28) * 0.05f);
        }
    }
};

const Bild& bild() {
    // The picture is built on the first call only and shared by every benchmark that uses it.
    static const Bild b;
    return b;
}

// Smooth gradients in the range the film character leaves.
const Bild& glattesBild() {
    // Starts from the scattered fill and overwrites every pixel, giving r from 0.02 to 0.92, g
    // from 0.05 to 0.65, and b from 0.03 to 0.53 with a ±0.1 ripple across x.
    static const Bild b = [] {
        Bild g;
        for (int y = 0; y < kHoehe; ++y) {
            for (int x = 0; x < kBreite; ++x) {
                const size_t i = size_t{kBreite} * y + x;
                const float u = static_cast<float>(x) / kBreite;
                const float v = static_cast<float>(y) / kHoehe;
                g.r[i] = 0.02f + 0.9f * u * v;
                g.g[i] = 0.05f + 0.6f * u;
                g.b[i] = 0.03f + 0.5f * v + 0.1f * std::sin(20.0f * u);
            }
        }
        return g;
    }();
    return b;
}

// zelle: lattice cell in render pixels at scale 1.
KornStufe kornFuerBench(float verlauf, double zelle = 2.0) {
    // Grain settings are fixed apart from verlauf and zelle, so runs differ only in the benchmark
    // arguments.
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

// Rows are copied to a scratch row first so every iteration sees the same input.
struct Zeile {
    // g and b are copy-initialised from r, so r must stay declared first.
    std::vector<float> r = std::vector<float>(kBreite), g = r, b = r;
    void laden(const Bild& q, int y) {
        const size_t o = size_t{kBreite} * y;
        std::memcpy(r.data(), q.r.data() + o, kBreite * sizeof(float));
        std::memcpy(g.data(), q.g.data() + o, kBreite * sizeof(float));
        std::memcpy(b.data(), q.b.data() + o, kBreite * sizeof(float));
    }
};

void BM_KornZeile(benchmark::State& state) {
    const KornStufe k = kornFuerBench(static_cast<float>(state.range(0)));
    const Bild& q = bild();
    Zeile z;
    for (auto _ : state) {
        // A new KornGitter is made for each pass and carried through all rows of that pass, as one
        // frame would carry it.
        KornGitter gz;
        for (int y = 0; y < kHoehe; ++y) {
            z.laden(q, y);
            // The grain is applied to the whole row, starting at x = 0.
            kornZeile(k, gz, 0, y, kBreite, z.r.data(), z.g.data(), z.b.data());
            benchmark::DoNotOptimize(z.r.data());
        }
    }
}

// The one-pixel reference gets the same KornStufe and input, so its time can be set against
// BM_KornZeile.
void BM_KornPixel(benchmark::State& state) {
    const KornStufe k = kornFuerBench(static_cast<float>(state.range(0)));
    const Bild& q = bild();
    Zeile z;
    for (auto _ : state) {
        for (int y = 0; y < kHoehe; ++y) {
            z.laden(q, y);
            for (int x = 0; x < kBreite; ++x) {
                float v[3] = {z.r[x], z.g[x], z.b[x]};
                kornPixel(k, x, y, v);
                z.r[x] = v[0];
                z.g[x] = v[1];
                z.b[x] = v[2];
            }
            benchmark::DoNotOptimize(z.r.data());
        }
    }
}

// range(0): kornverlauf 0 or 1; range(1): cell in pixels; range(2): the
// scattered picture instead of the smooth one.
void BM_KornStufe(benchmark::State& state) {
    // 3840 / 256 is exactly 15 chunks, so the std::min below only matters if kBreite changes.
    constexpr int kStueck = 256;
    const KornStufe k = kornFuerBench(static_cast<float>(state.range(0)), static_cast<double>(state.range(1)));
    // A nonzero range(2) selects the scattered picture, and zero selects the smooth gradients.
    const Bild& q = state.range(2) != 0 ? bild() : glattesBild();
    float kanal[3][kStueck];
    for (auto _ : state) {
        // The whole frame as one band, as one thread's bands are.
        KornGitter gz;
        for (int y = 0; y < kHoehe; ++y) {
            const size_t zeile = size_t{kBreite} * y;
            for (int x0 = 0; x0 < kBreite; x0 += kStueck) {
                const int n = std::min(kStueck, kBreite - x0);
                // Each chunk is copied out of the picture, so the source stays unchanged across
                // iterations.
                std::memcpy(kanal[0], q.r.data() + zeile + x0, n * sizeof(float));
                std::memcpy(kanal[1], q.g.data() + zeile + x0, n * sizeof(float));
                std::memcpy(kanal[2], q.b.data() + zeile + x0, n * sizeof(float));
                kornZeile(k, gz, x0, y, n, kanal[0], kanal[1], kanal[2]);
                benchmark::DoNotOptimize(kanal);
            }
        }
    }
}

// Argument 1: the row with its bounded fast path; 0: the exact path alone.
void BM_FilmZeile(benchmark::State& state) {
    const FilmKennlinie k = filmKennlinie(Material::KunstlichtMittel);
    // Both row functions share one signature, so a single call site times either.
    const auto zeile = state.range(0) != 0 ? filmZeile : filmZeileGenau;
    const Bild& q = bild();
    Zeile z;
    for (auto _ : state) {
        for (int y = 0; y < kHoehe; ++y) {
            z.laden(q, y);
            // The row is modified in place, which is why it is reloaded from the picture every
            // time.
            zeile(k, 1.0f, z.r.data(), z.g.data(), z.b.data(), kBreite);
            benchmark::DoNotOptimize(z.r.data());
        }
    }
}

void BM_FilmPixel(benchmark::State& state) {
    const FilmKennlinie k = filmKennlinie(Material::KunstlichtMittel);
    const Bild& q = bild();
    Zeile z;
    for (auto _ : state) {
        for (int y = 0; y < kHoehe; ++y) {
            z.laden(q, y);
            for (int x = 0; x < kBreite; ++x) {
                float v[3] = {z.r[x], z.g[x], z.b[x]};
                // The per-pixel reference runs on the same FilmKennlinie as the row benchmark.
                filmAnwenden(v, k, 1.0f);
                z.r[x] = v[0];
                z.g[x] = v[1];
                z.b[x] = v[2];
            }
            benchmark::DoNotOptimize(z.r.data());
        }
    }
}

// 2.39 letterbox with rounded corners; range(0) = 1 adds a soft edge.
Plan fensterFuerBench(bool weich) {
    Plan p;
    p.bildfenster = true;
    p.fensterMx = 1920.0;
    p.fensterMy = 1080.0;
    p.fensterHx = 1920.0;
    // fensterHy is the half-height of a 2.39:1 window across 3840 pixels, 3840 / 4.78 ≈ 803.3, so
    // the corner radius is 0.16 × 803.3 ≈ 128.5 and the soft edge is about 6.4 pixels.
    p.fensterHy = 3840.0 / (2 * 2.39);
    p.fensterR = 0.08 * 2 * p.fensterHy;
    p.fensterW = weich ? 0.004 * 2 * p.fensterHy : 0.0;
    p.fensterX1 = 0;
    p.fensterX2 = 3839;
    // Y1 and Y2 lie near 1080 ± 803, the rows the window spans.
    p.fensterY1 = 277;
    p.fensterY2 = 1882;
    return p;
}

void BM_FensterZeile(benchmark::State& state) {
    const Plan p = fensterFuerBench(state.range(0) != 0);
    std::vector<float> o(kBreite);
    for (auto _ : state) {
        for (int y = 0; y < kHoehe; ++y) {
            // Writes one mask value per pixel of row y into o.
            fensterZeile(p, 0, y, kBreite, o.data());
            benchmark::DoNotOptimize(o.data());
        }
    }
}

void BM_FensterPixel(benchmark::State& state) {
    const Plan p = fensterFuerBench(state.range(0) != 0);
    std::vector<float> o(kBreite);
    for (auto _ : state) {
        for (int y = 0; y < kHoehe; ++y) {
            // Calls the per-pixel reference once for each x, giving the same output layout as the
            // row version.
            for (int x = 0; x < kBreite; ++x) o[x] = fensterMaske(p, x, y);
            benchmark::DoNotOptimize(o.data());
        }
    }
}

BENCHMARK(BM_KornZeile)->ArgName("verlauf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KornPixel)->ArgName("verlauf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// ArgsProduct gives 2 × 3 × 2 = 12 runs.
BENCHMARK(BM_KornStufe)
    ->ArgNames({"verlauf", "zelle", "gestreut"})
    ->ArgsProduct({{0, 1}, {1, 2, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilmZeile)->ArgName("schnell")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilmPixel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FensterZeile)->ArgName("weich")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FensterPixel)->ArgName("weich")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
