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
// The same before the final rounding to float.
void filmAnwendenD(const float* rgb, const FilmKennlinie& k, float menge, double* aus);

// The same on n pixels of three planes, with vector transcendentals.
void filmZeile(const FilmKennlinie& k, float menge, float* r, float* g, float* b, int n);
// The same through the exact vector functions alone; filmZeile takes a
// faster bounded path where it gives the same floats.
void filmZeileGenau(const FilmKennlinie& k, float menge, float* r, float* g, float* b, int n);

// The bounded path on n pixels (n a multiple of 4, at most kFilmBlock): the
// exact path's double before rounding lies within grenze of wert (infinity
// where the path gives up). Only in builds with the bounded maths.
inline constexpr int kFilmBlock = 64;
void filmSchnell(const FilmKennlinie& k, double menge, const float* r, const float* g, const float* b, int n,
                 double (*wert)[kFilmBlock], double (*grenze)[kFilmBlock]);

}  // namespace zevuva::detail
