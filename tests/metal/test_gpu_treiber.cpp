// The GPU driver: what it encodes, how it fails, two frames in flight, the
// emergency copy and the CPU services, read off the stand-in's journal.
#include "gpu_bild.h"

#include "kernelsatz.h"
#include "kodieren.h"
#include "mtl.h"
#include "pool.h"

#include "render/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>

namespace zevuva::metal::test {
namespace {

namespace e = ersatz;

// Kernel names of a recorded command buffer's commands, in encoding order, so a test can compare
// the whole dispatch sequence in one assertion.
std::vector<std::string> kernelFolge(const e::Auftrag& a) {
    std::vector<std::string> v;
    for (const auto& b : a.befehle) v.push_back(b.kernel);
    return v;
}

// First command that used the named kernel. Throwing rather than returning something when none was
// encoded makes the test fail with the missing kernel named.
const e::Befehl& erster(const e::Auftrag& a, const std::string& kernel) {
    for (const auto& b : a.befehle) {
        if (b.kernel == kernel) return b;
    }
    throw std::runtime_error("kein " + kernel);
}

// Rebuilds the VlUniforms block that a command bound as bytes at the given index. at() throws when
// nothing was bound there, and the size check reports a block of another size.
VlUniforms uniformsVon(const e::Befehl& b, std::uint64_t index) {
    VlUniforms u;
    const auto& bytes = b.bytes.at(index);
    EXPECT_EQ(bytes.size(), sizeof u);
    std::memcpy(&u, bytes.data(), sizeof u);
    return u;
}

// Every lens and film effect on, on a 64 x 36 frame.
Params alles() {
    Params p;
    p.eingangsraum = InputSpace::LogC3;
    p.verzeichnung_k1 = -0.1;
    p.schaerfe_mitte = 0.5;
    p.schaerfe_rand = 0.2;
    p.diffusion = 0.5;
    p.streifen_laenge = 0.2;
    p.halation = 0.7;
    p.halation_radius = 0.02;
    p.bildfenster = 5;
    return p;
}

// A frame of breite x hoehe; source and destination reach 8 pixels beyond.
struct Aufbau {
    // Declared before q and the images, because members initialise in declaration order and q, src
    // and dst are all created from this device.
    e::Ref<e::Geraet> g;
    e::Ref<e::Warteschlange> q;
    FrameInfo fi;
    Rect bild;
    // Both reach 8 pixels beyond the frame on every side, so tests can see which pixels outside
    // the window the driver leaves alone.
    GpuTestbild src, dst;

    // The defaults give a 64 x 36 frame with four channels in source and destination. srcK and
    // dstK set the two channel counts separately, which the emergency-copy test uses to mismatch
    // them.
    explicit Aufbau(e::Einstellungen einst = {}, int srcK = 4, int dstK = 4, int breite = 64, int hoehe = 36)
        : g(e::Geraet::neu(einst)),
          q(g->newCommandQueue()),
          bild{0, 0, breite, hoehe},
          src(*g, {-8, -8, breite + 8, hoehe + 8}, srcK),
          dst(*g, {-8, -8, breite + 8, hoehe + 8}, dstK) {
        fi.vollBreite = breite;
        fi.vollHoehe = hoehe;
        // Only the source is painted; tests expect -7 in every destination float that the driver
        // did not write.
        bemalen(src);
    }
    // Renders the given window with this fixture's queue and frame info and no timing record.
    // warten false returns after committing without waiting for the GPU, which the in-flight test
    // needs.
    bool render(const Params& p, const Rect& fenster, std::string* fehler = nullptr, bool warten = true) {
        return metal::render(q.handle(), src.bild(), dst.bild(), fenster, p, fi, warten, nullptr, fehler);
    }
    // The pool the driver keeps for this device. The buffer-count assertions rely on it being the
    // same pool that render draws from.
    std::shared_ptr<Pool> pool() { return poolFuer(static_cast<mtl::Device*>(g.handle())); }
    // Free slots of the device's in-flight semaphore, given back afterwards.
    int freiePlaetze() {
        // Shrinks the platform's wait scale so each one-second wait that finds no slot gives up
        // quickly; it is set back to 1.0 before returning.
        e::plattform().wartezeitFaktor = 0.001;
        auto p = pool();
        int n = 0;
        while (n < 5 && mtl::semaphoreWait(p->imFlug.get(), 1.0)) ++n;
        // Every slot taken is signalled back, so counting leaves the semaphore as it found it.
        for (int i = 0; i < n; ++i) mtl::semaphoreSignal(p->imFlug.get());
        e::plattform().wartezeitFaktor = 1.0;
        return n;
    }
};

// An empty window and one lying wholly outside the destination both succeed, leave the reason
// string untouched and encode no command at all.
TEST(GpuTreiber, LeeresFensterKodiertNichts) {
    Aufbau a;
    std::string fehler = "unberührt";
    EXPECT_TRUE(a.render(alles(), Rect{}, &fehler));
    EXPECT_TRUE(a.render(alles(), Rect{200, 0, 300, 10}, &fehler));  // outside the destination
    EXPECT_EQ(fehler, "unberührt");
    EXPECT_TRUE(a.g->journal().empty());
}

// With mix 0 the frame needs no processing, so a single copy kernel writes exactly the window and
// nothing else.
TEST(GpuTreiber, NeutralKopiertNurDasFenster) {
    Aufbau a;
    Params p;
    p.mix = 0;
    const Rect fenster{4, 2, 60, 30};
    ASSERT_TRUE(a.render(p, fenster));
    const auto j = a.g->journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].label, "Zevuva Look");
    ASSERT_EQ(kernelFolge(j[0]), std::vector<std::string>{"kopieren"});
    // The grid is the window's size, 60 - 4 by 30 - 2 = 56 x 28 threads, dispatched in groups of
    // 32 x 8.
    EXPECT_EQ(j[0].befehle[0].raster, (std::array<std::uint64_t, 3>{56, 28, 1}));
    EXPECT_EQ(j[0].befehle[0].gruppe, (std::array<std::uint64_t, 3>{32, 8, 1}));
    // The copy's uniform block at index 2 has kopieren set to 1 here; the copy outside the image
    // in OhneGeometrieLiestObjektivQ has it 0.
    EXPECT_EQ(uniformsVon(j[0].befehle[0], 2).kopieren, 1);
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Inside the window every channel equals the source; every other pixel of the frame
            // keeps -7.
            const bool drin = x >= 4 && x < 60 && y >= 2 && y < 30;
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(a.dst.px(x, y)[k], drin ? a.src.px(x, y)[k] : -7.0f) << x << "," << y;
            }
        }
    }
}

// Checks the complete dispatch order with every effect on, then which scratch buffers each stage
// reads and writes, compared as the numbers the journal gives buffers.
TEST(GpuTreiber, ReihenfolgeUndWiederverwendung) {
    // Wide enough for the sharpness blur: 0.0012 * 420 pixels is above 0.5.
    Aufbau a({}, 4, 4, 420, 12);
    ASSERT_TRUE(a.render(alles(), a.bild));
    const auto j = a.g->journal();
    ASSERT_EQ(j.size(), 1u);
    std::vector<std::string> erwartet = {"dekodieren", "abtasten"};
    // Appends one kernel name three times: the three box passes of one blur direction.
    auto drei = [&](const char* k) { erwartet.insert(erwartet.end(), 3, k); };
    // The sharpness blur's first pass reads L1's float4s, then RGB planes.
    erwartet.push_back("box_zeilen4zu3");
    erwartet.insert(erwartet.end(), 2, "box_zeilen3");
    drei("box_spalten3");
    erwartet.push_back("objektiv");
    // The diffusion blur's first pass weights the lens image itself.
    erwartet.push_back("box_zeilen4zu3");
    erwartet.insert(erwartet.end(), 2, "box_zeilen3");
    drei("box_spalten3");
    erwartet.push_back("diffusion_dazu");
    erwartet.push_back("masken");
    // Each of the three halation scales is one three-pass row kernel followed by three column
    // passes, four commands per scale.
    for (int s = 0; s < 3; ++s) {
        erwartet.push_back("box_zeilen1_drei");
        drei("box_spalten1");
    }
    // The streak blur: three plain row passes, the last commands before abschluss.
    drei("box_zeilen1");
    erwartet.push_back("abschluss");  // the window is w: no copy
    EXPECT_EQ(kernelFolge(j[0]), erwartet);

    const auto& b = j[0].befehle;
    // Each blur ends in the buffer its caller passed as t1.
    const auto t1 = b[3].puffer.at(1);  // the sharpness blur's t1
    EXPECT_EQ(b[7].puffer.at(1), t1);
    EXPECT_EQ(erster(j[0], "objektiv").puffer.at(2), t1);
    EXPECT_EQ(erster(j[0], "diffusion_dazu").puffer.at(1), t1);  // D1 is T1 again
    const auto& objektiv = erster(j[0], "objektiv");
    // The diffusion blur's first pass, b[9], reads the buffer that objektiv binds at index 3.
    EXPECT_EQ(b[9].puffer.at(0), objektiv.puffer.at(3));
    VlBox box;
    std::memcpy(&box, b[9].bytes.at(2).data(), sizeof box);
    // The diffusion knee; the sharpness blur's first pass weights nothing.
    EXPECT_EQ(box.knie, uniformsVon(objektiv, 4).diffusionKnie);
    std::memcpy(&box, b[2].bytes.at(2).data(), sizeof box);
    EXPECT_LT(box.knie, 0.0f);
    const auto& abschluss = erster(j[0], "abschluss");
    const auto& masken = erster(j[0], "masken");
    // M, which masken writes at index 1, feeds every halation scale; abschluss receives each
    // scale's result at indices 3, 4 and 5.
    const std::uint64_t m = masken.puffer.at(1);
    for (int s = 0; s < 3; ++s) {
        // Scale s spans b[17 + 4s] to b[20 + 4s], so for s = 1 its first pass is b[21] and its
        // last column pass b[24].
        const auto& letzte = b[17 + 4 * s + 3];
        EXPECT_EQ(abschluss.puffer.at(3 + s), letzte.puffer.at(1));
        EXPECT_EQ(b[17 + 4 * s].puffer.at(0), m);  // every scale starts from M
    }
    // The streak blur starts from its own mask and ends in the halation
    // scratch plane X, which scale 0's first pass writes.
    const std::uint64_t x = b[17].puffer.at(1);
    EXPECT_NE(x, m);
    // b[size - 4] is the first streak pass, b[29] of 33 commands; b[size - 2] is its last, b[31].
    EXPECT_EQ(b[b.size() - 4].puffer.at(0), masken.puffer.at(2));
    EXPECT_EQ(b[b.size() - 2].puffer.at(1), x);
    EXPECT_EQ(abschluss.puffer.at(7), x);
    // The three-pass kernel: one row per group, two rows of floats, a
    // thread per section of max(64, 2r) samples.
    const auto& dreifach = erster(j[0], "box_zeilen1_drei");
    EXPECT_EQ(dreifach.art, e::Befehl::Art::Threadgroups);
    EXPECT_EQ(dreifach.raster, (std::array<std::uint64_t, 3>{1, 12, 1}));
    std::memcpy(&box, dreifach.bytes.at(2).data(), sizeof box);
    // The section is at least 64 samples. A radius of 40, for example, gives 80-sample sections
    // and (420 + 79) / 80 = 6 threads per row.
    const std::uint64_t abschnitt = std::uint64_t(std::max(64, 2 * box.radius));
    EXPECT_EQ(dreifach.gruppe, (std::array<std::uint64_t, 3>{(420 + abschnitt - 1) / abschnitt, 1, 1}));
    // Two rows of 420 four-byte floats: 3360 bytes of threadgroup memory at index 0.
    EXPECT_EQ(dreifach.gruppenSpeicher.at(0), 420u * 2 * 4);
}

// Grain and halation are off and only a vignette is set, so no abtasten pass runs and a copy
// covers the part of the window outside the image.
TEST(GpuTreiber, OhneGeometrieLiestObjektivQ) {
    Aufbau a;
    Params p;
    p.korn = 0;
    p.halation = 0;
    p.vignette_blenden = 1;
    const Rect fenster{-4, 0, 64, 40};  // wider than the image: copy outside w
    ASSERT_TRUE(a.render(p, fenster));
    const auto j = a.g->journal();
    ASSERT_EQ(kernelFolge(j.at(0)), (std::vector<std::string>{"dekodieren", "objektiv", "abschluss", "kopieren"}));
    const auto& objektiv = erster(j[0], "objektiv");
    // The lens stage gets the same buffer at indices 0 and 1, so it reads the decoded image
    // directly.
    EXPECT_EQ(objektiv.puffer.at(1), objektiv.puffer.at(0));
    EXPECT_EQ(uniformsVon(erster(j[0], "kopieren"), 2).kopieren, 0);
    // Outside the image the window copies the source, unprocessed.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a.dst.px(-2, 5)[k], a.src.px(-2, 5)[k]);
    // x = -6 lies left of the window, which starts at -4, so it keeps -7.
    EXPECT_EQ(a.dst.px(-6, 5)[0], -7.0f);
}

// Without geometry, sharpness, gate weave, vignette and veil stage B would
// copy Q: the final stage reads Q as the lens image; with a vignette stage B
// runs again.
TEST(GpuTreiber, ObjektivOhneWirkungEntfaellt) {
    Aufbau a;
    Params p;
    p.halation = 0;  // grain alone keeps the frame from being neutral
    ASSERT_TRUE(a.render(p, a.bild));
    const auto j = a.g->journal().at(0);
    ASSERT_EQ(kernelFolge(j), (std::vector<std::string>{"dekodieren", "abschluss"}));
    // abschluss reads at index 2 the buffer that dekodieren wrote at index 1.
    EXPECT_EQ(erster(j, "abschluss").puffer.at(2), erster(j, "dekodieren").puffer.at(1));
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_TRUE(std::isfinite(a.dst.px(x, y)[0])) << x << "," << y;
    // Clears the journal so that the second render's command buffer is at index 0.
    a.g->journalLeeren();
    p.vignette_blenden = 0.001;
    ASSERT_TRUE(a.render(p, a.bild));
    EXPECT_EQ(kernelFolge(a.g->journal().at(0)), (std::vector<std::string>{"dekodieren", "objektiv", "abschluss"}));
}

// When a halation scale's blur radius comes out 0, no blur runs for it and abschluss reads the
// mask M itself, while the streak keeps its own mask.
TEST(GpuTreiber, HalationsskalaOhneRadiusLaesstMFuerSichAllein) {
    Aufbau a;
    Params p;
    p.korn = 0;
    p.halation = 1;
    p.halation_radius = 0.004;  // sigma 0.26, 0.51, 1.02 pixels: radii 0, 1, 1
    p.streifen_laenge = 0.2;
    ASSERT_TRUE(a.render(p, a.bild));
    const auto j = a.g->journal().at(0);
    const std::uint64_t m = erster(j, "masken").puffer.at(1);
    // Scale 0 has radius 0, so abschluss takes M directly at index 3.
    EXPECT_EQ(erster(j, "abschluss").puffer.at(3), m);
    EXPECT_NE(erster(j, "masken").puffer.at(2), m);
}

// One failure case for the parameterised test: how to break the fixture, the exact reason text the
// driver must report, and whether the semaphore slots must all be back.
struct GrundFall {
    const char* name;
    std::function<void(Aufbau&)> vorbereiten;
    std::string grund;
    bool slotFrei = true;  // both slots free afterwards
};

// Lets gtest print a case by its name instead of dumping the bytes of the struct and its
// std::function.
void PrintTo(const GrundFall& f, std::ostream* os) { *os << f.name; }

class GpuTreiberGrund : public ::testing::TestWithParam<GrundFall> {};

// Each case must fail with exactly its reason, fail again with a null reason pointer, and, where
// slotFrei is set, leave both in-flight slots free.
TEST_P(GpuTreiberGrund, FalschMitGrund) {
    const GrundFall& f = GetParam();
    e::Einstellungen einst;
    // Only AlteFamilie builds its device with familien {1002}, which the driver rejects with the
    // too-old reason.
    if (std::string(f.name) == "AlteFamilie") einst.familien = {1002};
    Aufbau a(einst);
    f.vorbereiten(a);
    std::string fehler;
    // KeineQueue passes a null queue; every other case uses the fixture's queue.
    void* queue = std::string(f.name) == "KeineQueue" ? nullptr : a.q.handle();
    EXPECT_FALSE(metal::render(queue, a.src.bild(), a.dst.bild(), a.bild, alles(), a.fi, true, nullptr, &fehler));
    EXPECT_EQ(fehler, f.grund);
    // A null reason pointer is fine too.
    EXPECT_FALSE(metal::render(queue, a.src.bild(), a.dst.bild(), a.bild, alles(), a.fi, true, nullptr, nullptr));
    if (f.slotFrei) {
        // Lets pending completion handlers run before counting, so a frame that was committed and
        // then failed has had its chance to release its slot.
        a.g->handlerAbwarten();
        EXPECT_EQ(a.freiePlaetze(), 2);
    }
}

// Setup for cases whose failure comes from the queue argument or the device settings alone.
void nichts(Aufbau&) {}

INSTANTIATE_TEST_SUITE_P(
    Faelle, GpuTreiberGrund,
    ::testing::Values(
        GrundFall{"KeineQueue", nichts, "keine Command Queue"},
        GrundFall{"KeinPuffer", [](Aufbau& a) { a.src.puffer = {}; }, "Quelle: kein Puffer"},
        GrundFall{"LeereBounds",
                  [](Aufbau& a) {
                      // x from 5 to 5: zero width.
                      a.dst.bounds = {5, 5, 5, 9};
                  },
                  "Ziel: leere Bounds"},
        GrundFall{"Komponenten", [](Aufbau& a) { a.src.komponenten = 2; }, "Quelle: nur RGB/RGBA"},
        GrundFall{"RowBytesKeinVielfaches", [](Aufbau& a) { a.dst.rowBytes = 4098; },
                  "Ziel: rowBytes ungültig (negativ oder zu klein)"},
        GrundFall{"RowBytesNegativ", [](Aufbau& a) { a.src.rowBytes = -a.src.rowBytes; },
                  "Quelle: rowBytes ungültig (negativ oder zu klein)"},
        GrundFall{"RowBytesZuKlein", [](Aufbau& a) { a.dst.rowBytes -= 4; },
                  "Ziel: rowBytes ungültig (negativ oder zu klein)"},
        GrundFall{"PufferEinByteZuKurz",
                  [](Aufbau& a) {
                      // Wraps the destination's memory one byte short of its four-byte floats,
                      // speicher.size() * 4 - 1 bytes.
                      a.dst.puffer = a.g->newBufferWithBytesNoCopy(a.dst.speicher.data(), a.dst.speicher.size() * 4 - 1,
                                                                   e::Speichermodus::Shared);
                  },
                  "Ziel: Puffer kleiner als Bounds × rowBytes"},
        GrundFall{"AlteFamilie", nichts, "Metal-Kernels nicht verfügbar: GPU-Familie zu alt (Mac2/Apple4 nötig)"},
        GrundFall{"KernelFehlt",
                  [](Aufbau& a) { a.g->stoeren(e::Vorgang::Funktion, e::Stoerung::nurFuer("abtasten")); },
                  "Metal-Kernels nicht verfügbar: Kernel fehlt: abtasten; "},
        GrundFall{"KeinCommandBuffer", [](Aufbau& a) { a.g->stoeren(e::Vorgang::Befehlspuffer); },
                  "kein Command Buffer"},
        GrundFall{"KeinEncoder", [](Aufbau& a) { a.g->stoeren(e::Vorgang::RechenKodierer); }, "kein Compute-Encoder"},
        GrundFall{"Zwischenpuffer",
                  [](Aufbau& a) { a.g->stoeren(e::Vorgang::NeuerPuffer, e::Stoerung::nachAufrufen(9)); },
                  "Zwischenpuffer nicht anlegbar"},
        GrundFall{"GpuFehler", [](Aufbau& a) { a.g->stoeren(e::Vorgang::Ausfuehrung); },
                  "GPU-Fehler: Ersatz-GPU: Ausführung gestört"},
        GrundFall{"GpuFehlerOhneObjekt",
                  [](Aufbau& a) { a.g->stoeren(e::Vorgang::Ausfuehrung, e::Stoerung::ohneObjekt()); },
                  "GPU-Fehler: ?"}),
    [](const auto& i) { return std::string(i.param.name); });

// A buffer creation that fails partway through encoding must drop the frame before commit and
// leave the driver usable once creation works again.
TEST(GpuTreiber, FehlenderZwischenpufferGibtAllesZurueck) {
    Aufbau a;
    a.g->stoeren(e::Vorgang::NeuerPuffer, e::Stoerung::nachAufrufen(9));
    std::string fehler;
    EXPECT_FALSE(a.render(alles(), a.bild, &fehler));
    EXPECT_TRUE(a.g->journal().empty());  // never committed
    // The nine buffers made before the failure wait in the pool.
    auto pool = a.pool();
    EXPECT_EQ(pool->frei.size(), 9u);
    a.g->heilen(e::Vorgang::NeuerPuffer);
    EXPECT_TRUE(a.render(alles(), a.bild));
}

TEST(GpuTreiber, ZweiImFlugDerDritteWartetUndGehtOhnePlatz) {
    Aufbau a;
    Params p = alles();
    a.q->anhalten();
    // Shrinks the wait so the third frame, finding both slots taken by the paused queue, gives up
    // quickly instead of blocking for the full timeout.
    e::plattform().wartezeitFaktor = 0.001;
    // warten false: each render returns after committing, so all three command buffers are queued
    // while nothing runs.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(a.render(p, a.bild, nullptr, false));
    e::plattform().wartezeitFaktor = 1.0;
    EXPECT_EQ(a.g->journal().size(), 3u);
    const float vorher = a.dst.px(10, 10)[0];
    EXPECT_EQ(vorher, -7.0f);  // nothing ran yet
    a.q->weiter();
    // After resuming, drains the queue and then the completion handlers before any pixel or slot
    // is read.
    queueAbwarten(a.q.handle());
    a.g->handlerAbwarten();
    EXPECT_NE(a.dst.px(10, 10)[0], -7.0f);
    // The frame without a slot gives none back.
    EXPECT_EQ(a.freiePlaetze(), 2);
    // Every buffer came back; the next frame makes none.
    const int gemacht = a.g->aufrufe(e::Vorgang::NeuerPuffer);
    Messung m;
    EXPECT_TRUE(metal::render(a.q.handle(), a.src.bild(), a.dst.bild(), a.bild, p, a.fi, true, &m, nullptr));
    EXPECT_EQ(a.g->aufrufe(e::Vorgang::NeuerPuffer), gemacht);
    EXPECT_GT(m.gpuMs, 0.0);
}

// ---- blur encoding -----------------------------------------------------------------

struct BlurAufbau {
    // Encodes blur passes straight onto one command buffer and encoder, outside render, so tests
    // can call unschaerfe with buffers of their own choosing.
    e::Ref<e::Geraet> g;
    e::Ref<e::Warteschlange> q;
    std::shared_ptr<Kernels> k;
    std::shared_ptr<Pool> pool;
    mtl::Ref<mtl::CommandBuffer> cmd;
    mtl::Ref<mtl::ComputeEncoder> enc;
    Pufferliste liste;

    explicit BlurAufbau(e::Einstellungen einst = {}) : g(e::Geraet::neu(einst)), q(g->newCommandQueue()) {
        auto* d = static_cast<mtl::Device*>(g.handle());
        k = kernelsFuer(d);
        pool = poolFuer(d);
        cmd = mtl::commandBuffer(static_cast<mtl::CommandQueue*>(q.handle()));
        enc = mtl::computeCommandEncoder(cmd.get());
    }
    // Bundles encoder, device, kernels, pool and liste in the form that unschaerfe takes.
    Kodierung kodierung() { return {enc.get(), static_cast<mtl::Device*>(g.handle()), *k, *pool, liste}; }
    mtl::Buffer* puffer(int breite, int hoehe) {
        // Takes a breite x hoehe buffer from this device's pool through erwerben.
        return erwerben(*pool, static_cast<mtl::Device*>(g.handle()), liste, {0, 0, breite, hoehe}, 1);
    }
    // Ends encoding, commits and blocks until done. A GPU error fails the test, and the first
    // journal entry is returned, so call this once per fixture.
    e::Auftrag ausfuehren() {
        mtl::endEncoding(enc.get());
        mtl::commit(cmd.get());
        mtl::waitUntilCompleted(cmd.get());
        EXPECT_NE(mtl::status(cmd.get()), mtl::kCommandBufferStatusError);
        return g->journal().at(0);
    }
    // Maps a buffer pointer to the number that the journal records for it in each command's puffer
    // list.
    static std::uint64_t nummer(mtl::Buffer* b) { return e::von<e::Puffer>(b)->nummer(); }
};

TEST(GpuTreiber, UnschaerfeEndetInT1) {
    BlurAufbau a;
    auto kod = a.kodierung();
    mtl::Buffer* ein = a.puffer(100, 30);
    mtl::Buffer* t1 = a.puffer(100, 30);
    mtl::Buffer* t2 = a.puffer(100, 30);
    const auto& kern = *a.k;
    // Radius 0 in both directions encodes nothing and returns the input buffer itself.
    EXPECT_EQ(unschaerfe(kod, kern[kBoxZeilen1], kern[kBoxSpalten1], ein, t1, t2, 100, 30, 0, 0, kern[kBoxZeilen1Drei],
                         false),
              ein);
    // A column radius alone: three column passes, ein to t1, t1 to t2, t2 back to t1.
    EXPECT_EQ(unschaerfe(kod, kern[kBoxZeilen1], kern[kBoxSpalten1], ein, t1, t2, 100, 30, 0, 3, nullptr, false), t1);
    // A row radius alone with the three-pass kernel: one dispatch from ein straight into t1.
    EXPECT_EQ(unschaerfe(kod, kern[kBoxZeilen1], kern[kBoxSpalten1], ein, t1, t2, 100, 30, 2, 0, kern[kBoxZeilen1Drei],
                         false),
              t1);
    // Mirrored ends never take the three-pass kernel.
    unschaerfe(kod, kern[kBoxZeilen1], kern[kBoxSpalten1], ein, t1, t2, 100, 30, 40, 0, kern[kBoxZeilen1Drei], true);
    const auto j = a.ausfuehren();
    const auto n = BlurAufbau::nummer;
    std::vector<std::string> erwartet = {"box_spalten1", "box_spalten1", "box_spalten1", "box_zeilen1_drei",
                                         "box_zeilen1",  "box_zeilen1",  "box_zeilen1"};
    ASSERT_EQ(kernelFolge(j), erwartet);
    const auto& b = j.befehle;
    EXPECT_EQ(b[0].puffer.at(0), n(ein));
    EXPECT_EQ(b[0].puffer.at(1), n(t1));
    EXPECT_EQ(b[1].puffer.at(1), n(t2));
    EXPECT_EQ(b[2].puffer.at(1), n(t1));
    EXPECT_EQ(b[3].puffer.at(0), n(ein));
    EXPECT_EQ(b[3].puffer.at(1), n(t1));
    EXPECT_EQ(b[6].puffer.at(1), n(t1));
    // Single passes: sections of max(64, 2r) along the line, one thread each,
    // the lines along x.
    EXPECT_EQ(b[0].raster, (std::array<std::uint64_t, 3>{100, 1, 1}));
    // Column passes run one thread per column, all 100 in x, in groups of 64.
    EXPECT_EQ(b[0].gruppe, (std::array<std::uint64_t, 3>{64, 1, 1}));
    // Rows with r 40: sections of max(64, 80) = 80 samples give (100 + 79) / 80 = 2 threads along
    // each of the 30 rows.
    EXPECT_EQ(b[4].raster, (std::array<std::uint64_t, 3>{30, 2, 1}));
    VlBox box;
    std::memcpy(&box, b[4].bytes.at(2).data(), sizeof box);
    EXPECT_EQ(box.radius, 40);
    EXPECT_EQ(box.abschnitt, 80);
    EXPECT_EQ(box.spiegel, 1);
}

TEST(GpuTreiber, DreifachkernelNurMitGenugGruppenspeicher) {
    e::Einstellungen einst;
    einst.maxThreadgroupMemoryLength = 784;  // less than two rows of 100 floats
    // Also caps groups at 48 threads with no execution width reported, which the row passes' group
    // of 48 reflects.
    einst.maxTotalThreadsPerThreadgroup = 48;
    einst.threadExecutionWidth = 0;
    BlurAufbau a(einst);
    auto kod = a.kodierung();
    const auto& kern = *a.k;
    mtl::Buffer* b = a.puffer(100, 30);
    unschaerfe(kod, kern[kBoxZeilen1], kern[kBoxSpalten1], b, a.puffer(100, 30), a.puffer(100, 30), 100, 30, 2, 0,
               kern[kBoxZeilen1Drei], false);
    // A window of zero width dispatched through zwei adds no command, as the sequence below shows.
    zwei(a.enc.get(), kern[kKopieren], {0, 0, 0, 5});
    const auto j = a.ausfuehren();
    // Two rows of 100 floats need 800 bytes, more than the 784 allowed, so the row blur falls back
    // to three single passes.
    ASSERT_EQ(kernelFolge(j), (std::vector<std::string>{"box_zeilen1", "box_zeilen1", "box_zeilen1"}));
    EXPECT_EQ(j.befehle[0].gruppe, (std::array<std::uint64_t, 3>{48, 1, 1}));
}

// A mirrored row blur with r 90 on 150-sample rows must keep each row's sum and leave a constant
// row unchanged.
TEST(GpuTreiber, BoxDurchgaengeHaltenSummeUndRaender) {
    BlurAufbau a;
    auto kod = a.kodierung();
    const auto& kern = *a.k;
    constexpr int breite = 150, hoehe = 4;
    std::vector<float> werte(breite * hoehe), aus(breite * hoehe);
    // A repeating pattern of values from 0 to 2.5 in steps of 0.25.
    for (int i = 0; i < breite * hoehe; ++i) werte[i] = float((i * 37) % 11) * 0.25f;
    for (int x = 0; x < breite; ++x) werte[3 * breite + x] = 2.5f;  // a constant row
    auto ein = a.g->newBufferWithBytesNoCopy(werte.data(), werte.size() * 4, e::Speichermodus::Shared);
    auto ziel = a.g->newBufferWithBytesNoCopy(aus.data(), aus.size() * 4, e::Speichermodus::Shared);
    auto* t2 = a.puffer(breite, hoehe);
    unschaerfe(kod, kern[kBoxZeilen1], kern[kBoxSpalten1], static_cast<mtl::Buffer*>(ein.handle()),
               static_cast<mtl::Buffer*>(ziel.handle()), t2, breite, hoehe, 90, 0, nullptr, true);
    a.ausfuehren();
    for (int y = 0; y < hoehe; ++y) {
        const double vorher = std::accumulate(werte.begin() + y * breite, werte.begin() + (y + 1) * breite, 0.0);
        const double nachher = std::accumulate(aus.begin() + y * breite, aus.begin() + (y + 1) * breite, 0.0);
        // Row sums must match to a relative 1e-4.
        EXPECT_NEAR(nachher, vorher, 1e-4 * vorher) << y;
    }
    for (int x = 0; x < breite; ++x) EXPECT_FLOAT_EQ(aus[3 * breite + x], 2.5f);
}

// Three box passes of radius r along lines of n samples (element k of line
// l at l * zeile + k * schritt), each window summed on its own in double;
// with betrag the magnitudes. A NaN spreads only over the windows holding it.
std::vector<double> dreiBoxen(const std::vector<float>& werte, int linien, int n, int zeile, int schritt, int r,
                              bool spiegel, bool betrag) {
    std::vector<double> a(werte.begin(), werte.end()), b(a.size());
    for (double& v : a) v = betrag ? std::abs(v) : v;
    // Clamping repeats the end sample. Mirroring reflects with the end sample repeated: for n = 5,
    // j = -1 maps to 0, j = -2 to 1 and j = 5 to 4.
    auto index = [&](int j) {
        if (!spiegel) return std::clamp(j, 0, n - 1);
        const int p = 2 * n;
        const int m = ((j % p) + p) % p;
        return m < n ? m : p - 1 - m;
    };
    for (int pass = 0; pass < 3; ++pass) {
        for (int l = 0; l < linien; ++l) {
            for (int i = 0; i < n; ++i) {
                double summe = 0;
                for (int j = i - r; j <= i + r; ++j) summe += a[l * zeile + index(j) * schritt];
                b[l * zeile + i * schritt] = summe / (2 * r + 1);
            }
        }
        // Each pass reads the previous pass's output.
        std::swap(a, b);
    }
    return a;
}

// An output of the passes depends on the samples under its own footprint:
// an enormous value, a NaN or a row of values beyond a running sum's limit
// elsewhere on the line leave it within 17u of the blurred magnitudes plus
// 4u (docs/metal.md), through every box kernel, lane count and line end.
TEST(GpuTreiber, BoxDurchgaengeNurAusDemFenster) {
    constexpr int breite = 300, hoehe = 6;
    std::vector<float> ebene(breite * hoehe);
    for (int y = 0; y < hoehe; ++y)
        for (int x = 0; x < breite; ++x) ebene[y * breite + x] = 0.1f + 0.9f * float((x * 7 + y * 13) % 29) / 29.0f;
    ebene[1 * breite + 20] = 1e30f;
    ebene[2 * breite + 200] = -1e25f;
    ebene[3 * breite + 250] = NAN;
    ebene[4 * breite + 5] = 3e38f;
    for (int x = 0; x < breite; ++x) ebene[5 * breite + x] *= 700.0f;
    // Unit roundoff of float, 2^-24.
    constexpr float u = 0x1p-24f;
    for (const bool zeilen : {true, false}) {
        // The six lines of 300 samples as rows, or as the columns of the
        // transposed plane.
        const int linien = hoehe, n = breite;
        std::vector<float> werte(ebene.size());
        for (int y = 0; y < hoehe; ++y)
            for (int x = 0; x < breite; ++x) werte[zeilen ? y * breite + x : x * hoehe + y] = ebene[y * breite + x];
        const int zeile = zeilen ? n : 1, schritt = zeilen ? 1 : linien;
        // The image size given to the blur: 300 x 6 for rows, 6 x 300 for the transposed plane.
        const int w = zeilen ? n : linien, h = zeilen ? linien : n;
        for (const int r : {3, 40}) {
            for (const bool spiegel : {false, true}) {
                const auto erwartet = dreiBoxen(werte, linien, n, zeile, schritt, r, spiegel, false);
                const auto betraege = dreiBoxen(werte, linien, n, zeile, schritt, r, spiegel, true);
                // Lanes in and out: a plane, RGB planes, a float4 plane blurred into RGB planes.
                for (const auto& [bahnen, bahnenAus] : {std::pair{1, 1}, std::pair{3, 3}, std::pair{4, 3}}) {
                    for (const bool drei : {false, true}) {
                        // The three-pass kernel is only tried on single-lane, unmirrored rows.
                        if (drei && (bahnen > 1 || spiegel || !zeilen)) continue;
                        BlurAufbau a;
                        auto kod = a.kodierung();
                        const auto& kern = *a.k;
                        // Several lanes: the plane in lane 2, its negative in the others.
                        std::vector<float> ein(werte.size() * bahnen), aus(werte.size() * bahnenAus),
                            zwischen(aus.size());
                        for (size_t i = 0; i < werte.size(); ++i)
                            for (int k = 0; k < bahnen; ++k) ein[i * bahnen + k] = k == 2 || bahnen == 1 ? werte[i] : -werte[i];
                        auto puffer = [&](std::vector<float>& v) {
                            return a.g->newBufferWithBytesNoCopy(v.data(), v.size() * 4, e::Speichermodus::Shared);
                        };
                        auto pe = puffer(ein), pa = puffer(aus), pz = puffer(zwischen);
                        const bool farbe = bahnen > 1, vier = bahnen == 4;
                        unschaerfe(kod, kern[farbe ? kBoxZeilen3 : kBoxZeilen1], kern[farbe ? kBoxSpalten3 : kBoxSpalten1],
                                   static_cast<mtl::Buffer*>(pe.handle()), static_cast<mtl::Buffer*>(pa.handle()),
                                   static_cast<mtl::Buffer*>(pz.handle()), w, h, zeilen ? r : 0, zeilen ? 0 : r,
                                   drei ? kern[kBoxZeilen1Drei] : nullptr, spiegel, vier ? kern[kBoxZeilen4zu3] : nullptr,
                                   vier ? kern[kBoxSpalten4zu3] : nullptr);
                        a.ausfuehren();
                        const std::string fall = std::string(zeilen ? "Zeilen" : "Spalten") + " r " + std::to_string(r) +
                                                 (spiegel ? " gespiegelt" : "") + (drei ? " drei" : "") + " Bahnen " +
                                                 std::to_string(bahnen);
                        for (size_t i = 0; i < werte.size(); ++i) {
                            for (int k = 0; k < bahnenAus; ++k) {
                                // The expected value takes the sign that this lane's input had.
                                const double soll = (k == 2 || bahnen == 1 ? 1 : -1) * erwartet[i];
                                const float ist = aus[i * bahnenAus + k];
                                // Where the reference is NaN the output must be NaN too; elsewhere
                                // the error bound is 17u times the blurred magnitude plus 4u.
                                if (std::isnan(soll)) {
                                    ASSERT_TRUE(std::isnan(ist)) << fall << " Element " << i;
                                    continue;
                                }
                                ASSERT_LE(std::abs(ist - soll), 17 * u * betraege[i] + 4 * u)
                                    << fall << " Element " << i << ": " << ist << " statt " << soll;
                            }
                        }
                    }
                }
            }
        }
    }
}

// ---- CPU access, draining, emergency copy -----------------------------------------

TEST(GpuTreiber, CpuZugriff) {
    Aufbau a;
    // An image in private storage, which the CPU cannot read.
    GpuTestbild privat(*a.g, a.bild, 4, 0, e::Speichermodus::Private);
    EXPECT_TRUE(cpuLesbar(a.dst.bild()));
    // inhalt gives the shared buffer's contents, the very memory of dst.speicher.
    EXPECT_EQ(inhalt(a.dst.bild()), a.dst.speicher.data());
    EXPECT_FALSE(cpuLesbar(privat.bild()));
    EXPECT_FALSE(cpuLesbar(GpuBild{}));
    // Rows the CPU would write outside the buffer.
    GpuBild verkehrt = a.dst.bild();
    verkehrt.rowBytes = -verkehrt.rowBytes;
    EXPECT_FALSE(cpuLesbar(verkehrt));
    EXPECT_EQ(inhalt(GpuBild{}), nullptr);
    queueAbwarten(nullptr);  // nothing to wait for
}

TEST(GpuTreiber, NotfallKopiertZeilenOderFuelltNullen) {
    Aufbau a;
    const GpuBild quelle = a.src.bild();
    const Rect fenster{50, 30, 90, 60};  // cut to the destination: 22 x 14
    ASSERT_TRUE(notfall(a.q.handle(), &quelle, a.dst.bild(), fenster));
    queueAbwarten(a.q.handle());
    auto j = a.g->journal();
    ASSERT_EQ(j.size(), 2u);  // the copy, then the drain
    // One copy command per window row: 14 rows of 22 pixels x 4 channels x 4 bytes = 352 bytes
    // each.
    EXPECT_EQ(j[0].befehle.size(), 14u);
    for (const auto& b : j[0].befehle) {
        EXPECT_EQ(b.art, e::Befehl::Art::Kopie);
        EXPECT_EQ(b.laenge, 22u * 4 * 4);
    }
    for (int y = -8; y < 44; ++y) {
        for (int x = -8; x < 72; ++x) {
            // With the window cut at 72 and 44, only x >= 50 and y >= 30 lie inside it.
            const bool drin = x >= 50 && y >= 30;
            EXPECT_EQ(a.dst.px(x, y)[2], drin ? a.src.px(x, y)[2] : -7.0f) << x << "," << y;
        }
    }

    // Another channel count, or no source: zeros, alpha too.
    Aufbau b({}, 3, 4);
    const GpuBild rgb = b.src.bild();
    ASSERT_TRUE(notfall(b.q.handle(), &rgb, b.dst.bild(), fenster));
    ASSERT_TRUE(notfall(b.q.handle(), nullptr, b.dst.bild(), Rect{0, 0, 2, 2}));
    queueAbwarten(b.q.handle());
    // The mismatched three-channel source is filled, not copied row by row.
    EXPECT_EQ(b.g->journal().at(0).befehle.at(0).art, e::Befehl::Art::Fuellen);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(b.dst.px(55, 33)[k], 0.0f);
        EXPECT_EQ(b.dst.px(1, 1)[k], 0.0f);
    }
    // x = 49 lies left of the window and keeps -7.
    EXPECT_EQ(b.dst.px(49, 33)[0], -7.0f);
}

TEST(GpuTreiber, NotfallOhneMittelIstFalsch) {
    Aufbau a;
    const Rect f = a.bild;
    const GpuBild quelle = a.src.bild();
    // A null queue, an empty destination and an empty window each return false.
    EXPECT_FALSE(notfall(nullptr, &quelle, a.dst.bild(), f));
    EXPECT_FALSE(notfall(a.q.handle(), &quelle, GpuBild{}, f));
    EXPECT_FALSE(notfall(a.q.handle(), &quelle, a.dst.bild(), Rect{}));
    // Rows that would not fit the destination's buffer are never written.
    GpuBild kaputt = a.dst.bild();
    kaputt.rowBytes = -kaputt.rowBytes;
    EXPECT_FALSE(notfall(a.q.handle(), &quelle, kaputt, f));
    // A failing copy encoder, then a failing command buffer, also return false.
    a.g->stoeren(e::Vorgang::KopierKodierer);
    EXPECT_FALSE(notfall(a.q.handle(), &quelle, a.dst.bild(), f));
    a.g->stoeren(e::Vorgang::Befehlspuffer);
    EXPECT_FALSE(notfall(a.q.handle(), &quelle, a.dst.bild(), f));
    // None of the failed calls committed anything, and the destination keeps -7.
    EXPECT_TRUE(a.g->journal().empty());
    EXPECT_EQ(a.dst.px(3, 3)[0], -7.0f);
}

}  // namespace
}  // namespace zevuva::metal::test
