// Real high-dynamic-range photographs (Debian's blender-data) through the GPU
// and the CPU path: told the encoding they are in, and told another one (a
// linear frame read as a log curve decodes to values up to the float limit;
// an encoded frame read as Linear), each GPU frame also rendered in tiles.
#include "bundle_vergleich.h"

#include "farbraum/farbraum.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

namespace zevuva::metal::test {
namespace {

namespace fs = std::filesystem;

// Where blender-data puts them, with or without a version directory.
fs::path fotoOrdner() {
    const fs::path basis = "/usr/share/blender";
    const fs::path teil = fs::path("datafiles") / "studiolights" / "world";
    std::error_code fehler;
    if (fs::is_directory(basis / teil, fehler)) return basis / teil;
    if (fs::is_directory(basis, fehler))
        for (const auto& eintrag : fs::directory_iterator(basis, fehler))
            if (fs::is_directory(eintrag.path() / teil, fehler)) return eintrag.path() / teil;
    return {};
}

// Linear RGB, rows top-down: the photograph box-filtered down until it
// covers breite x hoehe, then that much cut from its centre.
struct Foto {
    int breite = 0, hoehe = 0;
    std::vector<float> rgb;
};

const Foto* laden(const std::string& name, int breite, int hoehe) {
    static std::map<std::string, Foto> geladen;
    const std::string schluessel = name + "@" + std::to_string(breite) + "x" + std::to_string(hoehe);
    if (auto it = geladen.find(schluessel); it != geladen.end()) return &it->second;
    const fs::path ordner = fotoOrdner();
    if (ordner.empty()) return nullptr;
    OIIO::ImageBuf datei((ordner / (name + ".exr")).string());
    if (!datei.read(0, 0, true, OIIO::TypeDesc::FLOAT)) return nullptr;
    const OIIO::ImageSpec& s = datei.spec();
    const double mass = std::max(double(breite) / s.width, double(hoehe) / s.height);
    const int bw = std::max(breite, int(std::ceil(s.width * mass))), bh = std::max(hoehe, int(std::ceil(s.height * mass)));
    const OIIO::ImageBuf klein = OIIO::ImageBufAlgo::resize(datei, "box", 1.0f, OIIO::ROI(0, bw, 0, bh, 0, 1, 0, 3));
    if (klein.has_error()) return nullptr;
    Foto f{breite, hoehe, std::vector<float>(size_t(breite) * size_t(hoehe) * 3)};
    const int x0 = (bw - breite) / 2, y0 = (bh - hoehe) / 2;
    if (!klein.get_pixels(OIIO::ROI(x0, x0 + breite, y0, y0 + hoehe, 0, 1, 0, 3), OIIO::TypeDesc::FLOAT, f.rgb.data()))
        return nullptr;
    return &(geladen[schluessel] = std::move(f));
}

struct FotoFall {
    std::string foto;
    InputSpace raum;      // the effect is told
    InputSpace bildRaum;  // the frame's code values are in
    bool stark;           // every effect strong, else every parameter at its default
    int breite, hoehe;
    std::string name() const {
        return foto + "_" + std::to_string(breite) + "x" + std::to_string(hoehe) + "_Bild" +
               std::to_string(int(bildRaum)) + "_Raum" + std::to_string(int(raum)) + (stark ? "_Stark" : "_Standard");
    }
    friend void PrintTo(const FotoFall& f, std::ostream* os) { *os << f.name(); }
};

// Every effect strong, halation at its narrowest: the sums of its blurs
// then run far past a highlight.
const Einstellungen kStark = {
    {"verzeichnung_k1", -0.3}, {"squeeze", 1.3},    {"ca_versatz", 0.004},      {"schaerfe_mitte", 0},
    {"schaerfe_rand", 0},      {"vignette_blenden", 2}, {"schleier", 0.02},     {"diffusion", 1},
    {"streifen_laenge", 0.5},  {"streifen_staerke", 1}, {"halation", 1},        {"halation_radius", 0.002},
    {"korn", 1},               {"filmcharakter", 1},    {"bildstand", 1},       {"flackern", 1},
    {"bildfenster", 5}};

class GpuGegenCpuFoto : public ::testing::TestWithParam<FotoFall> {};

TEST_P(GpuGegenCpuFoto, InnerhalbDerToleranz) {
    const FotoFall& f = GetParam();
    const Foto* foto = laden(f.foto, f.breite, f.hoehe);
    if (!foto) GTEST_SKIP() << "Foto " << f.foto << " nicht lesbar: Debian-Paket blender-data (scripts/deps) fehlt";
    Vergleich v;
    Einstellungen p = f.stark ? kStark : Einstellungen{};
    p.emplace_back("eingangsraum", int(f.raum));
    v.parameter(p);
    Rahmen r;
    r.breite = f.breite;
    r.hoehe = f.hoehe;
    r.fenster = {0, 0, f.breite, f.hoehe};
    r.quellArt = r.zielArt = Components::RGB;
    const Befund ganz = v.vergleiche(r, [&](Image& bild) {
        for (int y = 0; y < f.hoehe; ++y) {
            // The host counts rows upwards.
            const float* zeile = foto->rgb.data() + size_t(f.hoehe - 1 - y) * size_t(f.breite) * 3;
            for (int x = 0; x < f.breite; ++x)
                for (int k = 0; k < 3; ++k) bild.pixel(x, y)[k] = detail::encode(f.bildRaum, zeile[3 * x + k]);
        }
    });
    EXPECT_TRUE(ganz.fehler.empty()) << ganz.fehler;
    EXPECT_EQ(ganz.nichtEndlichCpu, 0);
    EXPECT_LE(ganz.schlimmste, kToleranz) << ganz.wo;
    const Befund kacheln = v.kacheln(r, 2, 2);
    EXPECT_TRUE(kacheln.fehler.empty()) << kacheln.fehler;
    EXPECT_LE(kacheln.schlimmste, kToleranz) << "Kachel gegen ganzes GPU-Bild: " << kacheln.wo;
    std::printf("%s %s: schlimmste Abweichung %.3g, Kacheln %.3g\n", f.bildRaum == f.raum ? "richtig" : "falsch",
                f.name().c_str(), ganz.schlimmste, kacheln.schlimmste);
}

// Each encoding told rightly and wrongly with defaults, and one of the two
// with a strong look; every other encoding's frame read as Linear; the
// photographs in turn, at an even and an odd size.
std::vector<FotoFall> fotoFaelle() {
    const char* fotos[] = {"city", "courtyard", "forest", "interior", "night", "studio", "sunrise", "sunset"};
    std::vector<FotoFall> v;
    int i = 0;
    auto dazu = [&](InputSpace raum, InputSpace bildRaum, bool stark) {
        const bool ungerade = i % 2;
        v.push_back({fotos[i % 8], raum, bildRaum, stark, ungerade ? 511 : 480, ungerade ? 255 : 270});
        ++i;
    };
    for (int k = 0; k <= 13; ++k) {
        const auto raum = static_cast<InputSpace>(k);
        // A linear frame read as raum; Linear itself is told a log frame.
        const auto falsch = raum == InputSpace::Linear ? InputSpace::LogC3 : InputSpace::Linear;
        dazu(raum, raum, false);
        dazu(raum, falsch, false);
        dazu(raum, k % 2 ? falsch : raum, true);
        if (k % 2 && raum != InputSpace::Linear) dazu(InputSpace::Linear, raum, false);
    }
    // The city at 960 x 540 with every parameter at its default.
    v.push_back({"city", InputSpace::DaVinciIntermediate, InputSpace::Linear, false, 960, 540});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Faelle, GpuGegenCpuFoto, ::testing::ValuesIn(fotoFaelle()),
                         [](const auto& i) { return i.param.name(); });

}  // namespace
}  // namespace zevuva::metal::test
