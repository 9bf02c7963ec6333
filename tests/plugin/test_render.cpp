// Frames through the bundle against the core's render called directly with
// the same parameters and frame context; identity, regions, bad input.
#include <zevuva/huelle/koordinaten.h>
#include <zevuva/huelle/parameter.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "ofxImageEffect.h"
#include "plugin/hilfen.h"

namespace zevuva::plugin::test {
namespace {

// Converts pixel coordinates to canonical ones: x times pixelAspekt / skala, y divided by skala.
// For example, {0, 0, 48, 64} at scale 1 and aspect 2 becomes {0, 0, 96, 64}, and {0, 0, 48, 32}
// at scale 0.5 becomes {0, 0, 96, 64}.
huelle::RechteckD kanonisch(OfxRectI r, double skala, double pixelAspekt) {
    return {r.x1 * pixelAspekt / skala, r.y1 / skala, r.x2 * pixelAspekt / skala, r.y2 / skala};
}

constexpr float kLeer = -7.0f;  // pixels the render must not touch keep this

// fenster is the render window in the target's pixel coordinates. It may reach outside ziel. skala
// is used for both axes.
struct Fall {
    const char* name;
    OfxRectI quelle;                  // empty: no source connected
    std::optional<OfxRectI> quellRod;  // when it differs from the bounds
    OfxRectI ziel;
    OfxRectI fenster;
    double skala;
    double pixelAspekt;
    Components quellArt, zielArt;
    double zeit;
    friend void PrintTo(const Fall& f, std::ostream* os) { *os << f.name; }
};

class Render : public ::testing::TestWithParam<Fall> {};

TEST_P(Render, GleichDemKernDirekt) {
    const Fall& f = GetParam();
    Effekt effekt("");
    auto fx = effekt.instanz();
    const Params p = einstellen(*fx, kVoll);
    // The source exists only when its width is positive. The case "ohne_quelle" passes {0, 0, 0,
    // 0}.
    const bool mitQuelle = f.quelle.x2 > f.quelle.x1;

    std::shared_ptr<Image> quelle;
    if (mitQuelle) {
        quelle = testbild(f.quelle, f.quellArt);
        quelle->pixelAspect = f.pixelAspekt;
        quelle->renderScale = {f.skala, f.skala};
        quelle->regionOfDefinition = f.quellRod;
        fx->connect(kOfxImageEffectSimpleSourceClipName, quelle);
    }
    Image ziel(f.ziel, f.zielArt);
    ziel.pixelAspect = f.pixelAspekt;
    ziel.renderScale = {f.skala, f.skala};
    // Every pixel starts as kLeer, so pixels the render leaves alone can be told apart. The copy
    // below starts out identical.
    ziel.fill(std::vector<float>(size_t(ziel.componentCount()), kLeer));
    Image erwartet = ziel;

    RenderRequest r;
    r.time = f.zeit;
    r.window = f.fenster;
    r.renderScale = {f.skala, f.skala};
    fx->render(ziel, r);

    // What the effect must hand the core: the frame context from the
    // source's region of definition (the host's project without a source),
    // everything shifted so that the image starts at 0, 0.
    const huelle::Skalierung s{f.skala, f.skala, f.pixelAspekt};
    // The pixel bounds given to bildlage: the source's region of definition if set, otherwise its
    // image bounds, and all zero without a source.
    const OfxRectI b = mitQuelle ? f.quellRod.value_or(f.quelle) : OfxRectI{0, 0, 0, 0};
    // Without a source, {0, 0, 1920, 1080} stands for the host's project size.
    const huelle::RechteckD rod = mitQuelle ? kanonisch(b, f.skala, f.pixelAspekt) : huelle::RechteckD{0, 0, 1920, 1080};
    // The frame number is the rounded time, so 7.5 gives 8, since lround rounds halves away from
    // zero.
    const huelle::Lage lage = huelle::bildlage(rod, {b.x1, b.y1, b.x2, b.y2}, s, int(std::lround(f.zeit)));
    // Negating the origin shifts both views so that the image starts at 0, 0, as the core expects.
    const int dx = -lage.ursprungX, dy = -lage.ursprungY;
    const ConstImageView q = mitQuelle ? leseSicht(*quelle, dx, dy) : ConstImageView{};
    const ConstImageView z = leseSicht(erwartet, dx, dy);
    // leseSicht gives a read-only view. erwartet itself is not const, so writing through this view
    // is allowed.
    const ImageView zv{const_cast<float*>(z.data), z.bounds, z.komponenten, z.rowBytes};
    // The window, shifted and clipped to the target. With dx and dy at 0, "fenster_teils_draussen"
    // {-10, 20, 200, 50} on 96 by 64 becomes {0, 20, 96, 50}.
    const Rect w{std::max(f.fenster.x1 + dx, z.bounds.x1), std::max(f.fenster.y1 + dy, z.bounds.y1),
                 std::min(f.fenster.x2 + dx, z.bounds.x2), std::min(f.fenster.y2 + dy, z.bounds.y2)};
    zevuva::render(q, zv, w, p, lage.info, 1);

    EXPECT_TRUE(gleichePixel(ziel, erwartet));
    // The window was rendered, not skipped.
    const float* mitte = ziel.pixel((f.fenster.x1 + f.fenster.x2) / 2, (f.fenster.y1 + f.fenster.y2) / 2);
    ASSERT_NE(mitte, nullptr);
    EXPECT_NE(mitte[0], kLeer);
}

// Short names so the case table stays readable.
const Components RGBA = Components::RGBA, RGB = Components::RGB;

INSTANTIATE_TEST_SUITE_P(
    Faelle, Render,
    ::testing::Values(
        Fall{"rgba", {0, 0, 96, 64}, {}, {0, 0, 96, 64}, {0, 0, 96, 64}, 1, 1, RGBA, RGBA, 7.5},
        Fall{"halbe_skala", {0, 0, 48, 32}, {}, {0, 0, 48, 32}, {0, 0, 48, 32}, 0.5, 1, RGBA, RGBA, 3},
        Fall{"pixelaspekt_2", {0, 0, 48, 64}, {}, {0, 0, 48, 64}, {0, 0, 48, 64}, 1, 2, RGBA, RGBA, 3},
        Fall{"fenster_teils_draussen", {0, 0, 96, 64}, {}, {0, 0, 96, 64}, {-10, 20, 200, 50}, 1, 1, RGBA, RGBA, 4},
        Fall{"rgb", {0, 0, 96, 64}, {}, {0, 0, 96, 64}, {0, 0, 96, 64}, 1, 1, RGB, RGB, 5},
        Fall{"rgb_nach_rgba", {0, 0, 96, 64}, {}, {0, 0, 96, 64}, {0, 0, 96, 64}, 1, 1, RGB, RGBA, 5},
        Fall{"quelle_groesser", {-16, -8, 112, 72}, {}, {0, 0, 96, 64}, {8, 8, 88, 56}, 1, 1, RGBA, RGBA, 6},
        Fall{"quell_rod_kleiner", {0, 0, 96, 64}, OfxRectI{8, 4, 90, 60}, {0, 0, 96, 64}, {0, 0, 96, 64}, 1, 1, RGBA,
             RGBA, 6},
        Fall{"ohne_quelle", {0, 0, 0, 0}, {}, {0, 0, 96, 64}, {0, 0, 96, 64}, 1, 1, RGBA, RGBA, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A parameter keyed at two times renders its interpolated value between.
TEST(Animation, ZwischenZweiSchluesseln) {
    Effekt effekt("");
    auto fx = effekt.instanz();
    // Input space 1 is LogC3, as the expected Params below show.
    fx->setValue("eingangsraum", 1);
    fx->setValueAtTime("korn", 0, 0.25);
    fx->setValueAtTime("korn", 10, 0.75);
    auto quelle = testbild({0, 0, 64, 48}, Components::RGBA);
    fx->connect(kOfxImageEffectSimpleSourceClipName, quelle);
    Image ziel({0, 0, 64, 48}, Components::RGBA);
    RenderRequest r;
    r.time = 5;
    r.window = {0, 0, 64, 48};
    fx->render(ziel, r);

    Params p;
    p.eingangsraum = InputSpace::LogC3;
    // At time 5, halfway between the keys at 0 and 10, the rendered korn must equal 0.5, the
    // linear midpoint of 0.25 and 0.75.
    p.korn = 0.5;
    // The frame context is built by hand. Without a region of definition, the 64 by 48 source is
    // the whole frame.
    FrameInfo info;
    info.vollBreite = 64;
    info.vollHoehe = 48;
    info.frame = 5;
    info.bild = {0, 0, 64, 48};
    Image erwartet({0, 0, 64, 48}, Components::RGBA);
    const ConstImageView e = leseSicht(erwartet, 0, 0);
    // A writable view over erwartet with 4 components, rendered over the whole image.
    zevuva::render(leseSicht(*quelle, 0, 0), {const_cast<float*>(e.data), e.bounds, 4, e.rowBytes}, {0, 0, 64, 48}, p,
                   info, 1);
    EXPECT_TRUE(gleichePixel(ziel, erwartet));
}

TEST(Identitaet, NurBeiNeutralenWerten) {
    Effekt effekt("");
    auto fx = effekt.instanz();
    fx->connect(kOfxImageEffectSimpleSourceClipName, testbild({0, 0, 16, 16}, Components::RGBA));
    EXPECT_FALSE(fx->isIdentity(3, {0, 0, 16, 16}));  // grain and halation by default
    fx->setValue("mix", 0.0);
    // With mix at 0, the effect passes the source through unchanged, with the requested time 3.5
    // unrounded.
    const auto identitaet = fx->isIdentity(3.5, {0, 0, 16, 16});
    ASSERT_TRUE(identitaet);
    EXPECT_EQ(identitaet->clip, kOfxImageEffectSimpleSourceClipName);
    EXPECT_EQ(identitaet->time, 3.5);
    // A check view that switches the film off leaves a neutral lens part.
    fx->setValue("mix", 1.0);
    fx->setValue("ansicht", 1);
    EXPECT_TRUE(fx->isIdentity(0, {0, 0, 16, 16}));
}

TEST(Bereiche, DefinitionUndBedarf) {
    Effekt effekt("");
    auto fx = effekt.instanz();
    EXPECT_FALSE(fx->regionOfDefinition(0));  // no source: the host decides
    // Nor does the effect ask for source pixels: the host's default stays.
    EXPECT_EQ(fx->regionsOfInterest(0, {0, 0, 10, 10}).at(kOfxImageEffectSimpleSourceClipName).x2, 10);

    auto quelle = std::make_shared<Image>(OfxRectI{0, 0, 1920, 1080}, Components::RGBA);
    fx->connect(kOfxImageEffectSimpleSourceClipName, quelle);
    const auto rod = fx->regionOfDefinition(0);
    ASSERT_TRUE(rod);
    // With a source, the region of definition is the source's bounds.
    EXPECT_EQ(std::vector<double>({rod->x1, rod->y1, rod->x2, rod->y2}), (std::vector<double>{0, 0, 1920, 1080}));

    // Default parameters need (0, 0, 1143, 723) for this window, plus the
    // margin of two pixels.
    const OfxRectD bedarf = fx->regionsOfInterest(0, {0, 0, 960, 540}).at(kOfxImageEffectSimpleSourceClipName);
    // The need (0, 0, 1143, 723) widened by 2 on every side.
    EXPECT_EQ(std::vector<double>({bedarf.x1, bedarf.y1, bedarf.x2, bedarf.y2}), (std::vector<double>{-2, -2, 1145, 725}));

    // Half scale and pixel aspect 2: the same need in canonical units.
    auto halb = std::make_shared<Image>(OfxRectI{0, 0, 480, 540}, Components::RGBA);
    halb->pixelAspect = 2;
    halb->renderScale = {0.5, 0.5};
    fx->connect(kOfxImageEffectSimpleSourceClipName, halb);
    const OfxRectD skaliert = fx->regionsOfInterest(0, {0, 0, 1920, 1080}, {0.5, 0.5}).at(kOfxImageEffectSimpleSourceClipName);
    EXPECT_EQ(std::vector<double>({skaliert.x1, skaliert.y1, skaliert.x2, skaliert.y2}),
              (std::vector<double>{-8, -4, 1928, 1084}));
}

struct Format {
    const char* name;
    Components zielArt;
    BitDepth zielTiefe;
    BitDepth quellTiefe;
    friend void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }
};

class FalschesFormat : public ::testing::TestWithParam<Format> {};

TEST_P(FalschesFormat, IstNichtUnterstuetzt) {
    const Format& f = GetParam();
    Effekt effekt("");
    auto fx = effekt.instanz();
    fx->connect(kOfxImageEffectSimpleSourceClipName,
                std::make_shared<Image>(OfxRectI{0, 0, 8, 8}, Components::RGBA, f.quellTiefe));
    Image ziel({0, 0, 8, 8}, f.zielArt, f.zielTiefe);
    RenderRequest r;
    r.window = {0, 0, 8, 8};
    try {
        fx->render(ziel, r);
        // Reaching this line means the render accepted a format it must reject.
        FAIL() << "rendered into " << f.name;
    } catch (const Error& e) {
        EXPECT_EQ(e.status(), kOfxStatErrUnsupported);
    }
}

INSTANTIATE_TEST_SUITE_P(Formate, FalschesFormat,
                         ::testing::Values(Format{"ziel_8bit", Components::RGBA, BitDepth::Byte, BitDepth::Float},
                                           Format{"ziel_16bit", Components::RGBA, BitDepth::Short, BitDepth::Float},
                                           Format{"ziel_alpha", Components::Alpha, BitDepth::Float, BitDepth::Float},
                                           Format{"quelle_8bit", Components::RGBA, BitDepth::Float, BitDepth::Byte},
                                           Format{"quelle_16bit", Components::RGBA, BitDepth::Float, BitDepth::Short}),
                         [](const auto& info) { return std::string(info.param.name); });

// Host values and windows a careful host would not send.
TEST(SchlechterHost, KeinAbsturz) {
    Effekt effekt("");
    auto fx = effekt.instanz();
    auto quelle = testbild({0, 0, 32, 32}, Components::RGBA);
    fx->connect(kOfxImageEffectSimpleSourceClipName, quelle);
    Image ziel({0, 0, 32, 32}, Components::RGBA);
    ziel.fill({kLeer, kLeer, kLeer, kLeer});
    RenderRequest r;

    r.window = {100, 100, 140, 140};  // outside the output: nothing to do
    fx->render(ziel, r);
    // A window outside the target leaves every pixel at kLeer.
    EXPECT_EQ(ziel.pixel(0, 0)[0], kLeer);
    r.window = {40, 40, 10, 10};  // inverted
    fx->render(ziel, r);
    EXPECT_EQ(ziel.pixel(20, 20)[0], kLeer);

    // NaN from the host: the core reads the field's default.
    r.window = {0, 0, 32, 32};
    r.time = std::numeric_limits<double>::quiet_NaN();
    fx->setValue("korn", std::numeric_limits<double>::quiet_NaN());
    fx->setValue("mix", std::numeric_limits<double>::quiet_NaN());
    fx->render(ziel, r);
    // The reference uses korn 0.4, mix 1.0 and time 0. The NaN render must equal it, so these are
    // the values the NaN inputs fall back to.
    Image standard({0, 0, 32, 32}, Components::RGBA);
    fx->setValue("korn", 0.4);
    fx->setValue("mix", 1.0);
    r.time = 0;
    fx->render(standard, r);
    EXPECT_TRUE(gleichePixel(ziel, standard));

    // A render scale of zero and an empty output do not crash either.
    r.renderScale = {0, 0};
    fx->render(ziel, r);
    Image leer({0, 0, 0, 0}, Components::RGBA);
    // A zero-sized target at scale 0 must return without touching memory.
    fx->render(leer, r);
}

}  // namespace
}  // namespace zevuva::plugin::test
