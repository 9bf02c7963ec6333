// Strict JSON reader for the lens cache and project files. Internal to the
// library: the tree types are not part of the public interface.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zevuva::huelle {

enum class WertArt : int { Null = 0, Bool = 1, Zahl = 2, Text = 3, Liste = 4, Objekt = 5 };

struct Feld;

// One parsed value; only the field that matches `art` is meaningful.
struct Wert {
    WertArt art = WertArt::Null;
    bool wahr = false;
    double zahlWert = 0.0;
    std::string textWert;
    std::vector<Wert> liste;
    std::vector<Feld> felder;  // document order, duplicates kept

    // First member with this key, or null when there is none or this is no object.
    const Wert* feld(const char* name) const;
};

// One object member: key and value.
struct Feld {
    std::string schluessel;
    Wert wert;
};

// Parses a whole document held in memory. Errors throw std::runtime_error
// with a German message followed by " bei Zeichen " and the byte position.
struct Leser {
    const std::string& eingabe;
    std::size_t pos = 0;

    explicit Leser(const std::string& text) : eingabe(text) {}

    Wert dokument();
    Wert wert(int tiefe);
    double zahl();
    std::string text();
    unsigned hex4();
    [[noreturn]] void fehler(const char* was) const;

private:
    void leerraum();
    bool amEnde() const { return pos >= eingabe.size(); }
};

}  // namespace zevuva::huelle
