// What a host learns from describe and describe-in-context, and what a new
// instance does on creation.
#include <zevuva/huelle/parameter.h>

#include <map>
#include <algorithm>

#include "ofxGPURender.h"
#include "ofxImageEffect.h"
#include "ofxParam.h"
#include "plugin/hilfen.h"

namespace zevuva::ofxhost {
// Test listings name the context, not its bytes.
void PrintTo(Context c, std::ostream* os) { *os << (c == Context::Filter ? "Filter" : "General"); }
}  // namespace zevuva::ofxhost

namespace zevuva::plugin::test {
namespace {

using huelle::ParamArt;
using huelle::ParamDef;

// Checks what describe publishes, value by value, against literals rather than against the
// parameter table.
TEST(Beschreibung, EffektMitAllenEigenschaften) {
    Effekt effekt(huelle::test::daten("fehlt.json"));
    Plugin& plugin = effekt.plugin();
    EXPECT_EQ(plugin.id(), kId);
    EXPECT_EQ(plugin.versionMajor(), 1u);
    EXPECT_EQ(plugin.versionMinor(), 9u);
    Properties d = plugin.descriptor();
    // The plain, short and long labels all carry the same text.
    for (const char* label : {kOfxPropLabel, kOfxPropShortLabel, kOfxPropLongLabel}) EXPECT_EQ(d.getString(label), "Zevuva Look");
    EXPECT_EQ(d.getString(kOfxImageEffectPluginPropGrouping), "Zevuva");
    EXPECT_EQ(d.getStrings(kOfxImageEffectPropSupportedContexts),
              (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
    EXPECT_EQ(d.getStrings(kOfxImageEffectPropSupportedPixelDepths), std::vector<std::string>{kOfxBitDepthFloat});
    EXPECT_EQ(d.getString(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderFullySafe);
    EXPECT_EQ(d.getString(kOfxImageEffectPropMetalRenderSupported), "true");
    // Expected values of the integer switches, 1 for on and 0 for off.
    const std::map<std::string, int> schalter = {
        {kOfxImageEffectPluginPropSingleInstance, 0},     {kOfxImageEffectPluginPropHostFrameThreading, 1},
        {kOfxImageEffectPropSupportsMultiResolution, 1},  {kOfxImageEffectPropSupportsTiles, 1},
        {kOfxImageEffectPropTemporalClipAccess, 0},       {kOfxImageEffectPluginPropFieldRenderTwiceAlways, 0},
        {kOfxImageEffectPropSupportsMultipleClipPARs, 0}, {kOfxImageEffectPropSupportsMultipleClipDepths, 0}};
    // Streaming the property name makes a failure say which switch differs.
    for (const auto& [name, wert] : schalter) EXPECT_EQ(d.getInt(name), wert) << name;
}

// Runs once per context, so both the Filter and General descriptions are checked.
class JeKontext : public ::testing::TestWithParam<Context> {};

// Clips, the page with its groups in order of first use, and every
// parameter with the settings of its row, in both contexts.
TEST_P(JeKontext, ClipsSeiteUndParameterNachTabelle) {
    Effekt effekt(huelle::test::daten("fehlt.json"));
    Plugin& plugin = effekt.plugin();
    // Asks for the context's descriptor first; only the parameter and clip descriptors read below
    // are checked.
    plugin.descriptor(GetParam());
    const std::vector<std::string> komponenten{kOfxImageComponentRGBA, kOfxImageComponentRGB};

    // An instance created in the same context must report that context in its own properties.
    auto instanz = effekt.instanz({}, GetParam());
    EXPECT_EQ(instanz->properties().getString(kOfxImageEffectPropContext),
              GetParam() == Context::Filter ? kOfxImageEffectContextFilter : kOfxImageEffectContextGeneral);

    // kinder rebuilds the page's expected child order from the table: a group's entry goes in just
    // before its first parameter. Parameters a, b in "Prüfen" followed by c in "Eingang" give
    // gruppe_Prüfen, a, b, gruppe_Eingang, c.
    std::vector<std::string> kinder, gruppen;
    for (const ParamDef& def : huelle::parameterListe()) {
        // Built for every row, not only a group's first one, because it is also the expected
        // parent at the kOfxParamPropParent check.
        const std::string gruppe = std::string("gruppe_") + def.gruppe;
        // A group is described and listed only on its first use; later rows of the same group add
        // just their own name.
        if (std::find(gruppen.begin(), gruppen.end(), def.gruppe) == gruppen.end()) {
            gruppen.push_back(def.gruppe);
            kinder.push_back(gruppe);
            Properties g = plugin.paramDescriptor(GetParam(), gruppe);
            EXPECT_EQ(g.getString(kOfxParamPropType), kOfxParamTypeGroup);
            EXPECT_EQ(g.getString(kOfxPropLongLabel), def.gruppe);
            EXPECT_EQ(g.getInt(kOfxParamPropGroupOpen), 1);
        }
        kinder.push_back(def.name);

        // Failures below are tagged with the parameter's name.
        SCOPED_TRACE(def.name);
        Properties p = plugin.paramDescriptor(GetParam(), def.name);
        for (const char* label : {kOfxPropLabel, kOfxPropShortLabel, kOfxPropLongLabel})
            EXPECT_EQ(p.getString(label), def.label);
        EXPECT_EQ(p.getString(kOfxParamPropHint), def.hinweis);
        EXPECT_EQ(p.getString(kOfxParamPropParent), gruppe);
        // A std::string copy, so the comparisons with literals below compare text.
        const std::string name = def.name;
        switch (def.art) {
            case ParamArt::Zahl:
                EXPECT_EQ(p.getString(kOfxParamPropType), kOfxParamTypeDouble);
                EXPECT_EQ(p.getString(kOfxParamPropDoubleType), kOfxParamDoubleTypePlain);
                for (const char* grenze : {kOfxParamPropMin, kOfxParamPropDisplayMin}) EXPECT_EQ(p.getDouble(grenze), def.min);
                for (const char* grenze : {kOfxParamPropMax, kOfxParamPropDisplayMax}) EXPECT_EQ(p.getDouble(grenze), def.max);
                EXPECT_EQ(p.getDouble(kOfxParamPropDefault), def.standard);
                EXPECT_EQ(p.getInt(kOfxParamPropDigits), def.stellen);
                // The increment follows from the digit count: 1 gives 0.1, 2 gives 0.01, 3 gives
                // 0.001, 4 gives 0.0001. ca_versatz has 4 digits and so steps by 0.0001. Any other
                // digit count makes .at throw, which fails the test.
                EXPECT_EQ(p.getDouble(kOfxParamPropIncrement), (std::map<int, double>{{1, 0.1}, {2, 0.01}, {3, 0.001}, {4, 0.0001}}.at(def.stellen)));
                EXPECT_EQ(p.getInt(kOfxParamPropAnimates), 1);
                break;
            case ParamArt::Ganzzahl:
                EXPECT_EQ(p.getString(kOfxParamPropType), kOfxParamTypeInteger);
                // Integer bounds and defaults come from the table's doubles, truncated with int().
                for (const char* grenze : {kOfxParamPropMin, kOfxParamPropDisplayMin}) EXPECT_EQ(p.getInt(grenze), int(def.min));
                for (const char* grenze : {kOfxParamPropMax, kOfxParamPropDisplayMax}) EXPECT_EQ(p.getInt(grenze), int(def.max));
                EXPECT_EQ(p.getInt(kOfxParamPropDefault), int(def.standard));
                EXPECT_EQ(p.getInt(kOfxParamPropAnimates), 1);
                break;
            case ParamArt::Auswahl:
                EXPECT_EQ(p.getString(kOfxParamPropType), kOfxParamTypeChoice);
                EXPECT_EQ(p.getStrings(kOfxParamPropChoiceOption), std::vector<std::string>(def.optionen.begin(), def.optionen.end()));
                EXPECT_EQ(p.getInt(kOfxParamPropDefault), int(def.standard));
                EXPECT_EQ(p.getInt(kOfxParamPropAnimates), 0);
                // lens_set is the only choice that is neither persisted nor evaluated on change;
                // every other choice expects 1 for both.
                EXPECT_EQ(p.getInt(kOfxParamPropPersistant), name == "lens_set" ? 0 : 1);
                EXPECT_EQ(p.getInt(kOfxParamPropEvaluateOnChange), name == "lens_set" ? 0 : 1);
                break;
            case ParamArt::Text:
                EXPECT_EQ(p.getString(kOfxParamPropType), kOfxParamTypeString);
                EXPECT_EQ(p.getString(kOfxParamPropStringMode), kOfxParamStringIsSingleLine);
                EXPECT_EQ(p.getString(kOfxParamPropDefault), def.textStandard);
                EXPECT_EQ(p.getInt(kOfxParamPropAnimates), 0);
                // satz_suche is the only text field that stays enabled. It is not persisted, and
                // neither are the cache status and the version.
                EXPECT_EQ(p.getInt(kOfxParamPropEnabled), name == "satz_suche" ? 1 : 0);
                EXPECT_EQ(p.getInt(kOfxParamPropEvaluateOnChange), 0);
                EXPECT_EQ(p.getInt(kOfxParamPropPersistant),
                          name == "satz_suche" || name == "cache_status" || name == "plugin_version" ? 0 : 1);
                break;
            // For push buttons only the type is checked.
            case ParamArt::Knopf:
                EXPECT_EQ(p.getString(kOfxParamPropType), kOfxParamTypePushButton);
                break;
        }
    }
    // Group names in the order the table first uses them.
    EXPECT_EQ(gruppen, (std::vector<std::string>{"Prüfen", "Eingang", "Objektiv", "Film", "Film im Lauf", "Gesamt", "Info"}));
    Properties seite = plugin.paramDescriptor(GetParam(), "Zevuva");
    EXPECT_EQ(seite.getString(kOfxParamPropType), kOfxParamTypePage);
    EXPECT_EQ(seite.getStrings(kOfxParamPropPageChild), kinder);
    // 48 entries: 40 parameters, the 7 groups listed above and the page. This count is a literal,
    // so it must change with the table.
    EXPECT_EQ(instanz->paramNames().size(), 40u + 7u + 1u);  // parameters, groups, page

    // The source and output clips must describe themselves the same way.
    for (const char* name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
        SCOPED_TRACE(name);
        Properties clip = plugin.clipDescriptor(GetParam(), name);
        EXPECT_EQ(clip.getStrings(kOfxImageEffectPropSupportedComponents), komponenten);
        EXPECT_EQ(clip.getInt(kOfxImageEffectPropSupportsTiles), 1);
        EXPECT_EQ(clip.getInt(kOfxImageEffectPropTemporalClipAccess), 0);
        EXPECT_EQ(clip.getInt(kOfxImageClipPropIsMask), 0);
    }
}

// Cases are named after their context.
INSTANTIATE_TEST_SUITE_P(Kontexte, JeKontext, ::testing::Values(Context::Filter, Context::General),
                         [](const auto& info) { return info.param == Context::Filter ? "Filter" : "General"; });

// A few rows by their literal values, so a wrong table cannot hide behind
// the comparison with itself.
TEST(Beschreibung, StichprobenDerTabelle) {
    Effekt effekt(huelle::test::daten("fehlt.json"));
    Plugin& plugin = effekt.plugin();
    // brennweite_mm has 1 digit and steps by 0.1, which agrees with the mapping at the increment
    // check.
    Properties brennweite = plugin.paramDescriptor(Context::Filter, "brennweite_mm");
    EXPECT_EQ(brennweite.getDouble(kOfxParamPropIncrement), 0.1);
    EXPECT_EQ(brennweite.getInt(kOfxParamPropDigits), 1);
    Properties ca = plugin.paramDescriptor(Context::Filter, "ca_versatz");
    EXPECT_EQ(ca.getDouble(kOfxParamPropIncrement), 0.0001);
    EXPECT_EQ(ca.getInt(kOfxParamPropDigits), 4);
    Properties seed = plugin.paramDescriptor(Context::Filter, "korn_seed");
    EXPECT_EQ(seed.getString(kOfxParamPropType), kOfxParamTypeInteger);
    EXPECT_EQ(seed.getInt(kOfxParamPropMin), 0);
    EXPECT_EQ(seed.getInt(kOfxParamPropMax), 65535);
    EXPECT_EQ(seed.getInt(kOfxParamPropAnimates), 1);
    EXPECT_EQ(plugin.paramDescriptor(Context::Filter, "material").getInt(kOfxParamPropDefault), 2);
    // The version default must agree with major 1 and minor 9 reported at the start of the file.
    EXPECT_EQ(plugin.paramDescriptor(Context::Filter, "plugin_version").getString(kOfxParamPropDefault), "1.9.0");
    EXPECT_EQ(plugin.paramDescriptor(Context::Filter, "saetze_neu_laden").getString(kOfxParamPropParent), "gruppe_Info");
}

// One cache file and what it must produce: the lens-set options, the cache status in the
// descriptor, and the status the instance ends up with.
struct CacheFall {
    const char* name;
    std::string datei;
    std::vector<std::string> optionen;
    std::string status;
    std::string instanzStatus;  // after the instance read the cache again
    friend void PrintTo(const CacheFall& f, std::ostream* os) { *os << f.name; }
};

class CacheBeimBeschreiben : public ::testing::TestWithParam<CacheFall> {};

// The lens-set choice lists the cache's sets behind the manual entry, and
// the cache status starts with what reading the cache said.
TEST_P(CacheBeimBeschreiben, ListeUndStatus) {
    const CacheFall& fall = GetParam();
    // The cache path is set in the environment before the bundle loads, so describe already lists
    // its sets.
    Effekt effekt(fall.datei);
    Properties satz = effekt.plugin().paramDescriptor(Context::Filter, "lens_set");
    EXPECT_EQ(satz.getStrings(kOfxParamPropChoiceOption), fall.optionen);
    Properties status = effekt.plugin().paramDescriptor(Context::Filter, "cache_status");
    EXPECT_EQ(status.getString(kOfxParamPropDefault), fall.status);
    auto instanz = effekt.instanz();
    // The instance lists the same options as the descriptor, and index 0 (the manual entry) is
    // selected first.
    EXPECT_EQ(instanz->choiceOptions("lens_set"), fall.optionen);
    EXPECT_EQ(instanz->getString("cache_status"), fall.instanzStatus);
    EXPECT_EQ(instanz->getInt("lens_set"), 0);
}

// A missing or broken cache leaves only the manual entry. The instance then appends " — Liste
// unverändert" to the status, while a good cache keeps the same text. Four sets plus the manual
// entry make five options.
INSTANTIATE_TEST_SUITE_P(
    Caches, CacheBeimBeschreiben,
    ::testing::Values(
        CacheFall{"ohne_datei", "", {"— manuell —"}, "Cache fehlt", "Cache fehlt — Liste unverändert"},
        CacheFall{"kaputt", huelle::test::daten("kaputt/schema.json"), {"— manuell —"},
                  "Cache ungültig: schema ist nicht 1", "Cache ungültig: schema ist nicht 1 — Liste unverändert"},
        CacheFall{"vier_saetze",
                  huelle::test::daten("rudazi-ofx.json"),
                  {"— manuell —", "Orwin Weichzeichner S35", "Kestrel Anamorph 2x", "Vaskor Classic Prime", "morava-zoom"},
                  "Cache ok (4 Sätze, Abbildung v3)", "Cache ok (4 Sätze, Abbildung v3)"}),
    [](const auto& info) { return std::string(info.param.name); });

// On creation the instance overwrites whatever version was saved, whether "1.8.2", empty or
// absent, with "1.9.0".
TEST(Erstellen, StempeltDieVersion) {
    Effekt effekt(huelle::test::daten("fehlt.json"));
    EXPECT_EQ(effekt.instanz({{"plugin_version", std::string("1.8.2")}})->getString("plugin_version"), "1.9.0");
    EXPECT_EQ(effekt.instanz({{"plugin_version", std::string("")}})->getString("plugin_version"), "1.9.0");
    EXPECT_EQ(effekt.instanz()->getString("plugin_version"), "1.9.0");
}

}  // namespace
}  // namespace zevuva::plugin::test
