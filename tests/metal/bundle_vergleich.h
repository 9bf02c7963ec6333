// The GPU path (stand-in device) against the CPU path, both through the
// bundle's render entry as a host calls them: one instance, one queue, and
// the comparison of two frames under the stated bound.
#pragma once

#include "ersatz_queue.h"
#include "zevuva/metal/ersatz.h"

#include <zevuva/huelle/parameter.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ofxImageEffect.h"
#include "plugin/hilfen.h"

namespace zevuva::metal::test {

using namespace zevuva::plugin::test;
namespace e = metal::ersatz;

// docs/metal.md derives it: per channel, relative to max(1, |CPU|).
constexpr float kToleranz = 2e-4f;
constexpr float kLeer = -7.0f;

// Numbers, whole numbers and choices: the parameters with a range (the
// rest are texts and a button, which render nothing).
inline bool hatBereich(const huelle::ParamDef& d) {
    return d.art == huelle::ParamArt::Zahl || d.art == huelle::ParamArt::Ganzzahl || d.art == huelle::ParamArt::Auswahl;
}

// One frame as a host hands it over: the image in render pixels, its scale
// and pixel aspect, the window and the image layouts.
struct Rahmen {
    int breite = 96;
    int hoehe = 64;
    double skala = 1;
    double aspekt = 1;
    OfxRectI fenster{0, 0, 96, 64};
    Components quellArt = Components::RGBA;
    Components zielArt = Components::RGBA;
    double zeit = 3;
};

// What the two renders of one frame show side by side.
struct Befund {
    float schlimmste = 0;  // largest |GPU - CPU| / max(1, |CPU|) over finite CPU values
    std::string wo;        // where it is
    long nichtEndlichGpu = 0;
    long nichtEndlichCpu = 0;
    std::string fehler;    // first non-finite value in another place, or alpha that differs
};

// The bundle, one instance and a stand-in GPU queue, shared by the frames
// of a test.
class Vergleich {
public:
    Vergleich() : effekt_(""), fx_(effekt_.instanz()), geraet_(e::Geraet::neu(einstellungen())),
                  queue_(geraet_->newCommandQueue()) {}

    // Sets every parameter of the table the instance reads back to its
    // default, then the given values.
    void parameter(const Einstellungen& werte) {
        Einstellungen alle;
        for (const huelle::ParamDef& d : huelle::parameterListe())
            if (hatBereich(d)) alle.emplace_back(d.name, d.standard);
        alle.insert(alle.end(), werte.begin(), werte.end());
        for (const auto& [name, wert] : alle) {
            if (zeile(name).art == huelle::ParamArt::Zahl) {
                fx_->setValue(name, wert);
            } else {
                fx_->setValue(name, static_cast<int>(wert));
            }
        }
    }

    // Renders the frame on the GPU and on the CPU and compares them.
    Befund vergleiche(const Rahmen& r, const std::function<void(Image&)>& malen) {
        auto quelle = std::make_shared<Image>(OfxRectI{0, 0, r.breite, r.hoehe}, r.quellArt);
        quelle->pixelAspect = r.aspekt;
        quelle->renderScale = {r.skala, r.skala};
        malen(*quelle);
        fx_->connect(kOfxImageEffectSimpleSourceClipName, quelle);
        gpu_ = std::make_unique<Image>(rendern(r, r.fenster, testhilfe::ersatzQueue(queue_)));
        const Image cpu = rendern(r, r.fenster, nullptr);
        Befund b = vergleiche(*gpu_, cpu);
        warnung(b);
        return b;
    }

    // The last frame again on the GPU in spalten x zeilen tiles of its
    // window, as a tiling host asks for it, each against the whole GPU frame.
    Befund kacheln(const Rahmen& r, int spalten, int zeilen) {
        Befund b;
        const OfxRectI f = r.fenster;
        for (int j = 0; j < zeilen; ++j) {
            for (int i = 0; i < spalten; ++i) {
                const OfxRectI kachel{f.x1 + (f.x2 - f.x1) * i / spalten, f.y1 + (f.y2 - f.y1) * j / zeilen,
                                      f.x1 + (f.x2 - f.x1) * (i + 1) / spalten, f.y1 + (f.y2 - f.y1) * (j + 1) / zeilen};
                if (kachel.x1 == kachel.x2 || kachel.y1 == kachel.y2) continue;
                const Befund k = vergleiche(rendern(r, kachel, testhilfe::ersatzQueue(queue_)), *gpu_);
                if (k.schlimmste > b.schlimmste) {
                    b.schlimmste = k.schlimmste;
                    b.wo = k.wo;
                }
                b.nichtEndlichGpu += k.nichtEndlichGpu;
                b.nichtEndlichCpu += k.nichtEndlichCpu;
                if (b.fehler.empty()) b.fehler = k.fehler;
            }
        }
        warnung(b);
        return b;
    }

private:
    static e::Einstellungen einstellungen() {
        // Smaller threadgroups than a real GPU's keep the stand-in quick.
        e::Einstellungen e;
        e.threadExecutionWidth = 16;
        e.maxTotalThreadsPerThreadgroup = 64;
        return e;
    }

    // A GPU path that failed would have rendered on the CPU and warned.
    void warnung(Befund& b) {
        for (const Message& m : fx_->messages())
            if (m.text.starts_with("Zevuva Look: Metal-Pfad")) b.fehler = m.text;
    }

    Image rendern(const Rahmen& r, const OfxRectI& fenster, std::shared_ptr<ofxhost::MetalQueue> queue) {
        Image ziel(fenster, r.zielArt);
        ziel.pixelAspect = r.aspekt;
        ziel.renderScale = {r.skala, r.skala};
        ziel.fill(std::vector<float>(size_t(ziel.componentCount()), kLeer));
        RenderRequest anfrage;
        anfrage.time = r.zeit;
        anfrage.window = fenster;
        anfrage.renderScale = {r.skala, r.skala};
        anfrage.metal = std::move(queue);
        fx_->render(ziel, anfrage);
        return ziel;
    }

    // Over the bounds of gpu; cpu covers them.
    static Befund vergleiche(const Image& gpu, const Image& cpu) {
        Befund b;
        const OfxRectI f = gpu.bounds();
        const int n = gpu.componentCount();
        for (int y = f.y1; y < f.y2; ++y) {
            for (int x = f.x1; x < f.x2; ++x) {
                for (int k = 0; k < n; ++k) {
                    const float g = gpu.pixel(x, y)[k], c = cpu.pixel(x, y)[k];
                    auto ort = [&] {
                        std::ostringstream s;
                        s << x << "," << y << " Kanal " << k << ": GPU " << g << ", CPU " << c;
                        return s.str();
                    };
                    b.nichtEndlichGpu += !std::isfinite(g);
                    b.nichtEndlichCpu += !std::isfinite(c);
                    if (k == 3 && std::memcmp(&g, &c, sizeof g) != 0 && b.fehler.empty()) b.fehler = "Alpha " + ort();
                    if (!std::isfinite(c) || !std::isfinite(g)) {
                        // The same kind of value in the same place: NaN, or the same infinity.
                        const bool gleich = std::isnan(c) ? std::isnan(g) : g == c;
                        if (!gleich && b.fehler.empty()) b.fehler = "nicht endlich an anderer Stelle " + ort();
                        continue;
                    }
                    const float d = std::abs(g - c) / std::max(1.0f, std::abs(c));
                    if (d > b.schlimmste) {
                        b.schlimmste = d;
                        b.wo = ort();
                    }
                }
            }
        }
        return b;
    }

    Effekt effekt_;
    std::unique_ptr<Instance> fx_;
    e::Ref<e::Geraet> geraet_;
    e::Ref<e::Warteschlange> queue_;
    std::unique_ptr<Image> gpu_;  // the last whole GPU frame
};

}  // namespace zevuva::metal::test
