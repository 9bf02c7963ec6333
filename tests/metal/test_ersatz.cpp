// The stand-in device keeps Metal's execution model: grid bounds, partial
// threadgroups, barriers, storage modes, queue order and handler threads.
#include "zevuva/metal/ersatz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zevuva::metal::ersatz {
namespace {

// Writes 1000 * threads_per_threadgroup.x + threads_per_threadgroup.y at
// its grid position, and counts its launch.
void zaehlen(const Faden& f) {
    auto* aus = static_cast<float*>(f.puffer[0]);
    const std::uint32_t breite = *static_cast<const std::uint32_t*>(f.puffer[1]);
    float& zelle = aus[f.positionImRaster[1] * breite + f.positionImRaster[0]];
    zelle += 1.0f + float(1000 * f.gruppenGroesse[0] + f.gruppenGroesse[1]);
}

// Each thread writes its slot of threadgroup memory, waits at the barrier,
// then reads its neighbour's slot.
void nachbar(const Faden& f) {
    auto* tg = static_cast<float*>(f.gruppenSpeicher[0]);
    auto* aus = static_cast<float*>(f.puffer[0]);
    const std::uint32_t t = f.positionInGruppe[0];
    const std::uint32_t n = f.gruppenGroesse[0];
    tg[t] = float(f.gruppeImRaster[0] * 100 + t);
    threadgroupBarriere();
    aus[f.positionImRaster[0]] = tg[(t + 1) % n];
}

// Only thread 0 waits: a barrier the group never completes.
void halbeBarriere(const Faden& f) {
    if (f.positionInGruppe[0] == 0) threadgroupBarriere();
}

// Every group from 3 on fails, each with its own message.
void wirft(const Faden& f) {
    if (f.gruppeImRaster[0] >= 3) throw std::runtime_error("Gruppe " + std::to_string(f.gruppeImRaster[0]));
}

const KernelEintrag kTest[] = {
    {"zaehlen", alsFaden<zaehlen>, 0b11, 0},
    {"nachbar", alsFaden<nachbar>, 0b1, 0b1},
    {"halbeBarriere", alsFaden<halbeBarriere>, 0, 0},
    {"wirft", alsFaden<wirft>, 0, 0},
};
constexpr std::string_view kText = "// Testkernels";

struct Aufbau {
    Ref<Geraet> g;
    Ref<Warteschlange> q;
    Ref<Pipeline> pipeline[std::size(kTest)];

    explicit Aufbau(Einstellungen e = {}) : g(Geraet::neu(e)), q(g->newCommandQueue()) {
        auto bib = g->newLibraryWithSource(kText, nullptr, {kText, kTest}, nullptr);
        for (std::size_t i = 0; i < std::size(kTest); ++i) {
            auto f = bib->newFunctionWithName(kTest[i].name);
            pipeline[i] = g->newComputePipelineStateWithFunction(f.get(), nullptr);
        }
    }
    // One command buffer with one dispatch of kernel i, run to its end.
    Ref<Befehlspuffer> lauf(int i, const std::function<void(RechenKodierer&)>& kodieren) {
        auto c = q->commandBuffer();
        auto e = c->computeCommandEncoder();
        e->setComputePipelineState(pipeline[i].get());
        kodieren(*e);
        e->endEncoding();
        c->commit();
        c->waitUntilCompleted();
        return c;
    }
};

TEST(Ersatz, UngleicheGruppenEndenAmRaster) {
    Aufbau a;
    std::vector<float> feld(10 * 3, 0.0f);
    auto aus = a.g->newBufferWithBytesNoCopy(feld.data(), feld.size() * 4, Speichermodus::Shared);
    const std::uint32_t breite = 10;
    auto zaehlen = [&](Puffer& ziel) {
        return [&breite, z = &ziel](RechenKodierer& e) {
            e.setBuffer(z, 0, 0);
            e.setBytes(&breite, 4, 1);
            e.dispatchThreads({10, 3, 1}, {4, 2, 1});
        };
    };
    auto c = a.lauf(0, zaehlen(*aus));
    ASSERT_EQ(c->status(), Status::Completed);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 10; ++x) {
            // Launched once each; the last column and row of groups are cut.
            const float erwartet = 1.0f + float(1000 * (x >= 8 ? 2 : 4) + (y == 2 ? 1 : 2));
            EXPECT_EQ(feld[y * 10 + x], erwartet) << x << "," << y;
        }
    }

    // Without Apple4 or Mac2 the grid must be a whole number of groups.
    Einstellungen alt;
    alt.familien = {1003};
    Aufbau b(alt);
    EXPECT_FALSE(b.g->supportsFamily(1004));
    EXPECT_TRUE(a.g->supportsFamily(1004));
    auto aus2 = b.g->newBufferWithBytesNoCopy(feld.data(), feld.size() * 4, Speichermodus::Shared);
    auto c2 = b.lauf(0, zaehlen(*aus2));
    EXPECT_EQ(c2->status(), Status::Error);
    EXPECT_NE(c2->error().value_or("").find("ungleiche"), std::string::npos);
}

TEST(Ersatz, BarriereHaeltDieGruppeZusammen) {
    Aufbau a;
    std::vector<float> feld(24, 0.0f);
    auto aus = a.g->newBufferWithBytesNoCopy(feld.data(), feld.size() * 4, Speichermodus::Shared);
    auto lauf = [&](int kernel, bool speicher) {
        return a.lauf(kernel, [&](RechenKodierer& e) {
            e.setBuffer(aus.get(), 0, 0);
            if (speicher) e.setThreadgroupMemoryLength(8 * 4 + 16, 0);
            e.dispatchThreadgroups({3, 1, 1}, {8, 1, 1});
        });
    };
    auto nachbarn = [&] {
        std::fill(feld.begin(), feld.end(), 0.0f);
        auto c = lauf(1, true);
        ASSERT_EQ(c->status(), Status::Completed) << c->error().value_or("");
        for (int i = 0; i < 24; ++i) EXPECT_EQ(feld[i], float((i / 8) * 100 + (i % 8 + 1) % 8)) << i;
    };
    nachbarn();

    // Metal rejects what the stand-in cannot run as Metal would.
    EXPECT_NE(lauf(1, false)->error().value_or("").find("Threadgroup-Speicher 0 fehlt"), std::string::npos);
    EXPECT_NE(lauf(2, true)->error().value_or("").find("nicht von allen"), std::string::npos);
    EXPECT_NE(lauf(2, false)->error().value_or("").find("ohne Threadgroup-Speicher"), std::string::npos);
    // The threads left waiting at that barrier hold up no later group.
    nachbarn();
}

TEST(Ersatz, FehlerDerErstenGruppeAufVielenKernen) {
    // Enough threads for several host threads; the error is the one a run
    // group by group meets first, every time.
    Aufbau a;
    for (int i = 0; i < 5; ++i) {
        auto c = a.lauf(3, [](RechenKodierer& e) { e.dispatchThreadgroups({64, 1, 1}, {256, 1, 1}); });
        EXPECT_EQ(c->status(), Status::Error);
        EXPECT_EQ(c->error().value_or(""), "Gruppe 3");
    }
}

TEST(Ersatz, SpeichermodusUndPufferLimits) {
    Aufbau a;
    auto privat = a.g->newBufferWithLength(64, Speichermodus::Private);
    auto geteilt = a.g->newBufferWithLength(64, Speichermodus::Shared);
    EXPECT_EQ(privat->contents(), nullptr);
    ASSERT_NE(geteilt->contents(), nullptr);
    // Fresh memory reads as NaN, so unwritten values show up.
    float erster;
    std::memcpy(&erster, geteilt->contents(), 4);
    EXPECT_TRUE(std::isnan(erster));
    EXPECT_FALSE(a.g->newBufferWithLength(0, Speichermodus::Private));

    a.g->stoeren(Vorgang::NeuerPuffer, Stoerung::nachAufrufen(1));
    EXPECT_TRUE(a.g->newBufferWithLength(16, Speichermodus::Private));
    EXPECT_FALSE(a.g->newBufferWithLength(16, Speichermodus::Private));
    a.g->heilen(Vorgang::NeuerPuffer);
    EXPECT_TRUE(a.g->newBufferWithLength(16, Speichermodus::Private));
    EXPECT_EQ(a.g->aufrufe(Vorgang::NeuerPuffer), 6);

    // A threadgroup above the pipeline's limit and an unbound buffer fail
    // the command buffer.
    const std::uint32_t breite = 1;
    auto c = a.lauf(0, [&](RechenKodierer& e) {
        e.setBytes(&breite, 4, 1);
        e.dispatchThreads({1, 1, 1}, {1, 1, 1});
    });
    EXPECT_NE(c->error().value_or("").find("Puffer-Index 0 nicht gebunden"), std::string::npos);
    auto c2 = a.lauf(0, [&](RechenKodierer& e) {
        e.setBuffer(geteilt.get(), 0, 0);
        e.setBytes(&breite, 4, 1);
        e.dispatchThreads({1, 1, 1}, {257, 1, 1});
    });
    EXPECT_NE(c2->error().value_or("").find("Pipeline-Limit"), std::string::npos);
}

TEST(Ersatz, ReihenfolgeFaedenUndZeiten) {
    Aufbau a;
    std::mutex m;
    std::vector<std::string> ereignisse;
    std::thread::id handlerFaden;
    auto erster = a.q->commandBuffer();
    auto zweiter = a.q->commandBuffer();
    for (auto* c : {erster.get(), zweiter.get()}) {
        c->addCompletedHandler([&, c](Befehlspuffer* fertig) {
            std::lock_guard lock(m);
            EXPECT_EQ(fertig, c);
            EXPECT_EQ(fertig->status(), Status::Completed);
            handlerFaden = std::this_thread::get_id();
            ereignisse.push_back(c == erster.get() ? "erster" : "zweiter");
        });
    }
    // Commit order is execution order, whatever order they were made in.
    a.q->anhalten();
    zweiter->commit();
    erster->commit();
    EXPECT_EQ(erster->status(), Status::Committed);
    a.q->weiter();
    erster->waitUntilCompleted();
    a.g->handlerAbwarten();
    std::lock_guard lock(m);
    EXPECT_EQ(ereignisse, (std::vector<std::string>{"zweiter", "erster"}));
    EXPECT_NE(handlerFaden, std::this_thread::get_id());
    EXPECT_LE(zweiter->GPUStartTime(), zweiter->GPUEndTime());
    EXPECT_LE(zweiter->GPUEndTime(), erster->GPUStartTime());

    a.g->stoeren(Vorgang::Ausfuehrung, Stoerung::ohneObjekt());
    auto dritter = a.q->commandBuffer();
    dritter->commit();
    dritter->waitUntilCompleted();
    EXPECT_EQ(dritter->status(), Status::Error);
    EXPECT_FALSE(dritter->error());
    EXPECT_EQ(a.g->journal().size(), 3u);
}

}  // namespace
}  // namespace zevuva::metal::ersatz
