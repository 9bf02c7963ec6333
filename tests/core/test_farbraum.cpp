/*
 * Tests the conversions between encoded camera curves and linear light: decodeD/encodeD in double,
 * decode/encode per float, the row functions decodeZeile/encodeZeile, and their exact counterparts
 * decodeZeileGenau/encodeZeileGenau. The checks cover which side wins at a breakpoint, signs and
 * NaN, bit-for-bit pass-through for Linear and unknown spaces, and round-trip accuracy in double.
 * They also check that the rows match the scalar and exact paths bit for bit, in place and on
 * short rows. With ZEVUVA_SCHRANKE defined, further tests check that the fast AVX curves and their
 * exp2/log2 stay inside their declared error bounds without those bounds being needlessly loose.
 */
#include "farbraum/farbraum.h"

#include "farbraum/kurven.h"
#include "farbraum/kurven_schnell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace zevuva::detail {
namespace {

using S = InputSpace;
#if defined(ZEVUVA_SCHRANKE)
using schranke::D;
#endif

constexpr float fnan = std::numeric_limits<float>::quiet_NaN();
constexpr float finf = std::numeric_limits<float>::infinity();

// The curves the loops below run over; Linear is left out here and tested on its own for
// pass-through, so a new curve must be added to this list to be covered.
const S alleKurven[] = {S::DaVinciIntermediate, S::LogC3, S::LogC4, S::ACEScct, S::Rec709,
                        S::SLog3, S::VLog, S::CanonLog3, S::Log3G10, S::AppleLog,
                        S::FLog2, S::NLog, S::FilmGen5};

// One float step toward minus or plus infinity, used to probe the floats right beside a
// breakpoint.
float unten(float v) { return std::nextafter(v, -finf); }
float oben(float v) { return std::nextafter(v, finf); }

TEST(Farbraum, LogC4KonstantenFromClosedForms) {
    // Each constant must match its closed form to within four ulps, and a second call must return
    // the same cached object.
    const LogC4Konstanten& k = logC4Konstanten();
    EXPECT_DOUBLE_EQ(k.a, 2231.8263090676883);
    EXPECT_DOUBLE_EQ(k.b, 0.9071358748778103);
    EXPECT_DOUBLE_EQ(k.c, 0.09286412512218964);
    EXPECT_DOUBLE_EQ(k.s, 0.1135972086105891);
    EXPECT_DOUBLE_EQ(k.t, -0.01805699611991131);
    EXPECT_EQ(&k, &logC4Konstanten());
}

// Exactly at a breakpoint the side written wins. Expected values were worked
// out separately; the two sides differ far more than the tolerance here.
TEST(Farbraum, BreakpointsTakeTheWrittenSide) {
    struct Fall {
        const char* was;
        double (*f)(InputSpace, double);
        S raum;
        double ein;
        double erwartet;
    };
    // Each name gives the comparison written at that breakpoint. For example, "<= linear" means an
    // input equal to the breakpoint takes the linear side, and "> not taken" means a strict test
    // fails there. LogC4 below zero is linear: -0.5 maps to -0.5*s + t.
    const Fall faelle[] = {
        {"DaVinci decode <= linear", decodeD, S::DaVinciIntermediate, 0.02740668, 0.002624088021941948},
        {"DaVinci encode <= linear", encodeD, S::DaVinciIntermediate, 0.00262409, 0.0274067006593695},
        // float(0.00262409) lies above the breakpoint: log side.
        {"DaVinci encode float(bp)", encodeD, S::DaVinciIntermediate, double(0.00262409f), 0.027406700968098996},
        {"DaVinci encode float below bp", encodeD, S::DaVinciIntermediate, double(unten(0.00262409f)),
         double(unten(0.00262409f)) * 10.44426855},
        {"LogC3 decode <= linear", decodeD, S::LogC3, 0.149657834105, 0.010591},
        {"LogC3 encode > not taken", encodeD, S::LogC3, 0.010591, 0.149657834105},
        {"V-Log decode < not taken", decodeD, S::VLog, 0.181, 0.010000055577655825},
        {"V-Log encode < not taken", encodeD, S::VLog, 0.01, 0.18099968876500305},
        {"F-Log2 decode < not taken", decodeD, S::FLog2, 0.100686685370811, 0.0008889999999999558},
        {"F-Log2 encode < not taken", encodeD, S::FLog2, 0.000889, 0.10068668537081138},
        {"Canon decode lower bp: middle", decodeD, S::CanonLog3, 0.097465473, -0.012599999908882895},
        {"Canon decode upper bp: middle", decodeD, S::CanonLog3, 0.15277891, 0.012600001275639466},
        {"Apple decode >= log", decodeD, S::AppleLog, 0.20855531595464202, 0.009999999562403574},
        {"LogC4 decode 0 is t", decodeD, S::LogC4, 0.0, -0.01805699611991131},
        {"LogC4 decode negative linear", decodeD, S::LogC4, -0.5, -0.5 * 0.1135972086105891 - 0.01805699611991131},
        {"N-Log decode lower bp: seam", decodeD, S::NLog, 0.44150459825500105, 0.328},
    };
    for (const Fall& f : faelle) {
        const double ist = f.f(f.raum, f.ein);
        // The relative tolerance of 1e-13 is far tighter than the jump between the two sides, so
        // landing on the wrong side cannot pass.
        EXPECT_NEAR(ist, f.erwartet, 1e-13 * std::fabs(f.erwartet)) << f.was;
    }
}

TEST(Farbraum, FloatExamples) {
    struct Fall {
        const char* was;
        float (*f)(InputSpace, float);
        S raum;
        float ein;
        float erwartet;
    };
    const Fall faelle[] = {
        // float(0.02740668) lies below the decode breakpoint.
        {"DaVinci decode float(bp)", decode, S::DaVinciIntermediate, 0.02740668f, 0.00262408796697855f},
        {"N-Log decode 0.4416 in seam", decode, S::NLog, 0.4416f, 0.328f},
        {"N-Log seam, upper end", decode, S::NLog, unten(0.4416312310951134f), 0.328f},
        {"Rec709 decode -0.5", decode, S::Rec709, -0.5f, -0.18946456909179688f},
        {"Canon encode 0 middle", encode, S::CanonLog3, 0.0f, 0.12512219f},
        // float(-0.01) + 0.01 > 0 in double: log side, tiny and positive.
        {"Log3G10 encode float(-0.01)", encode, S::Log3G10, -0.01f, 3.3958305056813742e-09f},
        {"Log3G10 encode below -0.01", encode, S::Log3G10, unten(-0.01f), -1.0753471002544757e-08f},
        {"Apple decode 0", decode, S::AppleLog, 0.0f, -0.05641088f},
        {"Apple decode below 0", decode, S::AppleLog, -1e-30f, -0.05641088f},
        {"Apple decode -0.5", decode, S::AppleLog, -0.5f, -0.05641088f},
        {"Apple decode -inf", decode, S::AppleLog, -finf, -0.05641088f},
        {"Apple encode below black", encode, S::AppleLog, unten(-0.05641088f), 0.0f},
        {"Apple encode -1e9", encode, S::AppleLog, -1e9f, 0.0f},
        {"Apple encode -inf", encode, S::AppleLog, -finf, 0.0f},
    };
    // Float results must match exactly. Apple Log decodes everything at or below 0, down to -inf,
    // to -0.05641088, and encodes anything below that black level to 0. In double, float(-0.01)
    // lies just above -0.01, which puts Log3G10 on its log side, while the next float down is on
    // the negative linear side.
    for (const Fall& f : faelle) EXPECT_EQ(f.f(f.raum, f.ein), f.erwartet) << f.was;
}

TEST(Farbraum, NLogSeamMapsTo0328) {
    // Every float between the cube-side and log-side images of 0.328 decodes
    // to exactly 0.328; the neighbours outside come from the curve branches.
    float erster = 0.44150459825500105f;
    while (double(erster) < 0.44150459825500105) erster = oben(erster);
    float letzter = 0.4416312310951134f;
    while (double(letzter) >= 0.4416312310951134) letzter = unten(letzter);
    // These checks prove the range is tight: the float just outside each end lies outside the seam
    // and decodes to something other than 0.328.
    ASSERT_LT(double(unten(erster)), 0.44150459825500105);
    ASSERT_GT(double(oben(letzter)), 0.4416312310951134);
    EXPECT_NE(decodeD(S::NLog, double(unten(erster))), 0.328);
    EXPECT_NE(decodeD(S::NLog, double(oben(letzter))), 0.328);
    for (float y = erster; y <= letzter; y = oben(y)) {
        ASSERT_EQ(decodeD(S::NLog, double(y)), 0.328) << y;
        ASSERT_EQ(decode(S::NLog, y), 0.328f) << y;
    }
}

TEST(Farbraum, Rec709IsOddSymmetric) {
    for (float v : {1e-30f, 1e-6f, 0.018f, 0.5f, 1.0f, 7.5f, finf}) {
        // Negation must commute with both directions exactly, from 1e-30 up to infinity.
        EXPECT_EQ(decode(S::Rec709, -v), -decode(S::Rec709, v)) << v;
        EXPECT_EQ(encode(S::Rec709, -v), -encode(S::Rec709, v)) << v;
    }
}

TEST(Farbraum, NaNFollowsTheFailedComparisons) {
    // NaN fails every comparison, so each curve takes whichever branch its failed tests lead to.
    // For all curves but Apple Log that branch computes with the NaN and returns NaN; Apple Log
    // lands on its clamped black values instead.
    for (S raum : alleKurven) {
        const float d = decode(raum, fnan);
        const float e = encode(raum, fnan);
        if (raum == S::AppleLog) {
            EXPECT_EQ(d, -0.05641088f);
            EXPECT_EQ(e, 0.0f);
        } else {
            EXPECT_TRUE(std::isnan(d)) << int(raum);
            EXPECT_TRUE(std::isnan(e)) << int(raum);
        }
    }
}

TEST(Farbraum, LinearAndUnknownPassBitsThrough) {
    const float payloadNaN = std::bit_cast<float>(0x7fc12345u);
    const float negNaN = std::bit_cast<float>(0xffc00001u);
    std::vector<float> werte = {0.0f, -0.0f, 0.18f, -3.5f, 1e-42f, finf, -finf, payloadNaN, negNaN};
    // S(14) and S(-1) stand for spaces outside the list. Like Linear, they must return each
    // input's exact bits, including the sign of zero, subnormals and NaN payloads, in scalar and
    // row form.
    for (S raum : {S::Linear, S(14), S(-1)}) {
        std::vector<float> zeileD(werte.size()), zeileE(werte.size());
        decodeZeile(raum, werte.data(), zeileD.data(), werte.size());
        encodeZeile(raum, werte.data(), zeileE.data(), werte.size());
        for (std::size_t i = 0; i < werte.size(); ++i) {
            const auto bits = std::bit_cast<uint32_t>(werte[i]);
            EXPECT_EQ(std::bit_cast<uint32_t>(decode(raum, werte[i])), bits) << int(raum) << " " << i;
            EXPECT_EQ(std::bit_cast<uint32_t>(encode(raum, werte[i])), bits) << int(raum) << " " << i;
            EXPECT_EQ(std::bit_cast<uint32_t>(zeileD[i]), bits) << int(raum) << " " << i;
            EXPECT_EQ(std::bit_cast<uint32_t>(zeileE[i]), bits) << int(raum) << " " << i;
        }
    }
}

// Round trips in double. The published constants make some curves' two
// sides meet only approximately, so within 1e-6 of those breakpoints the
// round trip is only as good as that gap; elsewhere it is exact to 1e-12.
struct Knick {
    // Where the two sides of a curve fail to meet: the breakpoint position.
    double bei;
    // The relative round-trip error allowed within 1e-6 of that breakpoint.
    double toleranz;
};
struct Rundreise {
    S raum;
    double yVon, yBis;          // encoded range for encode(decode(y))
    double xVon;                // linear range [xVon, 50] for decode(encode(x))
    std::vector<Knick> yKnicke; // encoded breakpoints whose sides do not meet
    std::vector<Knick> xKnicke; // linear breakpoints whose sides do not meet
};

double toleranz(const std::vector<Knick>& knicke, double v) {
    // The first Knick within 1e-6 of v sets the tolerance; any other v gets the strict default.
    for (const Knick& k : knicke)
        if (std::fabs(v - k.bei) <= 1e-6) return k.toleranz;
    return 1e-12;
}

std::vector<double> stuetzstellen(double von, double bis, const std::vector<Knick>& knicke) {
    std::vector<double> v;
    constexpr int n = 20000;
    // 20001 evenly spaced samples over [von, bis]. For each breakpoint, a further 6001 samples
    // 1e-10 apart cover ±3e-7 around it, all inside the 1e-6 window that toleranz widens.
    for (int i = 0; i <= n; ++i) v.push_back(von + (bis - von) * i / n);
    for (const Knick& k : knicke)
        for (int i = -3000; i <= 3000; ++i) v.push_back(k.bei + i * 1e-10);
    return v;
}

TEST(Farbraum, RoundTripsInDouble) {
    const std::vector<Rundreise> faelle = {
        {S::DaVinciIntermediate, -0.1, 1.0, -0.05, {{0.02740668, 2e-8}}, {{0.00262409, 2e-8}}},
        {S::LogC3, -0.1, 1.0, -0.05, {}, {{0.010591, 5e-6}}},
        {S::LogC4, -0.1, 1.0, -0.05, {}, {}},
        {S::ACEScct, -0.1, 1.3, -0.05, {}, {}},
        {S::Rec709, -1.0, 1.0, -0.05, {}, {}},
        {S::SLog3, -0.1, 1.0, -0.05, {}, {}},
        {S::VLog, -0.1, 1.0, -0.05, {}, {{0.01, 6e-6}}},
        {S::CanonLog3, -0.1, 1.0, -0.05, {{0.097465473, 5e-8}, {0.15277891, 5e-8}}, {{-0.0126, 2e-7}, {0.0126, 2e-7}}},
        {S::Log3G10, -0.1, 1.0, -0.05, {}, {}},
        // Below 0 Apple Log is flat, below -0.05641088 encode is clamped.
        {S::AppleLog, 0.0, 1.0, -0.05641088, {{0.20855531595464202, 2e-8}}, {{0.01, 5e-8}}},
        {S::FLog2, -0.1, 1.0, -0.05, {{0.100686685370811, 5e-6}}, {{0.000889, 5e-6}}},
        // Near y = 0 the cube side cancels against 0.0075; the seam is not invertible.
        {S::NLog, 0.01, 1.0, -0.05, {}, {}},
        {S::FilmGen5, -0.1, 1.0, -0.05, {}, {}},
    };
    for (const Rundreise& f : faelle) {
        for (double y : stuetzstellen(f.yVon, f.yBis, f.yKnicke)) {
            // N-Log decodes the whole seam to 0.328, so encoding cannot recover y there.
            if (f.raum == S::NLog && y >= 0.44150459825500105 && y < 0.4416312310951134) continue;
            const double zurueck = encodeD(f.raum, decodeD(f.raum, y));
            // The error is relative to |y| with a floor of 1e-3. Near zero the default therefore
            // allows an absolute 1e-15 (1e-12 × 1e-3) rather than asking for exactness.
            ASSERT_LE(std::fabs(zurueck - y), toleranz(f.yKnicke, y) * std::max(std::fabs(y), 1e-3))
                << "curve " << int(f.raum) << " y " << y;
        }
        for (double x : stuetzstellen(f.xVon, 50.0, f.xKnicke)) {
            const double zurueck = decodeD(f.raum, encodeD(f.raum, x));
            ASSERT_LE(std::fabs(zurueck - x), toleranz(f.xKnicke, x) * std::max(std::fabs(x), 1e-3))
                << "curve " << int(f.raum) << " x " << x;
        }
    }
}

// The row versions must give the scalar results bit for bit.
std::vector<float> pruefwerte() {
    std::vector<float> v;
    constexpr int n = 1 << 18;
    // 2^18+1 points across the encoded range [-0.25, 1.3], then as many linear values log-spaced
    // from 2^-30 to 2^10.
    for (int i = 0; i <= n; ++i) v.push_back(-0.25f + 1.55f * float(i) / float(n));     // encoded range
    for (int i = 0; i <= n; ++i) v.push_back(std::exp2(-30.0f + 40.0f * float(i) / float(n)));  // linear, log-spaced
    // A finer sweep of [-0.1, 0.1] around zero, where several curves change branch.
    for (int i = 0; i <= n / 16; ++i) v.push_back(-0.1f + 0.2f * float(i) / float(n / 16));
    const double knicke[] = {0.02740668, 0.00262409, 0.149657834105, 0.010591, 0.155251141552511, 0.0078125,
                             0.16736099187966763, 0.01125, 0.181, 0.01, 0.097465473, 0.15277891, -0.0126, 0.0126,
                             -0.01, 0.20855531595464202, -0.05641088, 0.100686685370811, 0.000889,
                             0.44150459825500105, 0.4416312310951134, 0.328, 0.13388378308667, 0.005, 0.0,
                             -0.01805699611991131};
    // For each listed value, adds float(k) and the two floats on either side of it: five floats
    // per value.
    for (double k : knicke)
        for (float f = unten(unten(float(k))), ende = oben(oben(float(k))); f <= ende; f = oben(f)) v.push_back(f);
    const float fmax = std::numeric_limits<float>::max();
    const float fmin = std::numeric_limits<float>::denorm_min();
    // Signed zeros, NaN of both signs, infinities, the largest and smallest floats, and large
    // magnitudes, where branches and clamps must still agree.
    for (float s : {0.0f, -0.0f, fnan, -fnan, finf, -finf, fmax, -fmax, 1e30f, -1e30f, 1e10f, -1e10f, fmin, -fmin})
        v.push_back(s);
    while (v.size() % 4 != 3) v.push_back(0.5f);  // a tail for the padded vector
    return v;
}

TEST(Farbraum, RowsMatchScalarBitForBit) {
    const std::vector<float> ein = pruefwerte();
    // A length of 3 mod 4 leaves a short tail after the last full group of four; this assertion
    // keeps pruefwerte from losing that tail.
    ASSERT_EQ(ein.size() % 4, 3u);
    std::vector<float> aus(ein.size());
    for (S raum : alleKurven) {
        for (bool dekodieren : {true, false}) {
            if (dekodieren) decodeZeile(raum, ein.data(), aus.data(), ein.size());
            else encodeZeile(raum, ein.data(), aus.data(), ein.size());
            std::size_t abweichungen = 0;
            for (std::size_t i = 0; i < ein.size(); ++i) {
                const float s = dekodieren ? decode(raum, ein[i]) : encode(raum, ein[i]);
                // NaN counts as a match with any NaN, whatever its payload; every other value must
                // match bit for bit.
                const bool gleich = std::isnan(s) ? std::isnan(aus[i]) : std::bit_cast<uint32_t>(s) == std::bit_cast<uint32_t>(aus[i]);
                // Only the first five mismatches are reported, to keep the output readable; the
                // count after the loop still fails the test for any mismatch.
                if (!gleich && ++abweichungen <= 5)
                    ADD_FAILURE() << "curve " << int(raum) << (dekodieren ? " decode " : " encode ") << ein[i]
                                  << ": scalar " << s << " row " << aus[i];
            }
            EXPECT_EQ(abweichungen, 0u) << "curve " << int(raum) << (dekodieren ? " decode" : " encode");
        }
    }
}

TEST(Farbraum, RowsWorkInPlaceAndOnShortRows) {
    const float werte[] = {-0.2f, 0.0f, 0.05f, 0.18f, 0.44f, 0.9f, 3.0f};
    for (S raum : {S::LogC3, S::NLog, S::AppleLog}) {
        // Lengths 0 to 7 cover the empty row and every short tail. The sentinel after n must
        // survive both calls, so the rows write nothing past their end.
        for (std::size_t n = 0; n <= std::size(werte); ++n) {
            std::vector<float> zeile(werte, werte + n);
            zeile.push_back(-123.0f);  // must stay untouched
            decodeZeile(raum, zeile.data(), zeile.data(), n);
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(zeile[i], decode(raum, werte[i])) << n << " " << i;
            EXPECT_EQ(zeile[n], -123.0f);
            // Works in place on the row that was just decoded, so each value must equal encode
            // applied to the scalar decode.
            encodeZeile(raum, zeile.data(), zeile.data(), n);
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_EQ(zeile[i], encode(raum, decode(raum, werte[i]))) << n << " " << i;
            EXPECT_EQ(zeile[n], -123.0f);
        }
    }
}

// The rows take a faster bounded path where it decides the floats; every
// value must still be the exact path's, bit for bit, in place as well. The
// inputs sweep each curve's working range densely, in both directions; a
// wide range where the exponentials leave the fast path's range; powers of
// two from the smallest subnormal to the largest float with their
// neighbours; the breakpoints and special values above; and random bit
// patterns (NaN, infinities, subnormals, huge and negative values).
TEST(Farbraum, FastRowsEqualExactRows) {
    std::vector<float> kodiert;
    // 2^18 points evenly spaced across the encoded range.
    for (int i = 0; i < (1 << 18); ++i) kodiert.push_back(-0.1f + 1.3f * static_cast<float>(i) / (1 << 18));
    std::vector<float> weit;
    // A wide sweep over [-8, 8], beyond the range the fast exponentials cover.
    for (int i = 0; i < (1 << 16); ++i) weit.push_back(-8.0f + 16.0f * static_cast<float>(i) / (1 << 16));
    // Every power of two from 2^-149 (the smallest subnormal) to 2^127, with its float neighbours
    // and both signs.
    for (int k = -149; k <= 127; ++k) {
        const float p = std::ldexp(1.0f, k);
        for (float v : {unten(p), p, oben(p)}) {
            weit.push_back(v);
            weit.push_back(-v);
        }
    }
    // A fixed seed gives the same random bit patterns on every run.
    std::mt19937 zufall(7);
    std::vector<float> bits(1 << 16);
    for (float& v : bits) v = std::bit_cast<float>(static_cast<uint32_t>(zufall()));
    const std::vector<float> besondere = pruefwerte();
    std::vector<float> linear(kodiert.size()), schnell, genau;
    const std::vector<float>* const eingaben[] = {&kodiert, &linear, &weit, &besondere, &bits};
    for (S raum : alleKurven) {
        SCOPED_TRACE(int(raum));
        // The linear inputs are the exact decode of the encoded sweep, so encode is tried on
        // linear values that span the same curve range.
        decodeZeileGenau(raum, kodiert.data(), linear.data(), kodiert.size());
        for (const std::vector<float>* ein : eingaben) {
            genau.resize(ein->size());
            for (bool dekodieren : {true, false}) {
                const auto zeile = dekodieren ? decodeZeile : encodeZeile;
                (dekodieren ? decodeZeileGenau : encodeZeileGenau)(raum, ein->data(), genau.data(), ein->size());
                for (bool anOrt : {false, true}) {
                    schnell = *ein;
                    // schnell starts as a copy of the input, so in place it reads from itself;
                    // otherwise it reads ein and overwrites the copy.
                    zeile(raum, anOrt ? schnell.data() : ein->data(), schnell.data(), ein->size());
                    std::size_t abweichungen = 0;
                    for (std::size_t i = 0; i < ein->size(); ++i) {
                        if (std::bit_cast<uint32_t>(schnell[i]) != std::bit_cast<uint32_t>(genau[i]) &&
                            ++abweichungen <= 5) {
                            ADD_FAILURE() << (dekodieren ? "decode " : "encode ") << (*ein)[i] << ": fast "
                                          << schnell[i] << " exact " << genau[i] << (anOrt ? " in place" : "");
                        }
                    }
                    EXPECT_EQ(abweichungen, 0u) << (dekodieren ? "decode" : "encode") << (anOrt ? " in place" : "");
                }
            }
        }
    }
}

#if defined(ZEVUVA_SCHRANKE)
// Worst distance of the fast value from the formula in double, as a share of
// its bound, over one curve and direction; fails where the bound is broken.
template <class F>
double schrankeGegenDouble(const std::vector<float>& ein, F kurve, double (*soll)(InputSpace, double), S raum) {
    double groesster = 0;
    alignas(32) double w[schranke::kStrecke], h[schranke::kStrecke];
    // Works in blocks of at most kStrecke values, each cut down to a multiple of four; up to three
    // trailing values go unchecked.
    for (std::size_t i = 0; i + 4 <= ein.size(); i += schranke::kStrecke) {
        const std::size_t m = std::min(schranke::kStrecke, (ein.size() - i) / 4 * 4);
        // The callback receives, at offset j, the fast values w and the span widths h for one
        // group and stores them for the check below.
        schranke::strecke(&ein[i], m, kurve, [&](std::size_t j, schranke::Spanne s) {
            _mm256_storeu_pd(w + j, s.w);
            _mm256_storeu_pd(h + j, s.h);
        });
        for (std::size_t j = 0; j < m; ++j) {
            // The span is twice the bound and a little more.
            const double f = h[j] / 2;
            // An infinite span or a NaN value carries no bound to test.
            if (!std::isfinite(f) || std::isnan(w[j])) continue;
            const double abstand = std::fabs(soll(raum, ein[i + j]) - w[j]);
            EXPECT_LE(abstand, f) << "curve " << int(raum) << " at " << ein[i + j];
            // The worst share of the bound is kept so that the caller can check the sweep actually
            // comes near it.
            if (f > 0) groesster = std::max(groesster, abstand / f);
        }
    }
    return groesster;
}

// Equal bits above rest on the bounds the fast curves carry; they must hold
// against the formulas in double (the scalar library's, within an ulp of the
// vector one). The sweep comes close to them in both directions, so a bound
// 64 times too small fails here.
TEST(Farbraum, FastBoundCoversTheDoubleValue) {
    std::vector<float> kodiert, linear;
    for (int i = 0; i < (1 << 16); ++i) kodiert.push_back(-0.1f + 1.3f * static_cast<float>(i) / (1 << 16));
    double groessterDecode = 0, groessterEncode = 0;
    // Decodes the encoded sweep exactly to get linear inputs, then checks the decode bounds on the
    // sweep and the encode bounds on those inputs.
    const auto pruefen = [&](S raum, auto dekodieren, auto kodieren) {
        linear.resize(kodiert.size());
        decodeZeileGenau(raum, kodiert.data(), linear.data(), kodiert.size());
        groessterDecode = std::max(groessterDecode, schrankeGegenDouble(kodiert, dekodieren, decodeD, raum));
        groessterEncode = std::max(groessterEncode, schrankeGegenDouble(linear, kodieren, encodeD, raum));
    };
    // A templated lambda, instantiated once per curve through an explicit operator() call. LogC4
    // is checked separately because its curve functions take the runtime constants k.
    const auto kurve = [&]<S R>() {
        pruefen(
            R, [](auto m, auto y) { return kurven::decodeKurve<R>(m, y); },
            [](auto m, auto x) { return kurven::encodeKurve<R>(m, x); });
    };
    kurve.operator()<S::DaVinciIntermediate>();
    kurve.operator()<S::LogC3>();
    kurve.operator()<S::ACEScct>();
    kurve.operator()<S::Rec709>();
    kurve.operator()<S::SLog3>();
    kurve.operator()<S::VLog>();
    kurve.operator()<S::CanonLog3>();
    kurve.operator()<S::Log3G10>();
    kurve.operator()<S::AppleLog>();
    kurve.operator()<S::FLog2>();
    kurve.operator()<S::NLog>();
    kurve.operator()<S::FilmGen5>();
    const LogC4Konstanten& k = logC4Konstanten();
    pruefen(
        S::LogC4, [&](auto m, auto y) { return kurven::decodeLogC4(m, y, k); },
        [&](auto m, auto x) { return kurven::encodeLogC4(m, x, k); });
    std::printf("fast curve bounds: worst distance %.3g (decode), %.3g (encode) of the bound\n", groessterDecode,
                groessterEncode);
    // The lower limit fails if every distance stays under 1/64 of the bound, that is, if the bound
    // is more than 64 times looser than anything the sweep reaches.
    EXPECT_GT(groessterDecode, 1.0 / 64);
    EXPECT_GT(groessterEncode, 1.0 / 64);
}

// The fast exponential and logarithm against long double: within what they
// declare and not far within, so that a bound 64 times too small fails; NaN
// outside their ranges.
TEST(Farbraum, FastFunctionsKeepTheirDeclaredBounds) {
    struct Fall {
        const char* was;
        std::vector<double> ein;
        D (*schnell)(D);
        long double (*soll)(long double);
        double schranke;
    };
    std::vector<double> exponenten, zahlen;
    // 2^21+1 exponents evenly spread over [-kExpGrenze, kExpGrenze].
    for (int i = -(1 << 20); i <= (1 << 20); ++i) exponenten.push_back(schranke::kExpGrenze * i / (1 << 20));
    for (int k : {-1000, -30, -2, -1, 0, 1, 2, 30, 1000})
        for (int i = 0; i < (1 << 17); ++i) zahlen.push_back(std::ldexp(1.0 + double(i) / (1 << 17), k));
    const Fall faelle[] = {
        {"exp2", exponenten, [](D x) { return schranke::exp2Fest(x); }, [](long double x) { return exp2l(x); },
         schranke::kExpRoh},
        // The curves declare their bounds with an ulp of the exact path in
        // them; the film character counts on under 2^-49.
        {"log2 to s^13", zahlen, [](D x) { return schranke::log2Fest<7>(x); },
         [](long double x) { return log2l(x); }, schranke::kLogKurz - 0x1p-51},
        {"log2 to s^17", zahlen, [](D x) { return schranke::log2Fest<9>(x); },
         [](long double x) { return log2l(x); }, 0x1p-49},
    };
    for (const Fall& f : faelle) {
        double groesster = 0;
        // Advances four at a time, one double per lane of D.
        for (std::size_t i = 0; i + 4 <= f.ein.size(); i += 4) {
            alignas(32) double w[4];
            _mm256_store_pd(w, f.schnell(_mm256_loadu_pd(&f.ein[i])));
            for (int j = 0; j < 4; ++j) {
                const long double soll = f.soll(f.ein[i + j]);
                // Where the true value is zero (log2 of 1), a relative error has no meaning, so
                // the point is skipped.
                if (soll == 0) continue;
                groesster = std::max(groesster, double(std::fabs((w[j] - soll) / soll)));
            }
        }
        std::printf("%s: %.3g of its bound\n", f.was, groesster / f.schranke);
        EXPECT_LE(groesster, f.schranke) << f.was;
        // As above, this lower limit fails a declared bound that is more than 64 times looser than
        // the worst error seen.
        EXPECT_GT(groesster, f.schranke / 64) << f.was;
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The input is broadcast to all lanes, so checking lane 0 is enough.
    const auto nanUeberall = [](D (*f)(D), std::initializer_list<double> werte) {
        for (double v : werte) {
            alignas(32) double w[4];
            _mm256_store_pd(w, f(_mm256_set1_pd(v)));
            EXPECT_TRUE(std::isnan(w[0])) << v;
        }
    };
    // exp2Fest must give NaN just past ±64, for infinities and NaN, and for 1e300.
    nanUeberall([](D x) { return schranke::exp2Fest(x); }, {std::nextafter(64.0, inf), -std::nextafter(64.0, inf),
                                                            inf, -inf, nan, 1e300});
    // log2Fest must give NaN at zero of either sign, at subnormals and the smallest normal, at
    // ±2^1001 magnitudes, for negatives, for infinities and for NaN.
    nanUeberall([](D x) { return schranke::log2Fest<7>(x); },
                {0.0, -0.0, 0x1p-1074, 0x1p-1022, 0x1p-1001, 0x1p1001, -1.0, -0x1p-1074, inf, -inf, nan, -nan});
}
#endif

}  // namespace
}  // namespace zevuva::detail
