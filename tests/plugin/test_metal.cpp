// Metal renders through the bundle on the stand-in Metal device: the frame
// on the GPU, the CPU and emergency fallbacks, and one warning per instance.
#include "ersatz_queue.h"
#include "zevuva/metal/ersatz.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "ofxImageEffect.h"
#include "ofxMessage.h"
#include "plugin/hilfen.h"

namespace zevuva::plugin::test {
namespace {

namespace e = metal::ersatz;

const std::string kWarnung = "Zevuva Look: Metal-Pfad nicht verfügbar (";
const std::string kGerettet = ") — Rückfall aktiv.";
const std::string kVerloren = ") — kein Rückfall möglich.";

// An instance with every stage on and a source, and a stand-in GPU.
struct MetalAufbau {
    Effekt effekt;
    std::unique_ptr<Instance> fx;
    e::Ref<e::Geraet> geraet;
    e::Ref<e::Warteschlange> queue;
    std::shared_ptr<Image> quelle = testbild({0, 0, 96, 64}, Components::RGBA);
    Params p;

    explicit MetalAufbau(HostOptions optionen = {}, e::Einstellungen einst = {}, bool mitQuelle = true)
        : effekt("", optionen), fx(effekt.instanz()), geraet(e::Geraet::neu(einst)), queue(geraet->newCommandQueue()) {
        p = einstellen(*fx, kVoll);
        if (mitQuelle) fx->connect(kOfxImageEffectSimpleSourceClipName, quelle);
    }
    // Renders the whole frame into a fresh image, on the CPU or with Metal.
    Image render(bool metal, int baender = 1) {
        Image ziel({0, 0, 96, 64}, Components::RGBA);
        ziel.fill({-7, -7, -7, -7});
        RenderRequest r;
        r.time = 3;
        r.window = {0, 0, 96, 64};
        r.bands = r.threads = baender;
        if (metal) r.metal = testhilfe::ersatzQueue(queue);
        fx->render(ziel, r);
        return ziel;
    }
};

// Within the difference of float and double arithmetic (docs/metal.md).
::testing::AssertionResult nahe(const Image& a, const Image& b) {
    for (int y = a.bounds().y1; y < a.bounds().y2; ++y)
        for (int x = a.bounds().x1; x < a.bounds().x2; ++x)
            for (int k = 0; k < 4; ++k) {
                const float u = a.pixel(x, y)[k], v = b.pixel(x, y)[k];
                if (!(std::abs(u - v) <= 2e-4f * std::max(1.0f, std::abs(v))))
                    return ::testing::AssertionFailure() << x << "," << y << " Kanal " << k << ": " << u << " vs " << v;
            }
    return ::testing::AssertionSuccess();
}

TEST(Metal, RendertAufDerGpuOhneMeldung) {
    MetalAufbau a;
    const Image cpu = a.render(false);
    const Image gpu = a.render(true);
    EXPECT_TRUE(nahe(gpu, cpu));
    EXPECT_FALSE(gleichePixel(gpu, cpu));  // float kernels, not the CPU pipeline
    EXPECT_TRUE(a.fx->messages().empty());
    const auto j = a.geraet->journal();
    ASSERT_EQ(j.size(), 2u);  // the frame, then the host's drain
    EXPECT_EQ(j[0].label, "Zevuva Look");
    EXPECT_EQ(j[0].befehle.back().kernel, "abschluss");
}

struct Rueckfall {
    const char* name;
    bool privat;                                // the host's buffers are GPU-only
    std::function<void(e::Geraet&)> stoeren;
    std::string grund;
    bool gerettet;
    friend void PrintTo(const Rueckfall& f, std::ostream* os) { *os << f.name; }
};

class MetalRueckfall : public ::testing::TestWithParam<Rueckfall> {};

TEST_P(MetalRueckfall, WarntEinmal) {
    const Rueckfall& f = GetParam();
    HostOptions o;
    o.metalPrivateBuffers = f.privat;
    e::Einstellungen einst;
    if (std::string(f.name) == "alte_familie") einst.familien = {1003};
    MetalAufbau a(o, einst);
    const Image cpu = a.render(false);
    if (f.stoeren) f.stoeren(*a.geraet);
    for (int i = 0; i < 2; ++i) {
        if (!f.gerettet) {
            try {
                a.render(true);
                ADD_FAILURE() << "render succeeded";
            } catch (const Error& err) {
                EXPECT_EQ(err.status(), kOfxStatFailed);
            }
            continue;
        }
        const Image ziel = a.render(true);
        if (f.privat) {
            // The emergency copy: the source itself, unprocessed.
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 96; ++x) ASSERT_EQ(ziel.pixel(x, y)[1], a.quelle->pixel(x, y)[1]);
        } else {
            EXPECT_TRUE(gleichePixel(ziel, cpu));  // the CPU pipeline on the host's buffers
        }
    }
    const auto m = a.fx->messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].type, kOfxMessageWarning);
    EXPECT_EQ(m[0].id, "");
    EXPECT_EQ(m[0].text, kWarnung + f.grund + (f.gerettet ? kGerettet : kVerloren));
}

INSTANTIATE_TEST_SUITE_P(
    Faelle, MetalRueckfall,
    ::testing::Values(
        Rueckfall{"cpu_auf_den_puffern", false, [](e::Geraet& g) { g.stoeren(e::Vorgang::RechenKodierer); },
                  "kein Compute-Encoder", true},
        Rueckfall{"alte_familie", false, nullptr,
                  "Metal-Kernels nicht verfügbar: GPU-Familie zu alt (Mac2/Apple4 nötig)", true},
        Rueckfall{"zwischenpuffer", false, [](e::Geraet& g) { g.stoeren(e::Vorgang::NeuerPuffer); },
                  "Zwischenpuffer nicht anlegbar", true},
        Rueckfall{"notkopie", true, [](e::Geraet& g) { g.stoeren(e::Vorgang::RechenKodierer); },
                  "kein Compute-Encoder", true},
        Rueckfall{"nichts_geht", true,
                  [](e::Geraet& g) {
                      g.stoeren(e::Vorgang::RechenKodierer);
                      g.stoeren(e::Vorgang::KopierKodierer);
                  },
                  "kein Compute-Encoder", false}),
    [](const auto& i) { return std::string(i.param.name); });

// Bands failing on eight threads at once still warn once.
TEST(Metal, GleichzeitigeFehlerWarnenEinmal) {
    MetalAufbau a;
    const Image cpu = a.render(false);
    a.geraet->stoeren(e::Vorgang::RechenKodierer);
    const Image ziel = a.render(true, 8);
    EXPECT_TRUE(gleichePixel(ziel, a.render(false, 8)));
    const auto m = a.fx->messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, kWarnung + "kein Compute-Encoder" + kGerettet);
}

// Without a source the GPU is not asked: zeros by the emergency copy, no
// warning, and a failure only when that copy fails too.
TEST(Metal, OhneQuelleNurNotkopieUndKeineWarnung) {
    MetalAufbau a({}, {}, false);
    const Image ziel = a.render(true);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(ziel.pixel(40, 30)[k], 0.0f);
    a.geraet->stoeren(e::Vorgang::KopierKodierer);
    try {
        a.render(true);
        ADD_FAILURE() << "render succeeded";
    } catch (const Error& err) {
        EXPECT_EQ(err.status(), kOfxStatFailed);
    }
    EXPECT_TRUE(a.fx->messages().empty());
    for (const auto& auftrag : a.geraet->journal())
        for (const auto& b : auftrag.befehle) EXPECT_NE(b.art, e::Befehl::Art::Threads);
}

}  // namespace
}  // namespace zevuva::plugin::test
