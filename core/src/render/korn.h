// Film grain: multiplicative value noise on a lattice in physical units,
// tied to the output pixel position.
#pragma once

#include "render/plan.h"

#include <cstdint>

namespace zevuva::detail {

// Per-frame grain constants in the form the pixel loop reads them.
struct KornStufe {
    float kornMenge = 0.0f;
    float kornSigma[3] = {0.0f, 0.0f, 0.0f};
    float kornVerstaerkung = 0.0f;
    float kornWurzelK = 0.0f;
    float kornWurzelU = 1.0f;
    double kornZelle = 1.0;
    double sx = 1.0;
    double sy = 1.0;
    uint32_t frameKey = 0;
    uint32_t seedKey = 0;
    float kornVerlauf = 0.0f;
    float kornSchatten = 1.0f;
    float kornLichter = 1.0f;
};

KornStufe kornStufe(const Plan& plan, float kornMenge);

// Lattice value in (-1, 1) at lattice point (ix, iy).
float gitter(const KornStufe& k, int32_t ix, int32_t iy, uint32_t kanal);
// Interpolated noise at a physical position; channel 3 is the shared noise.
float rauschen(const KornStufe& k, double px, double py, uint32_t kanal);
// Grain strength over exposure e in stops relative to 18 % grey.
float kornProfil(const KornStufe& k, float e);
// Grain weight of one channel value c at pixel luminance L.
float kornGewicht(const KornStufe& k, float L, float c);

// One pixel, written for clarity; kornZeile must match it bit for bit.
void kornPixel(const KornStufe& k, int x, int y, float* rgb);

// Grain on pixels (x0 ... x0 + n - 1, y), in place.
void kornZeile(const KornStufe& k, int x0, int y, int n, float* r, float* g, float* b);

}  // namespace zevuva::detail
