// The GPU path on the stand-in device against the CPU pipeline: the same
// pixels up to the difference of float and double arithmetic.
#include "gpu_bild.h"

#include "render/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace zevuva::metal::test {
namespace {

// Derived in docs/metal.md: float kernels against the double CPU pipeline
// differ by at most this much, relative to max(1, |value|).
constexpr float kToleranz = 2e-4f;

// One comparison case: frame geometry, the window to render, the source and destination channel
// counts, and a hook that edits Params starting from their defaults. Cases given only a name and
// hook keep the defaults below. The positional initializer "128, 72, 0.25" fills breite, hoehe and
// skala in declaration order, so reordering these fields would change that case.
struct Fall {
    std::string name;
    // Called once on a default-constructed Params; it sets only the fields the case is about.
    std::function<void(Params&)> params;
    int breite = 128;  // full-resolution frame
    int hoehe = 72;
    double skala = 1.0;
    double aspekt = 1.0;
    int frame = 12;
    // A default Rect is what fenster.empty() detects in the test, which then renders the image
    // area computed by detail::bildBereich.
    Rect fenster{};  // empty: the whole image
    int srcKomponenten = 4;
    int dstKomponenten = 4;
    // When set, the test overwrites three painted source samples, at (30,20) channel 0, (31,20)
    // channel 1 and (90,40) channel 2, after bemalen.
    bool unendlich = false;  // a few source samples NaN or infinite
};

// Leaves every parameter at its default: the "Standard" case and one of the window cases.
void nichts(Params&) {}

// Every effect on.
void alles(Params& p) {
    // Mix is 0.85 rather than full, so the blend with the source is compared too.
    // bildfenster_weich of 0 gives the window hard edges.
    p.eingangsraum = InputSpace::LogC3;
    p.verzeichnung_k1 = -0.12;
    p.squeeze = 1.3;
    p.ca_versatz = 0.002;
    p.schaerfe_mitte = 0.6;
    p.schaerfe_rand = 0.2;
    p.vignette_blenden = 1.2;
    p.schleier = 0.02;
    p.diffusion = 0.6;
    p.diffusion_radius = 0.03;
    p.streifen_laenge = 0.25;
    p.streifen_staerke = 0.8;
    p.streifen_ton = StreifenTon::Bernstein;
    p.halation = 0.8;
    p.halation_radius = 0.02;
    p.material = Material::KunstlichtGrob;
    p.korn = 0.6;
    p.korn_groesse = 1.5;
    p.korn_seed = 17;
    p.kornverlauf = 0.7;
    p.filmcharakter = 0.8;
    p.bildstand = 1.0;
    p.bildstand_seed = 3;
    p.flackern = 1.0;
    p.flackern_seed = 9;
    p.bildfenster = 4;
    p.bildfenster_rundung = 0.7;
    p.bildfenster_weich = 0.0;
    p.mix = 0.85;
}

// Only the given effect on top of a plain frame (no grain, no halation).
std::function<void(Params&)> allein(std::function<void(Params&)> f) {
    // f is captured by value so the returned hook outlives the argument. Grain and halation are
    // zeroed first and f runs last, so f could still turn them back on.
    return [f](Params& p) {
        p.korn = 0;
        p.halation = 0;
        f(p);
    };
}

std::vector<Fall> faelle() {
    // Entries with only a name and hook compare a 128 x 72 frame at scale 1 and frame 12, over the
    // whole image, RGBA to RGBA.
    std::vector<Fall> v = {
        {"Verzeichnung", allein([](Params& p) { p.verzeichnung_k1 = -0.3; })},
        {"Kissen", allein([](Params& p) { p.verzeichnung_k1 = 0.25; })},
        {"Farbsaum", allein([](Params& p) { p.ca_versatz = 0.004; })},
        {"Squeeze", allein([](Params& p) {
             p.verzeichnung_k1 = -0.2;
             p.squeeze = 2;
         })},
        {"Schaerfe", allein([](Params& p) {
             p.schaerfe_mitte = 0.5;
             p.schaerfe_rand = 0.0;
         })},
        {"Vignette", allein([](Params& p) { p.vignette_blenden = 3; })},
        {"Schleier", allein([](Params& p) { p.schleier = 0.05; })},
        {"ObjektivMenge", allein([](Params& p) {
             p.vignette_blenden = 2;
             p.objektiv_menge = 0.4;
         })},
        // Too small to blur at a quarter of the resolution: the add reads a
        // source plane of its own.
        {"DiffusionOhneRadius", allein([](Params& p) {
             p.diffusion = 1;
             p.diffusion_radius = 0.005;
         }), 128, 72, 0.25},
        {"Diffusion", allein([](Params& p) {
             p.diffusion = 1;
             p.diffusion_radius = 0.05;
         })},
        {"Streifen", allein([](Params& p) {
             p.streifen_laenge = 0.5;
             p.streifen_staerke = 1;
             p.eingangsraum = InputSpace::Rec709;
         })},
        {"Halation",
         [](Params& p) {
             p.korn = 0;
             p.halation = 1;
             p.halation_radius = 0.03;
         }},
        {"Korn",
         [](Params& p) {
             p.halation = 0;
             p.korn = 1;
             p.korn_groesse = 0.5;
         }},
        {"Kornverlauf",
         [](Params& p) {
             p.halation = 0;
             p.korn = 1;
             p.kornverlauf = 1;
             p.material = Material::TageslichtFein;
         }},
        {"Film", allein([](Params& p) {
             p.filmcharakter = 1;
             p.material = Material::TageslichtMittel;
         })},
        {"Bildstand", allein([](Params& p) { p.bildstand = 1; })},
        {"Flackern", allein([](Params& p) { p.flackern = 1; })},
        {"FensterWeich", allein([](Params& p) {
             p.bildfenster = 1;
             p.bildfenster_weich = 1;
         })},
        {"Mix", allein([](Params& p) {
             p.vignette_blenden = 1;
             p.mix = 0.5;
         })},
        {"Alles", alles},
        {"Standard", nichts},
    };
    // Every encoding, and one outside the table, with the default effects.
    for (int r = 0; r <= 13; ++r) {
        v.push_back({"Raum" + std::to_string(r), [r](Params& p) {
                         p.eingangsraum = static_cast<InputSpace>(r);
                         p.vignette_blenden = 0.5;
                         p.filmcharakter = 0.5;
                     }});
    }
    // The same cast with 20 and otherwise default effects.
    v.push_back({"Raum20", [](Params& p) { p.eingangsraum = static_cast<InputSpace>(20); }});

    // f is reused. Each later assignment from a braced {name, hook} builds a fresh Fall, so every
    // other field falls back to its default and nothing carries over from the previous case.
    Fall f{"HalbeSkala", alles};
    f.skala = 0.5;
    v.push_back(f);
    f = {"Pixelaspekt2", alles};
    f.aspekt = 2.0;
    f.breite = 64;
    v.push_back(f);
    f = {"FensterTeilweiseAussen", alles};
    // Reaches left of column 0 and past row 72 of the 128 x 72 image.
    f.fenster = {-20, 30, 60, 90};
    v.push_back(f);
    f = {"FensterTeilweiseAussenStandard", nichts};
    // Reaches past column 128 on the right and above row 0.
    f.fenster = {100, -8, 140, 40};
    v.push_back(f);
    f = {"RgbNachRgba", alles};
    // Three-channel source into four-channel output, so the alpha written without a source alpha
    // must match exactly on both paths.
    f.srcKomponenten = 3;
    v.push_back(f);
    f = {"RgbaNachRgb", alles};
    f.dstKomponenten = 3;
    v.push_back(f);
    f = {"Rgb", alles};
    f.srcKomponenten = f.dstKomponenten = 3;
    v.push_back(f);
    // Wide enough for the sharpness blur (0.0012 * width above half a pixel).
    f = {"SchaerfeBreit", allein([](Params& p) {
             p.schaerfe_mitte = 0.3;
             p.schaerfe_rand = 0.0;
         })};
    // At width 480 the blur is 0.0012 * 480 = 0.576 pixels, above half a pixel. At the default 128
    // it is only 0.154.
    f.breite = 480;
    f.hoehe = 16;
    v.push_back(f);
    f = {"AllesBreit", alles};
    f.breite = 480;
    f.hoehe = 16;
    // Columns 100 to 300 of 480 and rows -4 to 12 of 16, crossing the top edge.
    f.fenster = {100, -4, 300, 12};
    v.push_back(f);
    f = {"NanUndUnendlich", alles};
    f.unendlich = true;
    v.push_back(f);
    f = {"FrameNegativ", alles};
    // Negative frame numbers reach the per-frame computations on both paths.
    f.frame = -40;
    v.push_back(f);
    // Grain and bildstand, with halation off, at frame -1.
    f = {"FrameNegativKorn", [](Params& p) {
             p.halation = 0;
             p.korn = 1;
             p.bildstand = 0.7;
         }};
    f.frame = -1;
    v.push_back(f);
    return v;
}

// gtest prints a failing parameter through this, showing its name instead of raw bytes.
void PrintTo(const Fall& f, std::ostream* os) { *os << f.name; }

class GpuGegenCpu : public ::testing::TestWithParam<Fall> {};

TEST_P(GpuGegenCpu, GleicheBilder) {
    const Fall& fall = GetParam();
    ersatz::Einstellungen e;
    // Smaller threadgroups than a real GPU's keep the stand-in quick.
    e.threadExecutionWidth = 16;
    e.maxTotalThreadsPerThreadgroup = 64;
    auto g = ersatz::Geraet::neu(e);
    auto q = g->newCommandQueue();

    FrameInfo fi;
    fi.vollBreite = fall.breite;
    fi.vollHoehe = fall.hoehe;
    fi.skalaX = fi.skalaY = fall.skala;
    fi.pixelAspekt = fall.aspekt;
    fi.frame = fall.frame;
    // The image rectangle for this geometry; it is the window when the case leaves fenster empty.
    const Rect bild = detail::bildBereich(fi);
    const Rect fenster = fall.fenster.empty() ? bild : fall.fenster;
    // The source covers what the window needs; the destination the window.
    Params p;
    fall.params(p);
    // The region the render reads for this window, which can exceed the window. The source area
    // comes from it together with the fixed rectangle {-64,-64,256,256}.
    const Rect bedarf = requiredInput(fenster, p, fi);
    GpuTestbild src(*g, schnitt(bedarf, Rect{-64, -64, 256, 256}), fall.srcKomponenten, 3);
    // Both paths read this one painted source.
    bemalen(src);
    if (fall.unendlich) {
        src.px(30, 20)[0] = NAN;
        src.px(31, 20)[1] = INFINITY;
        src.px(90, 40)[2] = -INFINITY;
    }
    // Both outputs share the window and channel count, so px(x, y) addresses the same pixel in
    // each.
    GpuTestbild gpu(*g, fenster, fall.dstKomponenten, 2), cpu(*g, fenster, fall.dstKomponenten, 2);

    std::string fehler;
    // Only the GPU call's success is asserted; its error text is printed on failure. The CPU
    // render below is not checked for a result.
    ASSERT_TRUE(render(q.handle(), src.bild(), gpu.bild(), fenster, p, fi, true, nullptr, &fehler)) << fehler;
    render(src.cview(), cpu.view(), fenster, p, fi, 1);

    // The worst relative deviation over all colour channels, reported after the loops.
    float schlimmste = 0.0f;
    for (int y = fenster.y1; y < fenster.y2; ++y) {
        for (int x = fenster.x1; x < fenster.x2; ++x) {
            for (int k = 0; k < fall.dstKomponenten; ++k) {
                const float a = gpu.px(x, y)[k];
                const float b = cpu.px(x, y)[k];
                // Alpha must match bit for bit, not just within the tolerance.
                if (k == 3) {
                    ASSERT_EQ(a, b) << "Alpha bei " << x << "," << y;
                    continue;
                }
                // A non-finite source sample comes back through the mix on both
                // paths; every other pixel stays finite.
                if (!std::isfinite(b)) {
                    // Where the CPU value is not finite, NaN must meet NaN and an infinity must
                    // equal the same infinity. A GPU NaN against a CPU infinity fails.
                    ASSERT_TRUE(std::isnan(a) ? std::isnan(b) : a == b) << x << "," << y;
                    continue;
                }
                // Relative to max(1, |b|). For b = 0.5 the gap itself may be at most 2e-4; for b =
                // 10 up to 2e-3 is allowed.
                const float d = std::abs(a - b) / std::max(1.0f, std::abs(b));
                schlimmste = std::max(schlimmste, d);
                ASSERT_LE(d, kToleranz) << fall.name << " bei " << x << "," << y << " Kanal " << k << ": GPU " << a
                                        << ", CPU " << b;
            }
        }
    }
    // Stored as a gtest property for the XML report; the printf shows it on the console.
    RecordProperty("schlimmsteAbweichung", std::to_string(schlimmste));
    std::printf("%-32s schlimmste Abweichung %.3g\n", fall.name.c_str(), schlimmste);
}

// faelle() runs once at registration. Each case's name becomes the test name, so names must be
// unique and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(Faelle, GpuGegenCpu, ::testing::ValuesIn(faelle()),
                         [](const ::testing::TestParamInfo<Fall>& i) { return i.param.name; });

}  // namespace
}  // namespace zevuva::metal::test

namespace zevuva::metal::test {
namespace {

// Renders p on both paths over the whole 128 x 72 image.
struct Paar {
    // Members initialise in declaration order: g before q, and g and bild before the three images
    // that use them. Reordering would build images from an empty device reference.
    ersatz::Ref<ersatz::Geraet> g = ersatz::Geraet::neu();
    ersatz::Ref<ersatz::Warteschlange> q = g->newCommandQueue();
    FrameInfo fi;
    Rect bild{0, 0, 128, 72};
    GpuTestbild src{*g, bild, 4}, gpu{*g, bild, 4}, cpu{*g, bild, 4};

    // Renders both outputs as soon as the pair is constructed. The geometry is set first; scale
    // and aspect keep FrameInfo's defaults.
    explicit Paar(const Params& p) {
        fi.vollBreite = 128;
        fi.vollHoehe = 72;
        fi.frame = 5;
        bemalen(src);
        std::string fehler;
        EXPECT_TRUE(render(q.handle(), src.bild(), gpu.bild(), bild, p, fi, true, nullptr, &fehler)) << fehler;
        render(src.cview(), cpu.view(), bild, p, fi, 1);
    }
};

// With mix 0, both outputs must equal the source byte for byte. The memcmp length is the element
// count times 4 bytes, which relies on four-byte elements.
TEST(GpuGegenCpuExakt, NeutralKopiertBitGenau) {
    Params p;
    p.mix = 0;
    Paar a(p);
    EXPECT_EQ(std::memcmp(a.gpu.speicher.data(), a.cpu.speicher.data(), a.gpu.speicher.size() * 4), 0);
    EXPECT_EQ(std::memcmp(a.gpu.speicher.data(), a.src.speicher.data(), a.gpu.speicher.size() * 4), 0);
}

// Straight edges of a hard film window fall on the same pixels on both
// paths, and outside them both write exactly the encoded black.
TEST(GpuGegenCpuExakt, HarteFensterkanten) {
    // Two window formats, each with and without bildstand, for four renders in total.
    for (int format : {1, 5}) {
        for (double bildstand : {0.0, 1.0}) {
            Params p;
            p.eingangsraum = InputSpace::LogC3;
            p.korn = 0;
            p.halation = 0;
            p.vignette_blenden = 0.5;
            p.bildfenster = format;
            p.bildfenster_rundung = 0;
            p.bildfenster_weich = 0;
            p.bildstand = bildstand;
            Paar a(p);
            // The plan from the clamped parameters supplies the window bounds and the encoded
            // black that both paths use.
            const detail::Plan plan = detail::planen(a.bild, clamped(p), a.fi);
            int schwarz = 0;
            for (int y = 0; y < 72; ++y) {
                for (int x = 0; x < 128; ++x) {
                    const bool aussen =
                        x < plan.fensterX1 || x > plan.fensterX2 || y < plan.fensterY1 || y > plan.fensterY2;
                    for (int k = 0; k < 3; ++k) {
                        // Black mixed with the source as both paths do it.
                        const float s = a.src.px(x, y)[k];
                        // In float arithmetic, (black - s) * 1 + s need not round to black itself,
                        // so outside pixels are compared against this expression, not against
                        // plan.fensterSchwarz.
                        const float schwarzGemischt = (plan.fensterSchwarz - s) * 1.0f + s;
                        // Both directions are checked: outside pixels must equal the mixed black,
                        // and inside pixels must differ from it.
                        ASSERT_EQ(a.gpu.px(x, y)[k] == schwarzGemischt, aussen) << x << "," << y;
                        ASSERT_EQ(a.cpu.px(x, y)[k] == schwarzGemischt, aussen) << x << "," << y;
                    }
                    schwarz += aussen;
                }
            }
            // More than 500 outside pixels, so an empty border cannot pass.
            EXPECT_GT(schwarz, 500) << "Format " << format;
        }
    }
}

// Threadgroups spread over the host's cores give the very bits of a run
// group by group, with a real GPU's limits and so the threadgroup-memory
// kernel too.
TEST(GpuErsatz, AufAllenKernenBitgleichWieAufEinem) {
    Params p;
    alles(p);
    FrameInfo fi;
    fi.vollBreite = 480;
    fi.vollHoehe = 270;
    fi.frame = 7;
    const Rect bild{0, 0, 480, 270};
    std::vector<float> ergebnis[2];
    // kerne 1 is stored at index 0 and kerne 0 at index 1, and the two buffers are compared at the
    // end.
    for (const unsigned kerne : {1u, 0u}) {
        ersatz::Einstellungen e;
        e.kerne = kerne;
        auto g = ersatz::Geraet::neu(e);
        auto q = g->newCommandQueue();
        GpuTestbild src(*g, bild, 4), gpu(*g, bild, 4);
        bemalen(src);
        std::string fehler;
        ASSERT_TRUE(render(q.handle(), src.bild(), gpu.bild(), bild, p, fi, true, nullptr, &fehler)) << fehler;
        // Scans the device's journal for any command with threadgroup memory, which shows the
        // kernel using it actually ran.
        bool gruppenSpeicher = false;
        for (const ersatz::Auftrag& a : g->journal())
            for (const ersatz::Befehl& b : a.befehle) gruppenSpeicher = gruppenSpeicher || !b.gruppenSpeicher.empty();
        EXPECT_TRUE(gruppenSpeicher);
        ergebnis[kerne == 0] = gpu.speicher;
    }
    // Bitwise equality over the whole RGBA output.
    EXPECT_EQ(std::memcmp(ergebnis[0].data(), ergebnis[1].data(), ergebnis[0].size() * 4), 0);
}

}  // namespace
}  // namespace zevuva::metal::test
