// The stages of the CPU pipeline, each over its own region.
#pragma once

#include "render/ebene.h"
#include "render/plan.h"
#include "render/quelle.h"
#include "render/vektor.h"

#include <bit>
#include <cfloat>
#include <cstdint>

namespace zevuva::detail {

// Luminance of linear values, summed in this order everywhere it decides a mask.
inline float luminanz(float r, float g, float b) { return (r * 0.2126f + g * 0.7152f) + b * 0.0722f; }

// a + (b - a) * t, as the stages write it, overflows when a and b have
// opposite signs near the float limit; this form cannot. The stages take it
// only where the written form is not finite, so finite results keep their bits.
inline float mischeOhneUeberlauf(float a, float b, float t) { return a * (1.0f - t) + b * t; }

// Neither infinite nor NaN, tested on the exponent bits: no float compare,
// so it vectorises and needs no constant register.
inline bool endlich(float v) { return (std::bit_cast<uint32_t>(v) & 0x7f800000u) != 0x7f800000u; }

inline bool alleEndlich(const float* v, int n) {
    uint32_t schlecht = 0;
    for (int i = 0; i < n; ++i) schlecht |= !endlich(v[i]);
    return schlecht == 0;
}

// Stage A: samples the decoded source at the lens-displaced positions over e1.
void abtasten(const Plan& plan, const Params& p, const LinearQuelle& quelle, Planes& a, int threads);

// Stage B: sharpness falloff, vignette, veil and the lens amount over e2.
// `scharf` may be empty (no sharpness blur).
void objektiv(const Plan& plan, const Params& p, const LinearQuelle& quelle, const Planes& a,
              const Planes& scharf, Planes& linse, int threads);

// Stage B2: diffusion glow on the lens planes, keeping each plane's sum.
void diffusion(const Plan& plan, Planes& linse, int threads, Vorrat& vorrat);

// L² / (L² + knie²) without overflow for large L. Formed for every L and
// then selected, and inline, so the weight loop vectorises.
inline float diffusionGewicht(float L, float knie) {
    const float q = knie / L;
    return waehle(L > 0.0f, 1.0f / (1.0f + q * q), 0.0f);
}

// Halation: mask of the highlights, blurred at three scales and summed.
Ebene halationSumme(const Plan& plan, const Planes& linse, int threads, Vorrat& vorrat);

// The halation mask of one pixel, finite for any luminance: an infinity
// would make every blurred value whose window holds it infinite. An infinite
// luminance saturates at the largest float.
inline float halationMaske(float L, float schwelle, float knie) {
    const float d = L - schwelle;
    if (!(d > 0.0f)) return 0.0f;
    const float m = d * d / (d + knie);
    if (endlich(m)) return m;
    // d² overflowed: the same value in an order that cannot.
    return endlich(d) ? (d / (d + knie)) * d : FLT_MAX;
}

// Streaks: mask of the brightest lights, blurred horizontally only.
Ebene streifenEbene(const Plan& plan, const Planes& linse, int threads, Vorrat& vorrat);

// Like the halation mask, stays finite for any luminance; branch-free and
// inline so the mask loop vectorises.
inline float streifenMaske(float L, float schwelle, float knie) {
    const float d = L - schwelle;
    const float m = waehle(endlich(d), (d / (d + knie)) * d, FLT_MAX);
    return waehle(d > 0.0f, m, 0.0f);
}

}  // namespace zevuva::detail
