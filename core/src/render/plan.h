// One frame's render plan: regions, blur radii, flags and every stage
// constant, shared by the CPU pipeline and the GPU path.
#pragma once

#include <zevuva/core.h>

#include <cstdint>

namespace zevuva::detail {

// Frame geometry in physical units, where the width is the full width times the pixel aspect; sx
// and sy turn render pixels into those units, so pixel x has its centre at (x + 0.5) * sx.
struct Geometry {
    double cx = 0.0;
    double cy = 0.0;
    // Pixel aspect divided by the host x scale, e.g. aspect 2 at scale 0.5 gives 4.
    double sx = 1.0;
    double sy = 1.0;
    double squeeze = 1.0;
    // hypot(cx / squeeze, cy); 1 when that is not positive, so dividing by it stays defined.
    double rNorm = 1.0;
    double bildBreite = 1.0;
    double caFaktor = 0.0;
    // With t = (1 - min(0, k1)) * (1 + caFaktor) above 1 and auffuellen set, 1 + auffuellen * (1/t
    // - 1); e.g. k1 = -0.25, no offset, auffuellen 1 gives 0.8.
    double zoom = 1.0;
};

// When kopieren is set, only w is filled and every other field keeps its default.
struct Plan {
    bool kopieren = false;
    Rect w;
    // w grown by three times the halo, diffusion and streak radii, within the image.
    Rect e2;
    // e2 grown by three times the sharpness radii, within the image.
    Rect e1;
    // Bounds of every source position sampled for e1, or e1 itself when no geometry stage runs.
    Rect quelle;
    Geometry geometrie;
    bool geo = false;
    bool scharf = false;
    bool halation = false;
    int scharfRx = 0;
    int scharfRy = 0;
    int haloRx[3] = {0, 0, 0};
    int haloRy[3] = {0, 0, 0};
    bool diffusion = false;
    int diffusionRx = 0;
    int diffusionRy = 0;
    float diffusionMenge = 0.0f;
    float diffusionKnie = 0.0f;
    bool streifen = false;
    int streifenRx = 0;
    float streifenMenge = 0.0f;
    float streifenSchwelle = 0.0f;
    float streifenKnie = 0.0f;
    float streifenTon0 = 0.0f;
    float streifenTon1 = 0.0f;
    float streifenTon2 = 0.0f;
    double caFaktor = 0.0;
    double zoom = 1.0;
    bool bildstand = false;
    double bildstandX = 0.0;
    double bildstandY = 0.0;
    double bildstandMaxX = 0.0;
    double bildstandMaxY = 0.0;
    double bildstandZoom = 1.0;
    bool verzeichnen = false;
    bool flackern = false;
    float flackernFaktor = 1.0f;
    bool bildfenster = false;
    double fensterMx = 0.0;
    double fensterMy = 0.0;
    double fensterHx = 0.0;
    double fensterHy = 0.0;
    double fensterR = 0.0;
    double fensterW = 0.0;
    float fensterSchwarz = 0.0f;
    int fensterX1 = 0;
    // Inclusive pixel bounds; the defaults 0 and -1 give an empty range.
    int fensterX2 = -1;
    int fensterY1 = 0;
    int fensterY2 = -1;
    float haloSchwelle = 0.0f;
    float haloKnie = 0.0f;
    float haloGewicht0 = 0.0f;
    float haloGewicht1 = 0.0f;
    float haloGewicht2 = 0.0f;
    float haloTon0 = 0.0f;
    float haloTon1 = 0.0f;
    float haloTon2 = 0.0f;
    float haloMenge = 0.0f;
    float kornSigma0 = 0.0f;
    float kornSigma1 = 0.0f;
    float kornSigma2 = 0.0f;
    float kornGemeinsam = 0.0f;
    float kornVerstaerkung = 0.0f;
    double kornZelle = 1.0;
    uint32_t frameKey = 0;
    // korn_seed times 4.
    uint32_t seedKey = 0;
    float kornVerlauf = 0.0f;
    float kornSchatten = 1.0f;
    float kornLichter = 1.0f;
    bool film = false;
    float filmMenge = 0.0f;
    float filmG = 1.0f;
    float filmS = 1.0f;
    float filmT = 1.0f;
    float filmM0 = 1.0f, filmM1 = 0.0f, filmM2 = 0.0f;
    float filmM3 = 0.0f, filmM4 = 1.0f, filmM5 = 0.0f;
    float filmM6 = 0.0f, filmM7 = 0.0f, filmM8 = 1.0f;
    float filmD = 0.0f;
    float filmKLin = 1.0f;
};

// `p` must already be clamped.
Plan planen(const Rect& fenster, const Params& p, const FrameInfo& f);
Geometry makeGeometry(const Params& p, const FrameInfo& f);

// The image rectangle in render pixels: `bild`, or derived from the full size.
Rect bildBereich(const FrameInfo& f);

}  // namespace zevuva::detail
