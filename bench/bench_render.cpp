// Whole frames through the CPU pipeline: HD and UHD, three parameter sets,
// one and eight threads, every CPU path that runs here. Counters: megapixels
// per second, each stage's share of the frame, the plane memory at the peak,
// the frame time as a multiple of a fixed scalar workload timed in the same
// run ("calib", which takes out most of a machine's and a run's own speed),
// and of a neutral frame (a plain copy) with the same threads and path, the
// memory floor. The label ends in a hash of the output, so two builds or
// paths can be checked for equal bits.
#include <zevuva/core.h>

#include "render/pfad.h"
#include "render/render_intern.h"
#include "testbild.h"
#include "voreinstellungen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace zevuva;

struct Frame {
    int breite, hoehe;
    std::vector<float> quelle, ziel;
};

// The benchmarks' picture at one size, made once.
Frame& frame(int breite, int hoehe) {
    static std::map<int, Frame> frames;
    Frame& f = frames[breite];
    if (f.quelle.empty()) {
        f.breite = breite;
        f.hoehe = hoehe;
        f.quelle.resize(size_t(breite) * hoehe * 4);
        f.ziel.resize(f.quelle.size());
        testbild::fuellen(f.quelle.data(), breite, hoehe);
    }
    return f;
}

Params preset(int n) {
    Params p;
    p.eingangsraum = InputSpace::LogC3;
    if (n == 0) return p;  // standard: grain 0.4, halation 0.3
    if (n == 2) {
        p.korn = 0;
        p.halation = 0;
        return p;
    }
    return testhilfe::alleEffekte();
}

// Median of a few neutral frames: the copy every render has to beat.
double neutralMs(detail::Pfad pfad, const ConstImageView& src, const ImageView& dst, const Rect& bild,
                 const FrameInfo& info, int threads) {
    double ms[5];
    for (double& m : ms) {
        const auto t0 = std::chrono::steady_clock::now();
        detail::renderAufPfad(pfad, src, dst, bild, preset(2), info, threads, nullptr);
        m = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    std::nth_element(ms, ms + 2, ms + 5);
    return ms[2];
}

// The yardstick: a fixed chain of integer hashes and double operations, each
// step waiting for the one before, so no compiler or CPU path widens it.
// 50 to 60 ms on current cores; the median of five runs, once per process.
double kalibrierMs() {
    static const double ms = [] {
        double t[5];
        for (double& m : t) {
            const auto t0 = std::chrono::steady_clock::now();
            uint32_t h = 1;
            double x = 1.0;
            for (int i = 0; i < 24'000'000; ++i) {
                h = (h ^ (h >> 15)) * 2654435761u + static_cast<uint32_t>(i);
                x = x * 0.999999 + static_cast<double>(h >> 20) * 1e-9;
            }
            benchmark::DoNotOptimize(x);
            m = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        }
        std::nth_element(t, t + 2, t + 5);
        return t[2];
    }();
    return ms;
}

uint64_t hash(const std::vector<float>& v) {
    uint64_t h = 1469598103934665603ull;
    for (float f : v) {
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

void BM_Render(benchmark::State& state) {
    const bool uhd = state.range(0) != 0;
    const int presetNr = int(state.range(1));
    const int threads = int(state.range(2));
    const auto pfad = static_cast<detail::Pfad>(state.range(3));
    if (!detail::pfadLaeuft(pfad)) {
        state.SkipWithError((std::string("path ") + detail::pfadName(pfad) + " does not run here").c_str());
        return;
    }
    Frame& f = frame(uhd ? 3840 : 1920, uhd ? 2160 : 1080);
    const Rect bild{0, 0, f.breite, f.hoehe};
    const ConstImageView src{f.quelle.data(), bild, 4, int64_t(f.breite) * 16};
    const ImageView dst{f.ziel.data(), bild, 4, int64_t(f.breite) * 16};
    FrameInfo info;
    info.vollBreite = f.breite;
    info.vollHoehe = f.hoehe;
    const Params p = preset(presetNr);
    detail::RenderStatistik statistik;
    const double kalib = kalibrierMs();
    const double neutral = neutralMs(pfad, src, dst, bild, info, threads);
    for (auto _ : state) {
        ++info.frame;
        detail::renderAufPfad(pfad, src, dst, bild, p, info, threads, &statistik);
        benchmark::DoNotOptimize(f.ziel.data());
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(f.breite) * f.hoehe * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["calib_ms"] = kalib;
    // Frame time as a multiple of the yardstick's.
    state.counters["x_calib"] = benchmark::Counter(kalib * 1e-3 * double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["neutral_ms"] = neutral;
    // Frame time as a multiple of the neutral frame's.
    state.counters["x_neutral"] = benchmark::Counter(neutral * 1e-3 * double(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_MiB"] = double(statistik.spitzeBytes) / (1024.0 * 1024.0);
    {
        double summe = 0;
        for (double ms : statistik.ms) summe += ms;
        for (int s = 0; s < int(detail::Stufe::Anzahl); ++s) {
            state.counters[std::string("%") + detail::kStufenNamen[s]] = summe > 0 ? 100.0 * statistik.ms[s] / summe : 0;
        }
    }
    static const char* namen[] = {"standard", "voll", "neutral"};
    // The hash is of one fixed frame: the loop's frame numbers depend on its count.
    info.frame = 1;
    detail::renderAufPfad(pfad, src, dst, bild, p, info, threads, nullptr);
    char bits[24];
    std::snprintf(bits, sizeof bits, " %016llx", static_cast<unsigned long long>(hash(f.ziel)));
    state.SetLabel(std::string(uhd ? "UHD " : "HD ") + namen[presetNr] + " " + detail::pfadName(pfad) + bits);
}

BENCHMARK(BM_Render)
    ->ArgNames({"uhd", "preset", "threads", "pfad"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {1, 8}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
