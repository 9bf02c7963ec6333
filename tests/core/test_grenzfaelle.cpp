// Extreme inputs: hot pixels up to the float limit, frame contexts whose
// values contradict each other, and windows beyond the destination. The
// render must finish, write only the destination and, for finite input,
// produce no NaN anywhere.
#include <zevuva/core.h>

#include "farbraum/farbraum.h"
#include "voreinstellungen.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace zevuva {
namespace {

constexpr int W = 96, H = 54;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A destination inside a larger buffer; the margin around it must stay as it was.
class Ziel {
public:
    static constexpr int kRand = 4;
    static constexpr float kWaechter = -7.0f;

    explicit Ziel(Rect b)
        : bounds_(b), zeile_(int64_t(b.width()) + 2 * kRand),
          speicher_(size_t(zeile_ * (int64_t(b.height()) + 2 * kRand) * 4), kWaechter) {}

    ImageView view() { return {speicher_.data() + (kRand * zeile_ + kRand) * 4, bounds_, 4, zeile_ * 16}; }
    const float* px(int64_t x, int64_t y) const {
        return speicher_.data() + ((y - bounds_.y1 + kRand) * zeile_ + (x - bounds_.x1 + kRand)) * 4;
    }
    bool innen(int64_t x, int64_t y) const {
        return x >= bounds_.x1 && x < bounds_.x2 && y >= bounds_.y1 && y < bounds_.y2;
    }
    // Pixels of the margin that changed.
    int randBeschrieben() const {
        int n = 0;
        for (int64_t y = int64_t(bounds_.y1) - kRand; y < int64_t(bounds_.y2) + kRand; ++y) {
            for (int64_t x = int64_t(bounds_.x1) - kRand; x < int64_t(bounds_.x2) + kRand; ++x) {
                if (innen(x, y)) continue;
                for (int k = 0; k < 4; ++k) n += px(x, y)[k] != kWaechter;
            }
        }
        return n;
    }
    int nanAnzahl() const {
        int n = 0;
        for (int y = bounds_.y1; y < bounds_.y2; ++y) {
            for (int x = bounds_.x1; x < bounds_.x2; ++x) {
                for (int k = 0; k < 4; ++k) n += std::isnan(px(x, y)[k]);
            }
        }
        return n;
    }

private:
    Rect bounds_;
    int64_t zeile_;
    std::vector<float> speicher_;
};

// A W x H source of one code value, opaque.
struct Quelle {
    std::vector<float> speicher;
    explicit Quelle(float code) : speicher(size_t(W) * H * 4, code) {
        for (size_t i = 3; i < speicher.size(); i += 4) speicher[i] = 1.0f;
    }
    void setze(int x, int y, float code) {
        for (int k = 0; k < 3; ++k) speicher[(size_t(y) * W + x) * 4 + k] = code;
    }
    ConstImageView view() const { return {speicher.data(), {0, 0, W, H}, 4, int64_t(W) * 16}; }
};

FrameInfo rahmen() {
    FrameInfo f;
    f.vollBreite = W;
    f.vollHoehe = H;
    f.frame = 5;
    return f;
}

struct Voreinstellung {
    const char* name;
    Params p;
};

std::vector<Voreinstellung> voreinstellungen() {
    const Params alles = testhilfe::alleEffekte();
    Params linse;  // every lens stage, no halation
    linse.halation = 0;
    linse.korn = 0;
    linse.verzeichnung_k1 = 0.2;
    linse.ca_versatz = 0.004;
    linse.schaerfe_rand = 0;
    linse.diffusion = 1;
    linse.streifen_laenge = 0.3;
    linse.bildfenster = 1;
    linse.bildfenster_weich = 0;
    return {{"defaults", Params{}}, {"every effect", alles}, {"lens stages", linse}};
}

TEST(Grenzfaelle, HotPixelStaysLocalInEveryEncoding) {
    const int hx = 40, hy = 20;
    for (int raumNr = 0; raumNr <= 13; ++raumNr) {
        const InputSpace raum = InputSpace(raumNr);
        const float grund = detail::encode(raum, 0.18f);
        // Linear levels below and beyond the point where the halation mask's
        // d * d overflows (about 1.84e19), and raw code values.
        const struct {
            const char* name;
            float code;
            bool gegenpol;  // opposite extremes right of and below the pixel
        } faelle[] = {
            {"linear 1e19", detail::encode(raum, 1e19f), false},
            {"linear 2e19", detail::encode(raum, 2e19f), false},
            {"linear 1e30", detail::encode(raum, 1e30f), false},
            {"linear FLT_MAX", detail::encode(raum, FLT_MAX), false},
            {"code 6", 6.0f, false},
            {"code +-FLT_MAX", FLT_MAX, true},
        };
        for (const auto& v : voreinstellungen()) {
            Params p = v.p;
            p.eingangsraum = raum;
            Quelle ohne(grund);
            Ziel ohneZiel({0, 0, W, H});
            render(ohne.view(), ohneZiel.view(), {0, 0, W, H}, p, rahmen(), 1);
            for (const auto& f : faelle) {
                SCOPED_TRACE(std::string("encoding ") + std::to_string(raumNr) + ", " + f.name + ", " + v.name);
                Quelle q(grund);
                q.setze(hx, hy, f.code);
                if (f.gegenpol) {
                    q.setze(hx + 1, hy, -f.code);
                    q.setze(hx, hy + 1, -f.code);
                }
                Ziel z({0, 0, W, H});
                render(q.view(), z.view(), {0, 0, W, H}, p, rahmen(), 1);
                EXPECT_EQ(z.nanAnzahl(), 0);
                for (int y = 0; y < H; ++y) {
                    for (int x = 0; x < W; ++x) {
                        // An infinity is acceptable only where the written
                        // formulas overflow, next to the hot pixel. With the
                        // defaults the rest of the frame is untouched by it.
                        if (std::abs(x - hx) <= 24 && std::abs(y - hy) <= 12) continue;
                        for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(z.px(x, y)[k])) << x << "," << y;
                        if (v.name == std::string("defaults")) {
                            ASSERT_EQ(std::memcmp(z.px(x, y), ohneZiel.px(x, y), 4 * sizeof(float)), 0)
                                << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

// Host values that contradict each other or sit at the ends of their
// types. requiredInput must return, and render must finish (or report
// memory exhaustion) without NaN and without writing beside the window.
TEST(Grenzfaelle, BadFrameContextsFinishWithoutNaN) {
    const double nan = std::nan("");
    const Rect bildW{0, 0, W, H};
    const struct {
        const char* name;
        int32_t vollBreite, vollHoehe;
        double skalaX, skalaY, pixelAspekt;
        Rect bild;
        bool rendern;  // false: planes too large for any machine, plan only
    } faelle[] = {
        {"full size 0 with an image rectangle", 0, 0, 1, 1, 1, bildW, true},
        {"negative full size", -500, -9, 1, 1, 1, bildW, true},
        {"pixel aspect +inf", W, H, 1, 1, kInf, {}, true},
        {"pixel aspect NaN", W, H, 1, 1, nan, {}, true},
        {"render scale +inf", W, H, kInf, kInf, 1, {}, true},
        {"render scale 1e9", W, H, 1e9, 1e9, 1, {}, true},
        {"render scale 1e300 with an image rectangle", W, H, 1e300, 1e300, 1, bildW, true},
        {"denormal render scale with an image rectangle", W, H, 1e-310, 1e-310, 1, bildW, true},
        {"aspect 1e300 over scale 1e-300", W, H, 1e-300, 1, 1e300, bildW, true},
        {"full size INT32_MAX with an image rectangle", INT32_MAX, INT32_MAX, 1, 1, 1, bildW, true},
        {"full size INT32_MIN with an image rectangle", INT32_MIN, INT32_MIN, 1, 1, 1, bildW, true},
        {"image rectangle spanning the int range", W, H, 1, 1, 1, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, true},
        {"full width INT32_MAX", INT32_MAX, H, 1, 1, 1, {}, false},
        {"full size INT32_MAX at scale 1e300", INT32_MAX, INT32_MAX, 1e300, 1e300, 1, {}, false},
    };
    Params geometrie;
    geometrie.ca_versatz = 0.002;
    geometrie.verzeichnung_k1 = 0.3;
    geometrie.bildstand = 1;
    std::vector<Voreinstellung> sets = voreinstellungen();
    sets.push_back({"aberration, pincushion and gate weave", geometrie});
    Quelle q(0.3f);
    q.setze(10, 10, 4.0f);
    int gerendert = 0, ohneSpeicher = 0;
    for (const auto& f : faelle) {
        FrameInfo fi = rahmen();
        fi.vollBreite = f.vollBreite;
        fi.vollHoehe = f.vollHoehe;
        fi.skalaX = f.skalaX;
        fi.skalaY = f.skalaY;
        fi.pixelAspekt = f.pixelAspekt;
        fi.bild = f.bild;
        for (const auto& v : sets) {
            SCOPED_TRACE(std::string(f.name) + ", " + v.name);
            for (const Rect& fenster : {Rect{0, 0, W, H}, Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}}) {
                const Rect r = requiredInput(fenster, v.p, fi);
                EXPECT_FALSE(r.empty());
            }
            if (!f.rendern) continue;
            Ziel z(bildW);
            try {
                render(q.view(), z.view(), bildW, v.p, fi, 1);
                ++gerendert;
                EXPECT_EQ(z.nanAnzahl(), 0);
            } catch (const std::bad_alloc&) {
                ++ohneSpeicher;
            }
            EXPECT_EQ(z.randBeschrieben(), 0);
        }
    }
    EXPECT_GT(gerendert, 40);
    EXPECT_GT(ohneSpeicher, 0);  // render scale 1e9 needs more than any address space
}

// The window is clipped to the destination, whatever the caller asks for.
TEST(Grenzfaelle, WindowsBeyondTheDestination) {
    Quelle q(0.4f);
    const Rect dst{0, 0, W, H};
    const struct {
        const char* name;
        Rect fenster;
    } fenster[] = {
        {"larger than the destination", {-20, -20, W + 20, H + 20}},
        {"reaching out on the right", {W - 6, H - 4, W + 100, H + 100}},
        {"inverted", {50, 40, 10, 5}},
        {"the whole int range", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
    };
    Params neutral;
    neutral.korn = 0;
    neutral.halation = 0;
    Params alles = voreinstellungen()[1].p;
    for (const auto& f : fenster) {
        for (int art = 0; art < 3; ++art) {  // processed, neutral copy, no source
            SCOPED_TRACE(std::string(f.name) + ", case " + std::to_string(art));
            Ziel z(dst);
            ConstImageView sv = q.view();
            if (art == 2) sv.data = nullptr;
            render(sv, z.view(), f.fenster, art == 1 ? neutral : alles, rahmen(), 3);
            EXPECT_EQ(z.randBeschrieben(), 0);
            const Rect soll = schnitt(f.fenster, dst);
            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W; ++x) {
                    const bool drin = x >= soll.x1 && x < soll.x2 && y >= soll.y1 && y < soll.y2;
                    ASSERT_EQ(z.px(x, y)[0] != Ziel::kWaechter, drin) << x << "," << y;
                }
            }
        }
    }
}

// A destination at the end of the int range, in an image that spans it:
// no counter may step past INT32_MAX.
TEST(Grenzfaelle, WindowAtTheEndOfTheIntRange) {
    Quelle q(0.4f);
    q.setze(90, 50, 30.0f);
    FrameInfo f = rahmen();
    f.bild = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    const Rect dst{INT32_MAX - 300, INT32_MAX - 3, INT32_MAX, INT32_MAX};
    std::vector<Voreinstellung> sets = voreinstellungen();
    Params weben;
    weben.bildstand = 1;
    sets.push_back({"gate weave", weben});
    for (const auto& v : sets) {
        SCOPED_TRACE(v.name);
        Ziel z(dst);
        render(q.view(), z.view(), dst, v.p, f, 2);
        EXPECT_EQ(z.randBeschrieben(), 0);
        EXPECT_EQ(z.nanAnzahl(), 0);
        for (int x = dst.x1; x < dst.x2; ++x) ASSERT_NE(z.px(x, INT32_MAX - 1)[0], Ziel::kWaechter) << x;
    }
}

}  // namespace
}  // namespace zevuva
