// The blur near huge and non-finite samples: they reach only the outputs
// whose windows hold them, and a plane over part of the image gives the same
// bits as the whole one wherever its passes see the same samples.
#include "render/blur.h"
#include "render/ebene.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace zevuva::detail {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Spitze {
    const char* name;
    float wert;
};
const Spitze kSpitzen[] = {{"1e7", 1e7f},  {"1e30", 1e30f},  {"FLT_MAX", FLT_MAX},
                           {"inf", kInf},  {"-inf", -kInf}, {"NaN", std::numeric_limits<float>::quiet_NaN()}};

// Values between 0.5 and 3.5, some 100, scaled.
std::vector<float> grund(int breite, int hoehe, float skala) {
    std::vector<float> v(size_t(breite) * hoehe);
    uint32_t s = 99;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = skala * (0.5f + float(s >> 8) / 16777216.0f * 3.0f + ((s & 15) == 0 ? 100.0f : 0.0f));
    }
    return v;
}

Ebene ebeneAus(const std::vector<float>& v) {
    Ebene e(v.size());
    std::memcpy(e.data(), v.data(), v.size() * sizeof(float));
    return e;
}

bool gleicheBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

TEST(BlurSpitzen, WirkenNurInIhrenFenstern) {
    const int breite = 70, hoehe = 50, rx = 4, ry = 3, sx = 20, sy = 12;
    const Rect region{0, 0, breite, hoehe};
    const std::vector<float> ohne = grund(breite, hoehe, 1.0f);
    for (bool spiegel : {false, true}) {
        Vorrat vorrat;
        Ebene soll = ebeneAus(ohne);
        gaussPlane(soll, region, rx, ry, 1, spiegel, vorrat);
        for (const Spitze& s : kSpitzen) {
            SCOPED_TRACE(std::string(s.name) + (spiegel ? " mirrored" : " clamped"));
            std::vector<float> mit = ohne;
            mit[size_t(sy) * breite + sx] = mit[size_t(sy) * breite + sx + 1] = s.wert;
            Ebene ist = ebeneAus(mit);
            gaussPlane(ist, region, rx, ry, 3, spiegel, vorrat);
            for (int y = 0; y < hoehe; ++y) {
                for (int x = 0; x < breite; ++x) {
                    // Outside the three passes' reach the frame is as without the spike.
                    if (x >= sx - 3 * rx && x <= sx + 1 + 3 * rx && std::abs(y - sy) <= 3 * ry) continue;
                    const float a = soll[size_t(y) * breite + x], b = ist[size_t(y) * breite + x];
                    ASSERT_NEAR(b, a, 1e-9 * std::fabs(a)) << x << "," << y;
                }
            }
        }
    }
}

TEST(BlurSpitzen, TeilEbeneGibtDieselbenBits) {
    // Every line bright enough for the blur to sum its windows by sections.
    const int breite = 90, hoehe = 64, rx = 3, ry = 2;
    const Rect ganz{0, 0, breite, hoehe};
    const Rect teil{17, 9, 83, 60};
    for (bool spiegel : {false, true}) {
        for (const Spitze& s : kSpitzen) {
            SCOPED_TRACE(std::string(s.name) + (spiegel ? " mirrored" : " clamped"));
            std::vector<float> werte = grund(breite, hoehe, 1e5f);
            for (int i = 0; i < 12; ++i) werte[size_t(5 + 5 * i) * breite + (7 * i * i) % breite] = s.wert;
            std::vector<float> ausschnitt;
            for (int y = teil.y1; y < teil.y2; ++y) {
                ausschnitt.insert(ausschnitt.end(), werte.begin() + y * breite + teil.x1,
                                  werte.begin() + y * breite + teil.x2);
            }
            Vorrat vorrat;
            Ebene a = ebeneAus(werte), b = ebeneAus(ausschnitt);
            gaussPlane(a, ganz, rx, ry, 2, spiegel, vorrat);
            gaussPlane(b, teil, rx, ry, 1, spiegel, vorrat);
            int endlich = 0;
            for (int y = teil.y1 + 3 * ry; y < teil.y2 - 3 * ry; ++y) {
                for (int x = teil.x1 + 3 * rx; x < teil.x2 - 3 * rx; ++x) {
                    const float va = a[size_t(y) * breite + x];
                    const float vb = b[size_t(y - teil.y1) * teil.width() + (x - teil.x1)];
                    ASSERT_TRUE(gleicheBits(va, vb)) << x << "," << y << ": " << va << " whole, " << vb << " part";
                    endlich += std::isfinite(va);
                }
            }
            EXPECT_GT(endlich, 1000);  // the spikes left most of the part alone
        }
    }
}

}  // namespace
}  // namespace zevuva::detail
