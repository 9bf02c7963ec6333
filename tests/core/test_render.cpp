/*
 * End-to-end tests of render: each builds source and destination Bild images, calls render with a
 * window, Params, a FrameInfo and a thread count, and compares destination pixels bit for bit or
 * against values traced by hand. Bild fills its storage with -7 so untouched pixels stay
 * detectable, and its rows may be padded or stored bottom-up to exercise the view layout. The
 * tests cover the copy rule, writing only inside the window, equality over thread counts, layouts
 * and image origins, single-stage values, edge repetition, mixing, non-finite input, streaks,
 * grain under weave and the film window.
 */
#include <zevuva/core.h>

#include "farbraum/farbraum.h"
#include "render/plan.h"
#include "voreinstellungen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace zevuva {
namespace {

// An image with its own storage; rows may be padded or stored bottom-up.
struct Bild {
    std::vector<float> speicher;
    Rect bounds;
    int komponenten = 4;
    // Signed: negative when rows are stored bottom-up; erstes always points at the row of
    // bounds.y1.
    int64_t rowBytes = 0;
    float* erstes = nullptr;

    Bild(Rect b, int k, int polster = 0, bool vonUnten = false) : bounds(b), komponenten(k) {
        const int64_t zeile = int64_t(b.width()) * k + polster;
        // -7 never occurs in render output checked here, so it marks pixels render left alone.
        speicher.assign(static_cast<size_t>(zeile * b.height()), -7.0f);
        rowBytes = zeile * int64_t(sizeof(float));
        erstes = speicher.data();
        if (vonUnten) {
            // The row of y1 is the last stored one; with rowBytes negated, rising y walks back
            // through the storage.
            erstes += zeile * (b.height() - 1);
            rowBytes = -rowBytes;
        }
    }
    // Byte arithmetic, because rowBytes includes padding and may be negative.
    float* px(int x, int y) {
        return reinterpret_cast<float*>(reinterpret_cast<char*>(erstes) + (y - bounds.y1) * rowBytes) +
               (x - bounds.x1) * komponenten;
    }
    ImageView view() { return {erstes, bounds, komponenten, rowBytes}; }
    ConstImageView cview() { return {erstes, bounds, komponenten, rowBytes}; }
};

// A smooth test picture with highlights, so every stage has work.
Bild testbild(Rect b, int k, int polster = 0, bool vonUnten = false) {
    Bild bild(b, k, polster, vonUnten);
    for (int y = b.y1; y < b.y2; ++y) {
        for (int x = b.x1; x < b.x2; ++x) {
            float* p = bild.px(x, y);
            p[0] = 0.05f + 0.004f * float(x - b.x1);
            p[1] = 0.3f + 0.2f * std::sin(0.3f * float(y));
            p[2] = ((x * 7 + y * 3) % 23 == 0) ? 3.0f : 0.2f;
            if (k == 4) p[3] = 0.25f + 0.001f * float(x);
        }
    }
    return bild;
}

FrameInfo rahmen(int breite, int hoehe, double skala = 1.0) {
    FrameInfo f;
    f.vollBreite = breite;
    f.vollHoehe = hoehe;
    f.skalaX = f.skalaY = skala;
    // A fixed frame number keeps grain and weave identical between renders.
    f.frame = 12;
    return f;
}

// Every effect on.
Params voll() { return testhilfe::alleEffekte(); }

// Only the effect under test: grain and halation off, linear light.
Params ruhig() {
    Params p;
    p.eingangsraum = InputSpace::Linear;
    p.korn = 0;
    p.halation = 0;
    return p;
}

// Collects the window row by row in y order, so images with different padding or row order compare
// equal.
std::vector<float> fensterWerte(Bild& b, const Rect& r) {
    std::vector<float> v;
    for (int y = r.y1; y < r.y2; ++y) {
        const float* p = b.px(r.x1, y);
        v.insert(v.end(), p, p + r.width() * b.komponenten);
    }
    return v;
}

bool gleicheBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Neutral params copy the source with its edge repeated outside the 20x10 image, a missing alpha
// reads as 1 and surplus channels are dropped; a null source gives black with alpha 1 even with
// every effect on.
TEST(Render, NeutralAndSourcelessWindowsFollowTheCopyRule) {
    const Rect bild{0, 0, 20, 10};
    const Rect fenster{-3, -2, 24, 12};  // reaches beyond the image
    Params neutral = ruhig();
    struct Fall {
        int quellK, zielK;
        bool quelleDa;
    } faelle[] = {{4, 4, true}, {3, 4, true}, {4, 3, true}, {4, 4, false}};
    for (const Fall& f : faelle) {
        Bild src = testbild(bild, f.quellK);
        Bild dst(fenster, f.zielK);
        ConstImageView sv = src.cview();
        if (!f.quelleDa) sv.data = nullptr;
        render(sv, dst.view(), fenster, f.quelleDa ? neutral : voll(), rahmen(20, 10), 1);
        for (int y = fenster.y1; y < fenster.y2; ++y) {
            for (int x = fenster.x1; x < fenster.x2; ++x) {
                const float* s = src.px(std::clamp(x, 0, 19), std::clamp(y, 0, 9));
                const float* d = dst.px(x, y);
                for (int k = 0; k < f.zielK; ++k) {
                    const float erwartet = !f.quelleDa ? (k < 3 ? 0.0f : 1.0f) : (k < f.quellK ? s[k] : 1.0f);
                    ASSERT_EQ(d[k], erwartet) << x << "," << y << " k" << k << " src" << f.quellK;
                }
            }
        }
    }
}

// Only the 4..8 square may change; then a two-channel destination and an empty window (x1 == x2)
// must both leave the storage untouched.
TEST(Render, WritesOnlyTheWindowAndRejectsBadDestinations) {
    Bild src = testbild({0, 0, 16, 16}, 4);
    Bild dst({0, 0, 16, 16}, 4);
    render(src.cview(), dst.view(), Rect{4, 4, 8, 8}, voll(), rahmen(16, 16), 1);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool innen = x >= 4 && x < 8 && y >= 4 && y < 8;
            EXPECT_EQ(dst.px(x, y)[0] != -7.0f, innen) << x << "," << y;
        }
    }
    Bild unberuehrt({0, 0, 4, 4}, 4);
    ImageView zwei = unberuehrt.view();
    zwei.komponenten = 2;
    render(src.cview(), zwei, Rect{0, 0, 4, 4}, voll(), rahmen(16, 16), 1);
    render(src.cview(), unberuehrt.view(), Rect{2, 2, 2, 4}, voll(), rahmen(16, 16), 1);
    for (float v : unberuehrt.speicher) ASSERT_EQ(v, -7.0f);
}

TEST(Render, SameResultForEveryThreadCountAndLayout) {
    const Rect bild{0, 0, 96, 54};
    const Rect fenster{-4, 3, 90, 60};
    Bild src = testbild(bild, 4);
    Bild referenz(fenster, 4);
    render(src.cview(), referenz.view(), fenster, voll(), rahmen(96, 54), 1);
    const auto erwartet = fensterWerte(referenz, fenster);
    // Thread counts 0, 3 and 8 must reproduce the single-thread bits exactly.
    for (int threads : {0, 3, 8}) {
        Bild dst(fenster, 4);
        render(src.cview(), dst.view(), fenster, voll(), rahmen(96, 54), threads);
        EXPECT_TRUE(gleicheBits(fensterWerte(dst, fenster), erwartet)) << threads << " threads";
    }
    // Padded rows, bottom-up rows.
    for (bool vonUnten : {false, true}) {
        // Source and destination use opposite row orders and different padding, so every mix of
        // layouts is covered.
        Bild s2 = testbild(bild, 4, 5, vonUnten);
        Bild dst(fenster, 4, 3, !vonUnten);
        render(s2.cview(), dst.view(), fenster, voll(), rahmen(96, 54), 2);
        EXPECT_TRUE(gleicheBits(fensterWerte(dst, fenster), erwartet)) << "bottom-up " << vonUnten;
    }
}

TEST(Render, ImageOriginAwayFromZero) {
    // The same picture and window, shifted with the image's rectangle.
    const int dx = 37, dy = -11;
    // The shifted image is copied row by row and fb.bild set to its bounds, so geometry centres on
    // the moved image.
    Bild a = testbild({0, 0, 48, 32}, 4);
    Bild b({dx, dy, 48 + dx, 32 + dy}, 4);
    for (int y = 0; y < 32; ++y) std::memcpy(b.px(dx, y + dy), a.px(0, y), 48 * 4 * sizeof(float));
    Params p = voll();
    p.bildstand = 0;  // keeps the shift of the image centre out of the comparison
    p.verzeichnung_k1 = 0;
    p.ca_versatz = 0;
    p.vignette_blenden = 0;
    p.schaerfe_rand = p.schaerfe_mitte = 1;
    p.bildfenster = 0;
    p.korn = 0;
    Bild da({0, 0, 48, 32}, 4), db({dx, dy, 48 + dx, 32 + dy}, 4);
    FrameInfo fa = rahmen(48, 32), fb = rahmen(48, 32);
    fb.bild = b.bounds;
    render(a.cview(), da.view(), a.bounds, p, fa, 1);
    render(b.cview(), db.view(), b.bounds, p, fb, 1);
    EXPECT_TRUE(gleicheBits(fensterWerte(da, da.bounds), fensterWerte(db, db.bounds)));
}

// One pixel of a flat linear frame through one effect.
struct Einzel {
    const char* name;
    void (*setzen)(Params&);
    float eingang;
    int x, y;
    double erwartet;
    double toleranz;
};

TEST(Render, StageValuesAtChosenPixels) {
    const int W = 64, H = 36;
    // Normalised radius of pixel (0, 0): corner distance of the pixel centre.
    const double r00 = std::hypot(31.5, 17.5) / std::hypot(32.0, 18.0);
    // Each case renders a flat linear frame: one stop of vignette halves at r = 1 and falls with r
    // squared, the veil lifts black by 0.05 and is halved by objektiv_menge 0.5, a flat field
    // stays flat under diffusion, and mix 0.5 averages the effect with the input.
    const Einzel faelle[] = {
        {"vignette 1 stop at the corner", [](Params& p) { p.vignette_blenden = 1; }, 0.4f, 0, 0,
         0.4 * std::exp2(-r00 * r00), 1e-6},
        {"veil lifts black", [](Params& p) { p.schleier = 0.05; }, 0.0f, 10, 10, 0.05, 1e-8},
        {"veil halved by the lens amount", [](Params& p) { p.schleier = 0.05; p.objektiv_menge = 0.5; }, 0.0f, 10,
         10, 0.025, 1e-9},
        {"film character material 1", [](Params& p) { p.filmcharakter = 1; p.material = Material::TageslichtMittel; },
         1.0f, 5, 5, 1.0549, 1e-4},
        {"film character keeps grey", [](Params& p) { p.filmcharakter = 0.7; p.material = Material(3); }, 0.18f, 5,
         5, 0.18, 1e-6},
        {"diffusion of a flat bright frame", [](Params& p) { p.diffusion = 1; }, 2.0f, 0, 0, 2.0, 1e-5},
        {"mix 0.5 with film character", [](Params& p) { p.filmcharakter = 1; p.material = Material(1); p.mix = 0.5; },
         1.0f, 5, 5, (1.0549 + 1.0) / 2, 1e-4},
    };
    for (const Einzel& f : faelle) {
        Bild src({0, 0, W, H}, 4);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                float* p = src.px(x, y);
                p[0] = p[1] = p[2] = f.eingang;
                p[3] = 1;
            }
        }
        // Starting from ruhig means only the case's setter differs from defaults.
        Params p = ruhig();
        f.setzen(p);
        Bild dst({0, 0, W, H}, 4);
        render(src.cview(), dst.view(), src.bounds, p, rahmen(W, H), 1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(dst.px(f.x, f.y)[k], f.erwartet, f.toleranz) << f.name << " k" << k;
    }
}

TEST(Render, SourceSmallerThanTheImageRepeatsItsEdge) {
    // The host may hand over less source than the image; stages read its edge.
    Bild src = testbild({10, 4, 54, 30}, 4);
    Params p = ruhig();
    p.schleier = 0.05;
    for (int vignette : {0, 1}) {
        p.vignette_blenden = vignette;  // with and without the per-pixel radius
        Bild dst({0, 0, 64, 36}, 4);
        render(src.cview(), dst.view(), dst.bounds, p, rahmen(64, 36), 1);
        const struct {
            int x, y, sx, sy;
        } punkte[] = {{2, 1, 10, 4}, {60, 33, 53, 29}, {30, 20, 30, 20}, {0, 17, 10, 17}};
        for (const auto& q : punkte) {
            const float quelle = src.px(q.sx, q.sy)[1];
            if (vignette == 0) {
                EXPECT_EQ(dst.px(q.x, q.y)[1], quelle + 0.05f) << q.x << "," << q.y;
            } else {
                // Vignette darkens the edge points but must stay above half the source value.
                EXPECT_LT(dst.px(q.x, q.y)[1], quelle + 0.05f) << q.x << "," << q.y;
                EXPECT_GT(dst.px(q.x, q.y)[1], 0.5f * quelle) << q.x << "," << q.y;
            }
        }
    }
}

TEST(Render, MixBlendsEncodedValues) {
    Bild src({0, 0, 8, 8}, 4);
    for (float& v : src.speicher) v = 0.5f;
    Params p = ruhig();
    p.eingangsraum = InputSpace::Rec709;
    p.schleier = 0.05;
    p.mix = 0.5;
    Bild dst({0, 0, 8, 8}, 4);
    render(src.cview(), dst.view(), src.bounds, p, rahmen(8, 8), 1);
    // The veil works on decoded light; the mix then blends the encoded result with the encoded
    // source, not linear values.
    const float linear = detail::decode(InputSpace::Rec709, 0.5f) + 0.05f;
    const float erwartet = (detail::encode(InputSpace::Rec709, linear) - 0.5f) * 0.5f + 0.5f;
    EXPECT_EQ(dst.px(3, 3)[0], erwartet);
    EXPECT_EQ(dst.px(3, 3)[3], 0.5f);  // alpha passes through
}

TEST(Render, NonFiniteSourceStaysLocal) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    Bild src = testbild({0, 0, 32, 32}, 4);
    // NaN in red at (10, 10) and infinity in green at (20, 20), with every blur on, must not
    // spread to any other pixel or channel.
    src.px(10, 10)[0] = nan;
    src.px(20, 20)[1] = std::numeric_limits<float>::infinity();
    Params p = voll();
    p.eingangsraum = InputSpace::Linear;
    Bild dst({0, 0, 32, 32}, 4);
    render(src.cview(), dst.view(), src.bounds, p, rahmen(32, 32), 1);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            for (int k = 0; k < 3; ++k) {
                const bool eigeneQuelle = (x == 10 && y == 10 && k == 0) || (x == 20 && y == 20 && k == 1);
                // The blend adds the source channel back, so only its own channel is lost.
                if (!eigeneQuelle) {
                    ASSERT_TRUE(std::isfinite(dst.px(x, y)[k])) << x << "," << y << " k" << k;
                }
            }
        }
    }
    EXPECT_TRUE(std::isnan(dst.px(10, 10)[0]));
}

TEST(Render, StreakStaysOnItsRowAndGrainIgnoresGateWeave) {
    Bild src({0, 0, 64, 32}, 4);
    for (float& v : src.speicher) v = 0.1f;
    // One 50.0 highlight at (30, 15); every other row must keep blue at exactly 0.1.
    for (int k = 0; k < 3; ++k) src.px(30, 15)[k] = 50.0f;
    Params p = ruhig();
    p.streifen_laenge = 0.2;
    p.streifen_staerke = 1;
    Bild dst({0, 0, 64, 32}, 4);
    render(src.cview(), dst.view(), src.bounds, p, rahmen(64, 32), 1);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            if (y == 15) continue;
            ASSERT_EQ(dst.px(x, y)[2], 0.1f) << x << "," << y;
        }
    }
    EXPECT_GT(dst.px(25, 15)[2], 0.1f);
    // The blue rise at (25, 15) exceeds four times the red rise.
    EXPECT_GT(dst.px(25, 15)[2] - 0.1f, 4 * (dst.px(25, 15)[0] - 0.1f));  // "Blau" tint

    // On a flat frame the weave moves nothing visible, so grain alone differs.
    Bild flach({0, 0, 64, 32}, 4);
    for (float& v : flach.speicher) v = 0.3f;
    Params korn = ruhig();
    korn.korn = 1;
    Bild ohne({0, 0, 64, 32}, 4), mit({0, 0, 64, 32}, 4);
    render(flach.cview(), ohne.view(), flach.bounds, korn, rahmen(64, 32), 1);
    korn.bildstand = 1;
    render(flach.cview(), mit.view(), flach.bounds, korn, rahmen(64, 32), 1);
    // Identical bits with and without weave show the grain pattern is not moved by the weave,
    // while the grain still changes the pixel.
    EXPECT_TRUE(gleicheBits(fensterWerte(ohne, ohne.bounds), fensterWerte(mit, mit.bounds)));
    EXPECT_NE(ohne.px(5, 5)[0], 0.3f);
}

TEST(Render, FilmWindowMasksTowardsEncodedBlack) {
    const struct {
        InputSpace raum;
        double mix;
    } faelle[] = {{InputSpace::LogC3, 1.0}, {InputSpace::Linear, 1.0}, {InputSpace::LogC3, 0.5}};
    for (const auto& f : faelle) {
        Bild src({0, 0, 96, 54}, 4);
        for (float& v : src.speicher) v = 0.6f;
        Params p = ruhig();
        p.eingangsraum = f.raum;
        // Bars of (54 - 40.2) / 2, about 6.9 rows each, so row 2 lies in the top bar and row 27 in
        // the picture.
        p.bildfenster = 5;  // 2,39: letterbox of 96 / 2.39 = 40.2 rows
        p.mix = f.mix;
        Bild dst({0, 0, 96, 54}, 4);
        render(src.cview(), dst.view(), src.bounds, p, rahmen(96, 54), 1);
        const float schwarz = detail::encode(f.raum, 0.0f);
        // The bar takes the encoded black of the input space, then the mix blends it with the
        // source 0.6.
        EXPECT_FLOAT_EQ(dst.px(40, 2)[1], float((schwarz - 0.6f) * f.mix + 0.6f));  // bar
        EXPECT_FLOAT_EQ(dst.px(40, 27)[1], 0.6f);                                   // picture
    }
}

}  // namespace
}  // namespace zevuva
