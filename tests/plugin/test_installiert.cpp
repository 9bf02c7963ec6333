// Loads the installed bundle from a copy in a fresh directory, as a user's
// host would: it must find the library it carries next to itself and render
// like the bundle in the build tree. This program links neither the core nor
// SLEEF, so nothing but the bundle can bring SLEEF into the process.
#include <gtest/gtest.h>
#include <link.h>

#include <zevuva/ofxhost/host.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ofxImageEffect.h"

namespace {

using namespace zevuva::ofxhost;

// Directories every loaded object with this file name came from.
std::vector<std::filesystem::path> geladenAus(const std::string& datei) {
    struct Suche {
        std::string datei;
        std::vector<std::filesystem::path> orte;
    } suche{datei, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* daten) {
            auto* s = static_cast<Suche*>(daten);
            const std::filesystem::path pfad = info->dlpi_name ? info->dlpi_name : "";
            if (pfad.filename() == s->datei) s->orte.push_back(std::filesystem::canonical(pfad).parent_path());
            return 0;
        },
        &suche);
    return suche.orte;
}

void rendern(Bundle& bundle, Image& ziel) {
    auto fx = bundle.plugin("org.zevuva.look").createInstance(Context::Filter);
    fx->setValue("eingangsraum", 2);  // LogC4: the curves run through SLEEF
    fx->setValue("filmcharakter", 1.0);
    auto quelle = std::make_shared<Image>(ziel.bounds(), Components::RGBA);
    quelle->fill({0.4f, 0.5f, 0.6f, 1.0f});
    fx->connect(kOfxImageEffectSimpleSourceClipName, quelle);
    RenderRequest r;
    r.window = ziel.bounds();
    fx->render(ziel, r);
}

TEST(Installiert, KopieLaeuftMitEigenerBibliothek) {
    const char* kopie = std::getenv("ZEVUVA_LOOK_KOPIE");
    ASSERT_NE(kopie, nullptr) << "run through ctest: the installation script sets ZEVUVA_LOOK_KOPIE";
    ::setenv("ZEVUVA_RUDAZI_CACHE", "", 1);
    const std::filesystem::path bundle = kopie;

    Bundle installiert(bundle);
    const auto orte = geladenAus("libsleef.so.3");
    ASSERT_EQ(orte.size(), 1u);
    EXPECT_EQ(orte[0], std::filesystem::canonical(Bundle::binaryPath(bundle)).parent_path());

    Image bild({0, 0, 48, 32}, Components::RGBA);
    rendern(installiert, bild);
    Bundle gebaut(ZEVUVA_LOOK_BUNDLE);
    Image vergleich({0, 0, 48, 32}, Components::RGBA);
    rendern(gebaut, vergleich);
    EXPECT_EQ(std::memcmp(bild.data(), vergleich.data(), size_t(48 * 32 * 16)), 0);
    EXPECT_NE(bild.pixel(20, 20)[0], 0.4f);
}

}  // namespace
