// Film character: per-material tone curve, colour matrix and highlight
// desaturation.
#pragma once

#include <zevuva/core.h>

namespace zevuva::detail {

struct FilmKennlinie {
    float g;     // contrast in stops around 18 % grey
    float s;     // shoulder softness
    float t;     // toe softness
    float m[9];  // colour matrix, row-major
    float d;     // highlight desaturation
    float kLin;  // slope of the linear toe segment
};

FilmKennlinie filmKennlinie(Material material);

// Film character on one RGB triple in place, blended by `menge`.
void filmAnwenden(float* rgb, const FilmKennlinie& k, float menge);

// The same on n pixels of three planes, with vector transcendentals.
void filmZeile(const FilmKennlinie& k, float menge, float* r, float* g, float* b, int n);

}  // namespace zevuva::detail
