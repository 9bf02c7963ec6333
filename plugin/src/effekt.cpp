// The instance's handles and its per-frame actions: render, identity,
// region of definition and regions of interest.
#include "effekt.h"

#include <zevuva/huelle/parameter.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zevuva::plugin {
namespace {

using huelle::ParamArt;
using huelle::ParamDef;

// The source clip is connected to the effect (a set clip may be empty).
bool verbunden(const OFX::Clip* clip) { return clip && clip->isConnected(); }

// Copies the four edges field by field with no reordering, so an inverted rectangle stays
// inverted.
huelle::RechteckD rechteckD(const OfxRectD& r) { return {r.x1, r.y1, r.x2, r.y2}; }
Rect rechteck(const OfxRectI& r) { return {r.x1, r.y1, r.x2, r.y2}; }

// Time rounded half away from zero; times beyond the int range saturate.
int32_t frameNummer(double time) {
    // NaN has no frame and becomes 0. Times from -2147483648 and below clamp to the int32 minimum,
    // and from 2147483647 up to the maximum. For example, 3e9 gives 2147483647.
    if (std::isnan(time)) return 0;
    if (time <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    if (time >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::lround(time));
}

// Only 32-bit float RGBA or RGB reaches the core.
int komponentenVon(const OFX::Image& bild) {
    // The depth is checked first, so an 8-bit RGBA image throws unsupported before its components
    // are looked at.
    if (bild.getPixelDepth() != OFX::eBitDepthFloat) OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
    switch (bild.getPixelComponents()) {
        case OFX::ePixelComponentRGBA: return 4;
        case OFX::ePixelComponentRGB: return 3;
        // Any component layout other than RGBA or RGB, such as alpha-only, throws unsupported.
        default: OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
    }
    return 0;
}

}  // namespace

// The output clip is always fetched. The source clip is fetched only outside the generator
// context, so quellClip stays null there. A handle is fetched for each listed parameter that
// wirdGelesen accepts. Any failing fetch throws out of the constructor.
ZevuvaLook::ZevuvaLook(OfxImageEffectHandle handle, OFX::ContextEnum kontext) : ImageEffect(handle) {
    ausgangClip = fetchClip(kOfxImageEffectOutputClipName);
    if (kontext != OFX::eContextGenerator) quellClip = fetchClip(kOfxImageEffectSimpleSourceClipName);
    for (const ParamDef& def : huelle::parameterListe()) {
        if (!huelle::wirdGelesen(def)) continue;
        Zugriff z;
        // At most one pointer is set per kind. A definition of any other kind is stored with all
        // three null, and params() then reads it as 0.
        if (def.art == ParamArt::Zahl) z.zahl = fetchDoubleParam(def.name);
        if (def.art == ParamArt::Ganzzahl) z.ganzzahl = fetchIntParam(def.name);
        if (def.art == ParamArt::Auswahl) z.auswahl = fetchChoiceParam(def.name);
        // emplace keeps the first entry when a name repeats in the list.
        zugriffe.emplace(def.name, z);
    }
    satzWahl = fetchChoiceParam("lens_set");
    satzId = fetchStringParam("lens_set_id");
    satzSuche = fetchStringParam("satz_suche");
    ansichtHinweis = fetchStringParam("ansicht_hinweis");
    cacheStatus = fetchStringParam("cache_status");
}

ZevuvaLook::~ZevuvaLook() = default;

// Writes only when the stored text differs, so an instance that already carries the current
// version is left unchanged.
void ZevuvaLook::versionStempeln() {
    try {
        OFX::StringParam* version = fetchStringParam("plugin_version");
        std::string text;
        version->getValue(text);
        if (text != huelle::pluginVersionText()) version->setValue(huelle::pluginVersionText());
    } catch (const std::exception&) {
        // A host that will not show the version still gets a working effect.
    }
}

// Each definition is found by name through the std::less<> map, so a string_view key needs no
// temporary string. A name without a stored handle throws out_of_range. Integer and choice values
// are read as int and returned as double, so a choice yields its option index.
Params ZevuvaLook::params(double time) const {
    return huelle::ausWerten([&](const ParamDef& def) -> double {
        const auto it = zugriffe.find(std::string_view(def.name));
        if (it == zugriffe.end()) throw std::out_of_range(std::string("no host handle for ") + def.name);
        const Zugriff& z = it->second;
        if (z.zahl) return z.zahl->getValueAtTime(time);
        int v = 0;
        if (z.ganzzahl) z.ganzzahl->getValueAtTime(time, v);
        if (z.auswahl) z.auswahl->getValueAtTime(time, v);
        return v;
    });
}

void ZevuvaLook::render(const OFX::RenderArguments& args) {
    // Owning the images releases them on every path.
    std::unique_ptr<OFX::Image> ziel(ausgangClip->fetchImage(args.time));
    // A missing output image is a host failure. It is reported as kOfxStatFailed instead of
    // rendering into nothing.
    if (!ziel) OFX::throwSuiteStatusException(kOfxStatFailed);
    const int zielKomponenten = komponentenVon(*ziel);
    std::unique_ptr<OFX::Image> quelle;
    if (verbunden(quellClip)) quelle.reset(quellClip->fetchImage(args.time));
    // With no source image, 4 is used and bild.quelle stays default-constructed.
    const int quellKomponenten = quelle ? komponentenVon(*quelle) : 4;

    Bild bild;
    bild.p = params(args.time);
    const huelle::Skalierung skalierung{args.renderScale.x, args.renderScale.y, ziel->getPixelAspectRatio()};
    // The region of definition comes from the source when it is connected, otherwise from the
    // output clip.
    OFX::Clip* rodClip = verbunden(quellClip) ? quellClip : ausgangClip;
    const Rect b = quelle ? rechteck(quelle->getRegionOfDefinition()) : Rect{};
    bild.lage = huelle::bildlage(rechteckD(rodClip->getRegionOfDefinition(args.time)), b, skalierung,
                                 frameNummer(args.time));
    // All rectangles are shifted by the negated origin. For example, with ursprungX 100, output
    // bounds starting at x 100 start at 0 in the core's frame.
    const int dx = -bild.lage.ursprungX, dy = -bild.lage.ursprungY;

    if (quelle) {
        bild.quelle = {static_cast<const float*>(quelle->getPixelData()),
                       huelle::verschiebe(rechteck(quelle->getBounds()), dx, dy), quellKomponenten,
                       quelle->getRowBytes()};
    }
    bild.ziel = {static_cast<float*>(ziel->getPixelData()), huelle::verschiebe(rechteck(ziel->getBounds()), dx, dy),
                 zielKomponenten, ziel->getRowBytes()};
    // Cut to the output: larger lower edges, smaller upper edges, as they come.
    const Rect w = huelle::verschiebe(rechteck(args.renderWindow), dx, dy);
    const Rect& z = bild.ziel.bounds;
    // For example, a window of 0,0,1920,1080 over bounds of 0,0,960,540 becomes 0,0,960,540.
    bild.fenster = {std::max(w.x1, z.x1), std::max(w.y1, z.y1), std::min(w.x2, z.x2), std::min(w.y2, z.y2)};

    // The Metal path returns on its own and is told whether a source image exists. Otherwise the
    // CPU renderer runs.
    if (args.isEnabledMetalRender) {
        renderMetal(args.pMetalCmdQ, bild, quelle != nullptr);
        return;
    }
    renderCpu(bild);
}

void ZevuvaLook::renderCpu(const Bild& bild) const {
    // The host parallelises by frames and tiles: one thread per render.
    zevuva::render(bild.quelle, bild.ziel, bild.fenster, bild.p, bild.lage.info, 1);
}

// Without a source clip, as in a generator, the effect is never an identity. Neutral parameters
// pass the source through at the same time.
bool ZevuvaLook::isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& identityClip, double& identityTime) {
    if (!quellClip) return false;
    if (!isNeutral(params(args.time))) return false;
    identityClip = quellClip;
    identityTime = args.time;
    return true;
}

bool ZevuvaLook::getRegionOfDefinition(const OFX::RegionOfDefinitionArguments& args, OfxRectD& rod) {
    // When the source is unconnected, false leaves the host's default region of definition in
    // place.
    if (!verbunden(quellClip)) return false;
    rod = quellClip->getRegionOfDefinition(args.time);
    return true;
}

void ZevuvaLook::getRegionsOfInterest(const OFX::RegionsOfInterestArguments& args, OFX::RegionOfInterestSetter& rois) {
    // No region of interest is set when the source is unconnected.
    if (!verbunden(quellClip)) return;
    const Params p = params(args.time);
    const huelle::Skalierung skalierung{args.renderScale.x, args.renderScale.y, quellClip->getPixelAspectRatio()};
    const huelle::RechteckD rod = rechteckD(quellClip->getRegionOfDefinition(args.time));
    // The source need is derived from the requested region, the source region of definition, the
    // parameters at this time and the render scale with the source's pixel aspect.
    const huelle::RechteckD bedarf = huelle::eingangsBedarf(rechteckD(args.regionOfInterest), rod, p, skalierung, 2);
    rois.setRegionOfInterest(*quellClip, {bedarf.x1, bedarf.y1, bedarf.x2, bedarf.y2});
}

}  // namespace zevuva::plugin
