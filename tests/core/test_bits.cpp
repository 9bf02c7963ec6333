// Output bits pinned over a table of cases: presets, encodings, windows,
// render scales, pixel aspect, thread counts, RGB and RGBA, non-finite and
// huge input; any change of a single bit in any case shows here. The maths
// functions are SLEEF's deterministic ones, so the hashes hold on every CPU
// path and machine.
#include <zevuva/core.h>

#include "farbraum/mathe.h"
#include "render/pfad.h"
#include "sonderwerte.h"
#include "voreinstellungen.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace zevuva {
namespace detail {
// Test listings name the path, not its bytes.
void PrintTo(Pfad pfad, std::ostream* os) { *os << pfadName(pfad); }
}  // namespace detail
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
    bool sonderwerte = false;  // the picture with specials (sonderwerte.h)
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
            // Not the C library's sine: its last bit differs between libraries
            // and, in glibc, between CPUs with and without FMA.
            p[1] = 0.3f + 0.25f * static_cast<float>(detail::mathe::sin(9.0f * w + 3.0f * u));
            p[2] = 0.15f + 0.6f * u * w;
            if ((x * 7 + y * 3) % 41 == 0) p[0] = p[1] = p[2] = 0.97f;
            if ((x / 5 + y / 7) % 17 == 0) p[2] = -0.02f;
            if (k == 4) p[3] = 0.25f + 0.003f * float(x);
        }
    }
    return v;
}

void sonderwerteSetzen(std::vector<float>& v, int breite, int hoehe, int k) {
    testhilfe::sonderwerteVerteilen(breite, hoehe, k, [&](int x, int y, int kanal, float wert) {
        v[(size_t(y) * breite + x) * k + size_t(kanal)] = wert;
    });
}

struct Ausgabe {
    std::vector<float> quelle, ziel;
};

Ausgabe rendernBild(const Fall& f, detail::Pfad pfad) {
    const Rect bildRect{0, 0, int(kBreite * f.skala), int(kHoehe * f.skala)};
    const Rect& w = f.fenster;
    Ausgabe a{bild(bildRect.width(), bildRect.height(), f.komponenten),
              std::vector<float>(size_t(w.width()) * w.height() * f.komponenten, -7.0f)};
    if (f.sonderwerte) sonderwerteSetzen(a.quelle, bildRect.width(), bildRect.height(), f.komponenten);
    const ConstImageView src{a.quelle.data(), bildRect, f.komponenten, int64_t(bildRect.width()) * f.komponenten * 4};
    const ImageView dst{a.ziel.data(), w, f.komponenten, int64_t(w.width()) * f.komponenten * 4};
    FrameInfo info;
    info.vollBreite = kBreite;
    info.vollHoehe = kHoehe;
    info.skalaX = info.skalaY = f.skala;
    info.pixelAspekt = f.aspekt;
    info.frame = 31;
    detail::renderAufPfad(pfad, src, dst, w, f.p, info, f.threads, nullptr);
    return a;
}

uint64_t rendern(const Fall& f, detail::Pfad pfad) {
    const std::vector<float> ziel = rendernBild(f, pfad).ziel;
    return testhilfe::fnv1a(ziel.data(), ziel.size());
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
        {"voll", voll(), kGanz, 1, 1, 1, 4, 0xc53c41ade8989db2ull},
        {"voll_4threads", voll(), kGanz, 1, 1, 4, 4, 0xc53c41ade8989db2ull},
        {"voll_rgb", voll(), kGanz, 1, 1, 1, 3, 0x03563cc846742546ull},
        {"voll_teilfenster", voll(), kTeil, 1, 1, 1, 4, 0xf531d16b045975baull},
        {"voll_teilfenster_4threads", voll(), kTeil, 1, 1, 4, 4, 0xf531d16b045975baull},
        {"voll_innen", voll(), kInnen, 1, 1, 4, 3, 0xf05725de7f949dc6ull},
        {"voll_halbe_skala", voll(), kHalb, 0.5, 1, 1, 4, 0x37532dc0735c0a8eull},
        {"voll_halbe_skala_4threads", voll(), kHalb, 0.5, 1, 4, 4, 0x37532dc0735c0a8eull},
        {"voll_aspekt2", voll(), kGanz, 1, 2, 1, 4, 0xd0eab53df614da50ull},
        {"voll_aspekt2_teilfenster", voll(), kTeil, 1, 2, 4, 3, 0x69462b002bb249d5ull},
        {"standard", standard(), kGanz, 1, 1, 1, 4, 0x27a7962423e3c3adull},
        {"standard_4threads_rgb", standard(), kGanz, 1, 1, 4, 3, 0x2108b939a4936eedull},
        {"standard_teilfenster", standard(), kTeil, 1, 1, 1, 4, 0x071e103f6c52c294ull},
        {"standard_halbe_skala", standard(), kTeil, 0.5, 1, 4, 4, 0xe6aa184270fbbde2ull},
        {"ruhig", ruhig(), kGanz, 1, 1, 1, 4, 0x4e93b4f34dec64c0ull},
        {"ruhig_teilfenster", ruhig(), kTeil, 1, 1, 4, 3, 0x85936a6fe3168796ull},
        {"linse", linse(), kGanz, 1, 1, 1, 4, 0x0917161ad3f8feafull},
        {"linse_innen_4threads", linse(), kInnen, 1, 1, 4, 4, 0x4221f8bbc790dc34ull},
        {"anders", anders(), kGanz, 1, 1, 1, 4, 0xed68506dcb8dacdfull},
        {"anders_aspekt2_4threads", anders(), kTeil, 1, 2, 4, 4, 0x68ccf2d5684956f3ull},
        {"anders_halbe_skala", anders(), kHalb, 0.5, 2, 1, 3, 0xd9d82a06a8327d31ull},
        {"voll_davinci", mitRaum(voll(), InputSpace::DaVinciIntermediate), kGanz, 1, 1, 1, 4, 0x1772cb97b79a55dbull},
        {"voll_logc4", mitRaum(voll(), InputSpace::LogC4), kGanz, 1, 1, 1, 4, 0x644bff7eace0115aull},
        {"voll_acescct", mitRaum(voll(), InputSpace::ACEScct), kGanz, 1, 1, 1, 4, 0x837ef55e395fd7a9ull},
        {"voll_rec709", mitRaum(voll(), InputSpace::Rec709), kGanz, 1, 1, 1, 4, 0xc3040e1fc5744871ull},
        {"voll_linear", mitRaum(voll(), InputSpace::Linear), kGanz, 1, 1, 1, 4, 0xf9cf4f8bcb4c6d9cull},
        {"voll_slog3", mitRaum(voll(), InputSpace::SLog3), kGanz, 1, 1, 1, 4, 0xec0c025c896bf77cull},
        {"voll_vlog", mitRaum(voll(), InputSpace::VLog), kGanz, 1, 1, 1, 4, 0x83f9754294806bafull},
        {"voll_canonlog3", mitRaum(voll(), InputSpace::CanonLog3), kGanz, 1, 1, 1, 4, 0x4bdc3b39a0d2f95bull},
        {"voll_log3g10", mitRaum(voll(), InputSpace::Log3G10), kGanz, 1, 1, 1, 4, 0x4c8b534a28ff60d1ull},
        {"voll_applelog", mitRaum(voll(), InputSpace::AppleLog), kGanz, 1, 1, 1, 4, 0xda6a7641c6e8f08eull},
        {"voll_flog2", mitRaum(voll(), InputSpace::FLog2), kGanz, 1, 1, 1, 4, 0x7433bdbfcf44243bull},
        {"voll_nlog", mitRaum(voll(), InputSpace::NLog), kGanz, 1, 1, 1, 4, 0xe089d2cd5de08fd4ull},
        {"voll_filmgen5", mitRaum(voll(), InputSpace::FilmGen5), kGanz, 1, 1, 1, 4, 0x99e2b8b1d667043eull},
        {"voll_sonderwerte", voll(), kGanz, 1, 1, 1, 4, 0x0138a3215f97fd27ull, true},
        {"voll_linear_sonderwerte_rgb", mitRaum(voll(), InputSpace::Linear), kGanz, 1, 1, 4, 3, 0xba6c440d737504b9ull, true},
        {"anders_sonderwerte_teilfenster", anders(), kTeil, 1, 2, 4, 4, 0xafbce8a1f0a5fb45ull, true},
        {"linse_sonderwerte", linse(), kGanz, 1, 1, 1, 4, 0x15bb6f20a767dc06ull, true},
    };
    return f;
}

// Every CPU path this machine runs gives the pinned bits.
class JederPfad : public testing::TestWithParam<detail::Pfad> {};

TEST_P(JederPfad, EveryCaseKeepsItsOutputBits) {
    const detail::Pfad pfad = GetParam();
    if (!detail::pfadLaeuft(pfad)) {
        GTEST_SKIP() << "this CPU (or this build) cannot run the " << detail::pfadName(pfad) << " path";
    }
    for (const Fall& f : faelle()) {
        const uint64_t h = rendern(f, pfad);
        char text[32];
        std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(h));
        EXPECT_EQ(h, f.erwartet) << f.name << " gives " << text;
    }
}

// The NaNs of a frame: one whose source pixel holds a NaN is that NaN,
// quieted (alpha: copied as it is); every other is the canonical quiet NaN
// (sign clear), whatever the CPU makes of inf - inf or inf * 0.
TEST_P(JederPfad, NaNsAreTheSourcesOrTheCanonicalOne) {
    const detail::Pfad pfad = GetParam();
    if (!detail::pfadLaeuft(pfad)) GTEST_SKIP();
    constexpr uint32_t kKanonisch = 0x7fc00000u, kRuhig = 0x00400000u;
    ASSERT_EQ(std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN()), kKanonisch);
    for (const Fall& f : faelle()) {
        // Windows that cover the source pixel for pixel.
        if (!f.sonderwerte || !(f.fenster == kGanz) || f.skala != 1) continue;
        SCOPED_TRACE(f.name);
        const Ausgabe a = rendernBild(f, pfad);
        int eigene = 0, durchgereichte = 0;
        for (size_t i = 0; i < a.ziel.size(); ++i) {
            const uint32_t z = std::bit_cast<uint32_t>(a.ziel[i]), q = std::bit_cast<uint32_t>(a.quelle[i]);
            const bool alpha = f.komponenten == 4 && i % 4 == 3;
            if (alpha) {
                ASSERT_EQ(z, q) << "value " << i;
            } else if (std::isnan(a.quelle[i])) {
                ASSERT_EQ(z, q | kRuhig) << "value " << i;
                ++durchgereichte;
            } else if (std::isnan(a.ziel[i])) {
                ASSERT_EQ(z, kKanonisch) << "value " << i;
                ++eigene;
            }
        }
        // Both kinds occur, or the case shows nothing.
        EXPECT_GT(eigene, 0);
        EXPECT_GT(durchgereichte, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Render, JederPfad, testing::ValuesIn(detail::kPfade),
                         [](const testing::TestParamInfo<detail::Pfad>& i) { return detail::pfadName(i.param); });

}  // namespace
}  // namespace zevuva
