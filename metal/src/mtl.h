// The Metal operations the GPU path uses, one function per selector, behind
// opaque handles. mtl_apple.mm maps them onto Metal; mtl_ersatz.cpp onto the
// stand-in device that runs the kernels on the CPU. Everything that decides
// what gets encoded stays above this layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace zevuva::metal::mtl {

// Opaque handles: id<MTLDevice>, id<MTLCommandQueue>, ... on Apple.
struct Device;
struct CommandQueue;
struct CommandBuffer;
struct ComputeEncoder;
struct BlitEncoder;
struct Buffer;
struct Library;
struct Function;
struct ComputePipelineState;
struct CompileOptions;
struct Semaphore;

// Reference counting of every handle (retain / release).
void retain(void* objekt);
void release(void* objekt);

// Owns one reference; the functions named new... and the getters that Metal
// returns autoreleased hand one over.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* uebernommen) : p_(uebernommen) {}
    Ref(const Ref& o) : p_(o.p_) {
        if (p_) retain(p_);
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() {
        if (p_) release(p_);
    }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// An error object's localizedDescription; empty when there was no object.
using Fehler = std::optional<std::string>;

// Values of Metal's enumerations that the GPU path compares against.
inline constexpr int kStorageModePrivate = 2;        // MTLStorageModePrivate
inline constexpr int kCommandBufferStatusError = 5;  // MTLCommandBufferStatusError
inline constexpr int kGPUFamilyApple4 = 1004;        // MTLGPUFamilyApple4
inline constexpr int kGPUFamilyMac2 = 2002;          // MTLGPUFamilyMac2

struct Groesse {
    std::uint64_t breite;
    std::uint64_t hoehe;
    std::uint64_t tiefe;
};

// Each public operation of the GPU path runs inside one autorelease scope.
class AutoreleaseScope {
public:
    AutoreleaseScope();
    ~AutoreleaseScope();
    AutoreleaseScope(const AutoreleaseScope&) = delete;
    AutoreleaseScope& operator=(const AutoreleaseScope&) = delete;

private:
    [[maybe_unused]] void* pool_;  // read only by the Metal build
};

// Command queue.
Device* device(CommandQueue* q);  // not owned
Ref<CommandBuffer> commandBuffer(CommandQueue* q);

// Device.
std::uint64_t registryID(Device* d);
bool supportsFamily(Device* d, int familie);
std::uint64_t maxThreadgroupMemoryLength(Device* d);
Ref<Library> newLibraryWithURL(Device* d, const std::string& pfad, Fehler* fehler);
Ref<Library> newLibraryWithSource(Device* d, const char* quelltext, CompileOptions* optionen, Fehler* fehler);
Ref<ComputePipelineState> newComputePipelineStateWithFunction(Device* d, Function* f, Fehler* fehler);
Ref<Buffer> newBufferWithLength(Device* d, std::uint64_t laenge);  // MTLResourceStorageModePrivate

// Compile options.
Ref<CompileOptions> newCompileOptions();
void setMathModeSafe(CompileOptions* o);                       // setMathMode: MTLMathModeSafe
void setMathFloatingPointFunctionsPrecise(CompileOptions* o);  // setMathFloatingPointFunctions:
void setFastMathEnabled(CompileOptions* o, bool an);

// Library and pipeline.
Ref<Function> newFunctionWithName(Library* l, const char* name);
std::uint64_t threadExecutionWidth(ComputePipelineState* p);
std::uint64_t maxTotalThreadsPerThreadgroup(ComputePipelineState* p);

// Buffer.
std::uint64_t length(Buffer* b);
int storageMode(Buffer* b);
void* contents(Buffer* b);  // null for private storage

// Command buffer.
void setLabel(CommandBuffer* c, const char* label);
Ref<ComputeEncoder> computeCommandEncoder(CommandBuffer* c);
Ref<BlitEncoder> blitCommandEncoder(CommandBuffer* c);
void addCompletedHandler(CommandBuffer* c, std::function<void()> handler);
void commit(CommandBuffer* c);
void waitUntilCompleted(CommandBuffer* c);
int status(CommandBuffer* c);
Fehler error(CommandBuffer* c);
double GPUStartTime(CommandBuffer* c);
double GPUEndTime(CommandBuffer* c);

// Compute encoder.
void setComputePipelineState(ComputeEncoder* e, ComputePipelineState* p);
void setBuffer(ComputeEncoder* e, Buffer* b, std::uint64_t index);  // offset 0
void setBytes(ComputeEncoder* e, const void* bytes, std::uint64_t laenge, std::uint64_t index);
void setThreadgroupMemoryLength(ComputeEncoder* e, std::uint64_t laenge, std::uint64_t index);
void dispatchThreads(ComputeEncoder* e, Groesse raster, Groesse gruppe);
void dispatchThreadgroups(ComputeEncoder* e, Groesse gruppen, Groesse gruppe);
void endEncoding(ComputeEncoder* e);

// Blit encoder.
void copyFromBuffer(BlitEncoder* e, Buffer* quelle, std::uint64_t quellOffset, Buffer* ziel, std::uint64_t zielOffset,
                    std::uint64_t laenge);
void fillBuffer(BlitEncoder* e, Buffer* b, std::uint64_t von, std::uint64_t laenge, std::uint8_t wert);
void endEncoding(BlitEncoder* e);

// Dispatch semaphores.
Ref<Semaphore> semaphoreCreate(long anzahl);
bool semaphoreWait(Semaphore* s, double sekunden);  // false after the time-out
void semaphoreSignal(Semaphore* s);

// The platform: macOS 15 or later selects the newer shader maths options.
bool macOS15OrLater();

}  // namespace zevuva::metal::mtl
