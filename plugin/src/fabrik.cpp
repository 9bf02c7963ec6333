// Registration with the support library, the effect's description and the
// creation of instances.
#include <zevuva/huelle/parameter.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "effekt.h"

namespace {

using zevuva::huelle::ParamArt;
using zevuva::huelle::ParamDef;

constexpr const char* kLabel = "Zevuva Look";
constexpr const char* kKennung = "org.zevuva.look";

class ZevuvaLookFactory : public OFX::PluginFactoryHelper<ZevuvaLookFactory> {
public:
    ZevuvaLookFactory() : PluginFactoryHelper(kKennung, 1, 9) {}
    void describe(OFX::ImageEffectDescriptor& desc) override;
    void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context) override;
};

// Effect-wide properties: the effect works only on float images, takes tiles and any resolution,
// allows the Metal render path, and may be rendered on several threads and frames at once.
void ZevuvaLookFactory::describe(OFX::ImageEffectDescriptor& desc) {
    desc.setLabels(kLabel, kLabel, kLabel);
    desc.setPluginGrouping("Zevuva");
    desc.addSupportedContext(OFX::eContextFilter);
    desc.addSupportedContext(OFX::eContextGeneral);
    desc.addSupportedBitDepth(OFX::eBitDepthFloat);
    // Hosts may default any of these differently, so all are set.
    desc.setSingleInstance(false);
    desc.setHostFrameThreading(true);
    desc.setRenderThreadSafety(OFX::eRenderFullySafe);
    desc.setSupportsMultiResolution(true);
    desc.setSupportsTiles(true);
    desc.setSupportsMetalRender(true);
    desc.setTemporalClipAccess(false);
    desc.setRenderTwiceAlways(false);
    desc.setSupportsMultipleClipPARs(false);
    desc.setSupportsMultipleClipDepths(false);
}

// Range and display range coincide, so sliders show the whole legal span. The step follows the
// shown digits: stellen 3 gives an increment of 10^-3 = 0.001.
OFX::ParamDescriptor* beschreibeZahl(OFX::ImageEffectDescriptor& desc, const ParamDef& def) {
    OFX::DoubleParamDescriptor* d = desc.defineDoubleParam(def.name);
    d->setDoubleType(OFX::eDoubleTypePlain);
    d->setRange(def.min, def.max);
    d->setDisplayRange(def.min, def.max);
    d->setDefault(def.standard);
    d->setDigits(def.stellen);
    d->setIncrement(std::pow(10.0, -def.stellen));
    d->setAnimates(true);
    return d;
}

// min, max and standard come as doubles and are truncated toward zero by the casts, so a standard
// of 2.7 becomes 2.
OFX::ParamDescriptor* beschreibeGanzzahl(OFX::ImageEffectDescriptor& desc, const ParamDef& def) {
    OFX::IntParamDescriptor* d = desc.defineIntParam(def.name);
    d->setRange(static_cast<int>(def.min), static_cast<int>(def.max));
    d->setDisplayRange(static_cast<int>(def.min), static_cast<int>(def.max));
    d->setDefault(static_cast<int>(def.standard));
    d->setAnimates(true);
    return d;
}

// Fixed options from def.optionen come first. For lens_set, the set names offered by the cache at
// describe time follow them, so the default index counts across both groups.
OFX::ParamDescriptor* beschreibeAuswahl(OFX::ImageEffectDescriptor& desc, const ParamDef& def,
                                        const zevuva::plugin::Satzangebot& angebot) {
    OFX::ChoiceParamDescriptor* d = desc.defineChoiceParam(def.name);
    for (const char* option : def.optionen) d->appendOption(option);
    if (std::string_view(def.name) == "lens_set") {
        for (const std::string& name : angebot.namen) d->appendOption(name);
        // The list depends on the cache of the moment; the set id is saved instead.
        d->setIsPersistant(false);
        // Choosing a set does not start a render by itself; the lens values the choice writes do.
        d->setEvaluateOnChange(false);
    }
    d->setDefault(static_cast<int>(def.standard));
    d->setAnimates(false);
    return d;
}

// For cache_status, the default is the cache's current status when it has one; otherwise it is the
// definition's fixed text.
OFX::ParamDescriptor* beschreibeText(OFX::ImageEffectDescriptor& desc, const ParamDef& def,
                                     const zevuva::plugin::Satzangebot& angebot) {
    const std::string_view name = def.name;
    OFX::StringParamDescriptor* d = desc.defineStringParam(def.name);
    d->setStringType(OFX::eStringTypeSingleLine);
    d->setDefault(name == "cache_status" && !angebot.status.empty() ? angebot.status : std::string(def.textStandard));
    d->setAnimates(false);
    // Every text but the search field is a read-only display.
    d->setEnabled(name == "satz_suche");
    d->setEvaluateOnChange(false);
    // The search text, the cache status and the version are rebuilt for each instance, so none of
    // them is stored with the project.
    d->setIsPersistant(name != "satz_suche" && name != "cache_status" && name != "plugin_version");
    return d;
}

// Each ParamArt is dispatched to its descriptor builder. Knopf, and any value not handled above,
// becomes a push button.
OFX::ParamDescriptor* beschreibe(OFX::ImageEffectDescriptor& desc, const ParamDef& def,
                                 const zevuva::plugin::Satzangebot& angebot) {
    switch (def.art) {
        case ParamArt::Zahl: return beschreibeZahl(desc, def);
        case ParamArt::Ganzzahl: return beschreibeGanzzahl(desc, def);
        case ParamArt::Auswahl: return beschreibeAuswahl(desc, def, angebot);
        case ParamArt::Text: return beschreibeText(desc, def, angebot);
        case ParamArt::Knopf: break;
    }
    return desc.definePushButtonParam(def.name);
}

// The context is ignored, so filter and general get the same two clips and parameters. The
// lens-set offer is read once and shared by every parameter built in this call.
void ZevuvaLookFactory::describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
    const zevuva::plugin::Satzangebot angebot = zevuva::plugin::satzangebot();

    OFX::ClipDescriptor* quelle = desc.defineClip(kOfxImageEffectSimpleSourceClipName);
    quelle->addSupportedComponent(OFX::ePixelComponentRGBA);
    quelle->addSupportedComponent(OFX::ePixelComponentRGB);
    quelle->setTemporalClipAccess(false);
    quelle->setSupportsTiles(true);
    quelle->setIsMask(false);
    OFX::ClipDescriptor* ausgang = desc.defineClip(kOfxImageEffectOutputClipName);
    ausgang->addSupportedComponent(OFX::ePixelComponentRGBA);
    ausgang->addSupportedComponent(OFX::ePixelComponentRGB);
    ausgang->setSupportsTiles(true);

    OFX::PageParamDescriptor* seite = desc.definePageParam("Zevuva");
    std::map<std::string, OFX::GroupParamDescriptor*> gruppen;
    for (const ParamDef& def : zevuva::huelle::parameterListe()) {
        // Groups are created lazily, keyed by group name. The first parameter of a group defines
        // it as "gruppe_" plus the name and puts it on the page; later ones reuse it.
        OFX::GroupParamDescriptor*& gruppe = gruppen[def.gruppe];
        if (!gruppe) {
            gruppe = desc.defineGroupParam(std::string("gruppe_") + def.gruppe);
            gruppe->setLabels(def.gruppe, def.gruppe, def.gruppe);
            gruppe->setOpen(true);
            seite->addChild(*gruppe);
        }
        OFX::ParamDescriptor* param = beschreibe(desc, def, angebot);
        param->setLabels(def.label, def.label, def.label);
        param->setHint(def.hinweis);
        param->setParent(*gruppe);
        // Each parameter is both parented to its group and added to the page.
        seite->addChild(*param);
    }
}

// While the instance is held by unique_ptr, an exception from version stamping or list preparation
// deletes it. Only a fully prepared instance is released to the caller.
OFX::ImageEffect* ZevuvaLookFactory::createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context) {
    auto instanz = std::make_unique<zevuva::plugin::ZevuvaLook>(handle, context);
    instanz->versionStempeln();
    instanz->satzlisteVorbereiten();
    return instanz.release();
}

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
    // A single function-static factory is registered and lives for the whole process.
    static ZevuvaLookFactory factory;
    ids.push_back(&factory);
}
