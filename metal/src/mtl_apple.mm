// The Metal layer on Apple: each function is the Metal selector of its name.
// Compiled with ARC. Handles are Objective-C objects bridged to void*; a Ref
// holds one retain.
#import <Foundation/Foundation.h>
#import <Metal/Metal.h>
#include <dispatch/dispatch.h>

#include "mtl.h"

extern "C" void* objc_autoreleasePoolPush(void);
extern "C" void objc_autoreleasePoolPop(void* pool);

namespace zevuva::metal::mtl {
namespace {

template <class H>
Ref<H> behalten(id objekt) {
    return Ref<H>(static_cast<H*>((__bridge_retained void*)objekt));
}

id<MTLCommandQueue> queue(CommandQueue* q) { return (__bridge id<MTLCommandQueue>)q; }
id<MTLDevice> dev(Device* d) { return (__bridge id<MTLDevice>)d; }
id<MTLCommandBuffer> cmd(CommandBuffer* c) { return (__bridge id<MTLCommandBuffer>)c; }
id<MTLComputeCommandEncoder> rechnen(ComputeEncoder* e) { return (__bridge id<MTLComputeCommandEncoder>)e; }
id<MTLBlitCommandEncoder> blit(BlitEncoder* e) { return (__bridge id<MTLBlitCommandEncoder>)e; }
id<MTLBuffer> buf(Buffer* b) { return (__bridge id<MTLBuffer>)b; }
id<MTLComputePipelineState> pipe(ComputePipelineState* p) { return (__bridge id<MTLComputePipelineState>)p; }
MTLCompileOptions* opt(CompileOptions* o) { return (__bridge MTLCompileOptions*)o; }

Fehler text(NSError* e) {
    if (!e) return std::nullopt;
    const char* s = e.localizedDescription.UTF8String;
    return std::string(s ? s : "?");
}

MTLSize groesse(Groesse g) { return MTLSizeMake(g.breite, g.hoehe, g.tiefe); }

}  // namespace

void retain(void* objekt) { CFRetain(objekt); }
void release(void* objekt) { CFRelease(objekt); }

AutoreleaseScope::AutoreleaseScope() : pool_(objc_autoreleasePoolPush()) {}
AutoreleaseScope::~AutoreleaseScope() { objc_autoreleasePoolPop(pool_); }

Device* device(CommandQueue* q) { return static_cast<Device*>((__bridge void*)[queue(q) device]); }
Ref<CommandBuffer> commandBuffer(CommandQueue* q) { return behalten<CommandBuffer>([queue(q) commandBuffer]); }

std::uint64_t registryID(Device* d) { return [dev(d) registryID]; }
bool supportsFamily(Device* d, int familie) { return [dev(d) supportsFamily:(MTLGPUFamily)familie]; }
std::uint64_t maxThreadgroupMemoryLength(Device* d) { return [dev(d) maxThreadgroupMemoryLength]; }

Ref<Library> newLibraryWithURL(Device* d, const std::string& pfad, Fehler* f) {
    NSError* e = nil;
    NSURL* url = [NSURL fileURLWithPath:[NSString stringWithUTF8String:pfad.c_str()]];
    id<MTLLibrary> l = [dev(d) newLibraryWithURL:url error:&e];
    if (f) *f = text(e);
    return behalten<Library>(l);
}

Ref<Library> newLibraryWithSource(Device* d, const char* quelltext, CompileOptions* o, Fehler* f) {
    NSError* e = nil;
    id<MTLLibrary> l = [dev(d) newLibraryWithSource:[NSString stringWithUTF8String:quelltext] options:opt(o) error:&e];
    if (f) *f = text(e);
    return behalten<Library>(l);
}

Ref<ComputePipelineState> newComputePipelineStateWithFunction(Device* d, Function* fn, Fehler* f) {
    NSError* e = nil;
    id<MTLComputePipelineState> p = [dev(d) newComputePipelineStateWithFunction:(__bridge id<MTLFunction>)fn error:&e];
    if (f) *f = text(e);
    return behalten<ComputePipelineState>(p);
}

Ref<Buffer> newBufferWithLength(Device* d, std::uint64_t laenge) {
    return behalten<Buffer>([dev(d) newBufferWithLength:laenge options:MTLResourceStorageModePrivate]);
}

Ref<CompileOptions> newCompileOptions() { return behalten<CompileOptions>([MTLCompileOptions new]); }

void setMathModeSafe(CompileOptions* o) {
    if (@available(macOS 15.0, *)) opt(o).mathMode = MTLMathModeSafe;
}

void setMathFloatingPointFunctionsPrecise(CompileOptions* o) {
    if (@available(macOS 15.0, *)) opt(o).mathFloatingPointFunctions = MTLMathFloatingPointFunctionsPrecise;
}

void setFastMathEnabled(CompileOptions* o, bool an) {
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
    opt(o).fastMathEnabled = an ? YES : NO;
#pragma clang diagnostic pop
}

Ref<Function> newFunctionWithName(Library* l, const char* name) {
    return behalten<Function>([(__bridge id<MTLLibrary>)l newFunctionWithName:[NSString stringWithUTF8String:name]]);
}

std::uint64_t threadExecutionWidth(ComputePipelineState* p) { return [pipe(p) threadExecutionWidth]; }
std::uint64_t maxTotalThreadsPerThreadgroup(ComputePipelineState* p) { return [pipe(p) maxTotalThreadsPerThreadgroup]; }

std::uint64_t length(Buffer* b) { return [buf(b) length]; }
int storageMode(Buffer* b) { return static_cast<int>([buf(b) storageMode]); }
void* contents(Buffer* b) { return [buf(b) contents]; }

void setLabel(CommandBuffer* c, const char* label) { cmd(c).label = [NSString stringWithUTF8String:label]; }
Ref<ComputeEncoder> computeCommandEncoder(CommandBuffer* c) {
    return behalten<ComputeEncoder>([cmd(c) computeCommandEncoder]);
}
Ref<BlitEncoder> blitCommandEncoder(CommandBuffer* c) { return behalten<BlitEncoder>([cmd(c) blitCommandEncoder]); }
void addCompletedHandler(CommandBuffer* c, std::function<void()> handler) {
    [cmd(c) addCompletedHandler:^(id<MTLCommandBuffer>) {
      handler();
    }];
}
void commit(CommandBuffer* c) { [cmd(c) commit]; }
void waitUntilCompleted(CommandBuffer* c) { [cmd(c) waitUntilCompleted]; }
int status(CommandBuffer* c) { return static_cast<int>([cmd(c) status]); }
Fehler error(CommandBuffer* c) { return text([cmd(c) error]); }
double GPUStartTime(CommandBuffer* c) { return [cmd(c) GPUStartTime]; }
double GPUEndTime(CommandBuffer* c) { return [cmd(c) GPUEndTime]; }

void setComputePipelineState(ComputeEncoder* e, ComputePipelineState* p) {
    [rechnen(e) setComputePipelineState:pipe(p)];
}
void setBuffer(ComputeEncoder* e, Buffer* b, std::uint64_t index) {
    [rechnen(e) setBuffer:buf(b) offset:0 atIndex:index];
}
void setBytes(ComputeEncoder* e, const void* bytes, std::uint64_t laenge, std::uint64_t index) {
    [rechnen(e) setBytes:bytes length:laenge atIndex:index];
}
void setThreadgroupMemoryLength(ComputeEncoder* e, std::uint64_t laenge, std::uint64_t index) {
    [rechnen(e) setThreadgroupMemoryLength:laenge atIndex:index];
}
void dispatchThreads(ComputeEncoder* e, Groesse r, Groesse g) {
    [rechnen(e) dispatchThreads:groesse(r) threadsPerThreadgroup:groesse(g)];
}
void dispatchThreadgroups(ComputeEncoder* e, Groesse r, Groesse g) {
    [rechnen(e) dispatchThreadgroups:groesse(r) threadsPerThreadgroup:groesse(g)];
}
void endEncoding(ComputeEncoder* e) { [rechnen(e) endEncoding]; }

void copyFromBuffer(BlitEncoder* e, Buffer* q, std::uint64_t qo, Buffer* z, std::uint64_t zo, std::uint64_t n) {
    [blit(e) copyFromBuffer:buf(q) sourceOffset:qo toBuffer:buf(z) destinationOffset:zo size:n];
}
void fillBuffer(BlitEncoder* e, Buffer* b, std::uint64_t von, std::uint64_t n, std::uint8_t wert) {
    [blit(e) fillBuffer:buf(b) range:NSMakeRange(von, n) value:wert];
}
void endEncoding(BlitEncoder* e) { [blit(e) endEncoding]; }

Ref<Semaphore> semaphoreCreate(long anzahl) { return behalten<Semaphore>(dispatch_semaphore_create(anzahl)); }
bool semaphoreWait(Semaphore* s, double sekunden) {
    const dispatch_time_t bis = dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(sekunden * NSEC_PER_SEC));
    return dispatch_semaphore_wait((__bridge dispatch_semaphore_t)s, bis) == 0;
}
void semaphoreSignal(Semaphore* s) { dispatch_semaphore_signal((__bridge dispatch_semaphore_t)s); }

bool macOS15OrLater() {
    if (@available(macOS 15.0, *)) return true;
    return false;
}

}  // namespace zevuva::metal::mtl
