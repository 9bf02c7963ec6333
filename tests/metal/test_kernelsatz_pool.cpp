// Kernel sets per device (library resource, embedded source, every message)
// and the buffer pool's policy.
#include "kernelsatz.h"
#include "kerne.h"
#include "pool.h"

#include "zevuva/metal/ersatz.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace zevuva::metal {
namespace {

namespace e = ersatz;

mtl::Device* geraet(const e::Ref<e::Geraet>& g) { return static_cast<mtl::Device*>(g.handle()); }

// A scratch file that goes away with the test.
struct Datei {
    // Built from the temp directory, the process id and the test name, so concurrent runs and
    // different tests get different files.
    std::filesystem::path pfad;
    explicit Datei(const std::string& inhalt) {
        // Parameterised test names contain '/', which would otherwise make a subdirectory.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        pfad = std::filesystem::temp_directory_path() / ("zevuva_metallib_" + std::to_string(getpid()) + "_" + name);
        std::ofstream(pfad, std::ios::binary) << inhalt;
    }
    ~Datei() { std::filesystem::remove(pfad); }
};

// kernelsFuer caches per device: the second call returns the same set, and the source is compiled
// only once.
TEST(Kernelsatz, AusDemQuelltextEinmalProGeraet) {
    auto g = e::Geraet::neu();
    auto k = kernelsFuer(geraet(g));
    EXPECT_TRUE(k->vollstaendig());
    EXPECT_EQ(k->meldung, "");
    EXPECT_EQ(kernelsFuer(geraet(g)), k);
    EXPECT_EQ(g->aufrufe(e::Vorgang::BibliothekQuelltext), 1);
    // Strict float maths: on macOS 15 through the math mode, before through
    // fast maths off.
    ASSERT_EQ(g->uebersetzungen().size(), 1u);
    EXPECT_TRUE(g->uebersetzungen()[0].mathModeSafe);
    EXPECT_TRUE(g->uebersetzungen()[0].preciseFunctions);

    // plattform() is shared by every test, so macOS15 is switched off only for this device and
    // switched back at the end.
    e::plattform().macOS15 = false;
    auto alt = e::Geraet::neu();
    EXPECT_TRUE(kernelsFuer(geraet(alt))->vollstaendig());
    const auto w = alt->uebersetzungen().at(0);
    EXPECT_FALSE(w.fastMathEnabled);
    EXPECT_FALSE(w.mathModeSafe);
    e::plattform().macOS15 = true;
}

// Families 1003 and 2001 are refused before compiling; the refusal is cached, so the repeat call
// also compiles nothing.
TEST(Kernelsatz, AlteFamilieWirdNichtNochmalGeprueft) {
    e::Einstellungen alt;
    alt.familien = {1003, 2001};
    auto g = e::Geraet::neu(alt);
    auto k = kernelsFuer(geraet(g));
    EXPECT_FALSE(k->vollstaendig());
    EXPECT_EQ(k->meldung, "GPU-Familie zu alt (Mac2/Apple4 nötig)");
    EXPECT_EQ(kernelsFuer(geraet(g)), k);
    EXPECT_EQ(g->aufrufe(e::Vorgang::BibliothekQuelltext), 0);
}

struct SatzFall {
    const char* name;
    // Optional hook that sets up a failure on the fresh device before the set is built.
    std::function<void(e::Geraet&)> stoeren;
    std::string metallib;  // file contents; empty: no file
    std::string meldung;   // "@" stands for the file's path
    bool vollstaendig;
};

void PrintTo(const SatzFall& f, std::ostream* os) { *os << f.name; }

class KernelsatzMeldung : public ::testing::TestWithParam<SatzFall> {};

TEST_P(KernelsatzMeldung, Text) {
    const SatzFall& f = GetParam();
    auto g = e::Geraet::neu();
    if (f.stoeren) f.stoeren(*g);
    std::optional<Datei> datei;
    // A path that does not exist, used when the case provides no file.
    std::string pfad = "/nicht/da/ZevuvaLook.metallib";
    if (!f.metallib.empty()) {
        datei.emplace(f.metallib == "gültig" ? std::string(e::kMetallibKopf) + kernelQuelltext() : f.metallib);
        pfad = datei->pfad.string();
    }
    // kernelsBauen builds directly from this path, unlike kernelsFuer.
    auto k = kernelsBauen(geraet(g), pfad);
    std::string erwartet = f.meldung;
    // The first '@' becomes the path actually used.
    if (auto at = erwartet.find('@'); at != std::string::npos) erwartet.replace(at, 1, pfad);
    EXPECT_EQ(k->meldung, erwartet);
    EXPECT_EQ(k->vollstaendig(), f.vollstaendig);
}

// Messages are joined as "part; part". In KaputteDatei the file fails but the source compiles, so
// the set is complete and the text ends with "; ". With ohneObjekt, the expected text has '?'
// where a message would be.
INSTANTIATE_TEST_SUITE_P(
    Faelle, KernelsatzMeldung,
    ::testing::Values(
        SatzFall{"OhneDatei", nullptr, "", "", true},
        SatzFall{"GueltigeDatei", [](e::Geraet& g) { g.stoeren(e::Vorgang::BibliothekQuelltext); }, "gültig", "", true},
        SatzFall{"KaputteDatei", nullptr, "kein metallib", "metallib nicht ladbar: keine gültige metallib: @; ", true},
        SatzFall{"DateiUndQuelltextKaputt",
                 [](e::Geraet& g) { g.stoeren(e::Vorgang::BibliothekQuelltext, e::Stoerung::ohneObjekt()); }, "x",
                 "metallib nicht ladbar: keine gültige metallib: @; Quelltext nicht übersetzbar: ?", false},
        SatzFall{"QuelltextGestoert", [](e::Geraet& g) { g.stoeren(e::Vorgang::BibliothekQuelltext); }, "",
                 "Quelltext nicht übersetzbar: Ersatz-GPU: Übersetzung gestört", false},
        SatzFall{"DateiGestoertOhneObjekt",
                 [](e::Geraet& g) { g.stoeren(e::Vorgang::BibliothekDatei, e::Stoerung::ohneObjekt()); }, "gültig",
                 "metallib nicht ladbar: ?; ", true},
        SatzFall{"KernelFehlt", [](e::Geraet& g) { g.stoeren(e::Vorgang::Funktion, e::Stoerung::nurFuer("maske")); },
                 "", "Kernel fehlt: maske; ", false},
        SatzFall{"PipelineUndKernel",
                 [](e::Geraet& g) {
                     g.stoeren(e::Vorgang::Pipeline, e::Stoerung::nurFuer("abschluss"));
                     g.stoeren(e::Vorgang::Funktion, e::Stoerung::nurFuer("kopieren"));
                 },
                 "", "Pipeline abschluss: Ersatz-GPU: Pipeline gestört; Kernel fehlt: kopieren; ", false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Kernelsatz, MetallibNebenDemCode) {
    EXPECT_EQ(metallibZuCode("/Library/OFX/Plugins/ZevuvaLook.ofx.bundle/Contents/MacOS/ZevuvaLook.ofx"),
              "/Library/OFX/Plugins/ZevuvaLook.ofx.bundle/Contents/Resources/ZevuvaLook.metallib");
    // An earlier "MacOS" directory higher up the path does not count; only the one directly above
    // the binary does.
    EXPECT_EQ(metallibZuCode("/a/MacOS/b.ofx.bundle/Contents/MacOS/b.ofx"),
              "/a/MacOS/b.ofx.bundle/Contents/Resources/ZevuvaLook.metallib");
    // A binary in any directory other than Contents/MacOS yields an empty path.
    EXPECT_EQ(metallibZuCode("/usr/OFX/Plugins/ZevuvaLook.ofx.bundle/Contents/Linux-x86-64/ZevuvaLook.ofx"), "");
    // This test program lives in no bundle.
    EXPECT_EQ(bundleMetallib(), "");
}

// ---- pool ----------------------------------------------------------------------

// Buffers of any length; the pool never touches their memory.
struct PoolAufbau {
    e::Ref<e::Geraet> g = e::Geraet::neu();
    // Initialised after g, whose device it belongs to.
    std::shared_ptr<Pool> pool = poolFuer(geraet(g));
    std::byte attrappe[16] = {};

    mtl::Ref<mtl::Buffer> puffer(std::uint64_t laenge) {
        e::Puffer* p = g->newBufferWithBytesNoCopy(attrappe, laenge, e::Speichermodus::Private).abgeben();
        return mtl::Ref<mtl::Buffer>(static_cast<mtl::Buffer*>(p->handle()));
    }
    // Hands the given lengths back through zurueck, as buffers returned after a frame.
    void frei(std::initializer_list<std::uint64_t> laengen) {
        Pufferliste l;
        for (auto n : laengen) l.push_back(puffer(n));
        zurueck(*pool, l);
    }
    // Lengths in free-list order; the tests expect ascending order.
    std::vector<std::uint64_t> laengen() {
        std::vector<std::uint64_t> v;
        for (const auto& b : pool->frei) v.push_back(mtl::length(b.get()));
        return v;
    }
    // A region of `bytes` / 4 floats at one lane.
    static Rect flaeche(int bytes) { return {0, 0, bytes / 4, 1}; }
};

// A free buffer is reused only when it is at least the need and at most twice it. 1500 fits a need
// of 1000, 2001 exceeds 2000, and of 1200 and 1100 the smaller is taken.
TEST(Pool, KleinsterPassenderBisZumDoppelten) {
    PoolAufbau a;
    Pufferliste liste;
    a.frei({1500});
    mtl::Buffer* b = erwerben(*a.pool, geraet(a.g), liste, PoolAufbau::flaeche(1000), 1);
    EXPECT_EQ(mtl::length(b), 1500u);
    EXPECT_EQ(a.pool->freiBytes, 0u);

    a.frei({2001});
    b = erwerben(*a.pool, geraet(a.g), liste, PoolAufbau::flaeche(1000), 1);
    EXPECT_EQ(mtl::length(b), 1000u);  // new, of exactly the need
    EXPECT_EQ(a.laengen(), std::vector<std::uint64_t>{2001});

    a.frei({1200, 1100});
    b = erwerben(*a.pool, geraet(a.g), liste, PoolAufbau::flaeche(1000), 1);
    EXPECT_EQ(mtl::length(b), 1100u);
    EXPECT_EQ(a.laengen(), (std::vector<std::uint64_t>{1200, 2001}));
    // 1200 + 2001 remain free.
    EXPECT_EQ(a.pool->freiBytes, 3201u);

    // At least 16 bytes; four floats per pixel for four lanes.
    EXPECT_EQ(mtl::length(erwerben(*a.pool, geraet(a.g), liste, {0, 0, 1, 1}, 1)), 16u);
    EXPECT_EQ(mtl::length(erwerben(*a.pool, geraet(a.g), liste, {}, 4)), 16u);
    EXPECT_EQ(pufferBedarf({0, 0, 3, 2}, 4), 96u);
    // Every acquisition is appended to the frame's list, reused or new, so five calls give five
    // entries.
    EXPECT_EQ(liste.size(), 5u);

    // A buffer that cannot be created stands as null in the frame's list.
    a.g->stoeren(e::Vorgang::NeuerPuffer);
    EXPECT_EQ(erwerben(*a.pool, geraet(a.g), liste, PoolAufbau::flaeche(64), 1), nullptr);
    EXPECT_EQ(liste.size(), 6u);
    EXPECT_FALSE(liste.back());
}

// Free bytes are capped at kPoolGrenze. Two 512 MiB buffers reach exactly 1 GiB. Adding 100 and
// 300 evicts one 512, leaving 912 MiB. Adding 200 would make 1112, so the other 512 goes.
TEST(Pool, HoechstensEinGiBFreiGroessteZuerst) {
    constexpr std::uint64_t MiB = 1ull << 20;
    PoolAufbau a;
    a.frei({512 * MiB, 512 * MiB});
    EXPECT_EQ(a.pool->freiBytes, kPoolGrenze);  // exactly 1 GiB stays
    a.frei({100 * MiB, 300 * MiB});
    EXPECT_EQ(a.laengen(), (std::vector<std::uint64_t>{100 * MiB, 300 * MiB, 512 * MiB}));
    EXPECT_EQ(a.pool->freiBytes, 912 * MiB);
    a.frei({200 * MiB});
    EXPECT_EQ(a.laengen(), (std::vector<std::uint64_t>{100 * MiB, 200 * MiB, 300 * MiB}));
}

// One pool per device. imFlug allows two waits, the third returns false, and the two signals
// restore the count. wartezeitFaktor is set for the waits and reset to 1 afterwards because
// plattform() is shared.
TEST(Pool, EinerJeGeraetMitZweiPlaetzen) {
    PoolAufbau a;
    auto anderes = e::Geraet::neu();
    EXPECT_EQ(poolFuer(geraet(a.g)), a.pool);
    EXPECT_NE(poolFuer(geraet(anderes)), a.pool);
    e::plattform().wartezeitFaktor = 0.001;
    EXPECT_TRUE(mtl::semaphoreWait(a.pool->imFlug.get(), 10.0));
    EXPECT_TRUE(mtl::semaphoreWait(a.pool->imFlug.get(), 10.0));
    EXPECT_FALSE(mtl::semaphoreWait(a.pool->imFlug.get(), 10.0));
    mtl::semaphoreSignal(a.pool->imFlug.get());
    mtl::semaphoreSignal(a.pool->imFlug.get());
    e::plattform().wartezeitFaktor = 1.0;
}

}  // namespace
}  // namespace zevuva::metal
