// The effect instance: what the host talks to after creation. Description
// and creation live in fabrik.cpp, the per-frame actions in effekt.cpp, the
// lens-set list and the reactions to parameter changes in objektivsatz.cpp.
#pragma once

#include <zevuva/core.h>
#include <zevuva/huelle/koordinaten.h>
#include <zevuva/huelle/linsen_cache.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ofxsImageEffect.h"

namespace zevuva::plugin {

// Host handles of one parameter the evaluation reads; exactly one is set.
struct Zugriff {
    OFX::DoubleParam* zahl = nullptr;
    OFX::IntParam* ganzzahl = nullptr;
    OFX::ChoiceParam* auswahl = nullptr;
};

// The process-wide lens cache, read once on first use.
const huelle::LensCache& satzliste();

// What the lens-set choice offers when the effect is described.
struct Satzangebot {
    std::string status;
    std::vector<std::string> namen;
};
Satzangebot satzangebot();

class ZevuvaLook : public OFX::ImageEffect {
public:
    ZevuvaLook(OfxImageEffectHandle handle, OFX::ContextEnum kontext);
    ~ZevuvaLook() override;

    // Writes pluginVersionText() into "plugin_version" unless it is there.
    void versionStempeln();
    // List, selection and check-view notice of a new instance.
    void satzlisteVorbereiten();

    Params params(double time) const;

    void render(const OFX::RenderArguments& args) override;
    bool isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& identityClip, double& identityTime) override;
    bool getRegionOfDefinition(const OFX::RegionOfDefinitionArguments& args, OfxRectD& rod) override;
    void getRegionsOfInterest(const OFX::RegionsOfInterestArguments& args, OFX::RegionOfInterestSetter& rois) override;
    void changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) override;

private:
    // One frame in the core's pixel frame, ready for a renderer.
    struct Bild {
        ConstImageView quelle;
        ImageView ziel;
        Rect fenster;
        Params p;
        huelle::Lage lage;
    };
    void renderCpu(const Bild& bild) const;
    // A Metal render: the GPU path, else the CPU on the host's buffers, else
    // the emergency copy; one warning per instance.
    void renderMetal(void* queue, Bild bild, bool mitQuelle);

    bool cacheNeuLesen();
    void listeFiltern();
    bool listeSetzen(const std::vector<const huelle::LensSatz*>& liste);
    void objektivSetzen(const huelle::LinsenWerte& werte, double time);
    void ansichtZeigen(bool zeigen);
    void satzUebernehmen(const OFX::InstanceChangedArgs& args);
    void brennweiteUebernehmen(const OFX::InstanceChangedArgs& args);
    void auswahlSetzen(int index);
    int auswahlIndex(const std::string& id) const;

    OFX::Clip* ausgangClip = nullptr;
    OFX::Clip* quellClip = nullptr;
    OFX::ChoiceParam* satzWahl = nullptr;
    OFX::StringParam* satzId = nullptr;
    OFX::StringParam* satzSuche = nullptr;
    OFX::StringParam* ansichtHinweis = nullptr;
    OFX::StringParam* cacheStatus = nullptr;
    std::shared_ptr<const huelle::LensCache> cache;
    std::vector<std::string> listenIds;
    bool listeUmgebaut = false;
    std::map<std::string, Zugriff, std::less<>> zugriffe;
    // Set once this instance has warned that the GPU path failed.
    std::atomic<bool> metalGemeldet{false};
};

}  // namespace zevuva::plugin
