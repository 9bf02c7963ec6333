/*
 * Checks the film curve in three ways. The row form `filmZeile` must stay within one ulp of the
 * per-pixel `filmAnwenden` over a dense exposure sweep. Its fast path must match `filmZeileGenau`
 * bit for bit on shared random pixels from `pruefPixel`. When `ZEVUVA_SCHRANKE` is defined, the
 * error bounds from `filmSchnell` must cover the double formula `filmAnwendenD`. The remaining
 * tests pin properties through the `film` helper: grey fixed, the linear toe, infinity and NaN
 * handling, highlight desaturation and blending by amount.
 */
#include "render/film.h"

#include "farbraum/schranke.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

namespace zevuva::detail {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Every test that loops over materials uses these four; the test fixtures do not say what each
// material stands for.
constexpr Material kMaterialien[] = {Material(0), Material(1), Material(2), Material(3)};

using Rgb = std::array<float, 3>;

// Takes the pixel by value, so `filmAnwenden` works on a copy and the caller's input stays
// available as the reference.
Rgb film(Rgb v, const FilmKennlinie& k, float menge) {
    filmAnwenden(v.data(), k, menge);
    return v;
}

// Rec. 709 luminance weights; `HighlightDesaturation` uses them to measure how far each channel
// sits from the luminance.
float luminanz(const Rgb& v) { return 0.2126f * v[0] + 0.7152f * v[1] + 0.0722f * v[2]; }

// Distance in units in the last place (same sign assumed; NaN must match NaN).
int64_t ulps(float a, float b) {
    // If only one side is NaN, the result is INT64_MAX, so an `ASSERT_LE(u, 1)` fails; two NaNs
    // count as equal.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
    // For floats of one sign, the bit patterns order like the values, so the difference counts
    // representable floats between them. For example, 1.0f and the next float up give 1. Widening
    // to int64 keeps the subtraction from overflowing. +0 and -0 come out 2^31 apart.
    return std::llabs(static_cast<int64_t>(std::bit_cast<int32_t>(a)) - std::bit_cast<int32_t>(b));
}

TEST(Film, ZeileMatchesScalarOverDenseSweep) {
    // Exposures from -24 to +18 stops around grey in 1/32 steps, in neutral and
    // coloured mixes, plus the special values; row length not a block multiple.
    std::vector<float> r, g, b;
    // s runs from -768 to 576, which gives 1345 exposures. Times five mixes plus nine special
    // values, that makes 6734 pixels.
    for (int s = -24 * 32; s <= 18 * 32; ++s) {
        // s = 0 gives exactly grey (0.18); s = -32 gives 0.09, one stop under.
        const float v = 0.18f * std::exp2(s / 32.0f);
        // The last mix makes green negative, which exercises the linear toe below zero.
        const float mischung[][3] = {{1, 1, 1}, {1, 0.5f, 0.25f}, {0.1f, 1, 3}, {2, 0.02f, 1}, {1, -0.1f, 0.6f}};
        for (const auto& m : mischung) {
            r.push_back(v * m[0]);
            g.push_back(v * m[1]);
            b.push_back(v * m[2]);
        }
    }
    // Each special value goes into red and blue with green held at 0.5, so it meets a finite
    // neighbour channel.
    for (float sonder : {0.0f, -0.0f, -0.01f, 0.18f / 4096.0f, 65504.0f, 1e6f, kInf, -kInf, kNaN}) {
        r.push_back(sonder);
        g.push_back(0.5f);
        b.push_back(sonder);
    }
    const int n = static_cast<int>(r.size());
    int64_t abweichend = 0, groesste = 0, gesamt = 0;
    for (Material mat : kMaterialien) {
        const FilmKennlinie k = filmKennlinie(mat);
        for (float menge : {1.0f, 0.5f, 0.2f}) {
            // `filmZeile` works in place, so each material and amount gets fresh copies while `r`,
            // `g` and `b` keep the input for the reference.
            auto zr = r, zg = g, zb = b;
            filmZeile(k, menge, zr.data(), zg.data(), zb.data(), n);
            for (int i = 0; i < n; ++i) {
                const Rgb soll = film({r[i], g[i], b[i]}, k, menge);
                const Rgb ist = {zr[i], zg[i], zb[i]};
                for (int c = 0; c < 3; ++c) {
                    const int64_t u = ulps(ist[c], soll[c]);
                    ASSERT_LE(u, 1) << "material " << static_cast<int>(mat) << " pixel " << i << " channel " << c
                                    << ": " << ist[c] << " vs " << soll[c];
                    // Counts values off by exactly one ulp; larger gaps have already stopped the
                    // test at the assertion.
                    abweichend += u != 0;
                    groesste = std::max(groesste, u);
                    ++gesamt;
                }
            }
        }
    }
    RecordProperty("values", static_cast<int>(gesamt));
    RecordProperty("one_ulp_differences", static_cast<int>(abweichend));
    std::printf("filmZeile vs filmAnwenden: %lld of %lld values differ by one ulp\n",
                static_cast<long long>(abweichend), static_cast<long long>(gesamt));
}

// Colours for the fast path: random over the whole range, values around
// grey, the linear toe's threshold and the desaturation weight's ends, and
// special values in each channel.
struct Pixel {
    // Three parallel channel vectors of equal length, as `filmZeile` takes them.
    std::vector<float> r, g, b;
};
// The fixed seed 11 gives every run and every test the same 60099 pixels: 60000 random ones plus
// 99 from the special triples.
Pixel pruefPixel() {
    std::mt19937 zufall(11);
    const auto gleich = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(zufall); };
    Pixel p;
    for (int i = 0; i < 60000; ++i) {
        float v;
        // Six kinds in turn, and i % 5 picks neutral pixels. Because 5 and 6 share no factor,
        // every kind also appears neutral.
        switch (i % 6) {
            case 0: v = std::exp2(gleich(-20.0f, 16.0f)); break;
            case 1: v = 0.18f * std::exp2(gleich(-1e-4f, 1e-4f)); break;
            case 2: v = 0.18f / 4096.0f * std::exp2(gleich(-1e-3f, 1e-3f)); break;
            // For i % 6 == 3, i % 12 < 6 alternates: i = 3, 15, ... land near 4x grey and i = 9,
            // 21, ... near 32x grey. These are the two levels `HighlightDesaturation` uses for no
            // and full desaturation.
            case 3: v = 0.18f * (i % 12 < 6 ? 4.0f : 32.0f) * std::exp2(gleich(-1e-3f, 1e-3f)); break;
            case 4: v = gleich(-0.05f, 2.0f); break;
            // Reaches past 65504, the level that `InfinityIsFiniteAndNaNPropagates` shows infinity
            // mapping to.
            default: v = gleich(0.0f, 70000.0f); break;
        }
        p.r.push_back(v);
        p.g.push_back(i % 5 == 0 ? v : v * gleich(0.3f, 1.7f));
        p.b.push_back(i % 5 == 0 ? v : v * gleich(0.1f, 2.5f));
    }
    // Eleven specials times three partners. Each pass adds three pixels, so the special value sits
    // once in each channel.
    const float sonder[] = {0.0f, -0.0f, -1.0f, 1e-45f, 65504.0f, 65505.0f, 3e38f, -3e38f, kInf, -kInf, kNaN};
    for (float s1 : sonder) {
        for (float s2 : {0.18f, 1.0f, 40.0f}) {
            p.r.insert(p.r.end(), {s1, s2, s2});
            p.g.insert(p.g.end(), {s2, s1, s2});
            p.b.insert(p.b.end(), {s2, s2, s1});
        }
    }
    return p;
}

// filmZeile takes a faster bounded path where it decides the floats; every
// value must still be the exact path's, bit for bit, on rows of every tail
// length.
TEST(Film, FastRowsEqualExactRows) {
    const Pixel p = pruefPixel();
    for (Material mat : kMaterialien) {
        const FilmKennlinie k = filmKennlinie(mat);
        for (float menge : {1.0f, 0.37f}) {
            // Only the first n pixels are processed. The rest stay plain copies in both outputs,
            // so the full-length comparison still holds for them.
            for (int n : {static_cast<int>(p.r.size()), 1, 3, 5, 63, 65, 130}) {
                auto r1 = p.r, g1 = p.g, b1 = p.b, r2 = p.r, g2 = p.g, b2 = p.b;
                filmZeile(k, menge, r1.data(), g1.data(), b1.data(), n);
                filmZeileGenau(k, menge, r2.data(), g2.data(), b2.data(), n);
                int abweichungen = 0;
                for (size_t i = 0; i < p.r.size(); ++i) {
                    // Compared as bits, so a sign flip on zero or a different NaN counts as a
                    // mismatch.
                    const bool ok = std::bit_cast<uint32_t>(r1[i]) == std::bit_cast<uint32_t>(r2[i]) &&
                                    std::bit_cast<uint32_t>(g1[i]) == std::bit_cast<uint32_t>(g2[i]) &&
                                    std::bit_cast<uint32_t>(b1[i]) == std::bit_cast<uint32_t>(b2[i]);
                    // Reports at most five pixels per combination; the `EXPECT_EQ` below gives the
                    // full count.
                    if (!ok && ++abweichungen <= 5) {
                        ADD_FAILURE() << "material " << static_cast<int>(mat) << " amount " << menge << " pixel " << i
                                      << " (" << p.r[i] << ", " << p.g[i] << ", " << p.b[i] << ")";
                    }
                }
                EXPECT_EQ(abweichungen, 0) << "material " << static_cast<int>(mat) << " amount " << menge << " n " << n;
            }
        }
    }
}

#if defined(ZEVUVA_SCHRANKE)
// Equal bits above rest on the fast path's bounds; they must hold against
// the formula in double (the scalar library's, within an ulp or two of the
// vector one), and leave nearly every value to the fast path.
TEST(Film, FastBoundCoversTheDoubleValue) {
    const Pixel p = pruefPixel();
    double groessterAnteil = 0;
    int64_t begrenzt = 0, gesamt = 0;
    for (Material mat : kMaterialien) {
        const FilmKennlinie k = filmKennlinie(mat);
        for (float menge : {1.0f, 0.37f}) {
            // Steps in whole blocks only; the last `p.r.size() % kFilmBlock` pixels are left out.
            for (size_t a = 0; a + kFilmBlock <= p.r.size(); a += kFilmBlock) {
                alignas(32) double wert[3][kFilmBlock];
                alignas(32) double grenze[3][kFilmBlock];
                // Fills a double value and an error bound per channel and pixel for one block.
                filmSchnell(k, menge, &p.r[a], &p.g[a], &p.b[a], kFilmBlock, wert, grenze);
                for (size_t i = 0; i < kFilmBlock; ++i) {
                    const float rgb[3] = {p.r[a + i], p.g[a + i], p.b[a + i]};
                    double soll[3];
                    filmAnwendenD(rgb, k, menge, soll);
                    for (int c = 0; c < 3; ++c) {
                        ++gesamt;
                        // A non-finite bound marks a value the fast path does not cover. It counts
                        // toward `gesamt` but is not checked.
                        if (!std::isfinite(grenze[c][i])) continue;
                        ++begrenzt;
                        const double abstand = std::fabs(soll[c] - wert[c][i]);
                        ASSERT_LE(abstand, grenze[c][i]) << "material " << static_cast<int>(mat) << " amount "
                                                         << menge << " pixel " << a + i << " channel " << c;
                        // Records the largest share of its bound that any distance used, as a
                        // measure of how tight the bounds are.
                        if (grenze[c][i] > 0) groessterAnteil = std::max(groessterAnteil, abstand / grenze[c][i]);
                    }
                }
            }
        }
    }
    // At least 99% of values must be bounded, using integer arithmetic on the counts.
    EXPECT_GT(begrenzt, gesamt * 99 / 100);
    std::printf("fast film bound: %lld of %lld values bounded, worst distance %.3g of its bound\n",
                static_cast<long long>(begrenzt), static_cast<long long>(gesamt), groessterAnteil);
}
#endif

TEST(Film, DarkPixelsAreTheSameWithOrWithoutABrightNeighbour) {
    // A block with no pixel two stops over grey skips the luminance log; the
    // same dark pixels next to a bright one (full path) must give the same bits.
    const FilmKennlinie k = filmKennlinie(Material(3));
    const int n = 64;
    std::vector<float> r(n), g(n), b(n);
    for (int i = 0; i < n; ++i) {
        // i = 0 gives 2^-2.5 of grey and i = 63 gives 2^1.4375. Every pixel stays below two stops
        // over grey.
        const float v = 0.18f * std::exp2(static_cast<float>(i) / 16.0f - 2.5f);  // up to ~1.4 stops
        r[i] = v;
        g[i] = v * 0.9f;
        b[i] = v * 1.1f;
    }
    for (float menge : {1.0f, 0.6f}) {
        auto r1 = r, g1 = g, b1 = b, r2 = r, g2 = g, b2 = b;
        // 30 is about 7.4 stops over grey, which sends its block down the full path.
        r2[n - 1] = g2[n - 1] = b2[n - 1] = 30.0f;
        filmZeile(k, menge, r1.data(), g1.data(), b1.data(), n);
        filmZeile(k, menge, r2.data(), g2.data(), b2.data(), n);
        // The bright last pixel differs by construction and is left out.
        for (int i = 0; i < n - 1; ++i) {
            ASSERT_EQ(std::bit_cast<uint32_t>(r1[i]), std::bit_cast<uint32_t>(r2[i])) << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(g1[i]), std::bit_cast<uint32_t>(g2[i])) << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(b1[i]), std::bit_cast<uint32_t>(b2[i])) << i;
        }
    }
}

TEST(Film, GreyStaysFixedAndNeutralStaysNeutral) {
    for (Material mat : kMaterialien) {
        const FilmKennlinie k = filmKennlinie(mat);
        for (float menge : {0.25f, 0.5f, 1.0f}) {
            // Grey must map to itself at every amount, not only at full strength.
            const Rgb grau = film({0.18f, 0.18f, 0.18f}, k, menge);
            for (float v : grau) EXPECT_FLOAT_EQ(v, 0.18f) << static_cast<int>(mat) << " " << menge;
            for (float stufe : {1e-4f, 0.02f, 1.0f, 16.0f, 3000.0f}) {
                const Rgb o = film({stufe, stufe, stufe}, k, menge);
                // Neutral steps from 1e-4 to 3000 must keep all channels within 2e-6 of green,
                // relative.
                EXPECT_NEAR(o[0], o[1], 2e-6f * o[1]) << stufe;
                EXPECT_NEAR(o[2], o[1], 2e-6f * o[1]) << stufe;
            }
        }
    }
}

TEST(Film, LinearToe) {
    const FilmKennlinie k = filmKennlinie(Material(2));
    EXPECT_EQ(film({0.0f, 0.0f, 0.0f}, k, 1.0f), (Rgb{0.0f, 0.0f, 0.0f}));
    const Rgb neg = film({-0.01f, -0.01f, -0.01f}, k, 1.0f);
    // Below zero the curve is a straight line with slope `kLin`.
    for (float v : neg) EXPECT_NEAR(v, -0.01f * k.kLin, 1e-6f);
    EXPECT_NEAR(k.kLin, 9.5853f, 1e-4f);
    // Continuous across the threshold 0.18 / 4096.
    const float grenze = 0.18f / 4096.0f;
    const Rgb unten = film({grenze, grenze, grenze}, k, 1.0f);
    const float ueber = std::nextafter(grenze, 1.0f);
    const Rgb oben = film({ueber, ueber, ueber}, k, 1.0f);
    // The next float above the threshold must land within 1e-5 relative, so the toe joins the
    // curve without a jump.
    EXPECT_NEAR(oben[1], unten[1], 1e-5f * unten[1]);
}

TEST(Film, InfinityIsFiniteAndNaNPropagates) {
    for (Material mat : kMaterialien) {
        const FilmKennlinie k = filmKennlinie(mat);
        for (float menge : {1.0f, 0.5f}) {
            const Rgb inf = film({kInf, kInf, kInf}, k, menge);
            const Rgb max = film({65504.0f, 65504.0f, 65504.0f}, k, menge);
            // Infinity must give exactly the result of 65504 in every channel.
            EXPECT_EQ(inf, max);
            for (float v : inf) EXPECT_TRUE(std::isfinite(v));
            const Rgb teil = film({kInf, 1.0f, 0.5f}, k, menge);
            for (float v : teil) EXPECT_TRUE(std::isfinite(v));

            const Rgb nan = film({kNaN, 0.5f, 0.5f}, k, menge);
            // Only red is checked, because the test does not pin what NaN does to the other
            // channels.
            EXPECT_TRUE(std::isnan(nan[0]));

            std::vector<float> r = {kInf, kNaN}, g = {kInf, 0.5f}, b = {kInf, 0.5f};
            filmZeile(k, menge, r.data(), g.data(), b.data(), 2);
            // The row path must agree with the scalar path on infinity and keep the NaN.
            EXPECT_EQ(r[0], max[0]);
            EXPECT_TRUE(std::isnan(r[1]));
        }
    }
}

TEST(Film, Material1Values) {
    const FilmKennlinie k = filmKennlinie(Material(1));
    // Fixed outputs for Material 1 at 1.0 and 16.0 guard the curve's shape against changes.
    const Rgb eins = film({1.0f, 1.0f, 1.0f}, k, 1.0f);
    const Rgb sechzehn = film({16.0f, 16.0f, 16.0f}, k, 1.0f);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(eins[c], 1.0549f, 1e-4f);
        EXPECT_NEAR(sechzehn[c], 5.546f, 1e-3f);
    }
}

TEST(Film, HighlightDesaturation) {
    // Compared with the same curve and matrix without desaturation.
    struct Fall {
        Rgb eingang;
        bool hell;  // luminance after the matrix at least 5 stops over grey
    };
    const Fall faelle[] = {
        {{400.0f, 150.0f, 60.0f}, true},
        {{2000.0f, 3000.0f, 500.0f}, true},
        {{0.5f, 0.2f, 0.1f}, false},
        {{0.05f, 0.3f, 0.6f}, false},
    };
    for (Material mat : kMaterialien) {
        const FilmKennlinie k = filmKennlinie(mat);
        // The same curve with `d` set to zero serves as the undesaturated reference.
        FilmKennlinie ohne = k;
        ohne.d = 0.0f;
        for (const Fall& f : faelle) {
            const Rgb mit = film(f.eingang, k, 1.0f);
            const Rgb voll = film(f.eingang, ohne, 1.0f);
            const float y = luminanz(voll);
            if (!f.hell) {
                // Guards the case table itself: a "dark" case must stay under 4x grey after the
                // curve.
                ASSERT_LT(y, 0.18f * 4.0f);
                EXPECT_EQ(mit, voll);
                continue;
            }
            // "Bright" cases must reach 32x grey (5.76), where the test expects full desaturation.
            ASSERT_GE(y, 0.18f * 32.0f);
            for (int c = 0; c < 3; ++c) {
                // Each channel's distance from the reference luminance must shrink by the factor 1
                // - d.
                EXPECT_NEAR(mit[c] - y, (voll[c] - y) * (1.0f - k.d), 1e-5f * y) << c;
            }
        }
    }
}

TEST(Film, HalfAmountIsTheAverage) {
    const FilmKennlinie k = filmKennlinie(Material(3));
    const Rgb faelle[] = {{0.01f, 0.02f, 0.03f}, {0.5f, 0.3f, 0.9f}, {40.0f, 12.0f, 3.0f}, {-0.001f, 0.2f, 1.0f}};
    for (const Rgb& v : faelle) {
        const Rgb halb = film(v, k, 0.5f);
        const Rgb voll = film(v, k, 1.0f);
        // The absolute 1e-9 term keeps channels near zero from needing an exact match.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(halb[c], 0.5f * (v[c] + voll[c]), 1e-6f * std::abs(voll[c]) + 1e-9f);
        // Amount 0 must return the input exactly, NaN-free inputs compared with `==`.
        EXPECT_EQ(film(v, k, 0.0f), v);
    }
}

}  // namespace
}  // namespace zevuva::detail
