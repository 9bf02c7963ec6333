// The host parameter table: one row per parameter, in definition order.
#include <zevuva/huelle/parameter.h>

#include <string_view>
#include <type_traits>
#include <utility>

#include "runden.h"

namespace zevuva::huelle {
namespace {

// This one literal is both the default of the plugin_version row and the result of
// pluginVersionText(), so the two always agree.
constexpr const char* versionText = "1.9.0";

// Each member pointer gets its own captureless function, which fits the plain Setzer pointer type.
// The host value is stored unchanged: the row's min, max and stellen are not applied here.
template <double Params::*Feld>
void zahl(Params& p, double x) {
    p.*Feld = x;
}

// Choices and seeds: whole numbers in 0..hoechstens, 0 for non-finite input.
template <auto Feld, int32_t hoechstens>
void ganz(Params& p, double x) {
    using Typ = std::remove_reference_t<decltype(p.*Feld)>;
    // Typ follows the member's declared type, so one template serves integer fields of any width.
    // With hoechstens 13: 2.5 gives 3, -3 gives 0, 20 gives 13 and NaN gives 0.
    p.*Feld = static_cast<Typ>(detail::gerundetIn(x, hoechstens));
}

using Setzer = void (*)(Params&, double);

// The fields every row sets; the rest keep the defaults of ParamDef.
ParamDef zeile(const char* name, const char* label, const char* gruppe, ParamArt art,
               const char* hinweis, Setzer setzen = nullptr) {
    // Starts from a default ParamDef, so every field not set here or by the calling helper keeps
    // its default. Every string passed in this file is a literal, so the stored pointers stay
    // valid for the whole program.
    ParamDef d;
    d.name = name;
    d.label = label;
    d.gruppe = gruppe;
    d.art = art;
    d.hinweis = hinweis;
    d.setzen = setzen;
    return d;
}

ParamDef zahlZeile(const char* name, const char* label, const char* gruppe, double min, double max,
                   double standard, int32_t stellen, Setzer setzen, const char* hinweis) {
    // Number rows add their range, default and stellen to the common fields. Every call below
    // passes a zahl<> setter for the matching Params field.
    ParamDef d = zeile(name, label, gruppe, ParamArt::Zahl, hinweis, setzen);
    d.min = min;
    d.max = max;
    d.standard = standard;
    d.stellen = stellen;
    return d;
}

ParamDef saatZeile(const char* name, const char* label, const char* gruppe, Setzer setzen,
                   const char* hinweis) {
    // Seed rows are Ganzzahl rows with max 65535, the same bound each seed setter below gives to
    // ganz. Their min and default stay at the ParamDef defaults.
    ParamDef d = zeile(name, label, gruppe, ParamArt::Ganzzahl, hinweis, setzen);
    d.max = 65535;
    return d;
}

// The last built-in option is the upper bound.
ParamDef auswahlZeile(const char* name, const char* label, const char* gruppe, double standard,
                      std::vector<const char*> optionen, Setzer setzen, const char* hinweis) {
    // The maximum is derived from the option count: the 14 input-space options give max 13,
    // matching the bound in the eingangsraum setter. lens_set, with its single option, gets max 0.
    ParamDef d = zeile(name, label, gruppe, ParamArt::Auswahl, hinweis, setzen);
    d.max = static_cast<double>(optionen.size()) - 1.0;
    d.standard = standard;
    d.optionen = std::move(optionen);
    return d;
}

ParamDef textZeile(const char* name, const char* label, const char* gruppe, const char* textStandard,
                   const char* hinweis) {
    // Text rows take no setter, so wirdGelesen reports them as not read.
    ParamDef d = zeile(name, label, gruppe, ParamArt::Text, hinweis);
    d.textStandard = textStandard;
    return d;
}

// Buttons get neither a setter nor a value range.
ParamDef knopfZeile(const char* name, const char* label, const char* gruppe, const char* hinweis) {
    return zeile(name, label, gruppe, ParamArt::Knopf, hinweis);
}

std::vector<ParamDef> baue() {
    // Group names shared by the rows below. Rows of one group are pushed next to each other, and
    // the push order becomes the table order.
    constexpr const char* pruefen = "Prüfen";
    constexpr const char* eingang = "Eingang";
    constexpr const char* objektiv = "Objektiv";
    constexpr const char* film = "Film";
    constexpr const char* lauf = "Film im Lauf";
    constexpr const char* gesamt = "Gesamt";
    constexpr const char* info = "Info";

    std::vector<ParamDef> t;
    // The table below pushes exactly 40 rows.
    t.reserve(40);

    // This row has no setter, but wirdGelesen still counts it as read because it checks the name
    // "ansicht" separately. Default 0 selects the first option.
    t.push_back(auswahlZeile(
        "ansicht", "Ansicht", pruefen, 0, {"Alles", "Nur Objektiv", "Nur Film"}, nullptr,
        "Prüfansicht. „Nur Objektiv“ schaltet Korn, Halation, Filmcharakter und „Film im Lauf“ ab, "
        "„Nur Film“ die Objektiv-Effekte. Gilt auch im Export — zum Ausliefern auf „Alles“ stellen."));
    // A text row with an empty default and no setter, placed in the same group as ansicht.
    t.push_back(textZeile("ansicht_hinweis", "Hinweis", pruefen, "",
                          "Steht hier etwas, rendert der Node eine Prüfansicht — auch im Export."));

    // Fourteen options give max 13, and the setter clamps to the same 13. The option list and the
    // setter bound must change together.
    t.push_back(auswahlZeile(
        "eingangsraum", "Eingangsraum", eingang, 0,
        {"DaVinci Intermediate", "LogC3 (EI 800)", "LogC4", "ACEScct", "Rec.709 Gamma 2.4", "Linear",
         "Sony S-Log3", "Panasonic V-Log", "Canon Log 3", "RED Log3G10", "Apple Log",
         "Fujifilm F-Log2", "Nikon N-Log", "Blackmagic Film Gen 5"},
        ganz<&Params::eingangsraum, 13>,
        "Farbraum, in dem das Bild am Node ankommt (meist der Timeline-Farbraum). Kamera-Logs: nur "
        "die Kurve — die Primärfarben spielen für die Effekte keine Rolle."));

    t.push_back(textZeile(
        "lens_set_id", "Rudazi-Satz (ID)", objektiv, "",
        "Rudazi-ID des gewählten Satzes. Wird von der Satzwahl bzw. der Bridge gesetzt."));
    // There is only one built-in option and no setter, so no Params field receives this value
    // through the table.
    t.push_back(auswahlZeile(
        "lens_set", "Objektivsatz", objektiv, 0, {"— manuell —"}, nullptr,
        "Satz aus dem Rudazi-Cache wählen: setzt ID und Objektiv-Werte. Gespeichert werden nur ID "
        "und Zahlen; nach dem Öffnen eines Projekts steht hier wieder „— manuell —“."));
    t.push_back(textZeile(
        "satz_suche", "Satz suchen", objektiv, "",
        "Grenzt die Liste „Objektivsatz“ auf Sätze ein, deren Name alle Wörter enthält (z. B. "
        "„cooke anamorphic“). Ändert keine Werte. Leer = alle Sätze, die des Projekts zuerst."));
    // Range 8 to 300 with default 35. The setter stores the host value as given, without applying
    // that range.
    t.push_back(zahlZeile(
        "brennweite_mm", "Brennweite (mm)", objektiv, 8, 300, 35, 1, zahl<&Params::brennweite_mm>,
        "Brennweite des nachgebildeten Objektivs. Mit gewähltem Satz: rastet auf die nächste Linse "
        "ein und setzt deren Objektiv-Werte (überschreibt sie). Ohne Satz nur Information."));
    t.push_back(zahlZeile("verzeichnung_k1", "Verzeichnung k1", objektiv, -0.3, 0.3, 0, 3,
                          zahl<&Params::verzeichnung_k1>,
                          "Radiale Verzeichnung. Negativ = Tonne, positiv = Kissen."));
    t.push_back(zahlZeile("squeeze", "Squeeze", objektiv, 1, 2, 1, 2, zahl<&Params::squeeze>,
                          "Anamorpher Faktor. 1,0 = sphärisch."));
    t.push_back(zahlZeile(
        "auffuellen", "Auffüllen", objektiv, 0, 1, 1, 2, zahl<&Params::auffuellen>,
        "1 = so weit vergrößern, dass Verzeichnung und Farbsaum nie über den Bildrand greifen "
        "(sonst verschmiert der Rand). 0 = keine Vergrößerung."));
    t.push_back(zahlZeile("ca_versatz", "Chromatische Aberration", objektiv, 0, 0.004, 0, 4,
                          zahl<&Params::ca_versatz>,
                          "Rot/Blau-Versatz in der Bildecke, Anteil der Bildbreite."));
    t.push_back(zahlZeile("schaerfe_mitte", "Schärfe Mitte", objektiv, 0, 1, 1, 2,
                          zahl<&Params::schaerfe_mitte>, "1 = unverändert, kleiner = weicher."));
    t.push_back(zahlZeile("schaerfe_rand", "Schärfe Rand", objektiv, 0, 1, 1, 2,
                          zahl<&Params::schaerfe_rand>,
                          "1 = unverändert, kleiner = weicher zum Rand hin."));
    t.push_back(zahlZeile("vignette_blenden", "Vignette (Blenden)", objektiv, 0, 3, 0, 2,
                          zahl<&Params::vignette_blenden>, "Lichtabfall in der Bildecke in Blenden."));
    t.push_back(zahlZeile("schleier", "Schleier", objektiv, 0, 0.05, 0, 3, zahl<&Params::schleier>,
                          "Anhebung der Tiefen durch Streulicht (linear)."));
    t.push_back(zahlZeile(
        "diffusion", "Diffusion", objektiv, 0, 1, 0, 2, zahl<&Params::diffusion>,
        "Weicher Schleier aus den hellen Bildteilen, wie ein Diffusionsfilter vor dem Objektiv. "
        "Verschiebt Licht in die Umgebung, ohne das Bild heller zu machen."));
    t.push_back(zahlZeile("diffusion_radius", "Diffusionsradius", objektiv, 0.005, 0.05, 0.02, 3,
                          zahl<&Params::diffusion_radius>,
                          "Reichweite der Diffusion, Anteil der Bildbreite."));
    t.push_back(zahlZeile(
        "streifen_laenge", "Streifenlänge", objektiv, 0, 0.5, 0, 3, zahl<&Params::streifen_laenge>,
        "Anamorphe Streifen aus sehr hellen Lichtern (über gut zwei Blenden über Weiß; bei Rec.709 "
        "ab 0,9), waagerecht. Länge je Seite ungefähr als Anteil der Bildbreite, mit dem Squeeze "
        "länger; längere Streifen sind schwächer. 0 = aus."));
    t.push_back(zahlZeile("streifen_staerke", "Streifenstärke", objektiv, 0, 1, 0.5, 2,
                          zahl<&Params::streifen_staerke>, "Helligkeit der Streifen."));
    // Four options give max 3, matching the bound in ganz<&Params::streifen_ton, 3>.
    t.push_back(auswahlZeile("streifen_ton", "Streifen-Farbton", objektiv, 0,
                             {"Blau", "Cyan", "Bernstein", "Weiß"}, ganz<&Params::streifen_ton, 3>,
                             "Farbe der Streifen."));
    t.push_back(zahlZeile("objektiv_menge", "Objektiv-Menge", objektiv, 0, 1, 1, 2,
                          zahl<&Params::objektiv_menge>, "Stärke aller Objektiv-Effekte."));

    // Default 2 is a zero-based index, here "Kunstlicht mittel". Four options give max 3, like the
    // setter bound.
    t.push_back(auswahlZeile(
        "material", "Material", film, 2,
        {"Tageslicht fein", "Tageslicht mittel", "Kunstlicht mittel", "Kunstlicht grob"},
        ganz<&Params::material, 3>, "Materialklasse: Kornstruktur und Halation."));
    t.push_back(zahlZeile(
        "filmcharakter", "Filmcharakter", film, 0, 1, 0, 2, zahl<&Params::filmcharakter>,
        "Kennlinie und Farbe der Materialklasse: Kontrast um 18 % Grau (bleibt fix), weiche "
        "Schulter und Fuß, eigene Farbwiedergabe. 0 = aus (wie 1.0/1.1)."));
    t.push_back(zahlZeile("korn", "Korn", film, 0, 1, 0.4, 2, zahl<&Params::korn>, "Kornstärke."));
    t.push_back(zahlZeile("korn_groesse", "Korngröße", film, 0.5, 2, 1, 2,
                          zahl<&Params::korn_groesse>, "Größe des Korns."));
    t.push_back(zahlZeile(
        "kornverlauf", "Kornverlauf", film, 0, 1, 0, 2, zahl<&Params::kornverlauf>,
        "Kornstärke nach Helligkeit: 1 = Profil der Materialklasse (mehr Korn in Schatten und "
        "Mitten, weniger in den Lichtern), 0 = wie bisher."));
    // The seed gets the ParamDef default value; its setter rounds and clamps to 0..65535.
    t.push_back(saatZeile("korn_seed", "Korn-Seed", film, ganz<&Params::korn_seed, 65535>,
                          "Anderer Wert = anderes Kornmuster."));
    t.push_back(zahlZeile("halation", "Halation", film, 0, 1, 0.3, 2, zahl<&Params::halation>,
                          "Stärke des Lichthofs um Spitzlichter."));
    t.push_back(zahlZeile("halation_radius", "Halation-Radius", film, 0.002, 0.03, 0.008, 4,
                          zahl<&Params::halation_radius>,
                          "Radius des Lichthofs, Anteil der Bildbreite."));

    t.push_back(zahlZeile(
        "bildstand", "Bildstand (Gate Weave)", lauf, 0, 1, 0, 2, zahl<&Params::bildstand>,
        "Leichtes Wackeln des Bildes von Frame zu Frame wie bei unruhigem Filmtransport, senkrecht "
        "stärker als waagerecht; das Korn steht still. 1 ≈ 2 px Streuung bei UHD. Mit „Auffüllen“ "
        "wird so weit vergrößert, dass der Rand nie sichtbar wird. 0 = aus."));
    t.push_back(saatZeile("bildstand_seed", "Bildstand-Seed", lauf,
                          ganz<&Params::bildstand_seed, 65535>,
                          "Anderer Wert = anderer Verlauf des Wackelns."));
    t.push_back(zahlZeile(
        "flackern", "Flackern", lauf, 0, 1, 0, 2, zahl<&Params::flackern>,
        "Helligkeit schwankt von Frame zu Frame wie bei ungleichmäßiger Belichtung oder "
        "Entwicklung — das ganze Bild gleich, vor dem Filmcharakter. 1 ≈ 0,08 Blenden Streuung, "
        "höchstens ±0,24. 0 = aus."));
    t.push_back(saatZeile("flackern_seed", "Flackern-Seed", lauf, ganz<&Params::flackern_seed, 65535>,
                          "Anderer Wert = anderer Verlauf des Flackerns."));
    // Six options give max 5, matching the setter bound.
    t.push_back(auswahlZeile(
        "bildfenster", "Bildfenster", lauf, 0,
        {"Aus", "1,33 (4:3)", "1,37 Academy", "1,66", "1,85", "2,39"}, ganz<&Params::bildfenster, 5>,
        "Sichtbarer Rand des Filmfensters: Formatrahmen mittig im Bild, außen schwarz. Nur Maske — "
        "das Bild wird nicht skaliert. Wackelt mit dem Bildstand."));
    t.push_back(zahlZeile("bildfenster_rundung", "Fenster-Rundung", lauf, 0, 1, 0.3, 2,
                          zahl<&Params::bildfenster_rundung>,
                          "Eckenradius des Bildfensters (1 = 8 % der Fensterhöhe)."));
    t.push_back(zahlZeile("bildfenster_weich", "Fenster-Weichheit", lauf, 0, 1, 0.3, 2,
                          zahl<&Params::bildfenster_weich>,
                          "Breite der weichen Kante (1 = 0,4 % der Fensterhöhe). 0 = harte Kante."));

    t.push_back(zahlZeile("mix", "Mix", gesamt, 0, 1, 1, 2, zahl<&Params::mix>,
                          "0 = Eingang unverändert, 1 = voller Effekt."));

    // Default text "Cache fehlt". As a text row it has no setter.
    t.push_back(textZeile(
        "cache_status", "Cache", info, "Cache fehlt",
        "Zustand des Rudazi-Caches. Neue Sätze der Bridge holt „Sätze neu laden“ (oder das Öffnen "
        "des Projekts) ohne Neustart."));
    t.push_back(knopfZeile(
        "saetze_neu_laden", "Sätze neu laden", info,
        "Liest die Rudazi-Cache-Datei neu, die die Bridge schreibt. Ändert keine Werte."));
    // Its default is versionText, the same pointer that pluginVersionText() returns.
    t.push_back(textZeile(
        "plugin_version", "Plugin-Version", info, versionText,
        "Version des geladenen Plugins. Die Bridge liest sie, um zu wissen, welche Parameter dieser "
        "Node kennt."));
    // Returned by value into the static in parameterListe(), so the table is built once per
    // program.
    return t;
}

}  // namespace

// The function-local static is initialised once, even if several threads make the first call at
// the same time. The returned reference stays valid for the rest of the program, with rows in the
// order baue() pushes them.
const std::vector<ParamDef>& parameterListe() {
    static const std::vector<ParamDef> tabelle = baue();
    return tabelle;
}

// A row counts as read if it has a setter, or if its name is "ansicht". The null check keeps
// string_view from being built from a null name.
bool wirdGelesen(const ParamDef& def) {
    return def.setzen != nullptr || (def.name != nullptr && std::string_view(def.name) == "ansicht");
}

// Returns the same pointer as the plugin_version row's textStandard.
const char* pluginVersionText() { return versionText; }

}  // namespace zevuva::huelle
