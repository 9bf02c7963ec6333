// The GPU frame time, modelled: one UHD RGBA float frame of a look on the
// stand-in device set up like an Apple GPU (32-wide SIMD, 1,024 threads per
// threadgroup, 32 KiB threadgroup memory). The frame's dispatches come from
// the device's journal; each is replayed with the kernel source compiled
// against the counting <metal_stdlib> (kosten/), and modelled per GPU class
// (kosten/modell.h). Prints per kernel the bytes, operations and modelled
// time, and per look the frame's total per class; docs/metal.md explains
// the model and its limits.
//
// Before the UHD frames, a check on a small frame: the GPU path of this
// benchmark encodes the same dispatches as the bundle does through the host,
// and the counting kernels, replaying every lane, write the bundle's pixels
// bit for bit.
#include <zevuva/core.h>
#include <zevuva/metal/metal.h>
#include <zevuva/ofxhost/host.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bundle_voreinstellungen.h"
#include "ersatz_queue.h"
#include "kerne.h"
#include "kerne_ersatz.h"
#include "kerne_zaehlen.h"
#include "modell.h"
#include "ofxImageEffect.h"
#include "pool.h"
#include "testbild.h"
#include "zevuva/metal/ersatz.h"

namespace {

using namespace zevuva;
namespace e = zevuva::metal::ersatz;
namespace k = zevuva::kosten;

constexpr int kBreite = 3840, kHoehe = 2160;
constexpr int kPruefBreite = 320, kPruefHoehe = 180;
// Lanes replayed per dispatch of the UHD frame; rows of threadgroups spread
// evenly over the grid.
constexpr std::uint64_t kLanesProDispatch = 1u << 16;

e::Einstellungen wieApple() {
    e::Einstellungen s;
    s.threadExecutionWidth = 32;
    s.maxTotalThreadsPerThreadgroup = 1024;
    s.maxThreadgroupMemoryLength = 32768;
    return s;
}

// A frame's source and destination in shared buffers of a stand-in device.
struct Frame {
    int breite, hoehe;
    std::vector<float> src, dst;
    e::Ref<e::Geraet> geraet;
    e::Ref<e::Warteschlange> queue;
    e::Ref<e::Puffer> srcPuffer, dstPuffer;

    Frame(int b, int h)
        : breite(b), hoehe(h), src(std::size_t(b) * h * 4), dst(src.size(), -7.0f), geraet(e::Geraet::neu(wieApple())),
          queue(geraet->newCommandQueue()) {
        testbild::fuellen(src.data(), b, h);
        srcPuffer = geraet->newBufferWithBytesNoCopy(src.data(), src.size() * 4, e::Speichermodus::Shared);
        dstPuffer = geraet->newBufferWithBytesNoCopy(dst.data(), dst.size() * 4, e::Speichermodus::Shared);
    }

    metal::GpuBild bild(e::Puffer* p) const { return {p->handle(), Rect{0, 0, breite, hoehe}, 4, breite * 16}; }
    FrameInfo info() const {
        FrameInfo fi;
        fi.vollBreite = breite;
        fi.vollHoehe = hoehe;
        fi.bild = Rect{0, 0, breite, hoehe};
        return fi;
    }
};

// Renders the frame with the kernels idle and returns its dispatches; the
// pool then holds the frame's intermediate buffers, by journal number.
std::vector<e::Befehl> journal(Frame& f, const Params& p, std::map<std::uint64_t, e::Puffer*>& zwischen) {
    k::probeSetzen({});
    f.geraet->journalLeeren();
    std::string fehler;
    if (!metal::render(f.queue.handle(), f.bild(f.srcPuffer.get()), f.bild(f.dstPuffer.get()),
                       Rect{0, 0, f.breite, f.hoehe}, p, f.info(), true, nullptr, &fehler))
        throw std::runtime_error("GPU-Pfad: " + fehler);
    f.geraet->handlerAbwarten();
    const auto pool = metal::poolFuer(static_cast<metal::mtl::Device*>(f.geraet->handle()));
    std::lock_guard lock(pool->m);
    for (const auto& b : pool->frei) {
        e::Puffer* pb = e::von<e::Puffer>(static_cast<void*>(b.get()));
        zwischen[pb->nummer()] = pb;
    }
    const auto j = f.geraet->journal();
    if (j.size() != 1) throw std::runtime_error("ein Befehlspuffer pro Frame erwartet");
    return j.front().befehle;
}

// Threads of the grid and its SIMD groups, cut groups included.
struct Raster {
    std::uint64_t lanes = 0, simd = 0;
};

Raster raster(const e::Befehl& b, std::uint64_t simdBreite) {
    Raster r;
    const bool threads = b.art == e::Befehl::Art::Threads;
    for (int gx = 0; gx < 2; ++gx)
        for (int gy = 0; gy < 2; ++gy) {
            // Full groups (0) and the cut last one (1) along x and y.
            std::uint64_t anzahl[2], n[2];
            for (int d = 0; d < 2; ++d) {
                const int welche = d == 0 ? gx : gy;
                const std::uint64_t g = b.gruppe[d];
                const std::uint64_t voll = threads ? b.raster[d] / g : b.raster[d];
                const std::uint64_t rest = threads ? b.raster[d] % g : 0;
                anzahl[d] = welche == 0 ? voll : (rest ? 1 : 0);
                n[d] = welche == 0 ? g : rest;
            }
            const std::uint64_t gruppen = anzahl[0] * anzahl[1];
            r.lanes += gruppen * n[0] * n[1];
            r.simd += gruppen * ((n[0] * n[1] + simdBreite - 1) / simdBreite);
        }
    return r;
}

struct Kosten {
    std::string kernel;
    k::Last last;
    k::Zaehler zaehler;  // scaled to the whole grid
    std::uint64_t lanes = 0;
};

// Replays the dispatches with the counting kernels: every lane, or with
// `stichprobe` rows of threadgroups for about kLanesProDispatch lanes.
std::vector<Kosten> nachspielen(Frame& f, const std::vector<e::Befehl>& befehle,
                                const std::map<std::uint64_t, e::Puffer*>& zwischen, bool stichprobe) {
    std::map<std::uint64_t, e::Puffer*> puffer = zwischen;
    puffer[f.srcPuffer->nummer()] = f.srcPuffer.get();
    puffer[f.dstPuffer->nummer()] = f.dstPuffer.get();
    e::Optionen optionen;
    optionen.werte.fastMathEnabled = false;
    std::optional<std::string> fehler;
    auto bibliothek = f.geraet->newLibraryWithSource(metal::kernelQuelltext(), &optionen, metal::ersatzProgramm(), &fehler);
    if (!bibliothek) throw std::runtime_error("Bibliothek: " + fehler.value_or("?"));
    std::map<std::string, e::Ref<e::Pipeline>> pipelines;
    const std::uint64_t simdBreite = f.geraet->einstellungen().threadExecutionWidth;

    std::vector<Kosten> alle;
    for (const e::Befehl& b : befehle) {
        if (b.art != e::Befehl::Art::Threads && b.art != e::Befehl::Art::Threadgroups) {
            Kosten c{"blit", {}, {}, 0};
            c.last.bytes = 2.0 * double(b.laenge);
            alle.push_back(c);
            continue;
        }
        auto& pipeline = pipelines[b.kernel];
        if (!pipeline) {
            auto fn = bibliothek->newFunctionWithName(b.kernel);
            pipeline = f.geraet->newComputePipelineStateWithFunction(fn.get(), &fehler);
            if (!pipeline) throw std::runtime_error("Pipeline " + b.kernel);
        }
        k::Probe probe;
        probe.aktiv = true;
        probe.threads = b.art == e::Befehl::Art::Threads;
        probe.raster = b.raster;
        probe.gruppe = b.gruppe;
        probe.simdBreite = simdBreite;
        const std::uint64_t zeilen = probe.threads ? (b.raster[1] + b.gruppe[1] - 1) / b.gruppe[1] : b.raster[1];
        const std::uint64_t lanesProZeile = probe.threads ? b.raster[0] * std::min(b.gruppe[1], b.raster[1])
                                                          : b.raster[0] * b.gruppe[0] * b.gruppe[1];
        const std::uint64_t n =
            stichprobe ? std::clamp<std::uint64_t>((kLanesProDispatch + lanesProZeile - 1) / lanesProZeile, 1, zeilen)
                       : zeilen;
        for (std::uint64_t j = 0; j < n; ++j) probe.zeilen.push_back((2 * j + 1) * zeilen / (2 * n));
        for (const auto& [i, nr] : b.puffer) probe.laenge[i] = puffer.at(nr)->length();
        for (const auto& [i, bytes] : b.bytes) {
            probe.laenge[i] = bytes.size();
            probe.uniform[i] = true;
        }
        k::probeSetzen(probe);

        auto cb = f.queue->commandBuffer();
        auto enc = cb->computeCommandEncoder();
        enc->setComputePipelineState(pipeline.get());
        for (const auto& [i, nr] : b.puffer) enc->setBuffer(puffer.at(nr), 0, i);
        for (const auto& [i, bytes] : b.bytes) enc->setBytes(bytes.data(), bytes.size(), i);
        for (const auto& [i, laenge] : b.gruppenSpeicher) enc->setThreadgroupMemoryLength(laenge, i);
        if (probe.threads) {
            enc->dispatchThreads({b.raster[0], n * b.gruppe[1], b.raster[2]}, b.gruppe);
        } else {
            enc->dispatchThreadgroups({b.raster[0], n, b.raster[2]}, b.gruppe);
        }
        enc->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        if (cb->status() != e::Status::Completed) throw std::runtime_error(b.kernel + ": " + cb->error().value_or("?"));

        const k::ProbeErgebnis erg = k::probeErgebnis();
        const Raster ganz = raster(b, simdBreite);
        const double sl = double(ganz.lanes) / double(std::max<std::uint64_t>(1, erg.lanes));
        const double ss = double(ganz.simd) / double(std::max<std::uint64_t>(1, erg.simdGruppen));
        Kosten c;
        c.kernel = b.kernel;
        c.lanes = ganz.lanes;
        for (int a = 0; a < k::kArten; ++a) c.zaehler.n[a] = std::uint64_t(std::llround(double(erg.summe.n[a]) * sl));
        for (const auto& [i, nr] : b.puffer) {
            // A buffer crosses the memory bus at most once each way per
            // dispatch; the caches catch the rest.
            const double laenge = double(puffer.at(nr)->length());
            c.last.bytes += std::min(laenge, double(erg.summe.gelesen[i]) * sl);
            c.last.bytes += std::min(laenge, double(erg.summe.geschrieben[i]) * sl);
        }
        c.last.simdZyklen = erg.simdZyklen * ss;
        c.last.gruppenBytes = double(erg.summe.gruppenBytes) * sl;
        alle.push_back(c);
    }
    return alle;
}

// The dispatches of a journal as text: kernels, grids, bound slots, setBytes
// copies and threadgroup memory. Not the buffer numbers: the bundle's copy of
// the stand-in numbers its buffers on its own.
std::string alsText(const std::vector<e::Befehl>& befehle) {
    std::ostringstream s;
    for (const e::Befehl& b : befehle) {
        s << b.kernel << ' ' << int(b.art);
        for (int d = 0; d < 3; ++d) s << ' ' << b.raster[d] << '/' << b.gruppe[d];
        for (const auto& [i, nr] : b.puffer) s << " p" << i;
        for (const auto& [i, bytes] : b.bytes) {
            s << " b" << i << '=';
            for (std::byte x : bytes) s << int(x) << ',';
        }
        for (const auto& [i, l] : b.gruppenSpeicher) s << " t" << i << '=' << l;
        s << '\n';
    }
    return s.str();
}

struct Pruefung {
    std::string fehler;     // empty when bundle and replay agree
    std::uint64_t hash = 0; // FNV-1a of the frame's bytes
};

// The small frame through the bundle and through this benchmark's GPU path
// with every lane counted: the same dispatches and the same pixels.
Pruefung pruefen(const voreinstellungen::Werte& werte) {
    using namespace zevuva::ofxhost;
    const int b = kPruefBreite, h = kPruefHoehe;
    Frame f(b, h);

    auto quelle = std::make_shared<Image>(OfxRectI{0, 0, b, h}, Components::RGBA);
    for (int y = 0; y < h; ++y) std::memcpy(quelle->pixel(0, y), &f.src[std::size_t(y) * b * 4], std::size_t(b) * 16);
    Bundle bundle(ZEVUVA_LOOK_BUNDLE);
    auto fx = bundle.plugin("org.zevuva.look").createInstance(Context::Filter);
    voreinstellungen::setzen(*fx, werte);
    fx->connect(kOfxImageEffectSimpleSourceClipName, quelle);
    auto geraet = e::Geraet::neu(wieApple());
    auto queue = geraet->newCommandQueue();
    Image aus(OfxRectI{0, 0, b, h}, Components::RGBA);
    RenderRequest r;
    r.window = {0, 0, b, h};
    r.metal = zevuva::testhilfe::ersatzQueue(queue);
    fx->render(aus, r);
    for (const Message& m : fx->messages())
        if (m.text.starts_with("Zevuva Look: Metal-Pfad")) return {m.text};
    // The host drains the queue with an empty command buffer of its own.
    std::vector<e::Auftrag> jb;
    for (const e::Auftrag& a : geraet->journal())
        if (!a.befehle.empty()) jb.push_back(a);
    if (jb.size() != 1) return {"Bundle: " + std::to_string(jb.size()) + " Befehlspuffer statt einem"};

    std::map<std::uint64_t, e::Puffer*> zwischen;
    const auto befehle = journal(f, voreinstellungen::parameter(werte), zwischen);
    if (alsText(befehle) != alsText(jb.front().befehle)) return {"andere Dispatches als im Bundle"};
    nachspielen(f, befehle, zwischen, false);
    for (int y = 0; y < h; ++y)
        if (std::memcmp(aus.pixel(0, y), &f.dst[std::size_t(y) * b * 4], std::size_t(b) * 16) != 0)
            return {"andere Pixel als das Bundle in Zeile " + std::to_string(y)};
    Pruefung p;
    p.hash = 14695981039346656037ull;
    for (unsigned char c : std::span(reinterpret_cast<const unsigned char*>(f.dst.data()), f.dst.size() * 4))
        p.hash = (p.hash ^ c) * 1099511628211ull;
    return p;
}

void BM_GpuKosten(benchmark::State& state) {
    const bool voll = state.range(0) == 1;
    const voreinstellungen::Werte& werte = voll ? voreinstellungen::kVoll : voreinstellungen::kStandard;
    const char* look = voll ? "jeder Effekt stark" : "Standard";
    for (auto _ : state) {
        const Pruefung pr = pruefen(werte);
        if (!pr.fehler.empty()) {
            state.SkipWithError(("Prüfung: " + pr.fehler).c_str());
            return;
        }
        Frame f(kBreite, kHoehe);
        std::map<std::uint64_t, e::Puffer*> zwischen;
        const auto befehle = journal(f, voreinstellungen::parameter(werte), zwischen);
        // Plausible values everywhere, as the lanes that are not replayed
        // would have written: a soft gradient of linear light.
        for (const auto& [nr, pb] : zwischen) {
            auto* v = reinterpret_cast<float*>(pb->speicher());
            const std::size_t n = pb->length() / 4;
            for (std::size_t i = 0; i < n; ++i) v[i] = 0.05f + 0.6f * float(i % 4099) / 4099.0f;
        }
        const auto kosten = nachspielen(f, befehle, zwischen, true);

        double poolBytes = 0;
        for (const auto& [nr, pb] : zwischen) poolBytes += double(pb->length());
        // The check frame's hash shows whether a change of the kernels kept every bit.
        std::printf("\n%s, UHD %dx%d: %zu Dispatches, Zwischenpuffer %.0f MB, Prüfbild %016llx\n", look, kBreite,
                    kHoehe, kosten.size(), poolBytes / 1e6, static_cast<unsigned long long>(pr.hash));
        std::printf("%-18s %3s %7s %8s %8s %9s %9s", "Kernel", "n", "Mlanes", "GB", "tg GB", "Gops", "Gslots");
        for (const k::Klasse& kl : k::kKlassen) std::printf(" %8s", kl.name);
        std::printf("   (ms)\n");
        std::map<std::string, std::vector<const Kosten*>> jeKernel;
        for (const Kosten& c : kosten) jeKernel[c.kernel].push_back(&c);
        k::Last summe;
        double summeOps = 0;
        std::map<std::string, double> msJeKlasse;
        for (const auto& [name, liste] : jeKernel) {
            k::Last l;
            double lanes = 0, ops = 0;
            double ms[3] = {};
            for (const Kosten* c : liste) {
                l.bytes += c->last.bytes;
                l.gruppenBytes += c->last.gruppenBytes;
                l.simdZyklen += c->last.simdZyklen;
                lanes += double(c->lanes);
                for (int a = 0; a < k::kArten; ++a)
                    if (a < k::GeraetLesen) ops += double(c->zaehler.n[a]);
                for (int i = 0; i < 3; ++i) ms[i] += 1e3 * k::sekunden(c->last, k::kKlassen[i]);
            }
            std::printf("%-18s %3zu %7.1f %8.3f %8.3f %9.1f %9.2f", name.c_str(), liste.size(), lanes / 1e6,
                        l.bytes / 1e9, l.gruppenBytes / 1e9, ops / 1e9, l.simdZyklen / 1e9);
            for (double m : ms) std::printf(" %8.2f", m);
            std::printf("\n");
            summe.bytes += l.bytes;
            summe.gruppenBytes += l.gruppenBytes;
            summe.simdZyklen += l.simdZyklen;
            summeOps += ops;
            for (int i = 0; i < 3; ++i) msJeKlasse[k::kKlassen[i].name] += ms[i];
        }
        std::printf("%-18s %3zu %7s %8.3f %8.3f %9.1f %9.2f", "Frame", kosten.size(), "", summe.bytes / 1e9,
                    summe.gruppenBytes / 1e9, summeOps / 1e9, summe.simdZyklen / 1e9);
        for (const k::Klasse& kl : k::kKlassen) std::printf(" %8.2f", msJeKlasse[kl.name]);
        std::printf("\n\n");
        for (const k::Klasse& kl : k::kKlassen) state.counters[std::string(kl.name) + "_ms"] = msJeKlasse[kl.name];
        state.counters["GB"] = summe.bytes / 1e9;
        state.counters["dispatches"] = double(kosten.size());
        state.counters["zwischen_MB"] = poolBytes / 1e6;

        // The frame's buffers leave the pool again.
        const auto pool = metal::poolFuer(static_cast<metal::mtl::Device*>(f.geraet->handle()));
        std::lock_guard lock(pool->m);
        pool->frei.clear();
        pool->freiBytes = 0;
    }
    state.SetLabel(look);
}

// The check alone, quick: its hash tells whether a change of the kernels
// kept every bit of both looks.
void BM_GpuPruefbild(benchmark::State& state) {
    const bool voll = state.range(0) == 1;
    for (auto _ : state) {
        const Pruefung pr = pruefen(voll ? voreinstellungen::kVoll : voreinstellungen::kStandard);
        if (!pr.fehler.empty()) {
            state.SkipWithError(("Prüfung: " + pr.fehler).c_str());
            return;
        }
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(pr.hash));
        state.SetLabel(text);
    }
}

BENCHMARK(BM_GpuPruefbild)->ArgName("voll")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GpuKosten)->ArgName("voll")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
