// The Metal layer on the stand-in device: each handle is a stand-in object,
// each function its method of the same name.
#include "kerne_ersatz.h"
#include "mtl.h"

#include "zevuva/metal/ersatz.h"

namespace zevuva::metal::mtl {
namespace {

namespace e = ersatz;

template <class T, class H>
T* obj(H* handle) {
    return e::von<T>(static_cast<void*>(handle));
}

// Hands the stand-in's reference over to a layer reference.
template <class H, class T>
Ref<H> uebergeben(e::Ref<T> r) {
    T* o = r.abgeben();
    return Ref<H>(o ? static_cast<H*>(o->handle()) : nullptr);
}

}  // namespace

void retain(void* objekt) { static_cast<e::Objekt*>(objekt)->behalten(); }
void release(void* objekt) { static_cast<e::Objekt*>(objekt)->freigeben(); }

AutoreleaseScope::AutoreleaseScope() : pool_(nullptr) {}
AutoreleaseScope::~AutoreleaseScope() = default;

// Returns the device's handle without taking a reference, as mtl.h marks it not owned.
Device* device(CommandQueue* q) { return static_cast<Device*>(obj<e::Warteschlange>(q)->device()->handle()); }

Ref<CommandBuffer> commandBuffer(CommandQueue* q) {
    return uebergeben<CommandBuffer>(obj<e::Warteschlange>(q)->commandBuffer());
}

std::uint64_t registryID(Device* d) { return obj<e::Geraet>(d)->registryID(); }
bool supportsFamily(Device* d, int familie) { return obj<e::Geraet>(d)->supportsFamily(familie); }
std::uint64_t maxThreadgroupMemoryLength(Device* d) { return obj<e::Geraet>(d)->maxThreadgroupMemoryLength(); }

Ref<Library> newLibraryWithURL(Device* d, const std::string& pfad, Fehler* f) {
    std::optional<std::string> text;
    auto l = obj<e::Geraet>(d)->newLibraryWithURL(pfad, ersatzProgramm(), &text);
    if (f) *f = text;
    return uebergeben<Library>(std::move(l));
}

Ref<Library> newLibraryWithSource(Device* d, const char* quelltext, CompileOptions* o, Fehler* f) {
    std::optional<std::string> text;
    // The options handle is converted like any other, so the flags set on it travel with the call.
    auto l = obj<e::Geraet>(d)->newLibraryWithSource(quelltext, obj<e::Optionen>(o), ersatzProgramm(), &text);
    if (f) *f = text;
    return uebergeben<Library>(std::move(l));
}

Ref<ComputePipelineState> newComputePipelineStateWithFunction(Device* d, Function* fn, Fehler* f) {
    std::optional<std::string> text;
    auto p = obj<e::Geraet>(d)->newComputePipelineStateWithFunction(obj<e::Funktion>(fn), &text);
    if (f) *f = text;
    return uebergeben<ComputePipelineState>(std::move(p));
}

// Always private storage, matching mtl.h; such a buffer has no CPU contents.
Ref<Buffer> newBufferWithLength(Device* d, std::uint64_t laenge) {
    return uebergeben<Buffer>(obj<e::Geraet>(d)->newBufferWithLength(laenge, e::Speichermodus::Private));
}

// The new options object starts with one reference, which passes straight into the returned Ref.
Ref<CompileOptions> newCompileOptions() { return uebergeben<CompileOptions>(e::Ref<e::Optionen>(new e::Optionen)); }
// These setters only record flags in the options' werte.
void setMathModeSafe(CompileOptions* o) { obj<e::Optionen>(o)->werte.mathModeSafe = true; }
void setMathFloatingPointFunctionsPrecise(CompileOptions* o) { obj<e::Optionen>(o)->werte.preciseFunctions = true; }
void setFastMathEnabled(CompileOptions* o, bool an) { obj<e::Optionen>(o)->werte.fastMathEnabled = an; }

Ref<Function> newFunctionWithName(Library* l, const char* name) {
    return uebergeben<Function>(obj<e::Bibliothek>(l)->newFunctionWithName(name));
}

std::uint64_t threadExecutionWidth(ComputePipelineState* p) { return obj<e::Pipeline>(p)->threadExecutionWidth(); }
std::uint64_t maxTotalThreadsPerThreadgroup(ComputePipelineState* p) {
    return obj<e::Pipeline>(p)->maxTotalThreadsPerThreadgroup();
}

std::uint64_t length(Buffer* b) { return obj<e::Puffer>(b)->length(); }
int storageMode(Buffer* b) { return static_cast<int>(obj<e::Puffer>(b)->storageMode()); }
void* contents(Buffer* b) { return obj<e::Puffer>(b)->contents(); }

void setLabel(CommandBuffer* c, const char* label) { obj<e::Befehlspuffer>(c)->setLabel(label); }
Ref<ComputeEncoder> computeCommandEncoder(CommandBuffer* c) {
    return uebergeben<ComputeEncoder>(obj<e::Befehlspuffer>(c)->computeCommandEncoder());
}
Ref<BlitEncoder> blitCommandEncoder(CommandBuffer* c) {
    return uebergeben<BlitEncoder>(obj<e::Befehlspuffer>(c)->blitCommandEncoder());
}
void addCompletedHandler(CommandBuffer* c, std::function<void()> handler) {
    obj<e::Befehlspuffer>(c)->addCompletedHandler([h = std::move(handler)](e::Befehlspuffer*) { h(); });
}
void commit(CommandBuffer* c) { obj<e::Befehlspuffer>(c)->commit(); }
void waitUntilCompleted(CommandBuffer* c) { obj<e::Befehlspuffer>(c)->waitUntilCompleted(); }
int status(CommandBuffer* c) { return static_cast<int>(obj<e::Befehlspuffer>(c)->status()); }
Fehler error(CommandBuffer* c) { return obj<e::Befehlspuffer>(c)->error(); }
double GPUStartTime(CommandBuffer* c) { return obj<e::Befehlspuffer>(c)->GPUStartTime(); }
double GPUEndTime(CommandBuffer* c) { return obj<e::Befehlspuffer>(c)->GPUEndTime(); }

void setComputePipelineState(ComputeEncoder* k, ComputePipelineState* p) {
    obj<e::RechenKodierer>(k)->setComputePipelineState(obj<e::Pipeline>(p));
}
void setBuffer(ComputeEncoder* k, Buffer* b, std::uint64_t index) {
    // The offset is always 0, as mtl.h states for setBuffer.
    obj<e::RechenKodierer>(k)->setBuffer(obj<e::Puffer>(b), 0, index);
}
void setBytes(ComputeEncoder* k, const void* bytes, std::uint64_t laenge, std::uint64_t index) {
    obj<e::RechenKodierer>(k)->setBytes(bytes, laenge, index);
}
void setThreadgroupMemoryLength(ComputeEncoder* k, std::uint64_t laenge, std::uint64_t index) {
    obj<e::RechenKodierer>(k)->setThreadgroupMemoryLength(laenge, index);
}
void dispatchThreads(ComputeEncoder* k, Groesse r, Groesse g) {
    obj<e::RechenKodierer>(k)->dispatchThreads({r.breite, r.hoehe, r.tiefe}, {g.breite, g.hoehe, g.tiefe});
}
void dispatchThreadgroups(ComputeEncoder* k, Groesse r, Groesse g) {
    obj<e::RechenKodierer>(k)->dispatchThreadgroups({r.breite, r.hoehe, r.tiefe}, {g.breite, g.hoehe, g.tiefe});
}
void endEncoding(ComputeEncoder* k) { obj<e::RechenKodierer>(k)->endEncoding(); }

void copyFromBuffer(BlitEncoder* k, Buffer* q, std::uint64_t qo, Buffer* z, std::uint64_t zo, std::uint64_t n) {
    obj<e::KopierKodierer>(k)->copyFromBuffer(obj<e::Puffer>(q), qo, obj<e::Puffer>(z), zo, n);
}
void fillBuffer(BlitEncoder* k, Buffer* b, std::uint64_t von, std::uint64_t n, std::uint8_t wert) {
    obj<e::KopierKodierer>(k)->fillBuffer(obj<e::Puffer>(b), von, n, wert);
}
void endEncoding(BlitEncoder* k) { obj<e::KopierKodierer>(k)->endEncoding(); }

Ref<Semaphore> semaphoreCreate(long anzahl) {
    // A fresh semaphore with count anzahl, handed over with its single reference.
    return uebergeben<Semaphore>(e::Ref<e::Semaphor>(new e::Semaphor(anzahl)));
}
// True once signalled; false when the time-out passes first.
bool semaphoreWait(Semaphore* s, double sekunden) { return obj<e::Semaphor>(s)->warten(sekunden); }
void semaphoreSignal(Semaphore* s) { obj<e::Semaphor>(s)->signal(); }

bool macOS15OrLater() { return e::plattform().macOS15.load(); }

}  // namespace zevuva::metal::mtl
