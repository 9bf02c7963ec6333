// The lens-set choice, the focal-length snap, search and reload, and the
// check-view notice, driven through the host as a user would. The example
// cache lists, for an empty search: 1 Orwin, 2 Kestrel, 3 Vaskor, 4 morava-zoom.
#include <fstream>
#include <set>
#include <sstream>

#include "ofxMessage.h"
#include "plugin/hilfen.h"

namespace zevuva::plugin::test {
namespace {

using huelle::test::TempDir;

// Every choice option of the example cache: index 0 is the manual entry and indices 1 to 4 are the
// sets in cache order, so a lens_set value n means kAlle[n].
const std::vector<std::string> kAlle = {"— manuell —", "Orwin Weichzeichner S35", "Kestrel Anamorph 2x",
                                        "Vaskor Classic Prime", "morava-zoom"};

// Reads the whole file in binary mode, so tests can edit the text and write it back byte for byte,
// with no line-ending conversion.
std::string lesen(const std::string& pfad) {
    std::ifstream f(pfad, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The example cache and its project file in a directory of their own.
std::string beispielKopie(const TempDir& dir) {
    // The project file goes next to the cache first. The path schreiben returns for the cache is
    // what tests edit in place and hand to Effekt.
    dir.schreiben("rudazi-projekt.json", lesen(huelle::test::daten("rudazi-projekt.json")));
    return dir.schreiben("rudazi-ofx.json", lesen(beispielCache()));
}

// Names of the parameters the plug-in itself changed since the last clear.
std::vector<std::string> pluginEdits(const Instance& fx) {
    // Keeps the order of the change records and any duplicates. Callers that care only about which
    // names changed turn the result into a set.
    std::vector<std::string> namen;
    for (const Change& c : fx.changes())
        if (c.reason == ChangeReason::PluginEdit) namen.push_back(c.name);
    return namen;
}

// name is used only to label the case, through PrintTo and the suite's name generator. id is the
// saved lens_set_id. index is the lens_set value expected from it.
struct Oeffnen {
    const char* name;
    std::string id;
    int index;
    friend void PrintTo(const Oeffnen& o, std::ostream* os) { *os << o.name; }
};

class Wiederoeffnen : public ::testing::TestWithParam<Oeffnen> {};

// The host does not save the choice; it comes back from the saved id.
TEST_P(Wiederoeffnen, AuswahlAusDerGespeichertenId) {
    Effekt effekt(beispielCache());
    auto fx = effekt.instanz({{"lens_set_id", GetParam().id}});
    // The choice is found again by matching the saved id: "kestrel-anamorph" gives 2. An unknown
    // id or an empty one falls back to 0, the manual entry.
    EXPECT_EQ(fx->getInt("lens_set"), GetParam().index);
    // The saved id is kept as it is, even when no set matches it, so reopening never clears it.
    EXPECT_EQ(fx->getString("lens_set_id"), GetParam().id);
    EXPECT_EQ(fx->choiceOptions("lens_set"), kAlle);
    EXPECT_EQ(fx->getString("cache_status"), "Cache ok (4 Sätze, Abbildung v3)");
}

// The name generator returns Oeffnen::name as it stands, so each name must be a valid test name:
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Ids, Wiederoeffnen,
                         ::testing::Values(Oeffnen{"zweiter_satz", "kestrel-anamorph", 2},
                                           Oeffnen{"unbekannt", "gibt-es-nicht", 0}, Oeffnen{"leer", "", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SatzWaehlen, SetztIdUndGrundwerteInEinemBlock) {
    Effekt effekt(beispielCache());
    auto fx = effekt.instanz();
    fx->setValue("lens_set", 0);  // the manual entry changes nothing
    // No edit block is opened and no value is written by the plug-in.
    EXPECT_TRUE(fx->editBlocks().empty());
    EXPECT_TRUE(pluginEdits(*fx).empty());

    fx->setValue("lens_set", 2);
    EXPECT_EQ(fx->getString("lens_set_id"), "kestrel-anamorph");
    EXPECT_EQ(fx->getDouble("squeeze"), 2.0);
    EXPECT_EQ(fx->getDouble("verzeichnung_k1"), -0.08);
    EXPECT_EQ(fx->getDouble("ca_versatz"), 0.0012);
    EXPECT_EQ(fx->getDouble("vignette_blenden"), 1.2);
    EXPECT_EQ(fx->getDouble("streifen_laenge"), 0.18);
    EXPECT_EQ(fx->getDouble("streifen_staerke"), 0.35);
    EXPECT_EQ(fx->getInt("streifen_ton"), 0);  // not a number row of the lens group
    EXPECT_EQ(fx->getDouble("brennweite_mm"), 35.0);  // only a focal-length entry moves it
    // Every write from one choice, the id and all the base values, lands in a single edit block.
    EXPECT_EQ(fx->editBlocks(), std::vector<std::string>{"Objektivsatz"});
}

TEST(SatzWaehlen, GleicheWerteWerdenNichtGeschrieben) {
    Effekt effekt(beispielCache());
    auto fx = effekt.instanz();
    fx->setValue("lens_set", 3);  // Vaskor: squeeze 1.0 is already set
    // Only parameters whose value actually differs are written. Squeeze and the other values
    // Vaskor shares with the defaults are left out of the records.
    const auto edits = pluginEdits(*fx);
    EXPECT_EQ(std::set<std::string>(edits.begin(), edits.end()),
              (std::set<std::string>{"lens_set_id", "verzeichnung_k1", "schaerfe_rand", "schleier", "diffusion"}));
}

TEST(SatzWaehlen, KlemmtUndUebergehtFremdeSchluessel) {
    TempDir dir;
    // A single-set cache whose values lie outside the parameter ranges, with a string-like key and
    // a key no parameter has.
    const std::string cache = dir.schreiben("rudazi-ofx.json", R"({"schema": 1, "saetze": [
        {"id": "extrem", "name": "Extrem", "parameter": {"verzeichnung_k1": 0.5, "schleier": -1,
         "streifen_ton": 2, "unbekannt": 3, "brennweite_mm": 500}}]})");
    Effekt effekt(cache);
    auto fx = effekt.instanz();
    // Index 1, because "Extrem" is the only set after the manual entry.
    fx->setValue("lens_set", 1);
    // The value is clamped, 0.5 down to 0.3, instead of being rejected.
    EXPECT_EQ(fx->getDouble("verzeichnung_k1"), 0.3);
    // A negative value is clamped up to 0.
    EXPECT_EQ(fx->getDouble("schleier"), 0.0);
    // 500 mm is clamped down to 300.
    EXPECT_EQ(fx->getDouble("brennweite_mm"), 300.0);
    // The value 2 for streifen_ton is not applied, and the unknown key is skipped without failing
    // the choice.
    EXPECT_EQ(fx->getInt("streifen_ton"), 0);
}

// Base values come from the file as it is now; the list stays as it was.
TEST(SatzWaehlen, GrundwerteFrischAusDerDatei) {
    TempDir dir;
    const std::string cache = beispielKopie(dir);
    Effekt effekt(cache);
    auto fx = effekt.instanz();
    std::string text = lesen(cache);
    // 14 is the length of "\"squeeze\": 2.0" (9 + 1 + 1 + 3), so exactly that key and value are
    // swapped for 1.5.
    text.replace(text.find("\"squeeze\": 2.0"), 14, "\"squeeze\": 1.5");
    dir.schreiben("rudazi-ofx.json", text);
    // Choosing the set reads its values from the changed file, not from the list built when the
    // instance was created.
    fx->setValue("lens_set", 2);
    EXPECT_EQ(fx->getDouble("squeeze"), 1.5);
    EXPECT_EQ(fx->choiceOptions("lens_set"), kAlle);
}

TEST(SatzWaehlen, AnimierterWertBekommtEinenSchluessel) {
    Effekt effekt(beispielCache());
    auto fx = effekt.instanz();
    // Two keys make verzeichnung_k1 animated: 0.1 at time 0 and 0.2 at time 10.
    fx->setValueAtTime("verzeichnung_k1", 0, 0.1);
    fx->setValueAtTime("verzeichnung_k1", 10, 0.2);
    fx->setTime(5);
    // Applying the set at time 5 adds a third key there instead of overwriting the curve, so the
    // keys at 0 and 10 keep their values.
    fx->setValue("lens_set", 2);
    EXPECT_EQ(fx->keyCount("verzeichnung_k1"), 3u);
    EXPECT_EQ(fx->getDouble("verzeichnung_k1", 5), -0.08);
    EXPECT_EQ(fx->getDouble("verzeichnung_k1", 10), 0.2);
    // A parameter without keys gets a plain value, and no key is created for it.
    EXPECT_EQ(fx->keyCount("squeeze"), 0u);
    EXPECT_EQ(fx->getDouble("squeeze"), 2.0);
}

TEST(Brennweite, RastetAufDieNaechsteLinse) {
    Effekt effekt(beispielCache());
    auto fx = effekt.instanz();
    fx->setValue("brennweite_mm", 47.0);  // no set chosen: only information
    EXPECT_EQ(fx->getDouble("verzeichnung_k1"), 0.0);
    EXPECT_TRUE(fx->editBlocks().empty());

    fx->setValue("lens_set", 2);  // Kestrel: lenses at 40, 50, 75 and 100 mm
    // The record is cleared so that the next check sees only the focal-length edit.
    fx->clearRecords();
    fx->setValue("brennweite_mm", 47.0);
    // 47 mm is 3 from 50 and 7 from 40, so it snaps to 50. That lens's own k1 of -0.07 is applied.
    EXPECT_EQ(fx->getDouble("brennweite_mm"), 50.0);
    EXPECT_EQ(fx->getDouble("verzeichnung_k1"), -0.07);
    // The 50 mm lens leaves vignette_blenden at the set's 1.2.
    EXPECT_EQ(fx->getDouble("vignette_blenden"), 1.2);
    EXPECT_EQ(fx->editBlocks(), std::vector<std::string>{"Brennweite"});

    // 45 mm lies exactly 5 from both 40 and 50.
    fx->setValue("brennweite_mm", 45.0);  // a tie goes to the shorter lens
    EXPECT_EQ(fx->getDouble("brennweite_mm"), 40.0);
    EXPECT_EQ(fx->getDouble("verzeichnung_k1"), -0.11);
    EXPECT_EQ(fx->getDouble("vignette_blenden"), 1.5);

    // With the id cleared, the focal length only informs again, so 100 mm applies nothing and k1
    // keeps the 40 mm lens's -0.11.
    fx->setValue("lens_set_id", std::string(""));
    fx->setValue("brennweite_mm", 100.0);
    EXPECT_EQ(fx->getDouble("verzeichnung_k1"), -0.11);
}

TEST(Suche, GrenztDieListeEin) {
    Effekt effekt(beispielCache());
    auto fx = effekt.instanz({{"lens_set_id", std::string("kestrel-anamorph")}});
    // Upper case and word order make no difference to the match: only "Kestrel Anamorph 2x" is
    // left.
    fx->setValue("satz_suche", std::string("ANAMORPH kestrel"));
    EXPECT_EQ(fx->choiceOptions("lens_set"), (std::vector<std::string>{"— manuell —", "Kestrel Anamorph 2x"}));
    // The chosen set keeps its entry, now at index 1 of the shortened list.
    EXPECT_EQ(fx->getInt("lens_set"), 1);
    EXPECT_TRUE(fx->editBlocks().empty());  // searching changes no values

    fx->setValue("satz_suche", std::string("xyz"));
    EXPECT_EQ(fx->choiceOptions("lens_set"), std::vector<std::string>{"— manuell —"});
    // Once the chosen set is filtered out, the choice shows the manual entry, but the saved id is
    // untouched.
    EXPECT_EQ(fx->getInt("lens_set"), 0);
    EXPECT_EQ(fx->getString("lens_set_id"), "kestrel-anamorph");

    fx->setValue("satz_suche", std::string("vaskor"));
    fx->setValue("lens_set", 1);  // the rebuilt list's first set
    EXPECT_EQ(fx->getString("lens_set_id"), "vaskor-classic");
    EXPECT_EQ(fx->getDouble("schaerfe_rand"), 0.7);

    // A search of only blanks counts as empty. The full list comes back, with Vaskor at its
    // full-list index 3.
    fx->setValue("satz_suche", std::string(" "));
    EXPECT_EQ(fx->choiceOptions("lens_set"), kAlle);
    EXPECT_EQ(fx->getInt("lens_set"), 3);
}

TEST(NeuLaden, GleicheDateiBautDieListeNeu) {
    Effekt effekt(beispielCache());
    auto fx = effekt.instanz();
    fx->setValue("lens_set", 2);
    // The status is overwritten first, so the check below proves that the reload rewrites it.
    fx->setValue("cache_status", std::string("alt"));
    fx->pressButton("saetze_neu_laden");
    EXPECT_EQ(fx->getString("cache_status"), "Cache ok (4 Sätze, Abbildung v3)");
    EXPECT_EQ(fx->choiceOptions("lens_set"), kAlle);
    // The choice survives the rebuilt list because it is found again by id.
    EXPECT_EQ(fx->getInt("lens_set"), 2);
}

TEST(NeuLaden, GeaenderteUndKaputteDatei) {
    TempDir dir;
    const std::string cache = beispielKopie(dir);
    Effekt effekt(cache);
    auto fx = effekt.instanz({{"lens_set_id", std::string("vaskor-classic")}});

    std::string text = lesen(cache);
    // 23 is the length of "Orwin Weichzeichner S35" (5 + 1 + 13 + 1 + 3).
    text.replace(text.find("Orwin Weichzeichner S35"), 23, "Orwin Neu");
    dir.schreiben("rudazi-ofx.json", text);
    fx->pressButton("saetze_neu_laden");
    EXPECT_EQ(fx->choiceOptions("lens_set"),
              (std::vector<std::string>{"— manuell —", "Orwin Neu", "Kestrel Anamorph 2x", "Vaskor Classic Prime", "morava-zoom"}));
    // Vaskor is still found at index 3 after the rename, because it is matched by id.
    EXPECT_EQ(fx->getInt("lens_set"), 3);

    dir.schreiben("rudazi-ofx.json", "{");
    fx->pressButton("saetze_neu_laden");
    // rfind with position 0 tests whether the status starts with this prefix.
    EXPECT_EQ(fx->getString("cache_status").rfind("Cache ungültig: ", 0), 0u);
    EXPECT_NE(fx->getString("cache_status").find(" — Liste unverändert"), std::string::npos);
    EXPECT_EQ(fx->choiceOptions("lens_set")[1], "Orwin Neu");
    fx->setValue("lens_set", 1);  // the old sets still apply
    // The failed reload kept the earlier sets, so index 1 still applies "orwin-s35" from the file
    // as it was before it broke.
    EXPECT_EQ(fx->getString("lens_set_id"), "orwin-s35");
}

// A new instance reads the file again: sets the Bridge added since the
// effect was described are listed at once.
TEST(Erstellen, NeueSaetzeSeitDerBeschreibung) {
    TempDir dir;
    const std::string cache = beispielKopie(dir);
    Effekt effekt(cache);
    // The effect is described before the file changes, so the instance below must not rely on a
    // list taken at description time.
    effekt.plugin().descriptor(Context::Filter);
    std::string text = lesen(cache);
    // 30 is the length of "\"name\": \"Vaskor Classic Prime\"" (6 + 1 + 1 + 22).
    text.replace(text.find("\"name\": \"Vaskor Classic Prime\""), 30, "\"name\": \"Vaskor II\"");
    dir.schreiben("rudazi-ofx.json", text);
    auto fx = effekt.instanz({{"lens_set_id", std::string("vaskor-classic")}});
    EXPECT_EQ(fx->choiceOptions("lens_set")[3], "Vaskor II");
    EXPECT_EQ(fx->getInt("lens_set"), 3);
}

TEST(Erstellen, GespeicherteSucheFiltert) {
    Effekt effekt(beispielCache());
    // A saved search is applied when the instance is created, together with the saved id.
    auto fx = effekt.instanz({{"satz_suche", std::string("vaskor")}, {"lens_set_id", std::string("vaskor-classic")}});
    EXPECT_EQ(fx->choiceOptions("lens_set"), (std::vector<std::string>{"— manuell —", "Vaskor Classic Prime"}));
    EXPECT_EQ(fx->getInt("lens_set"), 1);
}

// Text of both the pop-up and the persistent warning for the "Nur Film" view.
const std::string kNurFilm =
    "Zevuva Look: Ansicht „Nur Film“ ist eine Prüfansicht und gilt auch im Export. Zum Ausliefern auf „Alles“ stellen.";

TEST(Pruefansicht, HinweisWarnungUndEineMeldung) {
    Effekt effekt("");
    auto fx = effekt.instanz();
    EXPECT_FALSE(fx->persistentMessage());
    // View 2 is "Nur Film", as the notice text shows.
    fx->setValue("ansicht", 2);
    EXPECT_EQ(fx->getString("ansicht_hinweis"), "Prüfansicht „Nur Film“ — gilt auch im Export");
    ASSERT_TRUE(fx->persistentMessage());
    EXPECT_EQ(fx->persistentMessage()->type, kOfxMessageWarning);
    EXPECT_EQ(fx->persistentMessage()->text, kNurFilm);
    // Besides the warning, exactly one pop-up of type Message is shown.
    ASSERT_EQ(fx->messages().size(), 1u);
    EXPECT_EQ(fx->messages()[0].type, kOfxMessageMessage);
    EXPECT_EQ(fx->messages()[0].text, kNurFilm);

    // Going back to view 0 clears the notice and the warning. The earlier pop-up stays the only
    // one in the record, because no new one is shown.
    fx->setValue("ansicht", 0);
    EXPECT_EQ(fx->getString("ansicht_hinweis"), "");
    EXPECT_FALSE(fx->persistentMessage());
    EXPECT_EQ(fx->messages().size(), 1u);
}

// A project saved in a check view warns again on opening, without a pop-up.
TEST(Pruefansicht, BeimOeffnenOhneMeldung) {
    Effekt effekt("");
    auto fx = effekt.instanz({{"ansicht", 1}});
    EXPECT_EQ(fx->getString("ansicht_hinweis"), "Prüfansicht „Nur Objektiv“ — gilt auch im Export");
    ASSERT_TRUE(fx->persistentMessage());
    EXPECT_NE(fx->persistentMessage()->text.find("„Nur Objektiv“"), std::string::npos);
    // Opening in a check view sets the notice and the warning, but shows no pop-up.
    EXPECT_TRUE(fx->messages().empty());
}

// A named set of host features. The name only labels the test case.
struct Host {
    const char* name;
    HostOptions optionen;
    friend void PrintTo(const Host& h, std::ostream* os) { *os << h.name; }
};

// Turns off one bool feature, chosen by pointer to member. Every other option keeps its default.
HostOptions ohne(bool HostOptions::*merkmal) {
    HostOptions o;
    o.*merkmal = false;
    return o;
}

HostOptions kahl() {
    HostOptions o;
    // Turns off all five optional features. pluginEdits keeps its default.
    o.keyframeCounts = o.editBlocks = o.persistentMessages = o.metal = o.choiceOptionEdits = false;
    return o;
}

HostOptions verschachtelt() {
    HostOptions o;
    // Only the delivery of plug-in edits changes, to PluginEditDelivery::Reentrant. All features
    // stay on.
    o.pluginEdits = PluginEditDelivery::Reentrant;
    return o;
}

class Hosts : public ::testing::TestWithParam<Host> {};

// Everything works on hosts without the optional features; what a host
// lacks only changes what it can show.
TEST_P(Hosts, OhneOptionaleMerkmale) {
    const HostOptions& o = GetParam().optionen;
    Effekt effekt(beispielCache(), o);
    auto fx = effekt.instanz({{"lens_set_id", std::string("kestrel-anamorph")}});
    EXPECT_EQ(fx->getInt("lens_set"), 2);

    // Keys at 0 and 8, both 0.5, make vignette_blenden animated.
    fx->setValueAtTime("vignette_blenden", 0, 0.5);
    fx->setValueAtTime("vignette_blenden", 8, 0.5);
    fx->setTime(4);
    // Choosing the already chosen set again still writes its values. The animated value differs
    // from the set's, so this edit is not empty.
    fx->setValue("lens_set", 2);
    fx->setValue("brennweite_mm", 74.0);
    // 74 mm snaps to the 75 mm lens, which brings k1 -0.04 and vignette_blenden 0.9 at time 4 as a
    // new key. The key at 0 keeps 0.5.
    EXPECT_EQ(fx->getDouble("brennweite_mm"), 75.0);
    EXPECT_EQ(fx->getDouble("verzeichnung_k1"), -0.04);
    EXPECT_EQ(fx->getDouble("vignette_blenden", 4), 0.9);
    EXPECT_EQ(fx->getDouble("vignette_blenden", 0), 0.5);
    // Two blocks in order: the set choice, then the focal-length snap. A host without edit blocks
    // reports none.
    EXPECT_EQ(fx->editBlocks(), o.editBlocks ? (std::vector<std::string>{"Objektivsatz", "Brennweite"})
                                             : std::vector<std::string>{});

    fx->setValue("satz_suche", std::string("vaskor"));
    if (o.choiceOptionEdits) {
        EXPECT_EQ(fx->choiceOptions("lens_set"), (std::vector<std::string>{"— manuell —", "Vaskor Classic Prime"}));
        // Kestrel is not in the filtered list, so the choice shows the manual entry.
        EXPECT_EQ(fx->getInt("lens_set"), 0);
    } else {
        // The host keeps its list, so choosing from it must not apply a
        // set that the list no longer means.
        EXPECT_EQ(fx->choiceOptions("lens_set"), kAlle);
        fx->setValue("lens_set", 3);
        EXPECT_EQ(fx->getString("lens_set_id"), "kestrel-anamorph");
    }

    fx->setValue("ansicht", 2);
    EXPECT_EQ(fx->getString("ansicht_hinweis"), "Prüfansicht „Nur Film“ — gilt auch im Export");
    EXPECT_EQ(fx->persistentMessage().has_value(), o.persistentMessages);
    ASSERT_EQ(fx->messages().size(), 1u);
    EXPECT_EQ(fx->messages()[0].text, kNurFilm);

    // Every write the plug-in made returned OK on this host, whatever features it lacks.
    for (const Change& c : fx->changes()) EXPECT_EQ(c.status, kOfxStatOK) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Varianten, Hosts,
                         ::testing::Values(Host{"voll", {}}, Host{"ohne_schluesselzahl", ohne(&HostOptions::keyframeCounts)},
                                           Host{"ohne_editierbloecke", ohne(&HostOptions::editBlocks)},
                                           Host{"ohne_dauermeldung", ohne(&HostOptions::persistentMessages)},
                                           Host{"feste_optionen", ohne(&HostOptions::choiceOptionEdits)},
                                           Host{"verschachtelt", verschachtelt()}, Host{"kahl", kahl()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zevuva::plugin::test
