// Per-material constants of halation and grain, and the streak tints.
#pragma once

#include <zevuva/core.h>

namespace zevuva::detail {

struct MaterialWerte {
    float haloFaktor;
    float kornSigma[3];
    float kornGemeinsam;
    double kornMassstab;
    float kornSchatten;
    float kornLichter;
};

inline constexpr MaterialWerte kMaterial[4] = {
    {0.8f, {0.025f, 0.022f, 0.030f}, 0.60f, 0.8, 1.15f, 0.55f},
    {0.9f, {0.035f, 0.031f, 0.042f}, 0.55f, 1.0, 1.25f, 0.50f},
    {1.0f, {0.040f, 0.036f, 0.048f}, 0.55f, 1.0, 1.30f, 0.45f},
    {1.2f, {0.060f, 0.054f, 0.072f}, 0.50f, 1.3, 1.40f, 0.40f},
};

// Table index of a material; out-of-range values clamp to the ends.
constexpr int materialIndex(Material m) {
    const auto i = static_cast<int>(m);
    return i < 0 ? 0 : i > 3 ? 3 : i;
}

inline constexpr float kTon[4][3] = {
    {0.55f, 0.85f, 2.6f},
    {0.45f, 1.05f, 1.45f},
    {1.65f, 0.92f, 0.35f},
    {1.0f, 1.0f, 1.0f},
};

inline void streifenFarbe(StreifenTon ton, float* rgb) {
    const auto i = static_cast<int>(ton);
    const float* t = kTon[i < 0 ? 0 : i > 3 ? 3 : i];
    rgb[0] = t[0];
    rgb[1] = t[1];
    rgb[2] = t[2];
}

}  // namespace zevuva::detail
