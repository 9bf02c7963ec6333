/*
 * Renders one 96 x 54 RGBA frame with many lens and film effects on, once through the GPU driver
 * (with a timing record) and once through the CPU render overload. It then requires every float of
 * the two results to agree within 1e-3, and prints the largest difference and the GPU time.
 */
#include "gpu_bild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace zevuva::metal::test {
namespace {

TEST(GpuRender, Rauch) {
    auto g = ersatz::Geraet::neu();
    auto q = g->newCommandQueue();
    const Rect b{0, 0, 96, 54};
    GpuTestbild src(*g, b, 4), gpu(*g, b, 4), cpu(*g, b, 4);
    bemalen(src);
    Params p;
    p.eingangsraum = InputSpace::LogC3;
    p.verzeichnung_k1 = -0.1;
    p.ca_versatz = 0.001;
    p.schaerfe_mitte = 0.6;
    p.schaerfe_rand = 0.3;
    p.vignette_blenden = 1;
    p.diffusion = 0.5;
    p.streifen_laenge = 0.2;
    p.halation = 0.6;
    p.halation_radius = 0.03;
    p.filmcharakter = 0.7;
    p.bildstand = 1;
    p.flackern = 1;
    p.bildfenster = 5;
    FrameInfo fi;
    fi.vollBreite = 96;
    fi.vollHoehe = 54;
    fi.frame = 7;
    std::string fehler;
    Messung m;
    ASSERT_TRUE(render(q.handle(), src.bild(), gpu.bild(), b, p, fi, true, &m, &fehler)) << fehler;
    render(src.cview(), cpu.view(), b, p, fi, 1);
    float maxDiff = 0;
    // Both images were built with the same bounds and channel count, so their storage vectors line
    // up element for element, and i runs over every channel of every pixel.
    for (size_t i = 0; i < gpu.speicher.size(); ++i) maxDiff = std::max(maxDiff, std::abs(gpu.speicher[i] - cpu.speicher[i]));
    std::printf("max diff %g, gpu ms %g\n", maxDiff, m.gpuMs);
    EXPECT_LT(maxDiff, 1e-3f);
}

}  // namespace
}  // namespace zevuva::metal::test
