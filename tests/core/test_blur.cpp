/*
 * Checks the separable box blur in render/blur.h against a plain reference built here, where
 * referenzIndex, referenzLinie and referenzGauss rebuild the expected frame with double prefix
 * sums, three box passes along rows and then three down columns. Results are compared with memcmp,
 * so the library must match the reference's order of sums, its double arithmetic and its
 * multiplication by the reciprocal of the window width. The in-place, from-source and weighted-add
 * entry points run with one, three and eight threads. Further tests pin edge handling on single
 * lines, constant and sum-keeping planes, and empty regions.
 */
#include "render/blur.h"
#include "render/ebene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace zevuva::detail {
namespace {

// Plain per-line box blur as written down: clamp or mirror the index, double
// prefix sums, one line at a time.
int referenzIndex(int j, int n, bool spiegel) {
    // Clamping repeats the end sample; mirroring reflects with period 2n and repeats the edge,
    // e.g. n = 3, j = -1 gives m = 5 and so 6 - 1 - 5 = 0, while j = 3 gives 2.
    if (!spiegel) return std::min(std::max(j, 0), n - 1);
    const int p = 2 * n;
    int m = j % p;
    if (m < 0) m += p;
    return m < n ? m : p - 1 - m;
}

void referenzLinie(const std::vector<float>& src, std::vector<float>& dst, size_t start, int n,
                   size_t step, int r, bool spiegel) {
    // The prefix holds n + 2r padded samples after a leading zero, so output i reads prefix[i + 2r
    // + 1] - prefix[i], the sum over i - r to i + r, and the mean is taken by multiplying with 1 /
    // (2r + 1), the exact form the library is held to.
    std::vector<double> prefix(static_cast<size_t>(n + 2 * r + 1));
    prefix[0] = 0;
    for (int i = 0; i < n + 2 * r; ++i) {
        prefix[i + 1] = prefix[i] + src[start + step * referenzIndex(i - r, n, spiegel)];
    }
    for (int i = 0; i < n; ++i) {
        dst[start + step * i] = static_cast<float>((prefix[i + 2 * r + 1] - prefix[i]) * (1.0 / (2 * r + 1)));
    }
}

std::vector<float> referenzGauss(std::vector<float> p, int breite, int hoehe, int rx, int ry, bool spiegel) {
    std::vector<float> tmp(p.size());
    // A zero radius skips that direction; each pass writes tmp and the swap makes it the next
    // pass's input, so p holds the result after the last pass.
    for (int pass = 0; rx > 0 && pass < 3; ++pass) {
        for (int y = 0; y < hoehe; ++y) referenzLinie(p, tmp, size_t(y) * breite, breite, 1, rx, spiegel);
        p.swap(tmp);
    }
    for (int pass = 0; ry > 0 && pass < 3; ++pass) {
        // A column is a line starting at x with stride breite.
        for (int x = 0; x < breite; ++x) referenzLinie(p, tmp, size_t(x), hoehe, breite, ry, spiegel);
        p.swap(tmp);
    }
    return p;
}

// Deterministic values with a wide range, so rounding differences show.
std::vector<float> muster(size_t n) {
    std::vector<float> v(n);
    uint32_t s = 12345;
    for (float& x : v) {
        // Fixed-seed linear congruential step: the top 24 bits scaled by 2^-24 give 0 to 3, and
        // when the low three bits are zero 100 is added, mixing large and small terms in the
        // window sums.
        s = s * 1664525u + 1013904223u;
        x = static_cast<float>(s >> 8) / 16777216.0f * 3.0f + ((s & 7) == 0 ? 100.0f : 0.0f);
    }
    return v;
}

Ebene ebeneAus(const std::vector<float>& v) {
    Ebene e(v.size());
    // An empty vector's data() may be null, which memcpy must not receive, so the copy is skipped.
    if (!v.empty()) std::memcpy(e.data(), v.data(), v.size() * sizeof(float));
    return e;
}

std::vector<float> werte(const Ebene& e) { return std::vector<float>(e.data(), e.data() + e.size()); }

TEST(Blur, RandIndexClampsOrMirrorsWithEdgeRepeated) {
    // n = 3, j = -6 ... 6: 0 1 2 2 1 0 | 0 1 2 | 2 1 0 0
    const int spiegel[] = {0, 1, 2, 2, 1, 0, 0, 1, 2, 2, 1, 0, 0};
    const int klemme[] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2};
    for (int j = -6; j <= 6; ++j) {
        EXPECT_EQ(randIndex(j, 3, true), spiegel[j + 6]) << j;
        EXPECT_EQ(randIndex(j, 3, false), klemme[j + 6]) << j;
    }
    // With n = 1 every index maps to 0 in both modes.
    EXPECT_EQ(randIndex(-1, 1, true), 0);
    EXPECT_EQ(randIndex(5, 1, false), 0);
}

TEST(Blur, GaussPlaneMatchesPlainPerLineBlurBitForBit) {
    struct Fall {
        int breite, hoehe, rx, ry;
        bool spiegel;
    };
    const Fall faelle[] = {
        {53, 37, 3, 5, true},    // column tail after full 16-blocks, row tail after 8-groups
        {53, 37, 3, 5, false},
        {40, 29, 0, 7, false},   // vertical only
        {29, 40, 6, 0, true},    // horizontal only
        {7, 5, 20, 11, true},    // radius far beyond the line
        {7, 5, 20, 11, false},
        {1, 19, 4, 3, true},     // one column
        {19, 1, 3, 4, false},    // one row
        {1, 1, 2, 2, true},
        {130, 70, 61, 1, false},
        {16, 16, 1, 1, true},
        {9, 4, 0, 0, false},     // no blur at all
    };
    for (const Fall& f : faelle) {
        const std::vector<float> start = muster(size_t(f.breite) * f.hoehe);
        const std::vector<float> soll = referenzGauss(start, f.breite, f.hoehe, f.rx, f.ry, f.spiegel);
        // Every thread count must give the single-threaded reference's bits, so splitting lines
        // among threads may not change any sum.
        for (int threads : {1, 3, 8}) {
            Ebene e = ebeneAus(start);
            Vorrat vorrat;
            gaussPlane(e, {0, 0, f.breite, f.hoehe}, f.rx, f.ry, threads, f.spiegel, vorrat);
            const std::vector<float> ist = werte(e);
            ASSERT_EQ(ist.size(), soll.size());
            EXPECT_EQ(std::memcmp(ist.data(), soll.data(), soll.size() * sizeof(float)), 0)
                << f.breite << "x" << f.hoehe << " rx " << f.rx << " ry " << f.ry << " spiegel "
                << f.spiegel << " threads " << threads;

            // From a separate source into a plane of other values; the source stays as it was.
            const Ebene quelle = ebeneAus(start);
            // The target starts at -5 so any output the blur leaves unwritten shows as a mismatch.
            Ebene ziel = ebeneAus(std::vector<float>(start.size(), -5.0f));
            gaussPlaneVon(quelle.data(), ziel, {0, 0, f.breite, f.hoehe}, f.rx, f.ry, threads, f.spiegel, vorrat);
            const std::vector<float> von = werte(ziel);
            EXPECT_EQ(std::memcmp(von.data(), soll.data(), soll.size() * sizeof(float)), 0)
                << "from source " << f.breite << "x" << f.hoehe << " threads " << threads;
            EXPECT_EQ(werte(quelle), start);

            // Added with weights to a plane of other values: the same bits as a
            // separate sweep after the blur.
            const std::vector<float> alt(start.rbegin(), start.rend());
            for (bool erste : {true, false}) {
                Ebene summe = ebeneAus(alt);
                Ebene zwischen = ebeneAus(std::vector<float>(start.size(), -5.0f));
                gaussPlaneDazu(quelle.data(), zwischen, summe, {0, 0, f.breite, f.hoehe}, f.rx, f.ry, threads,
                               f.spiegel, vorrat, 0.3f, 0.7f, erste);
                std::vector<float> dazu(soll.size());
                for (size_t i = 0; i < soll.size(); ++i) {
                    // The expected value pins the order of operations: with erste the old sum is
                    // scaled by 0.3 and added to zero first, otherwise it is kept and only the
                    // blur is weighted by 0.7.
                    dazu[i] = erste ? (0.0f + 0.3f * alt[i]) + 0.7f * soll[i] : alt[i] + 0.7f * soll[i];
                }
                const std::vector<float> ist2 = werte(summe);
                EXPECT_EQ(std::memcmp(ist2.data(), dazu.data(), dazu.size() * sizeof(float)), 0)
                    << "added " << f.breite << "x" << f.hoehe << " rx " << f.rx << " ry " << f.ry << " erste "
                    << erste << " threads " << threads;
            }
        }
    }
}

TEST(Blur, ConstantPlaneStaysConstantAndMirroredSumIsKept) {
    const int breite = 23, hoehe = 17;
    for (bool spiegel : {false, true}) {
        Ebene e = ebeneAus(std::vector<float>(size_t(breite) * hoehe, 0.7f));
        Vorrat vorrat;
        // Radius 30 exceeds the width of 23, so windows read far past both edges; the plane must
        // still come back exactly 0.7 because each window averages equal values.
        gaussPlane(e, {0, 0, breite, hoehe}, 30, 4, 3, spiegel, vorrat);
        for (size_t i = 0; i < e.size(); ++i) ASSERT_EQ(e[i], 0.7f) << i << " spiegel " << spiegel;
    }
    for (int r : {1, 9, 40}) {
        const std::vector<float> start = muster(size_t(breite) * hoehe);
        double vorher = 0, nachher = 0;
        for (float v : start) vorher += v;
        Ebene e = ebeneAus(start);
        Vorrat vorrat;
        // Mirroring counts each sample equally often across a line, so the total is kept up to
        // float rounding, checked to a relative 1e-5.
        gaussPlane(e, {0, 0, breite, hoehe}, r, r + 2, 8, true, vorrat);
        for (size_t i = 0; i < e.size(); ++i) nachher += e[i];
        EXPECT_NEAR(nachher, vorher, 1e-5 * vorher) << r;
    }
}

TEST(Blur, ClampedEndCountsBorderOncePerMissingNeighbour) {
    // Bright sample at the left end, radius 2: output 0 averages indices -2..2.
    const std::vector<float> linie = {1, 0, 0, 0, 0, 0};
    std::vector<float> aus(linie.size());
    std::vector<double> prefix;
    // Clamped, the window -2 to 2 reads indices 0, 0, 0, 1, 2, so the bright sample counts three
    // times; output 2 sees it once and output 3 only zeros.
    boxLine(linie.data(), aus.data(), 6, 1, 2, prefix, false);
    EXPECT_EQ(aus[0], static_cast<float>(3.0 * (1.0 / 5.0)));  // -2, -1, 0 read the border
    EXPECT_EQ(aus[2], static_cast<float>(1.0 * (1.0 / 5.0)));
    EXPECT_EQ(aus[3], 0.0f);
    boxLine(linie.data(), aus.data(), 6, 1, 2, prefix, true);
    EXPECT_EQ(aus[0], static_cast<float>(2.0 * (1.0 / 5.0)));  // -1 mirrors to 0, -2 to 1

    // A column read with a stride: same rule down the column.
    const std::vector<float> spalte = {0, 9, 0, 9, 1, 9};  // every other value belongs elsewhere
    std::vector<float> spalteAus(6, -1.0f);
    // Step 2 makes the line the samples 0, 0, 1 at offsets 0, 2, 4; output 2 at offset 4 averages
    // indices 1, 2, 2 to 2/3, and odd offsets must stay at -1.
    boxLine(spalte.data(), spalteAus.data(), 3, 2, 1, prefix, false);
    EXPECT_EQ(spalteAus[4], static_cast<float>(2.0 * (1.0 / 3.0)));
    EXPECT_EQ(spalteAus[1], -1.0f);
}

TEST(Blur, HorizontalOnlyKeepsRowsApartAndEmptyPlaneIsUntouched) {
    const int breite = 31, hoehe = 9;
    std::vector<float> start(size_t(breite) * hoehe, 0.0f);
    for (int x = 0; x < breite; ++x) start[size_t(4) * breite + x] = float(x % 5);
    Ebene e = ebeneAus(start);
    Vorrat vorrat;
    // ry = 0 means no vertical pass, so rows other than 4 must stay exactly zero despite rx = 12.
    gaussPlane(e, {0, 0, breite, hoehe}, 12, 0, 8, false, vorrat);
    for (int y = 0; y < hoehe; ++y) {
        if (y == 4) continue;
        for (int x = 0; x < breite; ++x) ASSERT_EQ(e[size_t(y) * breite + x], 0.0f) << x << "," << y;
    }
    EXPECT_GT(e[size_t(4) * breite], 0.0f);

    const std::vector<float> klein = {1, 2, 3};
    // A region of zero width or height leaves the plane's three values as they were.
    for (auto [b, h] : {std::pair{0, 3}, std::pair{3, 0}}) {
        Ebene k = ebeneAus(klein);
        gaussPlane(k, {0, 0, b, h}, 5, 5, 4, true, vorrat);
        EXPECT_EQ(werte(k), klein);
    }
}

}  // namespace
}  // namespace zevuva::detail
