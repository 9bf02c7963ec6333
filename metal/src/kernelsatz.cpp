/*
 * Builds and caches one set of compute pipelines per device. kernelsFuer keys the cache by the
 * device's registry ID and, on a miss, calls kernelsBauen with the library path that
 * bundleMetallib derives from the binary this code is loaded from. kernelsBauen first checks the
 * GPU family, then tries the prebuilt library file, and otherwise compiles the embedded source
 * with strict float options. It then makes one pipeline per slot. Failures never abort the build:
 * they are appended to meldung and leave null slots, so callers must check vollstaendig().
 */
#include "kernelsatz.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace zevuva::metal {

namespace {

// Falls back to "?" when the call reported no error object, so a message never ends in an empty
// reason.
std::string beschreibung(const mtl::Fehler& f) { return f ? *f : "?"; }

}  // namespace

std::string metallibZuCode(const std::string& codePfad) {
    // rfind picks the last "/MacOS/", so an earlier directory of that name in the path leaves the
    // result intact.
    const auto pos = codePfad.rfind("/MacOS/");
    if (pos == std::string::npos) return {};
    return codePfad.substr(0, pos) + "/Resources/ZevuvaLook.metallib";
}

std::string bundleMetallib() {
    Dl_info info{};
    // Looking up the address of a function in this image yields the file of the loaded plug-in
    // binary, not the host executable.
    if (dladdr(reinterpret_cast<const void*>(&bundleMetallib), &info) == 0 || !info.dli_fname) return {};
    return metallibZuCode(info.dli_fname);
}

std::shared_ptr<Kernels> kernelsBauen(mtl::Device* device, const std::string& metallib) {
    auto k = std::make_shared<Kernels>();
    // Either family is enough; the early return leaves every slot null.
    if (!mtl::supportsFamily(device, mtl::kGPUFamilyMac2) && !mtl::supportsFamily(device, mtl::kGPUFamilyApple4)) {
        k->meldung = "GPU-Familie zu alt (Mac2/Apple4 nötig)";
        return k;
    }
    mtl::Ref<mtl::Library> bibliothek;
    // An empty or unreadable path skips the file and goes straight to compiling the source.
    if (!metallib.empty() && access(metallib.c_str(), R_OK) == 0) {
        mtl::Fehler f;
        bibliothek = mtl::newLibraryWithURL(device, metallib, &f);
        // The load error is kept and the source is still tried, so a later compile error is
        // appended after it.
        if (!bibliothek) k->meldung = "metallib nicht ladbar: " + beschreibung(f) + "; ";
    }
    if (!bibliothek) {
        // Strict float semantics: the compensated sums and the curves need them.
        mtl::Ref<mtl::CompileOptions> optionen = mtl::newCompileOptions();
        // Newer systems take the two precise-maths settings; older ones only switch fast maths
        // off.
        if (mtl::macOS15OrLater()) {
            mtl::setMathModeSafe(optionen.get());
            mtl::setMathFloatingPointFunctionsPrecise(optionen.get());
        } else {
            mtl::setFastMathEnabled(optionen.get(), false);
        }
        mtl::Fehler f;
        bibliothek = mtl::newLibraryWithSource(device, kernelQuelltext(), optionen.get(), &f);
        if (!bibliothek) {
            k->meldung += "Quelltext nicht übersetzbar: " + beschreibung(f);
            return k;
        }
    }
    // A missing function or failed pipeline leaves that slot null and the loop goes on, so meldung
    // lists every failure.
    for (std::size_t i = 0; i < kSlotAnzahl; ++i) {
        const char* name = kKernelNamen[i];
        mtl::Ref<mtl::Function> funktion = mtl::newFunctionWithName(bibliothek.get(), name);
        if (!funktion) {
            k->meldung += std::string("Kernel fehlt: ") + name + "; ";
            continue;
        }
        mtl::Fehler f;
        k->slot[i] = mtl::newComputePipelineStateWithFunction(device, funktion.get(), &f);
        if (!k->slot[i]) k->meldung += std::string("Pipeline ") + name + ": " + beschreibung(f) + "; ";
    }
    return k;
}

std::shared_ptr<Kernels> kernelsFuer(mtl::Device* device) {
    static std::mutex m;
    static std::map<std::uint64_t, std::shared_ptr<Kernels>> kerne;
    std::lock_guard lock(m);
    // operator[] inserts an empty entry on a miss and the build fills it in place, still under the
    // lock. Callers for the same device therefore wait and share one set, and an incomplete set
    // stays cached.
    std::shared_ptr<Kernels>& k = kerne[mtl::registryID(device)];
    if (!k) k = kernelsBauen(device, bundleMetallib());
    return k;
}

}  // namespace zevuva::metal
