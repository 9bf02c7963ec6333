// HD-quarter frames (960 x 540) through the bundle on the stand-in Metal
// device against the same frames on the CPU path, alternating in one loop so
// that both see the same machine. The CPU path renders on one thread, as the
// effect does on a host's calling thread; the stand-in uses what it uses.
// Counters: each path's mean and fastest milliseconds and the stand-in's
// fastest frame as a multiple of the CPU's. The label ends in a hash of the
// first GPU frame, so two builds of the stand-in can be checked for equal
// bits.
#include <zevuva/metal/ersatz.h>
#include <zevuva/ofxhost/host.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bundle_voreinstellungen.h"
#include "ersatz_queue.h"
#include "ofxImageEffect.h"
#include "testbild.h"

namespace {

using namespace zevuva;
using namespace zevuva::ofxhost;
namespace e = zevuva::metal::ersatz;

constexpr int kBreite = 960, kHoehe = 540;

using voreinstellungen::Werte;

// Every parameter at its default, and every effect at its strongest: the
// widest blurs, the most grain, the strongest lens.
const Werte kStandard = {};
const Werte kStark = {{"verzeichnung_k1", -0.3},   {"ca_versatz", 0.004},     {"schaerfe_mitte", 0},
                      {"schaerfe_rand", 0},        {"vignette_blenden", 3},   {"schleier", 0.05},
                      {"diffusion", 1},            {"diffusion_radius", 0.05}, {"streifen_laenge", 0.5},
                      {"streifen_staerke", 1},     {"halation", 1},           {"halation_radius", 0.03},
                      {"korn", 1},                 {"korn_groesse", 2},       {"kornverlauf", 1},
                      {"filmcharakter", 1},        {"bildstand", 1},          {"flackern", 1},
                      {"bildfenster", 5}};

std::uint64_t fnv(const void* daten, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325u;
    const auto* b = static_cast<const unsigned char*>(daten);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3u;
    return h;
}

// range(0): 0 defaults, 1 strongest; range(1): threads per group, 256 with a
// real GPU's limits (32 wide), 64 with the tests' (16 wide); range(2): host
// threads of the stand-in, 0 for one per core.
void BM_ErsatzGegenCpu(benchmark::State& state) {
    const bool stark = state.range(0) != 0;
    e::Einstellungen grenzen;
    grenzen.maxTotalThreadsPerThreadgroup = std::uint64_t(state.range(1));
    grenzen.threadExecutionWidth = state.range(1) >= 256 ? 32 : 16;
    grenzen.kerne = unsigned(state.range(2));
    const auto geraet = e::Geraet::neu(grenzen);
    const auto queue = geraet->newCommandQueue();

    ::setenv("ZEVUVA_RUDAZI_CACHE", "", 1);
    Bundle bundle(ZEVUVA_LOOK_BUNDLE);
    auto fx = bundle.plugin("org.zevuva.look").createInstance(Context::Filter);
    voreinstellungen::setzen(*fx, stark ? kStark : kStandard);
    const OfxRectI b{0, 0, kBreite, kHoehe};
    auto src = std::make_shared<Image>(b, Components::RGBA);
    testbild::fuellen(static_cast<float*>(src->data()), kBreite, kHoehe);
    fx->connect(kOfxImageEffectSimpleSourceClipName, src);
    Image ausGpu(b, Components::RGBA), ausCpu(b, Components::RGBA);
    RenderRequest gpu, cpu;
    gpu.window = cpu.window = b;
    gpu.metal = zevuva::testhilfe::ersatzQueue(queue);

    // One untimed frame each: first calls bind symbols, build the kernels
    // and fault in pages.
    fx->render(ausGpu, gpu);
    fx->render(ausCpu, cpu);
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(fnv(ausGpu.data(), std::size_t(kBreite) * kHoehe * 16)));

    using Uhr = std::chrono::steady_clock;
    double gpuS = 0, cpuS = 0, gpuMin = 1e30, cpuMin = 1e30;
    int frame = 0;
    const auto zeit = [](auto&& arbeit) {
        const auto t0 = Uhr::now();
        arbeit();
        return std::chrono::duration<double>(Uhr::now() - t0).count();
    };
    // A slow stand-in leaves few iterations: the CPU's fastest frame is
    // taken over five more frames too, so that one slow frame does not set
    // the ratio.
    for (int i = 0; i < 5; ++i) cpuMin = std::min(cpuMin, zeit([&] { fx->render(ausCpu, cpu); }));
    for (auto _ : state) {
        gpu.time = cpu.time = frame;
        geraet->journalLeeren();
        double g = 0, c = 0;
        // Each path goes first every other frame, so neither gains from order.
        if (frame++ % 2 == 0) {
            g = zeit([&] { fx->render(ausGpu, gpu); });
            c = zeit([&] { fx->render(ausCpu, cpu); });
        } else {
            c = zeit([&] { fx->render(ausCpu, cpu); });
            g = zeit([&] { fx->render(ausGpu, gpu); });
        }
        gpuS += g;
        cpuS += c;
        gpuMin = std::min(gpuMin, g);
        cpuMin = std::min(cpuMin, c);
        state.SetIterationTime(g + c);
        // A GPU path that fell back to the CPU would time the CPU twice.
        if (geraet->journal().empty()) {
            state.SkipWithError("the frame did not run on the stand-in device");
            break;
        }
    }
    for (const Message& m : fx->messages())
        if (m.text.starts_with("Zevuva Look: Metal-Pfad")) state.SkipWithError(m.text.c_str());
    const double n = double(state.iterations());
    state.counters["gpu_ms"] = 1e3 * gpuS / n;
    state.counters["cpu_ms"] = 1e3 * cpuS / n;
    state.counters["gpu_min_ms"] = 1e3 * gpuMin;
    state.counters["cpu_min_ms"] = 1e3 * cpuMin;
    state.counters["mal"] = gpuMin / cpuMin;
    state.SetLabel(std::string(stark ? "stark" : "standard") + " GPU-Bild " + hash);
}

BENCHMARK(BM_ErsatzGegenCpu)
    ->ArgNames({"stark", "gruppe", "kerne"})
    ->ArgsProduct({{0, 1}, {256, 64}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(5.0);

}  // namespace
