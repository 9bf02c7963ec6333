// Parameter sets and frames that several render tests share.
#pragma once

#include <zevuva/core.h>

namespace zevuva::testhilfe {

// Every effect on, LogC3 input.
inline Params alleEffekte() {
    Params p;
    p.eingangsraum = InputSpace::LogC3;
    p.verzeichnung_k1 = -0.1;
    p.ca_versatz = 0.001;
    p.schaerfe_mitte = 0.6;
    p.schaerfe_rand = 0.3;
    p.vignette_blenden = 1;
    p.schleier = 0.01;
    p.diffusion = 0.5;
    p.streifen_laenge = 0.2;
    p.streifen_staerke = 0.6;
    p.halation = 0.6;
    p.korn = 0.5;
    p.kornverlauf = 1;
    p.filmcharakter = 1;
    p.bildstand = 1;
    p.flackern = 1;
    p.bildfenster = 5;
    return p;
}

// A frame of breite × hoehe full-resolution pixels rendered at scale skala.
inline FrameInfo bildInfo(int breite, int hoehe, double skala, double aspekt, int frame) {
    FrameInfo info;
    info.vollBreite = breite;
    info.vollHoehe = hoehe;
    info.skalaX = info.skalaY = skala;
    info.pixelAspekt = aspekt;
    info.frame = frame;
    return info;
}

}  // namespace zevuva::testhilfe
