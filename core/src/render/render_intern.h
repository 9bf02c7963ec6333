// The render with per-stage figures, for benchmarks.
#pragma once

#include <zevuva/core.h>

#include <cstddef>

namespace zevuva::detail {

enum class Stufe { Dekodieren, Abtasten, Schaerfe, Objektiv, Diffusion, Halation, Streifen, Abschluss, Anzahl };

inline constexpr const char* kStufenNamen[] = {"dekodieren", "abtasten", "schaerfe", "objektiv",
                                               "diffusion",  "halation", "streifen", "abschluss"};

struct RenderStatistik {
    double ms[static_cast<int>(Stufe::Anzahl)] = {};
    size_t spitzeBytes = 0;  // plane memory held at the peak
};

void renderMitStatistik(const ConstImageView& src, const ImageView& dst, const Rect& fenster, const Params& p,
                        const FrameInfo& f, int threads, RenderStatistik* statistik);

}  // namespace zevuva::detail
