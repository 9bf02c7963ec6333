#include "render/film.h"

#include "render/material.h"

#include <cmath>

namespace zevuva::detail {
namespace {

struct FilmZeile {
    double g, s, t, d;
    double m[9];
};

constexpr FilmZeile kFilm[4] = {
    {1.08, 3.6, 6.5, 0.30,
     {1.031496, -0.028608, -0.002888, -0.008504, 1.011392, -0.002888, -0.008504, -0.028608, 1.037112}},
    {1.16, 3.0, 5.5, 0.40,
     {1.07874, -0.05952, -0.01922, -0.02126, 1.02848, -0.00722, -0.03326, -0.06552, 1.09878}},
    {1.16, 2.8, 5.0, 0.45,
     {1.07874, -0.11152, 0.03278, -0.04126, 1.02848, 0.01278, 0.01874, -0.09152, 1.07278}},
    {1.32, 2.4, 4.0, 0.55,
     {1.125984, -0.108432, -0.017552, -0.040016, 1.045568, -0.005552, -0.040016, -0.111432, 1.151448}},
};

}  // namespace

FilmKennlinie filmKennlinie(Material material) {
    const FilmZeile& z = kFilm[materialIndex(material)];
    FilmKennlinie k{};
    k.g = static_cast<float>(z.g);
    k.s = static_cast<float>(z.s);
    k.t = static_cast<float>(z.t);
    for (int i = 0; i < 9; ++i) k.m[i] = static_cast<float>(z.m[i]);
    k.d = static_cast<float>(z.d);
    // Continuity of the curve at the linear threshold 0.18 / 4096 (-12 stops).
    k.kLin = static_cast<float>(std::exp2(z.t * std::asinh(-12.0 * z.g / z.t) + 12.0));
    return k;
}

}  // namespace zevuva::detail
