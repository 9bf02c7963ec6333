#include "render/korn.h"
#include "render/rauschen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zevuva::detail {
namespace {

// Material 1 ("Tageslicht mittel") grain values as the plan carries them.
Plan kornPlan(double sx, double sy, double zelle, uint32_t frame, uint32_t seed, float verlauf) {
    Plan p;
    p.geometrie.sx = sx;
    p.geometrie.sy = sy;
    p.kornSigma0 = 0.035f;
    p.kornSigma1 = 0.031f;
    p.kornSigma2 = 0.042f;
    p.kornGemeinsam = 0.55f;
    p.kornVerstaerkung = 3.0f;
    p.kornZelle = zelle;
    p.frameKey = frame;
    p.seedKey = seed * 4u;
    p.kornVerlauf = verlauf;
    p.kornSchatten = 1.25f;
    p.kornLichter = 0.5f;
    return p;
}

struct Zeile {
    std::vector<float> r, g, b;
};

// Values from deep shadow to far highlight, plus zero, negative and NaN.
Zeile testZeile(int n) {
    Zeile z{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n)};
    uint32_t h = 12345;
    for (int i = 0; i < n; ++i) {
        h = pcg(h);
        const float e = static_cast<float>(h % 20000) / 1000.0f - 12.0f;
        z.r[i] = 0.18f * std::exp2(e);
        z.g[i] = 0.18f * std::exp2(e * 0.7f);
        z.b[i] = 0.18f * std::exp2(-e * 0.5f);
    }
    z.r[3] = 0.0f;
    z.g[4] = -0.02f;
    z.b[5] = std::numeric_limits<float>::quiet_NaN();
    z.r[6] = std::numeric_limits<float>::infinity();
    return z;
}

bool gleicheBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

TEST(Korn, ZeileMatchesPixelReferenceBitForBit) {
    struct Fall {
        double sx, sy, zelle;
        uint32_t frame, seed;
        float verlauf;
        int x0, y;
    };
    const Fall faelle[] = {
        {1.0, 1.0, 2.0, 7, 0, 0.0f, 0, 0},
        {1.0, 1.0, 1.0, 0xFFFFFFFFu, 3, 0.0f, -37, -5},      // cell of one pixel, negative positions
        {2.0, 2.0, 2.0, 100, 1, 1.0f, 11, 40},               // proxy scale, full profile
        {1.5, 2.0, 3.7, 1234567, 9, 0.35f, 1900, 1079},      // anamorphic pixel aspect
        {0.25, 0.25, 1.6, 2, 2, 0.0f, 5000, 3000},           // cell many render pixels wide
    };
    const int n = 203;  // not a multiple of the block size
    for (const Fall& f : faelle) {
        SCOPED_TRACE(testing::Message() << "sx " << f.sx << " zelle " << f.zelle << " verlauf " << f.verlauf);
        const KornStufe k = kornStufe(kornPlan(f.sx, f.sy, f.zelle, f.frame, f.seed, f.verlauf), 0.7f);
        Zeile z = testZeile(n);
        const Zeile vorher = z;
        kornZeile(k, f.x0, f.y, n, z.r.data(), z.g.data(), z.b.data());
        int geaendert = 0;
        for (int i = 0; i < n; ++i) {
            float rgb[3] = {vorher.r[i], vorher.g[i], vorher.b[i]};
            kornPixel(k, f.x0 + i, f.y, rgb);
            ASSERT_TRUE(gleicheBits(z.r[i], rgb[0]) && gleicheBits(z.g[i], rgb[1]) && gleicheBits(z.b[i], rgb[2]))
                << "pixel " << i;
            geaendert += z.g[i] != vorher.g[i];
        }
        EXPECT_GT(geaendert, n / 2);
    }
}

// kornZeile against kornPixel over n pixels from (x0, y); returns the first
// pixel that differs in any bit, or -1.
int ersteAbweichung(const KornStufe& k, int x0, int y, const Zeile& vorher) {
    const int n = static_cast<int>(vorher.r.size());
    Zeile z = vorher;
    kornZeile(k, x0, y, n, z.r.data(), z.g.data(), z.b.data());
    for (int i = 0; i < n; ++i) {
        float rgb[3] = {vorher.r[i], vorher.g[i], vorher.b[i]};
        kornPixel(k, x0 + i, y, rgb);
        if (!gleicheBits(z.r[i], rgb[0]) || !gleicheBits(z.g[i], rgb[1]) || !gleicheBits(z.b[i], rgb[2])) return i;
    }
    return -1;
}

// Rows of one kind of content: every value in one exposure range, so whole
// passes go through the same branch of the profile.
Zeile gleichartigeZeile(int n, float vonStops, float bisStops) {
    Zeile z{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n)};
    for (int i = 0; i < n; ++i) {
        const float a = static_cast<float>(i % 37) / 36.0f;
        z.r[i] = 0.18f * std::exp2(vonStops + (bisStops - vonStops) * a);
        z.g[i] = 0.18f * std::exp2(bisStops + (vonStops - bisStops) * a);
        z.b[i] = z.r[(i * 7) % (i + 1)];
    }
    return z;
}

TEST(Korn, ZeileMatchesPixelForEveryCellSizeChunkAndContent) {
    // The row form reads lattice values prepared per pass and groups of
    // eight pixels; pass and group edges fall at different places for each
    // cell size, start and length.
    struct Lage {
        const char* name;
        double sx, zelle;
        int x0, n;
    };
    const Lage lagen[] = {
        {"cell of exactly one pixel", 1.0, 1.0, 5, 300},
        {"proxy cell of one pixel", 2.0, 2.0, -41, 129},
        {"cell just over one pixel", 1.0, 1.0000001, 1000, 257},
        {"cell of two pixels", 1.0, 2.0, -100, 300},
        {"cell of 3.7 pixels", 1.0, 3.7, 17, 9},
        {"cell of 40 pixels", 1.0, 40.0, -7, 8},
        {"one cell for the whole chunk", 1.0, 5000.0, 3, 256},
        {"cell of 0.9 pixels", 1.0, 0.9, 2, 300},
        {"cell narrower than a pixel", 1.0, 0.3, -20, 200},
        {"single pixel", 1.0, 2.0, 77, 1},
        {"seven pixels", 1.5, 3.0, 12, 7},
    };
    struct Inhalt {
        const char* name;
        Zeile zeile;
    };
    for (const Lage& l : lagen) {
        const Inhalt inhalte[] = {
            {"mixed with zero, NaN and infinity", testZeile(std::max(l.n, 7))},
            {"all above 2.5 stops", gleichartigeZeile(l.n, 2.6f, 9.0f)},
            {"all between the profile edges", gleichartigeZeile(l.n, -2.4f, 2.4f)},
            {"all deep shadow", gleichartigeZeile(l.n, -14.0f, -2.6f)},
        };
        for (const Inhalt& inhalt : inhalte) {
            Zeile z = inhalt.zeile;
            z.r.resize(l.n);
            z.g.resize(l.n);
            z.b.resize(l.n);
            for (float verlauf : {0.0f, 0.6f}) {
                const KornStufe k = kornStufe(kornPlan(l.sx, l.sx, l.zelle, 31, 2, verlauf), 0.8f);
                EXPECT_EQ(ersteAbweichung(k, l.x0, -3, z), -1)
                    << l.name << ", " << inhalt.name << ", verlauf " << verlauf;
            }
        }
    }
}

// Rows y0 ... y0 + zeilen - 1 of a band, each in chunks of stueck pixels
// through one set of kept lattice rows, against kornPixel; returns where the
// first pixel differs in any bit as "row y, pixel x", or "" if none does.
std::string ersteAbweichungImBand(const KornStufe& k, KornGitter& gz, int x0, int breite, int y0, int zeilen, int stueck,
                                  bool rueckwaerts) {
    const Zeile vorher = testZeile(breite);
    for (int y = y0; y < y0 + zeilen; ++y) {
        Zeile z = vorher;
        std::vector<int> anfaenge;
        for (int a = 0; a < breite; a += stueck) anfaenge.push_back(a);
        if (rueckwaerts) std::reverse(anfaenge.begin(), anfaenge.end());
        for (int a : anfaenge) {
            const int n = std::min(stueck, breite - a);
            kornZeile(k, gz, x0 + a, y, n, z.r.data() + a, z.g.data() + a, z.b.data() + a);
        }
        for (int i = 0; i < breite; ++i) {
            float rgb[3] = {vorher.r[i], vorher.g[i], vorher.b[i]};
            kornPixel(k, x0 + i, y, rgb);
            if (!gleicheBits(z.r[i], rgb[0]) || !gleicheBits(z.g[i], rgb[1]) || !gleicheBits(z.b[i], rgb[2])) {
                return "row " + std::to_string(y) + ", pixel " + std::to_string(x0 + i);
            }
        }
    }
    return "";
}

TEST(Korn, BandOfRowsReusingLatticeRowsMatchesPixel) {
    // Rows of a band share the lattice rows they keep: several pixel rows in
    // one lattice row, the next lattice row moving up, jumps of more than one
    // lattice row, and chunks that extend the kept span or fall before it.
    struct Band {
        const char* name;
        double sx, sy, zelle;
        int x0, breite, y0, zeilen, stueck;
        bool rueckwaerts;
    };
    const Band baender[] = {
        {"cell of one pixel, negative rows", 1.0, 1.0, 1.0, -37, 300, -6, 9, 256, false},
        {"cell of two pixels, band from mid-cell", 1.0, 1.0, 2.0, 5, 600, 1, 8, 256, false},
        {"cell of 3.7 pixels at proxy scale", 2.0, 2.0, 3.7, -300, 517, -9, 12, 100, false},
        {"anamorphic, rows crossing zero", 1.5, 2.0, 3.7, -20, 260, -4, 10, 128, false},
        {"cell of 40 pixels, many rows per cell", 1.0, 1.0, 40.0, 1900, 300, 37, 50, 64, false},
        {"cell narrower than a pixel", 1.0, 1.0, 0.3, -20, 200, 3, 5, 256, false},
        {"chunks right to left", 1.0, 1.0, 2.0, 11, 700, 2, 6, 256, true},
        {"chunks of one pixel", 1.0, 1.0, 2.5, -3, 20, -2, 6, 1, false},
    };
    for (const Band& band : baender) {
        for (float verlauf : {0.0f, 0.6f}) {
            const KornStufe k = kornStufe(kornPlan(band.sx, band.sy, band.zelle, 77, 5, verlauf), 0.8f);
            KornGitter gz;
            EXPECT_EQ(ersteAbweichungImBand(k, gz, band.x0, band.breite, band.y0, band.zeilen, band.stueck,
                                            band.rueckwaerts),
                      "")
                << band.name << ", verlauf " << verlauf;
            // The same kept rows then serve a band further up, further down
            // and elsewhere along the row.
            EXPECT_EQ(ersteAbweichungImBand(k, gz, band.x0, band.breite, band.y0 - 7, 3, band.stueck, false), "")
                << band.name << ", band above, verlauf " << verlauf;
            EXPECT_EQ(ersteAbweichungImBand(k, gz, band.x0 + 5000, band.breite, band.y0 + 40, 3, band.stueck, false),
                      "")
                << band.name << ", band far away, verlauf " << verlauf;
        }
    }
}

TEST(Korn, ZeileMatchesPixelAcrossTheShadowEdge) {
    // Deep shadows skip the stop value; values around that limit and around
    // the profile's own edge at 2^-2.5 of grey must still match pixel for pixel.
    EXPECT_LE(std::log2(std::nextafter(0.17f, 0.0f)), -2.5f);
    const KornStufe k = kornStufe(kornPlan(1.0, 1.0, 2.0, 3, 4, 1.0f), 0.7f);
    const int n = 256;
    Zeile z{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n)};
    float a = 0.17f * 0.18f;
    for (int i = 0; i < n / 2; ++i) a = std::nextafter(a, 0.0f);
    for (int i = 0; i < n; ++i) {
        z.r[i] = a;  // float by float across the limit
        z.g[i] = 0.18f * (0.16f + 0.04f * float(i) / n);  // from below the limit to past 2^-2.5
        z.b[i] = i % 2 ? 0.02f : 0.3f;
        a = std::nextafter(a, 1.0f);
    }
    const Zeile vorher = z;
    kornZeile(k, 3, 5, n, z.r.data(), z.g.data(), z.b.data());
    for (int i = 0; i < n; ++i) {
        float rgb[3] = {vorher.r[i], vorher.g[i], vorher.b[i]};
        kornPixel(k, 3 + i, 5, rgb);
        ASSERT_TRUE(gleicheBits(z.r[i], rgb[0]) && gleicheBits(z.g[i], rgb[1]) && gleicheBits(z.b[i], rgb[2]))
            << "pixel " << i;
    }
}

TEST(Korn, ZeileMatchesPixelWhenBlocksStayBelowTheHighlightRange) {
    // Passes without any value 2.5 stops above grey take a shorter path;
    // only pixel 150 has such a value, pixel 200 is NaN.
    const KornStufe k = kornStufe(kornPlan(1.0, 1.0, 2.0, 3, 4, 1.0f), 0.7f);
    const int n = 203;
    Zeile z{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n)};
    for (int i = 0; i < n; ++i) {
        const float e = static_cast<float>(i % 29) * 0.5f - 12.0f;  // -12 ... 2 stops
        z.r[i] = 0.18f * std::exp2(e);
        z.g[i] = 0.18f * std::exp2(e * 0.5f);
        z.b[i] = 0.18f * std::exp2(2.49f);
    }
    z.g[150] = 0.18f * std::exp2(4.0f);
    z.r[200] = std::numeric_limits<float>::quiet_NaN();
    const Zeile vorher = z;
    kornZeile(k, 9, 21, n, z.r.data(), z.g.data(), z.b.data());
    for (int i = 0; i < n; ++i) {
        float rgb[3] = {vorher.r[i], vorher.g[i], vorher.b[i]};
        kornPixel(k, 9 + i, 21, rgb);
        ASSERT_TRUE(gleicheBits(z.r[i], rgb[0]) && gleicheBits(z.g[i], rgb[1]) && gleicheBits(z.b[i], rgb[2]))
            << "pixel " << i;
    }
    EXPECT_NE(z.g[150], vorher.g[150]);
}

TEST(Korn, PatternIsAFunctionOfFrameAndSeed) {
    const int n = 256;
    auto muster = [&](uint32_t frame, uint32_t seed) {
        const KornStufe k = kornStufe(kornPlan(1.0, 1.0, 2.0, frame, seed, 0.0f), 1.0f);
        Zeile z{std::vector<float>(n, 0.18f), std::vector<float>(n, 0.18f), std::vector<float>(n, 0.18f)};
        kornZeile(k, 0, 17, n, z.r.data(), z.g.data(), z.b.data());
        return z.g;
    };
    auto unterschiede = [&](const std::vector<float>& a, const std::vector<float>& b) {
        int d = 0;
        for (int i = 0; i < n; ++i) d += a[i] != b[i];
        return d;
    };
    const auto basis = muster(42, 1);
    EXPECT_EQ(unterschiede(basis, muster(42, 1)), 0);
    EXPECT_GT(unterschiede(basis, muster(42, 2)), n * 9 / 10);
    EXPECT_GT(unterschiede(basis, muster(43, 1)), n * 9 / 10);
}

TEST(Korn, BlackStaysBlack) {
    for (float verlauf : {0.0f, 1.0f}) {
        const KornStufe k = kornStufe(kornPlan(1.0, 1.0, 2.0, 5, 5, verlauf), 1.0f);
        std::vector<float> r(100, 0.0f), g(100, 0.0f), b(100, 0.0f);
        kornZeile(k, 0, 0, 100, r.data(), g.data(), b.data());
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(r[i] == 0.0f && g[i] == 0.0f && b[i] == 0.0f) << i;
    }
}

TEST(Korn, GitterFromHash) {
    // hash4(0, 0, 0, 0) = 0x8D324821: (18465.5 + 36146.5) / 65536 - 1.
    const KornStufe k = kornStufe(kornPlan(1.0, 1.0, 2.0, 0, 0, 0.0f), 1.0f);
    EXPECT_EQ(gitter(k, 0, 0, 0), -0.16668701171875f);
}

// A 3840-wide frame with cell 2: the proxy at scale 0.5 puts every pixel
// centre on a lattice point of the full-resolution lattice.
TEST(Korn, ProxySamplesTheFullResolutionLattice) {
    const KornStufe voll = kornStufe(kornPlan(1.0, 1.0, 2.0, 9, 4, 0.0f), 1.0f);
    const KornStufe proxy = kornStufe(kornPlan(2.0, 2.0, 2.0, 9, 4, 0.0f), 1.0f);
    const int y = 31;
    const int n = 80;
    std::vector<float> r(n, 0.18f), g(n, 0.18f), b(n, 0.18f);
    kornZeile(proxy, 100, y, n, r.data(), g.data(), b.data());
    const float L = 0.2126f * 0.18f + 0.7152f * 0.18f + 0.0722f * 0.18f;
    const float alt = 1.0f / (1.0f + 0.5f * L);
    for (int i = 0; i < n; ++i) {
        const int x = 100 + i;
        // Same noise at the same physical position in the full-resolution render.
        EXPECT_EQ(rauschen(voll, 2.0 * x + 1.0, 2.0 * y + 1.0, 0), gitter(voll, x, y, 0));
        const float gem = gitter(voll, x, y, 3);
        const float nR = proxy.kornWurzelK * gem + proxy.kornWurzelU * gitter(voll, x, y, 0);
        const float erwartet = 0.18f * (1.0f + 1.0f * 0.035f * 3.0f * nR * alt);
        ASSERT_EQ(r[i], erwartet) << x;
    }
}

TEST(Korn, Gewichte) {
    const KornStufe ohne = kornStufe(kornPlan(1.0, 1.0, 2.0, 0, 0, 0.0f), 1.0f);
    EXPECT_EQ(kornGewicht(ohne, 0.0f, 0.5f), 1.0f);
    EXPECT_EQ(kornGewicht(ohne, 2.0f, 0.01f), 0.5f);

    const KornStufe mit = kornStufe(kornPlan(1.0, 1.0, 2.0, 0, 0, 1.0f), 1.0f);
    EXPECT_NEAR(kornGewicht(mit, 0.3f, 0.18f / std::exp2(2.5f)), 1.25f, 1e-6f);
    EXPECT_EQ(kornGewicht(mit, 0.3f, 0.18f), 1.0f);
    EXPECT_NEAR(kornGewicht(mit, 0.3f, 0.18f * std::exp2(2.5f)), 0.5f, 1e-6f);
    // Half the profile, half the luminance fall-off.
    const KornStufe halb = kornStufe(kornPlan(1.0, 1.0, 2.0, 0, 0, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(kornGewicht(halb, 2.0f, 0.001f), 0.5f * 0.5f + 0.5f * 1.25f);

    EXPECT_EQ(kornProfil(mit, -3.0f), 1.25f);
    EXPECT_EQ(kornProfil(mit, std::numeric_limits<float>::quiet_NaN()), 1.25f);
    // Continuous at 2.5 stops and falling beyond.
    EXPECT_NEAR(kornProfil(mit, std::nextafter(2.5f, 0.0f)), kornProfil(mit, 2.5f), 1e-5f);
    EXPECT_LT(kornProfil(mit, 4.0f), kornProfil(mit, 3.0f));
    EXPECT_NEAR(kornProfil(mit, -1.25f), 1.125f, 1e-6f);  // smoothstep midpoint
}

}  // namespace
}  // namespace zevuva::detail
