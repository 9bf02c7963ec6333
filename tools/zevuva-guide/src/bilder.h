// Sources, strips and render hashes for the guide's pictures.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zevuva::guide {

// The window x, y, breite × hoehe of a picture, scaled to zielBreite wide:
// a frame of its own, as float EXR.
void rahmen(const std::string& ein, const std::string& aus, int x, int y, int breite, int hoehe, int zielBreite);

// A crop of a frame, first divided by teiler (1: as it is), that keeps the
// frame as its display window; half RGB EXR.
void ausschnitt(const std::string& ein, const std::string& aus, int x, int y, int breite, int hoehe, int teiler);

// Linear light encoded into the given eingangsraum (index).
void kodieren(const std::string& ein, const std::string& aus, int raum);

// Hash of an image's windows and float pixels (RGB).
uint64_t pruefsumme(const std::string& pfad);

// A strip: each (label, file) a tile, rand pixels cut from every edge,
// enlarged zoom times, decoded from raum and shown through the display
// curve, with the label above.
void tafel(const std::string& aus, const std::vector<std::pair<std::string, std::string>>& kacheln, int rand,
           int zoom, int raum, const std::string& schrift);

// A whole number from the command line; anything else throws.
int ganzeZahl(const char* text);

}  // namespace zevuva::guide
