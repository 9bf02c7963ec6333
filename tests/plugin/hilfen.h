// Loads the built ZevuvaLook bundle through the host library, with the lens
// cache the test chooses, and compares its frames with the core's.
#pragma once

#include <gtest/gtest.h>

#include <zevuva/core.h>
#include <zevuva/huelle/parameter.h>
#include <zevuva/ofxhost/host.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "huelle/hilfen.h"

namespace zevuva::plugin::test {

using namespace zevuva::ofxhost;

inline const std::string kId = "org.zevuva.look";
inline const std::filesystem::path kBundle = ZEVUVA_LOOK_BUNDLE;

// The bundle loaded with ZEVUVA_RUDAZI_CACHE set to `cache` for as long as it
// is loaded; the effect reads the cache once per load.
class Effekt {
public:
    explicit Effekt(const std::string& cache, HostOptions optionen = {})
        : umgebung_("ZEVUVA_RUDAZI_CACHE", cache.c_str()), bundle_(kBundle, std::move(optionen)) {}

    Plugin& plugin() { return bundle_.plugin(kId); }
    std::unique_ptr<Instance> instanz(const std::map<std::string, Value>& gespeichert = {},
                                      Context kontext = Context::Filter) {
        return plugin().createInstance(kontext, gespeichert);
    }

private:
    huelle::test::Umgebung umgebung_;
    Bundle bundle_;
};

// The example cache with four lens series and its project file.
inline std::string beispielCache() { return huelle::test::daten("rudazi-ofx.json"); }

using Einstellungen = std::vector<std::pair<std::string, double>>;

// Every stage at work, with a squeeze and a film window.
inline const Einstellungen kVoll = {
    {"eingangsraum", 1},     {"verzeichnung_k1", -0.1}, {"squeeze", 1.3},        {"ca_versatz", 0.001},
    {"schaerfe_mitte", 0.6}, {"schaerfe_rand", 0.3},    {"vignette_blenden", 1}, {"schleier", 0.01},
    {"diffusion", 0.5},      {"streifen_laenge", 0.2},  {"streifen_staerke", 0.6}, {"halation", 0.6},
    {"material", 1},         {"korn", 0.5},             {"korn_seed", 7},        {"kornverlauf", 1},
    {"filmcharakter", 1},    {"bildstand", 1},          {"flackern", 1},         {"bildfenster", 5}};

inline const huelle::ParamDef& zeile(const std::string& name) {
    for (const huelle::ParamDef& def : huelle::parameterListe())
        if (name == def.name) return def;
    throw std::invalid_argument(name);
}

// The same values as user edits on the instance and into a record.
inline Params einstellen(Instance& fx, const Einstellungen& werte) {
    Params p;
    for (const auto& [name, wert] : werte) {
        const huelle::ParamDef& def = zeile(name);
        if (def.art == huelle::ParamArt::Zahl) {
            fx.setValue(name, wert);
        } else {
            fx.setValue(name, static_cast<int>(wert));
        }
        def.setzen(p, wert);
    }
    return p;
}

// A picture with a gradient and a grid of bright lights, so every stage has
// something to do; alpha (when present) varies too.
inline std::shared_ptr<Image> testbild(OfxRectI b, Components c) {
    auto bild = std::make_shared<Image>(b, c);
    for (int y = b.y1; y < b.y2; ++y)
        for (int x = b.x1; x < b.x2; ++x) {
            float* p = bild->pixel(x, y);
            const float u = float(x - b.x1) / float(b.x2 - b.x1), v = float(y - b.y1) / float(b.y2 - b.y1);
            p[0] = 0.3f + 0.25f * u;
            p[1] = 0.35f + 0.2f * v;
            p[2] = 0.4f + 0.1f * u * v;
            if ((x & 15) < 2 && (y & 15) < 2) p[0] = p[1] = p[2] = 0.95f;
            if (bild->componentCount() == 4) p[3] = 0.5f + 0.5f * u;
        }
    return bild;
}

inline ConstImageView leseSicht(const Image& bild, int dx, int dy) {
    const OfxRectI b = bild.bounds();
    return {static_cast<const float*>(bild.data()), {b.x1 + dx, b.y1 + dy, b.x2 + dx, b.y2 + dy},
            bild.componentCount(), bild.rowBytes()};
}

// Bit-for-bit equality of two float images with the same bounds.
inline ::testing::AssertionResult gleichePixel(const Image& a, const Image& b) {
    const OfxRectI r = a.bounds(), q = b.bounds();
    if (r.x1 != q.x1 || r.y1 != q.y1 || r.x2 != q.x2 || r.y2 != q.y2 || a.componentCount() != b.componentCount())
        return ::testing::AssertionFailure() << "different layouts";
    for (int y = r.y1; y < r.y2; ++y)
        for (int x = r.x1; x < r.x2; ++x)
            if (std::memcmp(a.pixel(x, y), b.pixel(x, y), sizeof(float) * size_t(a.componentCount())) != 0)
                return ::testing::AssertionFailure() << "first difference at " << x << "," << y << ": " << a.pixel(x, y)[0]
                                                     << " vs " << b.pixel(x, y)[0];
    return ::testing::AssertionSuccess();
}

}  // namespace zevuva::plugin::test
