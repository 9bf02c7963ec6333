// Output bits pinned over a table of cases: presets, encodings, windows,
// render scales, pixel aspect, thread counts, RGB and RGBA. The hashes were
// taken from the pipeline before its speed work; any change of a single bit
// in any case shows here. They hold for x86-64 and arm64 builds against
// glibc: other C libraries' maths may round differently.
#include <zevuva/core.h>

#include "voreinstellungen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zevuva {
namespace {

Params voll() { return testhilfe::alleEffekte(); }

Params standard() {
    Params p;
    p.eingangsraum = InputSpace::LogC3;
    return p;
}

// Grain and halation off: the bench's "neutral" (a copy after decode and encode).
Params ruhig() {
    Params p = standard();
    p.korn = 0;
    p.halation = 0;
    return p;
}

// Lens only, with the film character and a soft window; no blurs.
Params linse() {
    Params p = ruhig();
    p.vignette_blenden = 0.7;
    p.schleier = 0.02;
    p.filmcharakter = 0.8;
    p.material = Material::KunstlichtGrob;
    p.bildfenster = 2;
    p.bildfenster_weich = 0.6;
    p.flackern = 0.5;
    return p;
}

// Every effect, other materials and tones, grain profile off, partial mix.
Params anders() {
    Params p = voll();
    p.material = Material::TageslichtFein;
    p.streifen_ton = StreifenTon::Bernstein;
    p.kornverlauf = 0;
    p.korn_groesse = 2.3;
    p.squeeze = 1.5;
    p.auffuellen = 0.4;
    p.mix = 0.7;
    p.bildfenster = 3;
    p.bildfenster_weich = 0;
    p.bildfenster_rundung = 0.5;
    return p;
}

struct Fall {
    const char* name;
    Params p;
    Rect fenster;
    double skala = 1.0;
    double aspekt = 1.0;
    int threads = 1;
    int komponenten = 4;
    uint64_t erwartet = 0;
};

constexpr int kBreite = 192, kHoehe = 108;

// A graded picture with lights of several strengths, encoded in `raum`
// so every curve sees its own range of values.
std::vector<float> bild(int breite, int hoehe, int k) {
    std::vector<float> v(size_t(breite) * hoehe * k);
    for (int y = 0; y < hoehe; ++y) {
        for (int x = 0; x < breite; ++x) {
            float* p = &v[(size_t(y) * breite + x) * k];
            const float u = float(x) / breite, w = float(y) / hoehe;
            p[0] = 0.05f + 0.8f * u;
            p[1] = 0.3f + 0.25f * std::sin(9.0f * w + 3.0f * u);
            p[2] = 0.15f + 0.6f * u * w;
            if ((x * 7 + y * 3) % 41 == 0) p[0] = p[1] = p[2] = 0.97f;
            if ((x / 5 + y / 7) % 17 == 0) p[2] = -0.02f;
            if (k == 4) p[3] = 0.25f + 0.003f * float(x);
        }
    }
    return v;
}

uint64_t fnv1a(const float* d, size_t n, uint64_t h = 1469598103934665603ull) {
    const auto* b = reinterpret_cast<const unsigned char*>(d);
    for (size_t i = 0; i < n * sizeof(float); ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

uint64_t rendern(const Fall& f) {
    const Rect bildRect{0, 0, int(kBreite * f.skala), int(kHoehe * f.skala)};
    const std::vector<float> quelle = bild(bildRect.width(), bildRect.height(), f.komponenten);
    const Rect& w = f.fenster;
    std::vector<float> ziel(size_t(w.width()) * w.height() * f.komponenten, -7.0f);
    const ConstImageView src{quelle.data(), bildRect, f.komponenten, int64_t(bildRect.width()) * f.komponenten * 4};
    const ImageView dst{ziel.data(), w, f.komponenten, int64_t(w.width()) * f.komponenten * 4};
    FrameInfo info;
    info.vollBreite = kBreite;
    info.vollHoehe = kHoehe;
    info.skalaX = info.skalaY = f.skala;
    info.pixelAspekt = f.aspekt;
    info.frame = 31;
    render(src, dst, w, f.p, info, f.threads);
    return fnv1a(ziel.data(), ziel.size());
}

Params mitRaum(Params p, InputSpace r) {
    p.eingangsraum = r;
    return p;
}

const Rect kGanz{0, 0, kBreite, kHoehe};
const Rect kTeil{-13, 21, 77, 140};   // partly outside the image
const Rect kInnen{40, 30, 151, 83};
const Rect kHalb{0, 0, kBreite / 2, kHoehe / 2};

const std::vector<Fall>& faelle() {
    static const std::vector<Fall> f = {
        {"voll", voll(), kGanz, 1, 1, 1, 4, 0x89089a8815cd9c64ull},
        {"voll_4threads", voll(), kGanz, 1, 1, 4, 4, 0x89089a8815cd9c64ull},
        {"voll_rgb", voll(), kGanz, 1, 1, 1, 3, 0xf71b3398aecacbe4ull},
        {"voll_teilfenster", voll(), kTeil, 1, 1, 1, 4, 0x7d4045ce0389c56cull},
        {"voll_teilfenster_4threads", voll(), kTeil, 1, 1, 4, 4, 0x7d4045ce0389c56cull},
        {"voll_innen", voll(), kInnen, 1, 1, 4, 3, 0x31e8db1b10377edeull},
        {"voll_halbe_skala", voll(), kHalb, 0.5, 1, 1, 4, 0x4be99c864f9427cfull},
        {"voll_halbe_skala_4threads", voll(), kHalb, 0.5, 1, 4, 4, 0x4be99c864f9427cfull},
        {"voll_aspekt2", voll(), kGanz, 1, 2, 1, 4, 0x01d31f6e4a002cb3ull},
        {"voll_aspekt2_teilfenster", voll(), kTeil, 1, 2, 4, 3, 0x6c5a2c863dde45ccull},
        {"standard", standard(), kGanz, 1, 1, 1, 4, 0xaac550eaae59f736ull},
        {"standard_4threads_rgb", standard(), kGanz, 1, 1, 4, 3, 0x904f61d3e65aaa6eull},
        {"standard_teilfenster", standard(), kTeil, 1, 1, 1, 4, 0x69cc803f45af779eull},
        {"standard_halbe_skala", standard(), kTeil, 0.5, 1, 4, 4, 0xe6aa184270fbbde2ull},
        {"ruhig", ruhig(), kGanz, 1, 1, 1, 4, 0x38c8510799e737cdull},
        {"ruhig_teilfenster", ruhig(), kTeil, 1, 1, 4, 3, 0x9053db1375c4fb2full},
        {"linse", linse(), kGanz, 1, 1, 1, 4, 0x4fd2a44852074459ull},
        {"linse_innen_4threads", linse(), kInnen, 1, 1, 4, 4, 0xa0d21b083e66528cull},
        {"anders", anders(), kGanz, 1, 1, 1, 4, 0x2705e378f2e8f370ull},
        {"anders_aspekt2_4threads", anders(), kTeil, 1, 2, 4, 4, 0xaa7636978841c219ull},
        {"anders_halbe_skala", anders(), kHalb, 0.5, 2, 1, 3, 0x5807e40330ab37a6ull},
        {"voll_davinci", mitRaum(voll(), InputSpace::DaVinciIntermediate), kGanz, 1, 1, 1, 4, 0x350dca930add4518ull},
        {"voll_logc4", mitRaum(voll(), InputSpace::LogC4), kGanz, 1, 1, 1, 4, 0x644bff7eace0115aull},
        {"voll_acescct", mitRaum(voll(), InputSpace::ACEScct), kGanz, 1, 1, 1, 4, 0xd10859129d9ff2efull},
        {"voll_rec709", mitRaum(voll(), InputSpace::Rec709), kGanz, 1, 1, 1, 4, 0xdf7938e48cfc1424ull},
        {"voll_linear", mitRaum(voll(), InputSpace::Linear), kGanz, 1, 1, 1, 4, 0x6b6e8fd8f021638full},
        {"voll_slog3", mitRaum(voll(), InputSpace::SLog3), kGanz, 1, 1, 1, 4, 0x5ba33767e2ad9fd9ull},
        {"voll_vlog", mitRaum(voll(), InputSpace::VLog), kGanz, 1, 1, 1, 4, 0x7d469e50dd94929cull},
        {"voll_canonlog3", mitRaum(voll(), InputSpace::CanonLog3), kGanz, 1, 1, 1, 4, 0xcaa6edf026936f79ull},
        {"voll_log3g10", mitRaum(voll(), InputSpace::Log3G10), kGanz, 1, 1, 1, 4, 0xa4fe561d916e8711ull},
        {"voll_applelog", mitRaum(voll(), InputSpace::AppleLog), kGanz, 1, 1, 1, 4, 0x4e7b92f19db5b901ull},
        {"voll_flog2", mitRaum(voll(), InputSpace::FLog2), kGanz, 1, 1, 1, 4, 0xed326562b1c0cd0full},
        {"voll_nlog", mitRaum(voll(), InputSpace::NLog), kGanz, 1, 1, 1, 4, 0x680609ed84345b7dull},
        {"voll_filmgen5", mitRaum(voll(), InputSpace::FilmGen5), kGanz, 1, 1, 1, 4, 0xe8c96742d8163271ull},
    };
    return f;
}

TEST(Render, EveryCaseKeepsItsOutputBits) {
#if !defined(__x86_64__) && !defined(__aarch64__)
    GTEST_SKIP() << "hashes taken on x86-64 and arm64";
#endif
    for (const Fall& f : faelle()) {
        const uint64_t h = rendern(f);
        char text[32];
        std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(h));
        EXPECT_EQ(h, f.erwartet) << f.name << " gives " << text;
    }
}

}  // namespace
}  // namespace zevuva
