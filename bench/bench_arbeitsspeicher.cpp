// The plug-in's peak working memory for one UHD RGBA frame, per look, against
// zevuva-render's estimate for the same look (tools/zevuva-render/src/
// arbeitsspeicher.cpp). Each look renders once in a fresh child process
// through the bundle, on one thread like a host's render call: the peak
// resident memory during the render (VmHWM, reset just before it) less the
// resident memory before it, with source and output already touched.
// Counters: measured and estimated MiB and their ratio (estimate / measured),
// which must stay at 1 or above for the tool's memory bound to hold.
#include <zevuva/ofxhost/host.h>

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "arbeitsspeicher.h"
#include "ofxImageEffect.h"
#include "testbild.h"

namespace {

using namespace zevuva::ofxhost;

constexpr int kBreite = 3840, kHoehe = 2160;

struct Look {
    const char* name;
    std::vector<std::pair<const char*, double>> werte;
};

const Look kLooks[] = {
    {"standard", {{"eingangsraum", 1}}},
    {"voll",
     {{"eingangsraum", 1}, {"verzeichnung_k1", -0.1}, {"ca_versatz", 0.001}, {"schaerfe_mitte", 0.6},
      {"schaerfe_rand", 0.3}, {"vignette_blenden", 1}, {"schleier", 0.01}, {"diffusion", 0.5},
      {"streifen_laenge", 0.2}, {"streifen_staerke", 0.6}, {"halation", 0.6}, {"korn", 0.5}, {"kornverlauf", 1},
      {"filmcharakter", 1}, {"bildstand", 1}, {"flackern", 1}, {"bildfenster", 5}}},
    {"objektiv",
     {{"eingangsraum", 1}, {"verzeichnung_k1", -0.1}, {"ca_versatz", 0.001}, {"schaerfe_mitte", 0.6},
      {"schaerfe_rand", 0.3}, {"vignette_blenden", 1}, {"schleier", 0.01}, {"halation", 0}, {"korn", 0}}},
    {"diffusion", {{"eingangsraum", 1}, {"diffusion", 0.5}, {"halation", 0}, {"korn", 0}}},
    {"halation", {{"eingangsraum", 1}, {"halation", 0.6}, {"korn", 0}}},
    {"streifen", {{"eingangsraum", 1}, {"streifen_laenge", 0.2}, {"streifen_staerke", 0.6}, {"halation", 0}, {"korn", 0}}},
    {"film",
     {{"eingangsraum", 1}, {"filmcharakter", 1}, {"korn", 0.5}, {"bildstand", 1}, {"flackern", 1},
      {"bildfenster", 5}, {"halation", 0}}},
};

// A field of /proc/self/status in bytes.
uint64_t status(const std::string& feld) {
    std::ifstream f("/proc/self/status");
    std::string name;
    uint64_t kib = 0;
    std::string rest;
    while (f >> name) {
        if (name == feld + ":") {
            f >> kib;
            return kib * 1024;
        }
        std::getline(f, rest);
    }
    return 0;
}

struct Messung {
    uint64_t gemessen = 0;
    uint64_t geschaetzt = 0;
};

// Runs in the child: load, set the look, render once.
Messung messen(const Look& look) {
    ::setenv("ZEVUVA_RUDAZI_CACHE", "", 1);
    Bundle bundle(ZEVUVA_LOOK_BUNDLE);
    auto fx = bundle.plugin("org.zevuva.look").createInstance(Context::Filter);
    for (const auto& [name, wert] : look.werte) {
        const std::string typ = fx->paramProperties(name).getString(kOfxParamPropType);
        if (typ == kOfxParamTypeDouble)
            fx->setValue(name, wert);
        else
            fx->setValue(name, static_cast<int>(wert));
    }
    const OfxRectI b{0, 0, kBreite, kHoehe};
    // Bottom-up rows without padding: one block from the first row on.
    auto quelle = std::make_shared<Image>(b, Components::RGBA);
    testbild::fuellen(static_cast<float*>(quelle->data()), kBreite, kHoehe);
    Image ziel(b, Components::RGBA);
    ziel.fill({0, 0, 0, 0});
    fx->connect(kOfxImageEffectSimpleSourceClipName, quelle);
    OIIO::ImageSpec layout(kBreite, kHoehe, 4, OIIO::TypeDesc::HALF);
    Messung m;
    m.geschaetzt = zevuva::look::arbeitsSpeicher(*fx, layout, 1.0, 1.0);
    RenderRequest r;
    r.window = b;
    r.time = 1;
    std::ofstream("/proc/self/clear_refs") << "5";
    const uint64_t vorher = status("VmRSS");
    fx->render(ziel, r);
    m.gemessen = status("VmHWM") - vorher;
    return m;
}

void BM_Arbeitsspeicher(benchmark::State& state) {
    const Look& look = kLooks[state.range(0)];
    Messung m;
    for (auto _ : state) {
        int rohr[2];
        if (pipe(rohr) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t kind = fork();
        if (kind == 0) {
            close(rohr[0]);
            Messung k{};
            try {
                k = messen(look);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
            const bool ok = write(rohr[1], &k, sizeof k) == static_cast<ssize_t>(sizeof k);
            _exit(ok ? 0 : 1);
        }
        close(rohr[1]);
        const bool gelesen = read(rohr[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
        close(rohr[0]);
        int s = 0;
        waitpid(kind, &s, 0);
        if (!gelesen || m.gemessen == 0) {
            state.SkipWithError("the child measured nothing");
            return;
        }
    }
    const double mib = 1.0 / (1024 * 1024);
    state.counters["measured_MiB"] = double(m.gemessen) * mib;
    state.counters["estimate_MiB"] = double(m.geschaetzt) * mib;
    state.counters["estimate_per_measured"] = double(m.geschaetzt) / double(m.gemessen);
    state.SetLabel(look.name);
}

BENCHMARK(BM_Arbeitsspeicher)->DenseRange(0, int(std::size(kLooks)) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
