// A frame rendered in bands or tiles equals the whole frame near bright
// highlights: points, areas and a picture with many bright pixels scattered
// over many rows, with code values up to 120 (values that decode to huge
// numbers or to infinity), in every encoding, RGB and RGBA. Every pixel may
// differ from the whole frame by at most 1e-6 · max(1, |value|); a value that
// is not finite must come out the same.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ofxImageEffect.h"
#include "plugin/hilfen.h"

namespace zevuva::plugin::test {
namespace {

// Tall enough that a band's margins end well inside the frame at the
// strongest radii (halation 3 · 11 rows, diffusion 3 · 4), so its running
// sums start below highlights that the whole frame's pass through.
constexpr int kBreite = 96, kHoehe = 160;
const OfxRectI kBild{0, 0, kBreite, kHoehe};
constexpr double kGrenze = 1e-6;

// Sharpness falloff, diffusion, halation and streaks at their strongest.
const Einstellungen kStaerkste = {
    {"schaerfe_mitte", 0},  {"schaerfe_rand", 0},     {"diffusion", 1},       {"diffusion_radius", 0.05},
    {"halation", 1},        {"halation_radius", 0.03}, {"material", 3},       {"streifen_laenge", 0.5},
    {"streifen_staerke", 1}, {"objektiv_menge", 1},    {"vignette_blenden", 1}};

enum class Motiv { Punkte, Flaeche, Foto };

uint32_t mische(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

void grau(float* p, float v) { p[0] = p[1] = p[2] = v; }

// A mid-grey gradient with moderate highlights all over it (small mask
// values, also far from the bright ones), and the motif's highlights.
std::shared_ptr<Image> bild(Motiv motiv, Components art) {
    auto b = std::make_shared<Image>(kBild, art);
    constexpr float kCodes[] = {2, 4, 9.5f, 12, 120, 1e5f, 1e30f, std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::infinity()};
    for (int y = 0; y < kHoehe; ++y) {
        for (int x = 0; x < kBreite; ++x) {
            float* p = b->pixel(x, y);
            const float u = float(x) / kBreite, v = float(y) / kHoehe;
            p[0] = 0.3f + 0.15f * u;
            p[1] = 0.32f + 0.1f * v;
            p[2] = 0.35f + 0.1f * u * v;
            if (b->componentCount() == 4) p[3] = 0.25f + 0.5f * v;
            const uint32_t h = mische(uint32_t(y) * 7919u + uint32_t(x));
            if ((h & 15) == 0) grau(p, 0.9f + 0.6f * float((h >> 8) & 255) / 255.0f);
            switch (motiv) {
                case Motiv::Punkte:
                    // One point per code value, down the upper part of the frame.
                    for (int i = 0; i < 9; ++i) {
                        if (x == 10 + 9 * i && y == 6 + 5 * i) grau(p, kCodes[i]);
                    }
                    break;
                case Motiv::Flaeche:
                    if (x >= 30 && x < 44 && y >= 8 && y < 30) grau(p, kCodes[(x / 3 + y / 4) % 9]);
                    break;
                case Motiv::Foto:
                    // Lights over many rows: code values from 0.8 to 120 on a log scale.
                    if ((h & 7) == 3 && x > 12 && x < 80 && y > 4 && y < 60) {
                        const float t = float((h >> 12) & 1023) / 1023.0f;
                        grau(p, 0.8f * std::pow(150.0f, t));
                        p[2] *= 0.9f;
                    }
                    break;
            }
        }
    }
    return b;
}

// Horizontal bands through the host, or tiles of a size on a grid shifted
// by an offset, each its own render call.
struct Teilung {
    int baender = 1;
    int kachelBreite = 0, kachelHoehe = 0, versatzX = 0, versatzY = 0;

    std::string name() const {
        std::ostringstream s;
        if (baender > 1) {
            s << baender << "_baender";
        } else {
            s << "kacheln_" << kachelBreite << "x" << kachelHoehe << "_ab_" << versatzX << "_" << versatzY;
        }
        return s.str();
    }
};

struct Fall {
    std::string name;
    Motiv motiv;
    int raum;
    Components art;
    bool staerkste;
    Teilung inBaendern, inKacheln;
    friend void PrintTo(const Fall& f, std::ostream* os) { *os << f.name; }
};

const char* const kRaumNamen[] = {"davinci", "logc3", "logc4", "acescct", "rec709", "linear", "slog3",
                                  "vlog", "canonlog3", "log3g10", "applelog", "flog2", "nlog", "gen5"};
const char* const kMotivNamen[] = {"punkte", "flaeche", "foto"};

// Every encoding with every motif at the strongest settings, and the
// photograph with the default look; RGB and RGBA and the splits take turns.
std::vector<Fall> faelle() {
    const Teilung baender[] = {{7}, {16}, {5}, {23}};
    const Teilung kacheln[] = {{1, 40, 24, 0, 0}, {1, 33, 41, 17, 9}, {1, 56, 19, 5, 13}, {1, 24, 64, 11, 30},
                               {1, 71, 37, 40, 2}};
    std::vector<Fall> f;
    for (int raum = 0; raum < 14; ++raum) {
        for (int m = 0; m < 4; ++m) {
            const Motiv motiv = m == 3 ? Motiv::Foto : Motiv(m);
            const bool rgba = (raum + m) % 2 != 0;
            const bool staerkste = m < 3;
            const std::string name = std::string(kMotivNamen[int(motiv)]) + "_" + kRaumNamen[raum] +
                                     (staerkste ? "" : "_standard") + (rgba ? "_rgba" : "_rgb");
            f.push_back({name, motiv, raum, rgba ? Components::RGBA : Components::RGB, staerkste,
                         baender[(raum + m) % 4], kacheln[(3 * raum + m) % 5]});
        }
    }
    return f;
}

class Teilen : public ::testing::TestWithParam<Fall> {};

// Differences beyond the bound: how many, and the worst with where it is.
struct Vergleich {
    long anzahl = 0;
    double schlimmste = 0;
    std::string wo;
};

Vergleich vergleiche(const Image& ganz, const Image& teil) {
    Vergleich v;
    const int n = ganz.componentCount();
    for (int y = 0; y < kHoehe; ++y) {
        for (int x = 0; x < kBreite; ++x) {
            for (int k = 0; k < n; ++k) {
                const float a = ganz.pixel(x, y)[k], b = teil.pixel(x, y)[k];
                double fehler;
                if (!std::isfinite(a) || !std::isfinite(b)) {
                    fehler = (std::isnan(a) && std::isnan(b)) || a == b ? 0 : std::numeric_limits<double>::infinity();
                } else {
                    fehler = std::fabs(double(a) - double(b)) / std::max(1.0, std::fabs(double(a)));
                }
                if (!(fehler <= kGrenze)) ++v.anzahl;
                if (!(fehler <= v.schlimmste)) {
                    v.schlimmste = fehler;
                    std::ostringstream s;
                    s << x << "," << y << " channel " << k << ": " << a << " whole, " << b << " split";
                    v.wo = s.str();
                }
            }
        }
    }
    return v;
}

TEST_P(Teilen, GleichDemGanzenBild) {
    const Fall& f = GetParam();
    Effekt effekt("");
    auto fx = effekt.instanz();
    einstellen(*fx, {{"eingangsraum", f.raum}});
    if (f.staerkste) einstellen(*fx, kStaerkste);
    fx->connect(kOfxImageEffectSimpleSourceClipName, bild(f.motiv, f.art));

    RenderRequest r;
    r.time = 3;
    r.window = kBild;
    Image ganz(kBild, f.art);
    fx->render(ganz, r);

    for (const Teilung& t : {f.inBaendern, f.inKacheln}) {
        Image teil(kBild, f.art);
        teil.fill(std::vector<float>(size_t(teil.componentCount()), -7.0f));
        if (t.baender > 1) {
            RenderRequest b = r;
            b.bands = t.baender;
            b.threads = 4;
            fx->render(teil, b);
        } else {
            for (int y = -t.versatzY; y < kHoehe; y += t.kachelHoehe) {
                for (int x = -t.versatzX; x < kBreite; x += t.kachelBreite) {
                    RenderRequest k = r;
                    k.window = {std::max(x, 0), std::max(y, 0), std::min(x + t.kachelBreite, kBreite),
                                std::min(y + t.kachelHoehe, kHoehe)};
                    fx->render(teil, k);
                }
            }
        }
        const Vergleich v = vergleiche(ganz, teil);
        EXPECT_EQ(v.anzahl, 0) << t.name() << ": worst " << v.schlimmste << " at " << v.wo;
    }
}

INSTANTIATE_TEST_SUITE_P(Lichter, Teilen, ::testing::ValuesIn(faelle()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zevuva::plugin::test
