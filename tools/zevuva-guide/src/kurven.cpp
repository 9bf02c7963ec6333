// The guide's plots as SVG, from the core's own functions: the decode curve
// of every input encoding, the film characters' tone curves and colours, and
// the frame-to-frame paths of flicker and gate weave. Plain text with fixed
// decimals, so the same build writes the same bytes.
#include "kurven.h"

#include <zevuva/huelle/parameter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "anzeige.h"
#include "farbraum/farbraum.h"
#include "farbraum/mathe.h"
#include "render/film.h"
#include "render/rauschen.h"

namespace zevuva::guide {
namespace {

// Fourteen lines told apart by colour, the second seven also by dashes.
constexpr const char* kFarben[7] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#7f7f7f"};

// Two fixed decimals, so output bytes do not vary. Tiny negatives that round to "-0.00" are
// written as "0.00", so the sign of rounding noise never shows.
std::string zahl(double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%.2f", v);
    std::string s = t;
    return s == "-0.00" ? "0.00" : s;
}

// XML text: the option texts hold no markup, but escape the three that matter.
std::string text(std::string_view s) {
    // Escapes only &, < and >; quotes pass unchanged, which is enough because escaped text goes
    // into element content and never into attributes.
    std::string r;
    for (char c : s) {
        if (c == '&') r += "&amp;";
        else if (c == '<') r += "&lt;";
        else if (c == '>') r += "&gt;";
        else r += c;
    }
    return r;
}

// Linear search of the parameter list by name; an unknown name throws std::logic_error.
const huelle::ParamDef& zeile(std::string_view name) {
    for (const auto& d : huelle::parameterListe())
        if (name == d.name) return d;
    throw std::logic_error("no parameter " + std::string(name));
}

// One plot: axes from (x0, y0) to (x1, y1) in data units, drawn into the
// rectangle left..left+breite, oben..oben+hoehe of the picture.
struct Achsen {
    // px maps x0 to links and x1 to links + breite. py is flipped because SVG y grows downward, so
    // y0 lands at the bottom. For {0, 1, -10, 8}, py(0) = 40 + 380 − 10/18 · 380 ≈ 208.9.
    double x0, x1, y0, y1;
    double links = 70, oben = 40, breite = 520, hoehe = 380;
    double px(double x) const { return links + (x - x0) / (x1 - x0) * breite; }
    double py(double y) const { return oben + hoehe - (y - y0) / (y1 - y0) * hoehe; }
};

// s_ collects markup as each call is made, so later calls paint over earlier ones. schreiben
// closes the root; calling it twice would append a second closing tag.
class Svg {
public:
    // The background rectangle comes first so everything else is drawn over it; the title is
    // centred at y 22.
    Svg(double breite, double hoehe, std::string_view titel) {
        s_ = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + zahl(breite) + "\" height=\"" + zahl(hoehe) +
             "\" viewBox=\"0 0 " + zahl(breite) + " " + zahl(hoehe) +
             "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"12\">\n"
             "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
        schrift(breite / 2, 22, titel, "middle", 15);
    }
    void linie(double x1, double y1, double x2, double y2, std::string_view farbe, double staerke = 1,
               std::string_view strich = "") {
        s_ += "<line x1=\"" + zahl(x1) + "\" y1=\"" + zahl(y1) + "\" x2=\"" + zahl(x2) + "\" y2=\"" + zahl(y2) +
              "\" stroke=\"" + std::string(farbe) + "\" stroke-width=\"" + zahl(staerke) + "\"" + strichArt(strich) +
              "/>\n";
    }
    void schrift(double x, double y, std::string_view t, std::string_view anker = "start", double groesse = 12) {
        s_ += "<text x=\"" + zahl(x) + "\" y=\"" + zahl(y) + "\" text-anchor=\"" + std::string(anker) +
              "\" font-size=\"" + zahl(groesse) + "\">" + text(t) + "</text>\n";
    }
    void schriftGedreht(double x, double y, std::string_view t) {
        s_ += "<text x=\"" + zahl(x) + "\" y=\"" + zahl(y) + "\" text-anchor=\"middle\" transform=\"rotate(-90 " +
              zahl(x) + " " + zahl(y) + ")\">" + text(t) + "</text>\n";
    }
    void rechteck(double x, double y, double b, double h, std::string_view fuellung) {
        s_ += "<rect x=\"" + zahl(x) + "\" y=\"" + zahl(y) + "\" width=\"" + zahl(b) + "\" height=\"" + zahl(h) +
              "\" fill=\"" + std::string(fuellung) + "\"/>\n";
    }
    // A polyline; points marked invalid break it into pieces.
    void kurve(const std::vector<std::pair<double, double>>& punkte, const std::vector<bool>& gueltig,
               std::string_view farbe, std::string_view strich, double staerke = 1.6) {
        // Each point adds one trailing space, so the space count equals the point count. A piece
        // is emitted only with at least two points: a lone valid point between invalid ones is
        // dropped.
        std::string stueck;
        auto schliessen = [&] {
            if (std::count(stueck.begin(), stueck.end(), ' ') > 1)
                s_ += "<polyline fill=\"none\" stroke=\"" + std::string(farbe) + "\" stroke-width=\"" + zahl(staerke) +
                      "\"" + strichArt(strich) + " points=\"" + stueck + "\"/>\n";
            stueck.clear();
        };
        for (std::size_t i = 0; i < punkte.size(); ++i) {
            // gueltig must have at least as many entries as punkte.
            if (!gueltig[i]) {
                schliessen();
                continue;
            }
            stueck += zahl(punkte[i].first) + "," + zahl(punkte[i].second) + " ";
        }
        schliessen();
    }
    void achsen(const Achsen& a, double xSchritt, double ySchritt, std::string_view xName, std::string_view yName,
                int xStellen = 1, int yStellen = 0) {
        // The 1e-9 slack keeps the last tick when repeated additions land just above x1 (0.1 added
        // ten times is not exactly 1.0).
        for (double x = a.x0; x <= a.x1 + 1e-9; x += xSchritt) {
            linie(a.px(x), a.oben, a.px(x), a.oben + a.hoehe, "#e4e4e4");
            char t[16];
            std::snprintf(t, sizeof t, "%.*f", xStellen, x);
            schrift(a.px(x), a.oben + a.hoehe + 16, t, "middle", 11);
        }
        for (double y = a.y0; y <= a.y1 + 1e-9; y += ySchritt) {
            linie(a.links, a.py(y), a.links + a.breite, a.py(y), "#e4e4e4");
            char t[16];
            // %+ always prints a sign, and near-zero values are forced to exactly 0 so "-0" never
            // appears. Any text made only of '+', '0' and '.' is shown as a plain "0".
            std::snprintf(t, sizeof t, "%+.*f", yStellen, std::fabs(y) < 1e-9 ? 0.0 : y);
            const bool null = std::string_view(t).find_first_not_of("+0.") == std::string_view::npos;
            schrift(a.links - 6, a.py(y) + 4, null ? "0" : t, "end", 11);
        }
        // Frame after the grid, so its dark stroke lies over the light grid lines.
        rahmen(a);
        schrift(a.links + a.breite / 2, a.oben + a.hoehe + 36, xName, "middle");
        // Rotated y-axis name, 44 units left of the plot, centred vertically.
        schriftGedreht(a.links - 44, a.oben + a.hoehe / 2, yName);
    }
    void rahmen(const Achsen& a) {
        s_ += "<rect x=\"" + zahl(a.links) + "\" y=\"" + zahl(a.oben) + "\" width=\"" + zahl(a.breite) +
              "\" height=\"" + zahl(a.hoehe) + "\" fill=\"none\" stroke=\"#444\"/>\n";
    }
    // Throws if the file cannot be opened, if fewer bytes are written than held, or if closing
    // fails.
    void schreiben(const std::string& pfad) {
        s_ += "</svg>\n";
        std::FILE* f = std::fopen(pfad.c_str(), "wb");
        if (!f) throw std::runtime_error(pfad + ": cannot write");
        const bool ok = std::fwrite(s_.data(), 1, s_.size(), f) == s_.size();
        if (std::fclose(f) != 0 || !ok) throw std::runtime_error(pfad + ": write failed");
    }

private:
    // An empty pattern adds no dasharray attribute, so the line is solid.
    static std::string strichArt(std::string_view strich) {
        return strich.empty() ? "" : " stroke-dasharray=\"" + std::string(strich) + "\"";
    }
    std::string s_;
};

std::string hex(const double rgb[3]) {
    char t[8];
    int v[3];
    for (int c = 0; c < 3; ++c) v[c] = static_cast<int>(std::lround(anzeige(static_cast<float>(rgb[c])) * 255.0f));
    std::snprintf(t, sizeof t, "#%02x%02x%02x", v[0], v[1], v[2]);
    return t;
}

// Stops relative to 18 % grey; NaN for values a log axis cannot show.
double blenden(double linear) { return linear > 0 ? detail::mathe::log2(linear / 0.18) : NAN; }

// Option index i is cast to InputSpace, so the option list must follow the enum's order. Each
// encoding is sampled at 501 code values from 0 to 1.
void eingangKurven(const std::string& pfad) {
    const auto& raum = zeile("eingangsraum");
    Achsen a{0, 1, -10, 8};
    a.breite = 560;
    Svg svg(a.links + a.breite + 330, a.oben + a.hoehe + 60, "Decode curves of the input encodings (eingangsraum)");
    svg.achsen(a, 0.1, 2, "code value (full range, 0 to 1)",
               "scene-linear light, stops from 18 % grey");
    svg.linie(a.links, a.py(0), a.links + a.breite, a.py(0), "#999", 1, "4 3");
    svg.schrift(a.links + 4, a.py(0) - 4, "18 % grey", "start", 10);
    for (std::size_t i = 0; i < raum.optionen.size(); ++i) {
        const auto r = static_cast<InputSpace>(i);
        std::vector<std::pair<double, double>> punkte;
        std::vector<bool> gueltig;
        for (int k = 0; k <= 500; ++k) {
            const double y = k / 500.0;
            const double e = blenden(detail::decodeD(r, y));
            // The point is clamped onto the axis, but flagged invalid when outside −10..8 or
            // non-finite, so the curve breaks instead of running along the edge.
            punkte.push_back({a.px(y), a.py(std::clamp(e, a.y0, a.y1))});
            gueltig.push_back(std::isfinite(e) && e >= a.y0 && e <= a.y1);
        }
        // Seven colours repeat; from index 7 on, dashes tell the second seven apart, and beyond
        // fourteen the styles repeat.
        const char* farbe = kFarben[i % 7];
        const char* strich = i < 7 ? "" : "6 3";
        svg.kurve(punkte, gueltig, farbe, strich);
        // Legend: the option text and where 18 % grey and 1.0 land.
        const double ly = a.oben + 10 + 27 * static_cast<double>(i);
        const double lx = a.links + a.breite + 20;
        svg.linie(lx, ly, lx + 26, ly, farbe, 2, strich);
        svg.schrift(lx + 34, ly + 4, raum.optionen[i]);
        char t[96];
        // Code values that 18 % grey and linear 1.0 encode to in this space.
        std::snprintf(t, sizeof t, "18 %% grey at %.3f, 1.0 at %.3f", detail::encodeD(r, 0.18),
                      detail::encodeD(r, 1.0));
        svg.schrift(lx + 34, ly + 17, t, "start", 10);
    }
    svg.schreiben(pfad);
}

// A grey ramp from −8 to +8 stops in 0.05-stop steps (321 samples) runs through materials 0 to 3
// at strength 1. The dashed diagonal is the identity, labelled as filmcharakter 0.
void materialKennlinien(const std::string& pfad) {
    const auto& material = zeile("material");
    Achsen a{-8, 8, -8, 8};
    a.breite = 420;
    a.hoehe = 420;
    Svg svg(a.links + a.breite + 230, a.oben + a.hoehe + 60, "Tone curve of each material at filmcharakter 1");
    svg.achsen(a, 2, 2, "input, stops from 18 % grey", "output, stops from 18 % grey", 0);
    svg.linie(a.px(-8), a.py(-8), a.px(8), a.py(8), "#999", 1, "4 3");
    const double lx = a.links + a.breite + 20;
    svg.linie(lx, a.oben + 10, lx + 26, a.oben + 10, "#999", 1, "4 3");
    svg.schrift(lx + 34, a.oben + 14, "filmcharakter 0");
    for (int i = 0; i < 4; ++i) {
        const auto k = detail::filmKennlinie(static_cast<Material>(i));
        std::vector<std::pair<double, double>> punkte;
        std::vector<bool> gueltig;
        for (int s = 0; s <= 320; ++s) {
            const double e = -8.0 + s * 0.05;
            // e = 0 gives 0.18, so the input axis is stops from 18 % grey.
            const float grau = static_cast<float>(0.18 * detail::mathe::exp2(e));
            const float rgb[3] = {grau, grau, grau};
            double aus[3];
            detail::filmAnwendenD(rgb, k, 1.0f, aus);
            // Luminance: the matrix tints grey slightly.
            const double y = blenden(0.2126 * aus[0] + 0.7152 * aus[1] + 0.0722 * aus[2]);
            punkte.push_back({a.px(e), a.py(std::clamp(y, a.y0, a.y1))});
            gueltig.push_back(std::isfinite(y) && y >= a.y0 && y <= a.y1);
        }
        svg.kurve(punkte, gueltig, kFarben[i], "");
        const double ly = a.oben + 34 + 20 * i;
        svg.linie(lx, ly, lx + 26, ly, kFarben[i], 2);
        svg.schrift(lx + 34, ly + 4, material.optionen[static_cast<std::size_t>(i)]);
    }
    svg.schreiben(pfad);
}

// Colours of a chart at three exposures, before and through each material.
void materialFarben(const std::string& pfad) {
    // Three exposure blocks of eight fields by five rows: row 0 shows the input, and rows 1 to 4
    // show materials 0 to 3.
    const auto& material = zeile("material");
    struct Feld {
        const char* name;
        double rgb[3];
    };
    static const Feld felder[] = {
        {"dark skin", {0.18, 0.09, 0.06}}, {"light skin", {0.52, 0.31, 0.22}}, {"sky", {0.12, 0.19, 0.34}},
        {"foliage", {0.10, 0.15, 0.06}},   {"red", {0.42, 0.04, 0.05}},         {"green", {0.07, 0.29, 0.07}},
        {"blue", {0.04, 0.05, 0.30}},      {"yellow", {0.78, 0.56, 0.02}},
    };
    // Exposure offsets in stops, turned into a factor by exp2: +3 multiplies by 8, so light skin's
    // red 0.52 becomes 4.16.
    constexpr double stufen[3] = {-2, 0, 3};
    constexpr double zelle = 40, abstand = 4, links = 140, oben = 70;
    const double blockBreite = 8 * (zelle + abstand);
    Svg svg(links + 3 * (blockBreite + 24), oben + 5 * (zelle + abstand) + 30,
            "Chart colours through each material at filmcharakter 1");
    for (int b = 0; b < 3; ++b) {
        const double x0 = links + b * (blockBreite + 24);
        char t[48];
        std::snprintf(t, sizeof t, "exposure %+.0f stops", stufen[b]);
        // "%+.0f" of 0 prints "+0", which is replaced by the "as shot" heading.
        svg.schrift(x0 + blockBreite / 2, oben - 22, std::string_view(t) == "exposure +0 stops" ? "exposure as shot" : t,
                    "middle");
        for (int f = 0; f < 8; ++f) {
            svg.schrift(x0 + f * (zelle + abstand) + zelle / 2, oben - 6, felder[f].name, "middle", 8);
            const double faktor = detail::mathe::exp2(stufen[b]);
            for (int z = 0; z < 5; ++z) {
                double aus[3];
                const float rgb[3] = {static_cast<float>(felder[f].rgb[0] * faktor),
                                      static_cast<float>(felder[f].rgb[1] * faktor),
                                      static_cast<float>(felder[f].rgb[2] * faktor)};
                if (z == 0) {
                    // The input row is drawn without the film curve, through hex's display curve
                    // only.
                    for (int c = 0; c < 3; ++c) aus[c] = rgb[c];
                } else {
                    detail::filmAnwendenD(rgb, detail::filmKennlinie(static_cast<Material>(z - 1)), 1.0f, aus);
                }
                svg.rechteck(x0 + f * (zelle + abstand), oben + z * (zelle + abstand), zelle, zelle, hex(aus));
            }
        }
    }
    svg.schrift(links - 8, oben + zelle / 2 + 4, "input", "end");
    for (int z = 1; z < 5; ++z)
        svg.schrift(links - 8, oben + z * (zelle + abstand) + zelle / 2 + 4,
                    material.optionen[static_cast<std::size_t>(z - 1)], "end", 11);
    svg.schreiben(pfad);
}

// Flicker in stops and gate weave in UHD pixels over frames, for two seeds.
void laufKurven(const std::string& pfad) {
    // unten copies oben's width and x range, then takes its own y range and starts 70 units below
    // oben's bottom, at 280.
    Achsen oben{0, 96, -0.3, 0.3};
    oben.breite = 620;
    oben.hoehe = 170;
    Achsen unten = oben;
    unten.y0 = -6;
    unten.y1 = 6;
    unten.oben = oben.oben + oben.hoehe + 70;
    Svg svg(oben.links + oben.breite + 190, unten.oben + unten.hoehe + 60,
            "Flicker and gate weave at 1, frame by frame");
    svg.achsen(oben, 8, 0.1, "", "flackern: stops", 0, 1);
    svg.achsen(unten, 8, 2, "frame", "bildstand: UHD pixels", 0);
    const double lx = oben.links + oben.breite + 16;
    // wert is any callable from frame to value. Frames 1 to 96 are all marked valid, and values
    // are not clamped, so they can leave the plot.
    auto zeichne = [&](const Achsen& a, auto wert, const char* farbe, const char* strich) {
        std::vector<std::pair<double, double>> punkte;
        std::vector<bool> gueltig;
        for (int f = 1; f <= 96; ++f) {
            punkte.push_back({a.px(f), a.py(wert(f))});
            gueltig.push_back(true);
        }
        svg.kurve(punkte, gueltig, farbe, strich, 1.3);
    };
    for (int seed = 0; seed < 2; ++seed) {
        const char* farbe = kFarben[seed];
        // The plan's scales: flicker 0.08 stops per unit of noise; weave
        // 0.0005 of the width across and 0.001 of the height up and down.
        zeichne(oben, [&](int f) { return detail::flackernRauschen(f, seed) * 0.08; }, farbe, "");
        // Third argument 1 is drawn solid and labelled vertical; 0 is dashed and labelled
        // horizontal.
        zeichne(unten, [&](int f) { return detail::bildstandRauschen(f, seed, 1) * 2160 * 0.001; }, farbe, "");
        zeichne(unten, [&](int f) { return detail::bildstandRauschen(f, seed, 0) * 3840 * 0.0005; }, farbe, "2 2");
        char t[48];
        std::snprintf(t, sizeof t, "seed %d", seed);
        // Flicker legend rows are 20 units apart per seed; weave legend pairs are 40 apart, with
        // the dashed row 20 below the solid one.
        svg.linie(lx, oben.oben + 10 + 20 * seed, lx + 26, oben.oben + 10 + 20 * seed, farbe, 2);
        svg.schrift(lx + 34, oben.oben + 14 + 20 * seed, t);
        svg.linie(lx, unten.oben + 10 + 40 * seed, lx + 26, unten.oben + 10 + 40 * seed, farbe, 2);
        svg.schrift(lx + 34, unten.oben + 14 + 40 * seed, std::string(t) + ", vertical");
        svg.linie(lx, unten.oben + 30 + 40 * seed, lx + 26, unten.oben + 30 + 40 * seed, farbe, 2, "2 2");
        svg.schrift(lx + 34, unten.oben + 34 + 40 * seed, std::string(t) + ", horizontal");
    }
    svg.schreiben(pfad);
}

}  // namespace

// Writes four SVGs with fixed names into verzeichnis, which must already exist. The first failure
// throws, and the files after it are not written.
void kurvenSchreiben(const std::string& verzeichnis) {
    eingangKurven(verzeichnis + "/eingangsraum.svg");
    materialKennlinien(verzeichnis + "/material-kennlinie.svg");
    materialFarben(verzeichnis + "/material-farben.svg");
    laufKurven(verzeichnis + "/lauf.svg");
}

}  // namespace zevuva::guide
