// Film grain: multiplicative value noise on a lattice in physical units,
// tied to the output pixel position.
#pragma once

#include "render/plan.h"

#include <cstdint>
#include <vector>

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

// What the calls for one band keep from one to the next: where the pixels of
// a row fall on the lattice, the same for every row, and the lattice rows iy
// and iy + 1 over the points the calls spanned. Rows share them while they
// fall between the same two lattice rows, and the next lattice row moves up
// into place, so a band hashes each lattice value about once. Kept values
// depend only on their pixel or lattice point, so results are the same
// whatever a band keeps. One per band, never shared between threads.
struct KornGitter {
    bool gueltig = false;
    int32_t iy = 0;
    int32_t ixLo = 0;  // first point kept
    int punkte = 0;    // points kept from ixLo on
    int oben = 0;      // which of the two stored rows is iy
    // Per stored row and noise (the three channels, then the shared one): the
    // value at each point and the step to the next.
    std::vector<float> wert[2][4];
    std::vector<float> schritt[2][4];
    // Lattice interval and position inside it of pixels xLo ... xLo + pixel - 1:
    // the same for every row.
    bool spaltenGueltig = false;
    int32_t xLo = 0;
    int pixel = 0;
    std::vector<int32_t> ix;
    std::vector<float> tx;
};

// Grain on pixels (x0 ... x0 + n - 1, y), in place, reading and extending
// what gitterZeilen keeps.
void kornZeile(const KornStufe& k, KornGitter& gitterZeilen, int x0, int y, int n, float* r, float* g, float* b);
// The same with nothing kept beyond the call.
void kornZeile(const KornStufe& k, int x0, int y, int n, float* r, float* g, float* b);

}  // namespace zevuva::detail
