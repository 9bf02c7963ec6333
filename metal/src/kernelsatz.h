// The compiled kernels of one device, built once per process.
#pragma once

#include "kerne.h"
#include "mtl.h"

#include <array>
#include <memory>
#include <string>

namespace zevuva::metal {

struct Kernels {
    std::array<mtl::Ref<mtl::ComputePipelineState>, kSlotAnzahl> slot;
    std::string meldung;  // load and compile errors, accumulated

    bool vollstaendig() const {
        for (const auto& s : slot) {
            if (!s) return false;
        }
        return true;
    }
    mtl::ComputePipelineState* operator[](Slot s) const { return slot[s].get(); }
};

// The device's kernel set, built on first use under the cache's mutex and
// never rebuilt, complete or not. Never null.
std::shared_ptr<Kernels> kernelsFuer(mtl::Device* device);

// Builds a set from the library file at `metallib` (when readable), else
// from the embedded source. What kernelsFuer does on a cache miss.
std::shared_ptr<Kernels> kernelsBauen(mtl::Device* device, const std::string& metallib);

// The library resource inside the plug-in's bundle, or empty.
std::string bundleMetallib();

// ".../Contents/MacOS/x" -> ".../Contents/Resources/ZevuvaLook.metallib";
// empty without "/MacOS/".
std::string metallibZuCode(const std::string& codePfad);

}  // namespace zevuva::metal
