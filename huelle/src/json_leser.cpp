// Strict JSON reader (RFC 8259 grammar) with German error messages.
#include "json_leser.h"

#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

namespace zevuva::huelle {
namespace {

// wert() checks this limit on entry. Any value with more than 32 enclosing arrays or objects is
// rejected, which bounds how deep wert() recurses.
constexpr int maxTiefe = 32;

// Numbers must not depend on the process locale; made once, never freed.
locale_t cLocale() {
    // As a function-local static, newlocale runs when the first number is parsed, and every later
    // strtod_l call reuses that handle.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t{});
    return loc;
}

bool istZiffer(char c) { return c >= '0' && c <= '9'; }

// Writes one code point as 1 to 4 UTF-8 bytes. For example, U+00E9 gives 0xC3 0xA9, and U+1F600
// gives 0xF0 0x9F 0x98 0x80. text() rejects surrogate values and never passes anything above
// U+10FFFF.
void utf8Anhaengen(std::string& s, unsigned cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0xFFFF) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Scans the members in document order, so with duplicate keys the first one wins. A key matches
// only if it is equal byte for byte.
const Wert* Wert::feld(const char* name) const {
    if (art != WertArt::Objekt) return nullptr;
    for (const auto& [schluessel, wert] : felder) {
        if (schluessel == name) return &wert;
    }
    return nullptr;
}

// Reports pos as it is at the call. That is usually the offending byte, but after a control
// character in text() it is one past it.
void Leser::fehler(const char* was) const {
    throw std::runtime_error(std::string(was) + " bei Zeichen " + std::to_string(pos));
}

// Skips only the four JSON whitespace bytes; any other byte, including multi-byte Unicode spaces,
// stops the loop.
void Leser::leerraum() {
    while (!amEnde()) {
        const char c = eingabe[pos];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
        ++pos;
    }
}

// Accepts exactly one value followed only by whitespace. Empty input fails in wert() with
// "unerwartetes Ende", and "1 2" fails here with "Zeichen nach dem Ende".
Wert Leser::dokument() {
    Wert w = wert(0);
    leerraum();
    if (!amEnde()) fehler("Zeichen nach dem Ende");
    return w;
}

Wert Leser::wert(int tiefe) {
    if (tiefe > maxTiefe) fehler("zu tief verschachtelt");
    leerraum();
    if (amEnde()) fehler("unerwartetes Ende");

    Wert w;
    const char c = eingabe[pos];
    if (c == '"') {
        w.art = WertArt::Text;
        w.textWert = text();
    } else if (c == '[') {
        w.art = WertArt::Liste;
        ++pos;
        leerraum();
        // The empty list is handled before the loop, so inside the loop every element must be a
        // value. Both "[1,]" and "[,]" reach wert() on ']' or ',' and fail with "unerwartetes
        // Zeichen".
        if (!amEnde() && eingabe[pos] == ']') {
            ++pos;
            return w;
        }
        for (;;) {
            w.liste.push_back(wert(tiefe + 1));
            leerraum();
            if (!amEnde() && eingabe[pos] == ',') {
                ++pos;
            } else if (!amEnde() && eingabe[pos] == ']') {
                ++pos;
                break;
            } else {
                fehler("',' oder ']' erwartet");
            }
        }
    } else if (c == '{') {
        w.art = WertArt::Objekt;
        ++pos;
        leerraum();
        if (!amEnde() && eingabe[pos] == '}') {
            ++pos;
            return w;
        }
        for (;;) {
            // This skip is needed after a comma. A trailing comma, as in {"a":1,}, then fails with
            // "Schlüssel erwartet".
            leerraum();
            if (amEnde() || eingabe[pos] != '"') fehler("Schlüssel erwartet");
            std::string schluessel = text();
            leerraum();
            if (amEnde() || eingabe[pos] != ':') fehler("':' erwartet");
            ++pos;
            Wert inhalt = wert(tiefe + 1);
            // Members are appended without any duplicate check, which keeps document order for
            // feld().
            w.felder.push_back(Feld{std::move(schluessel), std::move(inhalt)});
            leerraum();
            if (!amEnde() && eingabe[pos] == ',') {
                ++pos;
            } else if (!amEnde() && eingabe[pos] == '}') {
                ++pos;
                break;
            } else {
                fehler("',' oder '}' erwartet");
            }
        }
    } else if (eingabe.compare(pos, 4, "true") == 0) {
        w.art = WertArt::Bool;
        w.wahr = true;
        pos += 4;
    } else if (eingabe.compare(pos, 5, "false") == 0) {
        w.art = WertArt::Bool;
        pos += 5;
    } else if (eingabe.compare(pos, 4, "null") == 0) {
        // No field is set here because a default Wert already has art Null.
        pos += 4;
    } else if (c == '-' || istZiffer(c)) {
        w.art = WertArt::Zahl;
        w.zahlWert = zahl();
    } else {
        fehler("unerwartetes Zeichen");
    }
    return w;
}

// Checks the JSON number grammar by hand first, so that forms strtod_l would accept, such as hex,
// inf, nan or "-.5", never reach it. "-0" and "0.5e-3" pass; "01" fails with "führende Null";
// "1.", "-" and "1e+" fail with "Ziffer erwartet".
double Leser::zahl() {
    const std::size_t anfang = pos;
    auto ziffern = [this] {
        if (amEnde() || !istZiffer(eingabe[pos])) fehler("Ziffer erwartet");
        while (!amEnde() && istZiffer(eingabe[pos])) ++pos;
    };

    if (eingabe[pos] == '-') ++pos;
    if (!amEnde() && eingabe[pos] == '0') {
        ++pos;
        if (!amEnde() && istZiffer(eingabe[pos])) fehler("führende Null");
    } else {
        ziffern();
    }
    if (!amEnde() && eingabe[pos] == '.') {
        ++pos;
        ziffern();
    }
    if (!amEnde() && (eingabe[pos] == 'e' || eingabe[pos] == 'E')) {
        ++pos;
        if (!amEnde() && (eingabe[pos] == '+' || eingabe[pos] == '-')) ++pos;
        ziffern();
    }

    // strtod_l needs a terminated copy; the grammar above already fixed the extent.
    const std::string stueck = eingabe.substr(anfang, pos - anfang);
    char* ende = nullptr;
    const double v = strtod_l(stueck.c_str(), &ende, cLocale());
    // The whole copy must be consumed. An overflow such as "1e999" yields infinity and is rejected
    // as "ungültige Zahl".
    if (ende != stueck.c_str() + stueck.size() || !std::isfinite(v)) fehler("ungültige Zahl");
    return v;
}

unsigned Leser::hex4() {
    // pos never exceeds the size here, so the unsigned subtraction cannot wrap.
    if (eingabe.size() - pos < 4) fehler("\\u unvollständig");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = eingabe[pos++];
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<unsigned>(c - 'A' + 10);
        } else {
            fehler("\\u mit Nicht-Hex");
        }
        v = v * 16 + d;
    }
    return v;
}

std::string Leser::text() {
    std::string s;
    ++pos;  // opening quote
    for (;;) {
        if (amEnde()) fehler("Text nicht abgeschlossen");
        const auto b = static_cast<unsigned char>(eingabe[pos]);
        if (b == '"') {
            ++pos;
            return s;
        }
        // Raw bytes below 0x20, tab and newline included, are only allowed in escaped form.
        if (b < 0x20) {
            ++pos;
            fehler("Steuerzeichen im Text");
        }
        if (b != '\\') {
            s += static_cast<char>(b);
            ++pos;
            continue;
        }
        ++pos;
        if (amEnde()) fehler("Text nicht abgeschlossen");
        const char e = eingabe[pos++];
        switch (e) {
            case '"': s += '"'; break;
            case '\\': s += '\\'; break;
            case '/': s += '/'; break;
            case 'b': s += '\b'; break;
            case 'f': s += '\f'; break;
            case 'n': s += '\n'; break;
            case 'r': s += '\r'; break;
            case 't': s += '\t'; break;
            case 'u': {
                unsigned v = hex4();
                if (v >= 0xD800 && v <= 0xDBFF && eingabe.compare(pos, 2, "\\u") == 0) {
                    pos += 2;
                    const unsigned w = hex4();
                    if (w < 0xDC00 || w > 0xDFFF) fehler("ungültiges Surrogat");
                    v = 0x10000 + (v - 0xD800) * 0x400 + (w - 0xDC00);
                } else if (v >= 0xD800 && v <= 0xDFFF) {
                    fehler("einzelnes Surrogat");
                }
                utf8Anhaengen(s, v);
                break;
            }
            default: fehler("unbekanntes Escape");
        }
    }
}

}  // namespace zevuva::huelle
