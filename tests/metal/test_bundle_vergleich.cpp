// The GPU path (stand-in device) against the CPU path, both through the
// bundle's render entry as a host calls them: a fixed-seed random search
// over parameters, frames and pictures; frames whose values overflow the
// written forms of the stages; bright highlights beside the blur sums.
#include "bundle_vergleich.h"

#include "farbraum/farbraum.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

namespace zevuva::metal::test {
namespace {

// ---- random search ------------------------------------------------------------

// The count of random frames: ZEVUVA_GPU_FAELLE raises it, ZEVUVA_GPU_ERSTER
// starts further into the same sequence (so several processes can share a run).
int umgebungsZahl(const char* name, int standard) {
    const char* s = std::getenv(name);
    return s ? std::atoi(s) : standard;
}

double gleich(std::mt19937_64& g, double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); }
int ganz(std::mt19937_64& g, int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); }
double logGleich(std::mt19937_64& g, double a, double b) { return std::exp(gleich(g, std::log(a), std::log(b))); }

// Every parameter of the table that has a range: often at an end or at its
// default (which switch effects off or on), otherwise anywhere in between.
Einstellungen zufallsParameter(std::mt19937_64& g) {
    Einstellungen v;
    for (const huelle::ParamDef& d : huelle::parameterListe()) {
        if (!hatBereich(d)) continue;
        const double u = gleich(g, 0, 1);
        double wert = u < 0.15 ? d.min : u < 0.25 ? d.max : u < 0.4 ? d.standard : gleich(g, d.min, d.max);
        if (d.art != huelle::ParamArt::Zahl) wert = u < 0.4 ? wert : ganz(g, int(d.min), int(d.max));
        v.emplace_back(d.name, wert);
    }
    return v;
}

double wertVon(const Einstellungen& v, const std::string& name) {
    for (const auto& [n, w] : v)
        if (n == name) return w;
    return 0;
}

// A picture in the code values of the encoding it was made in, which need
// not be the one the effect is told: smooth gradients, mostly over the
// usual code values, sometimes anywhere from -1 to 100 (a linear frame read
// as a log curve decodes to enormous values); by chance bright highlights,
// negative specks and NaN or infinite samples.
void zufallsBild(Image& bild, InputSpace raum, std::mt19937_64& g) {
    const OfxRectI b = bild.bounds();
    const int n = bild.componentCount();
    double lo = gleich(g, -0.15, 0.2), hi = gleich(g, 0.5, 1.3);
    if (gleich(g, 0, 1) < 0.3) {
        lo = gleich(g, -1, 1);
        hi = std::min(100.0, lo + logGleich(g, 0.1, 101));
    }
    double fx[3], fy[3], phase[3];
    for (int k = 0; k < 3; ++k) {
        fx[k] = gleich(g, 0, 0.3);
        fy[k] = gleich(g, 0, 0.3);
        phase[k] = gleich(g, 0, 6.3);
    }
    for (int y = b.y1; y < b.y2; ++y) {
        for (int x = b.x1; x < b.x2; ++x) {
            float* p = bild.pixel(x, y);
            for (int k = 0; k < 3; ++k)
                p[k] = float(lo + (hi - lo) * (0.5 + 0.5 * std::sin(fx[k] * x + fy[k] * y + phase[k])));
            if (n == 4) p[3] = float(0.5 + 0.5 * std::sin(0.05 * (x + y)));
        }
    }
    auto irgendwo = [&]() { return bild.pixel(ganz(g, b.x1, b.x2 - 1), ganz(g, b.y1, b.y2 - 1)); };
    if (gleich(g, 0, 1) < 0.5) {
        for (int i = ganz(g, 1, 30); i > 0; --i) {
            const float v = detail::encode(raum, float(logGleich(g, 2, 65504)));
            const int groesse = ganz(g, 1, 6), x0 = ganz(g, b.x1, b.x2 - 1), y0 = ganz(g, b.y1, b.y2 - 1);
            for (int y = y0; y < std::min(b.y2, y0 + groesse); ++y)
                for (int x = x0; x < std::min(b.x2, x0 + groesse); ++x)
                    for (int k = 0; k < 3; ++k) bild.pixel(x, y)[k] = v;
        }
    }
    if (gleich(g, 0, 1) < 0.3) {
        for (int i = ganz(g, 1, 20); i > 0; --i) irgendwo()[ganz(g, 0, 2)] = float(gleich(g, -0.3, 0));
    }
    if (gleich(g, 0, 1) < 0.25) {
        const float besonders[] = {NAN, INFINITY, -INFINITY};
        for (int i = ganz(g, 1, 3); i > 0; --i) irgendwo()[ganz(g, 0, 2)] = besonders[ganz(g, 0, 2)];
    }
}

// A frame of 17 x 9 up to 1920 x 1080 at scale 0.25 to 1, pixel aspect 0.9
// to 2, and a window that may reach outside the image.
Rahmen zufallsRahmen(std::mt19937_64& g) {
    Rahmen r;
    r.skala = gleich(g, 0.25, 1);
    r.aspekt = gleich(g, 0.9, 2);
    r.breite = std::max(1, int(std::lround(logGleich(g, 17, 1920) * r.skala)));
    r.hoehe = std::max(1, int(std::lround(logGleich(g, 9, 1080) * r.skala)));
    // At most about 160 x 160 pixels rendered, so that the search stays quick;
    // the blurs still run over the regions the window needs.
    auto spanne = [&](int n, int& a, int& b) {
        const int rand = std::max(1, n / 4);
        const int laenge = ganz(g, 1, std::min(n + 2 * rand, 160));
        a = ganz(g, -rand, n + rand - laenge);
        b = a + laenge;
    };
    spanne(r.breite, r.fenster.x1, r.fenster.x2);
    spanne(r.hoehe, r.fenster.y1, r.fenster.y2);
    r.quellArt = ganz(g, 0, 1) ? Components::RGBA : Components::RGB;
    r.zielArt = ganz(g, 0, 1) ? Components::RGBA : Components::RGB;
    r.zeit = ganz(g, -50, 200);
    return r;
}

std::string beschreibe(int fall, const Rahmen& r, const Einstellungen& p) {
    std::ostringstream s;
    s << "Fall " << fall << ": Bild " << r.breite << "x" << r.hoehe << ", Skala " << r.skala << ", Aspekt "
      << r.aspekt << ", Fenster " << r.fenster.x1 << "," << r.fenster.y1 << "-" << r.fenster.x2 << ","
      << r.fenster.y2 << ", " << (r.quellArt == Components::RGBA ? "RGBA" : "RGB") << " nach "
      << (r.zielArt == Components::RGBA ? "RGBA" : "RGB") << ", Zeit " << r.zeit << "\n ";
    for (const auto& [n, w] : p) s << " " << n << "=" << w;
    return s.str();
}

TEST(GpuGegenCpuZufall, InnerhalbDerToleranz) {
    Vergleich v;
    const int erster = umgebungsZahl("ZEVUVA_GPU_ERSTER", 0);
    const int anzahl = umgebungsZahl("ZEVUVA_GPU_FAELLE", 1000);
    // Frames told their own encoding [1] and another one [0].
    float schlimmste[2] = {0, 0};
    int faelle[2] = {0, 0}, ueber[2] = {0, 0};
    std::string schlimmsterFall[2];
    for (int fall = erster; fall < erster + anzahl; ++fall) {
        // Each frame from its own seed: a failure replays alone.
        std::mt19937_64 g(0x5a657675u + std::uint64_t(fall));
        const Einstellungen p = zufallsParameter(g);
        const Rahmen r = zufallsRahmen(g);
        const auto raum = static_cast<InputSpace>(int(wertVon(p, "eingangsraum")));
        // The picture's own encoding, drawn apart from the one the effect is told.
        const auto bildRaum = gleich(g, 0, 1) < 0.5 ? raum : static_cast<InputSpace>(ganz(g, 0, 13));
        const int richtig = bildRaum == raum;
        v.parameter(p);
        const Befund b = v.vergleiche(r, [&](Image& bild) { zufallsBild(bild, bildRaum, g); });
        const std::string fallText = beschreibe(fall, r, p) + " Bild in Raum " + std::to_string(int(bildRaum));
        EXPECT_TRUE(b.fehler.empty()) << b.fehler << "\n" << fallText;
        EXPECT_LE(b.schlimmste, kToleranz) << b.wo << "\n" << fallText;
        ++faelle[richtig];
        ueber[richtig] += !b.fehler.empty() || b.schlimmste > kToleranz;
        if (b.schlimmste > schlimmste[richtig]) {
            schlimmste[richtig] = b.schlimmste;
            schlimmsterFall[richtig] = b.wo + "\n" + fallText;
        }
    }
    for (const int richtig : {1, 0}) {
        std::printf("%s Raum: %d Fälle ab %d, %d über der Toleranz %.3g, schlimmste Abweichung %.3g bei %s\n",
                    richtig ? "richtiger" : "falscher", faelle[richtig], erster, ueber[richtig], kToleranz,
                    schlimmste[richtig], schlimmsterFall[richtig].c_str());
    }
    RecordProperty("schlimmsteAbweichung", std::to_string(std::max(schlimmste[0], schlimmste[1])));
}

// ---- values beyond the written forms ------------------------------------------

// A smooth picture in code values 0.1 to 0.6 in every channel.
void ruhig(Image& bild) {
    const OfxRectI b = bild.bounds();
    for (int y = b.y1; y < b.y2; ++y) {
        for (int x = b.x1; x < b.x2; ++x) {
            float* p = bild.pixel(x, y);
            for (int k = 0; k < 3; ++k) p[k] = 0.1f + 0.5f * float((x * (k + 1) + 3 * y) % 97) / 97.0f;
            if (bild.componentCount() == 4) p[3] = 0.75f;
        }
    }
}

// Square of side n at (x, y), every channel v, or alternately v and -v.
void block(Image& bild, int x, int y, int n, float v, bool wechselnd = false) {
    for (int j = y; j < y + n; ++j)
        for (int i = x; i < x + n; ++i)
            for (int k = 0; k < 3; ++k) bild.pixel(i, j)[k] = wechselnd && (i + j) % 2 ? -v : v;
}

// Square of side n of -v around one pixel of v at its centre (x, y): the
// blurs there are near -v, the pixel itself is v.
void insel(Image& bild, int x, int y, int n, float v) {
    block(bild, x - n / 2, y - n / 2, n, -v);
    block(bild, x, y, 1, v);
}

struct Extrem {
    const char* name;
    Einstellungen parameter;
    std::function<void(Image&)> spitzen;
    bool cpuEndlich = true;
    friend void PrintTo(const Extrem& f, std::ostream* os) { *os << f.name; }
};

class GpuGegenCpuExtrem : public ::testing::TestWithParam<Extrem> {};

// Frames whose values overflow a stage's written form: where the CPU stage
// takes its overflow-safe form, the kernel does too, so the GPU frame has
// non-finite values exactly where the CPU frame has them.
TEST_P(GpuGegenCpuExtrem, NichtEndlichWieDieCpu) {
    const Extrem& f = GetParam();
    Vergleich v;
    v.parameter(f.parameter);
    Rahmen r;
    r.breite = 480;
    r.hoehe = 270;
    r.fenster = {0, 0, 480, 270};
    for (const Components art : {Components::RGBA, Components::RGB}) {
        r.quellArt = r.zielArt = art;
        const Befund b = v.vergleiche(r, [&](Image& bild) {
            ruhig(bild);
            f.spitzen(bild);
        });
        std::printf("%-24s %s: nicht endlich GPU %ld, CPU %ld, schlimmste Abweichung %.3g\n", f.name,
                    art == Components::RGB ? "RGB " : "RGBA", b.nichtEndlichGpu, b.nichtEndlichCpu, b.schlimmste);
        EXPECT_TRUE(b.fehler.empty()) << b.fehler;
        EXPECT_EQ(b.nichtEndlichGpu, b.nichtEndlichCpu);
        EXPECT_LE(b.schlimmste, kToleranz) << b.wo;
        if (f.cpuEndlich) {
            EXPECT_EQ(b.nichtEndlichCpu, 0);
        }
    }
}

constexpr float kRiesig = 3e38f;

INSTANTIATE_TEST_SUITE_P(
    Faelle, GpuGegenCpuExtrem,
    ::testing::Values(
        // About 5e30 linear: d * d of the halation mask overflows.
        Extrem{"HalationDaVinci8", {}, [](Image& b) { block(b, 240, 135, 1, 8.0f); }},
        Extrem{"DiffusionLinearPlusMinus",
               {{"eingangsraum", 5}, {"diffusion", 1}, {"halation", 0}},
               [](Image& b) {
                   // Red negative where the luminance is positive, so the
                   // blurred red is near -kRiesig beside a pixel of +kRiesig.
                   block(b, 168, 68, 64, kRiesig);
                   for (int y = 68; y < 132; ++y)
                       for (int x = 168; x < 232; ++x) b.pixel(x, y)[0] = x == 200 && y == 100 ? kRiesig : -kRiesig;
               }},
        Extrem{"StreifenLinear",
               {{"eingangsraum", 5}, {"streifen_laenge", 0.5}, {"streifen_staerke", 1}, {"halation", 0}},
               [](Image& b) { block(b, 100, 60, 3, kRiesig); }},
        // Neighbours of opposite sign under a displaced bilinear read, where
        // the displacement's error is multiplied by 2 kRiesig.
        Extrem{"AbtastenPlusMinus",
               {{"eingangsraum", 5}, {"verzeichnung_k1", -0.3}, {"ca_versatz", 0.004}, {"halation", 0},
                {"korn", 0}},
               [](Image& b) { block(b, 60, 200, 8, kRiesig, true); }},
        // A frame read in the wrong encoding: one pixel decodes to 1e20.
        // Red samples displaced by the aberration and the fill zoom, blue
        // exactly at its pixel centre, where both cancel.
        Extrem{"AbtastenRiesig",
               {{"eingangsraum", 5}, {"ca_versatz", 0.004}, {"auffuellen", 1}, {"halation", 0}, {"korn", 0}},
               [](Image& b) { block(b, 400, 60, 1, 1e20f); }},
        // The sharpness blend and the lens amount between values of opposite sign.
        Extrem{"ObjektivPlusMinus",
               {{"eingangsraum", 5}, {"schaerfe_mitte", 0}, {"schaerfe_rand", 0}, {"objektiv_menge", 0.5},
                {"halation", 0}, {"korn", 0}},
               [](Image& b) { insel(b, 300, 40, 16, kRiesig); }},
        Extrem{"BildstandPlusMinus",
               {{"eingangsraum", 5}, {"objektiv_menge", 0.5}, {"bildstand", 1}, {"halation", 0}, {"korn", 0}},
               [](Image& b) { block(b, 300, 40, 8, kRiesig, true); }},
        // Diffusion carries a red channel past the float range where green
        // and blue are negative: the luminance is infinite and both masks
        // saturate; the glow stays finite, only the bright block overflows.
        Extrem{"MaskenUnendlich",
               {{"eingangsraum", 5}, {"diffusion", 1}, {"halation", 1}, {"streifen_laenge", 0.3},
                {"streifen_staerke", 1}},
               [](Image& b) {
                   const float m = std::numeric_limits<float>::max();
                   block(b, 130, 130, 40, m);
                   b.pixel(150, 150)[1] = b.pixel(150, 150)[2] = -m;
               },
               false},
        // Windows full of the largest float: rounding may carry an average past it.
        Extrem{"HalationGroessteFlaeche", {{"eingangsraum", 5}, {"halation", 1}},
               [](Image& b) { block(b, 300, 150, 60, std::numeric_limits<float>::max()); }, false},
        // Halation pushes the bars' values to infinity; the film window blacks them out.
        Extrem{"FensterUeberUnendlich",
               {{"eingangsraum", 5}, {"halation", 1}, {"bildfenster", 5}, {"bildfenster_weich", 0},
                {"bildfenster_rundung", 0}},
               [](Image& b) { block(b, 230, 2, 6, kRiesig); }}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- bright highlights beside the blur sums -------------------------------------

// Where a highlight leaves a blur window, the window sum must come back to
// the values near the pixel, not keep a residue of the highlight's size.
struct Lichter {
    InputSpace raum;
    const char* art;  // "Punkt", "Flaeche" or "Verstreut"
    bool stark;       // every blur at its widest and strongest, else halation alone
    Components layout;
    std::string name() const {
        return std::string(stark ? "Alles_" : "Halation_") + "Raum" + std::to_string(int(raum)) + "_" + art +
               (layout == Components::RGB ? "_Rgb" : "_Rgba");
    }
    friend void PrintTo(const Lichter& f, std::ostream* os) { *os << f.name(); }
};

class GpuGegenCpuLichter : public ::testing::TestWithParam<Lichter> {};

TEST_P(GpuGegenCpuLichter, InnerhalbDerToleranz) {
    const Lichter& f = GetParam();
    Vergleich v;
    // Halation alone at its default radius has sections of the box passes
    // long against the radius: a sum runs on far past a highlight.
    if (f.stark) {
        v.parameter({{"eingangsraum", int(f.raum)}, {"schaerfe_mitte", 0}, {"schaerfe_rand", 0}, {"diffusion", 1},
                     {"diffusion_radius", 0.05}, {"halation", 1}, {"halation_radius", 0.03},
                     {"streifen_laenge", 0.5}, {"streifen_staerke", 1}, {"korn", 0}});
    } else {
        v.parameter({{"eingangsraum", int(f.raum)}, {"halation", 1}, {"korn", 0}});
    }
    Rahmen r;
    r.breite = 320;
    r.hoehe = 180;
    r.fenster = {0, 0, 320, 180};
    r.quellArt = r.zielArt = f.layout;
    // The half-float maximum, linear.
    const float hell = detail::encode(f.raum, 65504.0f);
    const std::string art = f.art;
    const float schwarz = detail::encode(f.raum, 0.0f);
    const Befund b = v.vergleiche(r, [&](Image& bild) {
        // Black around the highlights: the residue would show most there.
        const OfxRectI g = bild.bounds();
        for (int y = g.y1; y < g.y2; ++y)
            for (int x = g.x1; x < g.x2; ++x)
                for (int k = 0; k < bild.componentCount(); ++k) bild.pixel(x, y)[k] = k < 3 ? schwarz : 1.0f;
        if (art == "Punkt") block(bild, 120, 20, 1, hell);
        if (art == "Flaeche") block(bild, 100, 10, 12, hell);
        if (art == "Verstreut") {
            // Many bright pixels scattered over many rows.
            std::mt19937_64 g(7);
            for (int i = 0; i < 300; ++i) block(bild, ganz(g, 0, 319), ganz(g, 0, 179), 1, hell);
        }
    });
    EXPECT_TRUE(b.fehler.empty()) << b.fehler;
    EXPECT_LE(b.schlimmste, kToleranz) << b.wo;
    std::printf("schlimmste Abweichung %.3g bei %s\n", b.schlimmste, b.wo.c_str());
}

std::vector<Lichter> lichterFaelle() {
    std::vector<Lichter> v;
    for (const auto raum : {InputSpace::ACEScct, InputSpace::DaVinciIntermediate, InputSpace::LogC3,
                            InputSpace::Rec709, InputSpace::Linear})
        for (const char* art : {"Punkt", "Flaeche", "Verstreut"})
            for (const bool stark : {false, true})
                v.push_back({raum, art, stark, v.size() % 3 ? Components::RGB : Components::RGBA});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Faelle, GpuGegenCpuLichter, ::testing::ValuesIn(lichterFaelle()),
                         [](const auto& i) { return i.param.name(); });

}  // namespace
}  // namespace zevuva::metal::test
