// The first steps of a UHD frame on one thread: decoding the interleaved
// source into linear planes, stage A sampling those planes through the lens
// geometry, and stage B. Stage A runs with every effect on (distortion,
// aberration, fill zoom and gate weave), with plain distortion and with gate
// weave alone; stage B with every effect on and with vignette alone. Each
// label ends in a hash of the planes written, so two builds can be checked
// for equal bits.
#include "render/plan.h"
#include "render/stufen.h"
#include "voreinstellungen.h"

#include "testbild.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zevuva;
using namespace zevuva::detail;

constexpr int kBreite = 3840;
constexpr int kHoehe = 2160;

const std::vector<float>& quellBild() {
    static const std::vector<float> bild = [] {
        std::vector<float> v(size_t{kBreite} * kHoehe * 4);
        testbild::fuellen(v.data(), kBreite, kHoehe);
        return v;
    }();
    return bild;
}

ConstImageView quellSicht() {
    return {quellBild().data(), Rect{0, 0, kBreite, kHoehe}, 4, int64_t{kBreite} * 16};
}

uint64_t hash(const Planes& p) {
    uint64_t h = 1469598103934665603ull;
    for (const Ebene& e : p.kanal) {
        for (size_t i = 0; i < e.size(); ++i) {
            uint32_t b;
            std::memcpy(&b, e.data() + i, sizeof b);
            h = (h ^ b) * 1099511628211ull;
        }
    }
    return h;
}

void setzeHash(benchmark::State& state, const char* name, const Planes& p) {
    char bits[24];
    std::snprintf(bits, sizeof bits, " %016llx", static_cast<unsigned long long>(hash(p)));
    state.SetLabel(std::string(name) + bits);
}

void BM_Dekodieren(benchmark::State& state) {
    const ConstImageView src = quellSicht();
    const Rect alles{0, 0, kBreite, kHoehe};
    Vorrat vorrat;
    LinearQuelle q;
    for (auto _ : state) {
        // The planes go back each time, so only the first pass touches fresh memory.
        q.planes.freigeben(vorrat);
        q.fill(src, alles, InputSpace::LogC3, 1, vorrat);
        benchmark::DoNotOptimize(q.planes.kanal[0].data());
    }
    setzeHash(state, "LogC3", q.planes);
}

// A UHD frame's plan and decoded source for the parameters p.
struct Bild {
    Params q;
    Plan plan;
    Vorrat vorrat;
    LinearQuelle quelle;

    explicit Bild(const Params& p) : q(clamped(p)) {
        FrameInfo info;
        info.vollBreite = kBreite;
        info.vollHoehe = kHoehe;
        info.frame = 5;
        plan = planen(Rect{0, 0, kBreite, kHoehe}, q, info);
        quelle.fill(quellSicht(), plan.quelle, q.eingangsraum, 1, vorrat);
    }
};

// range(0): 1 every effect, 0 distortion alone, 2 gate weave alone.
void BM_Abtasten(benchmark::State& state) {
    static const char* namen[] = {"verzeichnung", "voll", "bildstand"};
    const int fall = int(state.range(0));
    Params p = testhilfe::alleEffekte();
    if (fall != 1) {
        p = Params{};
        p.eingangsraum = InputSpace::LogC3;
        p.korn = 0;
        p.halation = 0;
        if (fall == 0) p.verzeichnung_k1 = -0.1;
        if (fall == 2) p.bildstand = 1;
    }
    Bild b(p);
    const Params& q = b.q;
    const Plan& plan = b.plan;
    Vorrat& vorrat = b.vorrat;
    const LinearQuelle& quelle = b.quelle;
    Planes a;
    a.alloc(vorrat, plan.e1);
    for (auto _ : state) {
        abtasten(plan, q, quelle, a, 1);
        benchmark::DoNotOptimize(a.kanal[0].data());
    }
    setzeHash(state, namen[fall], a);
}

// range(0): 1 every effect (sharpness, vignette, gate weave), 0 vignette alone.
void BM_Objektiv(benchmark::State& state) {
    const int fall = int(state.range(0));
    Params p = testhilfe::alleEffekte();
    if (fall == 0) {
        p = Params{};
        p.eingangsraum = InputSpace::LogC3;
        p.vignette_blenden = 1;
    }
    Bild b(p);
    const Params& q = b.q;
    const Plan& plan = b.plan;
    Vorrat& vorrat = b.vorrat;
    const LinearQuelle& quelle = b.quelle;
    Planes a, scharf, linse;
    a.alloc(vorrat, plan.e1);
    abtasten(plan, q, quelle, a, 1);
    if (plan.scharf) {
        // Stage A shifted by one row stands in for its blurred copy: the work is the same.
        scharf.alloc(vorrat, plan.e1);
        for (int k = 0; k < 3; ++k) {
            std::copy(a.kanal[k].data() + plan.e1.width(), a.kanal[k].data() + a.kanal[k].size(),
                      scharf.kanal[k].data());
        }
    }
    linse.alloc(vorrat, plan.e2);
    for (auto _ : state) {
        objektiv(plan, q, quelle, a, scharf, linse, 1);
        benchmark::DoNotOptimize(linse.kanal[0].data());
    }
    setzeHash(state, fall == 1 ? "voll" : "vignette", linse);
}

BENCHMARK(BM_Dekodieren)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Abtasten)
    ->ArgName("fall")
    ->Arg(1)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_Objektiv)->ArgName("fall")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
