// The plane memory a host budgets per frame against what a render takes:
// the estimate replays the pipeline's takes and gives, so it must match the
// render's own count of its planes, up to the blurs' row buffers.
#include <zevuva/core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "render/ebene.h"
#include "render/render_intern.h"
#include "voreinstellungen.h"

namespace zevuva {
namespace {

struct Look {
    const char* name;
    Params p;
};

std::vector<Look> looks() {
    Params standard;  // grain and halation: the lens planes are written over the source
    standard.eingangsraum = InputSpace::LogC3;
    Params streifen = standard;
    streifen.korn = streifen.halation = 0;
    streifen.streifen_laenge = 0.2;
    streifen.streifen_staerke = 0.6;
    Params diffusion = streifen;
    diffusion.streifen_staerke = 0;
    diffusion.diffusion = 0.5;
    Params objektiv = diffusion;  // geometry and sharpness: planes of their own
    objektiv.diffusion = 0;
    objektiv.verzeichnung_k1 = -0.1;
    objektiv.schaerfe_rand = 0.3;
    Params neutral = streifen;
    neutral.streifen_staerke = 0;
    return {{"standard", standard},   {"voll", testhilfe::alleEffekte()}, {"streifen", streifen},
            {"diffusion", diffusion}, {"objektiv", objektiv},             {"neutral", neutral}};
}

TEST(ArbeitsSpeicher, MatchesTheRendersPlanesForEveryLook) {
    constexpr int kBreite = 1024, kHoehe = 576;
    const Rect bild{0, 0, kBreite, kHoehe};
    std::vector<float> quelle(size_t(kBreite) * kHoehe * 4, 0.4f), ziel(quelle.size());
    for (size_t i = 0; i < quelle.size(); i += 4 * 97) quelle[i] = quelle[i + 1] = quelle[i + 2] = 0.95f;
    const ConstImageView src{quelle.data(), bild, 4, int64_t(kBreite) * 16};
    const ImageView dst{ziel.data(), bild, 4, int64_t(kBreite) * 16};
    FrameInfo info = testhilfe::bildInfo(kBreite, kHoehe, 1.0, 1.0, 7);
    info.bild = bild;
    const size_t ebene = size_t(kBreite) * kHoehe * sizeof(float);
    for (const Look& look : looks()) {
        // Planes the process's store kept from an earlier render may be up to
        // twice the size asked for; it gives them back when idle.
        for (int i = 0; i < 300 && detail::Lager::prozess().bytes() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(detail::Lager::prozess().bytes(), 0u);
        detail::RenderStatistik statistik;
        detail::renderMitStatistik(src, dst, bild, look.p, info, 1, &statistik);
        const size_t geschaetzt = arbeitsSpeicher(bild, bild, look.p, info);
        EXPECT_LE(geschaetzt, statistik.spitzeBytes) << look.name;
        // The row buffers of one blur worker: at this size a tenth of a plane
        // (UHD: under 2 %).
        EXPECT_LE(statistik.spitzeBytes, geschaetzt + ebene / 5) << look.name;
        EXPECT_EQ(geschaetzt == 0, isNeutral(look.p)) << look.name;
    }
}

}  // namespace
}  // namespace zevuva
