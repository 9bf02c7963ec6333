// The lens-set list and the reactions to parameter changes: choosing a set,
// snapping to a lens on a focal-length change, search and reload, and the
// check-view notice. Everything here runs on the host's main thread.
#include <zevuva/huelle/linsen_auswahl.h>
#include <zevuva/huelle/parameter.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "effekt.h"

namespace zevuva::plugin {
namespace {

using huelle::LensCache;
using huelle::LensSatz;

constexpr const char* kManuell = "— manuell —";

// Ends the host edit block when the scope is left, also on an exception.
class Block {
public:
    Block(OFX::ParamSet& params, const char* name) : params_(params) { params_.beginEditBlock(name); }
    ~Block() {
        try {
            params_.endEditBlock();
        } catch (const std::exception&) {
            // The edits are made; only their grouping is lost.
        }
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

private:
    OFX::ParamSet& params_;
};

// Same sets in the same order; path, status and mapping version do not count.
bool gleicherInhalt(const LensCache& a, const LensCache& b) {
    if (a.saetze.size() != b.saetze.size() || a.projektSaetze != b.projektSaetze) return false;
    for (size_t i = 0; i < a.saetze.size(); ++i) {
        const LensSatz& x = a.saetze[i];
        const LensSatz& y = b.saetze[i];
        if (x.id != y.id || x.name != y.name || x.parameter != y.parameter || x.jeBrennweite != y.jeBrennweite)
            return false;
    }
    return true;
}

std::string wert(OFX::StringParam* param) {
    std::string text;
    param->getValue(text);
    return text;
}

int wert(OFX::ChoiceParam* param) {
    int index = 0;
    param->getValue(index);
    return index;
}

// The check views by `ansicht` mode; mode 0 has none.
const char* ansichtName(int modus) { return modus == 1 ? "Nur Objektiv" : "Nur Film"; }

}  // namespace

const LensCache& satzliste() {
    static LensCache cache;
    static std::once_flag einmal;
    std::call_once(einmal, [] { cache = huelle::cacheLesen(); });
    return cache;
}

Satzangebot satzangebot() {
    const LensCache& cache = satzliste();
    Satzangebot angebot{cache.status, {}};
    for (const LensSatz* satz : huelle::auswahlListe(cache, "")) angebot.namen.push_back(satz->name);
    return angebot;
}

void ZevuvaLook::satzlisteVorbereiten() {
    cache = std::make_shared<const LensCache>(satzliste());
    for (const LensSatz* satz : huelle::auswahlListe(*cache, "")) listenIds.push_back(satz->id);
    try {
        // The described options fit the process-wide cache; a changed cache
        // file or a search text needs a new list, otherwise only the
        // selection, which the host does not save, comes back from the id.
        const std::string suche = wert(satzSuche);
        if (cacheNeuLesen() || !suche.empty()) {
            listeFiltern();
        } else {
            auswahlSetzen(auswahlIndex(wert(satzId)));
        }
    } catch (const std::exception&) {
        // The instance works without a list; a reload can build it later.
    }
    ansichtZeigen(false);
}

void ZevuvaLook::changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) {
    const bool vomNutzer = args.reason == OFX::eChangeUserEdit;
    if (name == "lens_set") {
        if (vomNutzer) satzUebernehmen(args);
    } else if (name == "satz_suche") {
        if (vomNutzer) {
            cacheNeuLesen();
            listeFiltern();
        }
    } else if (name == "saetze_neu_laden") {
        if (args.reason != OFX::eChangeTime) {
            cacheNeuLesen();
            listeFiltern();
        }
    } else if (name == "brennweite_mm") {
        if (vomNutzer) brennweiteUebernehmen(args);
    } else if (name == "ansicht") {
        ansichtZeigen(vomNutzer);
    }
}

bool ZevuvaLook::cacheNeuLesen() {
    LensCache neu = huelle::cacheLesen();
    std::string text = neu.status;
    bool ersetzt = false;
    if (neu.ok) {
        if (!gleicherInhalt(neu, *cache)) {
            cache = std::make_shared<const LensCache>(std::move(neu));
            ersetzt = true;
        }
    } else {
        text += " — Liste unverändert";
    }
    try {
        if (wert(cacheStatus) != text) cacheStatus->setValue(text);
    } catch (const std::exception&) {
        // Only the display is stale.
    }
    return ersetzt;
}

void ZevuvaLook::listeFiltern() {
    const std::string suche = wert(satzSuche);
    const std::string id = wert(satzId);
    listeUmgebaut = true;
    std::vector<const LensSatz*> liste = huelle::auswahlListe(*cache, suche);
    if (!listeSetzen(liste)) {
        liste = huelle::auswahlListe(*cache, "");
        if (!listeSetzen(liste)) {
            // The host keeps its own list; choosing from it does nothing.
            listenIds.clear();
            return;
        }
    }
    listenIds.clear();
    for (const LensSatz* satz : liste) listenIds.push_back(satz->id);
    auswahlSetzen(auswahlIndex(id));
}

bool ZevuvaLook::listeSetzen(const std::vector<const LensSatz*>& liste) {
    try {
        satzWahl->resetOptions();
        satzWahl->appendOption(kManuell, "");
        for (const LensSatz* satz : liste) satzWahl->appendOption(satz->name, "");
        // Hosts may take options silently or in part: read them back.
        if (satzWahl->getNOptions() != static_cast<int>(liste.size()) + 1) return false;
        for (size_t i = 0; i < liste.size(); ++i) {
            const LensSatz* satz = cache->finde(liste[i]->id);
            std::string text;
            satzWahl->getOption(static_cast<int>(i) + 1, text);
            if (!satz || text != satz->name) return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// 1 + the last position of `id` in the list, 0 for none.
int ZevuvaLook::auswahlIndex(const std::string& id) const {
    int index = 0;
    if (id.empty()) return 0;
    for (size_t i = 0; i < listenIds.size(); ++i)
        if (listenIds[i] == id) index = static_cast<int>(i) + 1;
    return index;
}

void ZevuvaLook::auswahlSetzen(int index) {
    try {
        if (wert(satzWahl) != index) satzWahl->setValue(index);
    } catch (const std::exception&) {
        // The list shows another entry; the lens values are untouched.
    }
}

void ZevuvaLook::objektivSetzen(const huelle::LinsenWerte& werte, double time) {
    for (const huelle::ParamDef& def : huelle::parameterListe()) {
        if (def.art != huelle::ParamArt::Zahl || std::string_view(def.gruppe) != "Objektiv") continue;
        const auto w = werte.find(def.name);
        const auto z = zugriffe.find(std::string_view(def.name));
        if (w == werte.end() || z == zugriffe.end() || !z->second.zahl || !std::isfinite(w->second)) continue;
        OFX::DoubleParam* param = z->second.zahl;
        const double v = w->second < def.min ? def.min : w->second > def.max ? def.max : w->second;
        if (param->getValueAtTime(time) == v) continue;
        bool animiert = false;
        try {
            animiert = param->getNumKeys() > 0;
        } catch (const std::exception&) {
            animiert = false;  // a host that cannot count keys gets the plain value
        }
        if (animiert) {
            param->setValueAtTime(time, v);
        } else {
            param->setValue(v);
        }
    }
}

void ZevuvaLook::satzUebernehmen(const OFX::InstanceChangedArgs& args) {
    const int i = wert(satzWahl);
    if (i <= 0 || i > static_cast<int>(listenIds.size())) return;
    const LensSatz* satz = cache->finde(listenIds[static_cast<size_t>(i) - 1]);
    if (!satz) return;
    if (listeUmgebaut) {
        // After a rebuild the host's list and ours must still agree.
        std::string text;
        try {
            satzWahl->getOption(i, text);
        } catch (const std::exception&) {
            return;
        }
        if (text != satz->name) return;
    }
    LensSatz kopie = *satz;
    // The base values as the Bridge wrote them last; the list stays as it is.
    const LensCache frisch = huelle::cacheLesen();
    if (frisch.ok) {
        if (const LensSatz* f = frisch.finde(kopie.id)) kopie.parameter = f->parameter;
    }
    Block block(*this, "Objektivsatz");
    satzId->setValue(kopie.id);
    objektivSetzen(kopie.parameter, args.time);
}

void ZevuvaLook::brennweiteUebernehmen(const OFX::InstanceChangedArgs& args) {
    const std::string id = wert(satzId);
    if (id.empty() || wert(satzWahl) <= 0) return;
    const LensSatz* satz = cache->finde(id);
    if (!satz) return;
    const double f = zugriffe.at("brennweite_mm").zahl->getValueAtTime(args.time);
    const huelle::LinsenWerte* werte = huelle::linseFuer(*satz, f, nullptr);
    if (!werte) return;
    Block block(*this, "Brennweite");
    objektivSetzen(*werte, args.time);
}

void ZevuvaLook::ansichtZeigen(bool zeigen) {
    try {
        int modus = 0;
        zugriffe.at("ansicht").auswahl->getValue(modus);
        modus = huelle::ansichtAus(modus);
        if (modus == 0) {
            if (!wert(ansichtHinweis).empty()) ansichtHinweis->setValue("");
            clearPersistentMessage();
            return;
        }
        const std::string ansicht = ansichtName(modus);
        const std::string hinweis = "Prüfansicht „" + ansicht + "“ — gilt auch im Export";
        if (wert(ansichtHinweis) != hinweis) ansichtHinweis->setValue(hinweis);
        const std::string text = "Zevuva Look: Ansicht „" + ansicht +
                                 "“ ist eine Prüfansicht und gilt auch im Export. Zum Ausliefern auf „Alles“ stellen.";
        setPersistentMessage(OFX::Message::eMessageWarning, "", text);
        if (zeigen) sendMessage(OFX::Message::eMessageMessage, "", text);
    } catch (const std::exception&) {
        // The notice is a courtesy; the check view renders regardless.
    }
}

}  // namespace zevuva::plugin
