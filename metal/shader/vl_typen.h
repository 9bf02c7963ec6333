// Records shared byte for byte by the GPU driver and the kernels. Valid in
// Metal Shading Language and in C++: only 4-byte fields, so both sides lay
// them out without gaps.
#ifndef ZEVUVA_VL_TYPEN_H
#define ZEVUVA_VL_TYPEN_H

#ifdef __METAL_VERSION__
#define VL_INT int
#define VL_FLOAT float
#define VL_UINT uint
#else
#include <cstdint>
#define VL_INT std::int32_t
#define VL_FLOAT float
#define VL_UINT std::uint32_t
#endif

// Half-open rectangle in absolute render pixels.
struct VlRect {
    VL_INT x1;
    VL_INT y1;
    VL_INT x2;
    VL_INT y2;
};

// Everything a frame's kernels read besides their buffers; sent by value.
struct VlUniforms {
    VlRect quelle;
    VlRect e1;
    VlRect e2;
    VlRect w;
    VlRect fenster;
    VlRect srcBounds;
    VlRect dstBounds;
    VL_INT srcKomponenten;
    VL_INT dstKomponenten;
    VL_INT srcZeileFloats;
    VL_INT dstZeileFloats;
    VL_INT raum;
    VL_INT geo;
    VL_INT scharf;
    VL_INT halation;
    VL_INT korn;
    VL_INT kopieren;
    VL_FLOAT cx;
    VL_FLOAT cy;
    VL_FLOAT sx;
    VL_FLOAT sy;
    VL_FLOAT squeeze;
    VL_FLOAT rNorm;
    VL_FLOAT k1;
    VL_FLOAT caFaktor;
    VL_FLOAT zoomMinusEins;
    VL_FLOAT menge;
    VL_FLOAT schaerfeMitte;
    VL_FLOAT schaerfeRand;
    VL_FLOAT vignette;
    VL_FLOAT schleier;
    VL_FLOAT haloSchwelle;
    VL_FLOAT haloKnie;
    VL_FLOAT haloMenge;
    VL_FLOAT haloGewicht0;
    VL_FLOAT haloGewicht1;
    VL_FLOAT haloGewicht2;
    VL_FLOAT haloTon0;
    VL_FLOAT haloTon1;
    VL_FLOAT haloTon2;
    VL_FLOAT kornMenge;
    VL_FLOAT kornZelle;
    VL_FLOAT kornVerstaerkung;
    VL_FLOAT kornWurzelK;
    VL_FLOAT kornWurzelU;
    VL_FLOAT kornSigma0;
    VL_FLOAT kornSigma1;
    VL_FLOAT kornSigma2;
    VL_UINT frameKey;
    VL_UINT seedKey;
    VL_FLOAT mix;
    VL_FLOAT logC4a;
    VL_FLOAT logC4b;
    VL_FLOAT logC4c;
    VL_FLOAT logC4s;
    VL_FLOAT logC4t;
    VL_INT film;
    VL_FLOAT filmMenge;
    VL_FLOAT filmG;
    VL_FLOAT filmS;
    VL_FLOAT filmT;
    VL_FLOAT filmD;
    VL_FLOAT filmKLin;
    VL_FLOAT filmM0;
    VL_FLOAT filmM1;
    VL_FLOAT filmM2;
    VL_FLOAT filmM3;
    VL_FLOAT filmM4;
    VL_FLOAT filmM5;
    VL_FLOAT filmM6;
    VL_FLOAT filmM7;
    VL_FLOAT filmM8;
    VL_FLOAT kornVerlauf;
    VL_FLOAT kornSchatten;
    VL_FLOAT kornLichter;
    VL_FLOAT diffusionMenge;
    VL_FLOAT diffusionKnie;
    VL_INT streifen;
    VL_FLOAT streifenMenge;
    VL_FLOAT streifenSchwelle;
    VL_FLOAT streifenKnie;
    VL_FLOAT streifenTon0;
    VL_FLOAT streifenTon1;
    VL_FLOAT streifenTon2;
    VL_INT bildstand;
    VL_FLOAT bildstandMx;
    VL_FLOAT bildstandMy;
    VL_FLOAT bildstandX;
    VL_FLOAT bildstandY;
    VL_FLOAT bildstandZoomMinusEins;
    VL_INT flackern;
    VL_FLOAT flackernFaktor;
    VL_INT bildfenster;
    VL_FLOAT fensterMx;
    VL_FLOAT fensterMy;
    VL_FLOAT fensterHx;
    VL_FLOAT fensterHy;
    VL_FLOAT fensterR;
    VL_FLOAT fensterW;
    VL_FLOAT fensterSchwarz;
    VL_INT fensterX1;
    VL_INT fensterX2;
    VL_INT fensterY1;
    VL_INT fensterY2;
    // Stage A's sample positions as two floats each, a value plus the rest
    // its float lacks (about twice a float's precision): the frame centre's
    // rest (bildstandMx, bildstandMy hold the rest of it), the distortion
    // A = abtastBx * ex^2 + abtastBy * ey^2 at offset (ex, ey) from the
    // centre in render pixels, each channel's scale minus one without the
    // distortion, and the gate-weave shift times its zoom.
    VL_FLOAT bildstandMxRest;
    VL_FLOAT bildstandMyRest;
    VL_FLOAT abtastBx;
    VL_FLOAT abtastBxRest;
    VL_FLOAT abtastBy;
    VL_FLOAT abtastByRest;
    VL_FLOAT abtastP0;
    VL_FLOAT abtastP0Rest;
    VL_FLOAT abtastP1;
    VL_FLOAT abtastP1Rest;
    VL_FLOAT abtastP2;
    VL_FLOAT abtastP2Rest;
    VL_FLOAT abtastVx;
    VL_FLOAT abtastVxRest;
    VL_FLOAT abtastVy;
    VL_FLOAT abtastVyRest;
};

// One box pass over a plane of breite x hoehe elements.
struct VlBox {
    VL_INT breite;
    VL_INT hoehe;
    VL_INT radius;
    VL_INT abschnitt;  // section length along the line
    VL_INT spiegel;    // 1: mirror at the line ends, 0: clamp
    VL_FLOAT knie;     // at least 0: a float4 plane's samples weighted as the diffusion source
};

#endif
