// The image effect, message, memory and multi-thread suites.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <algorithm>
#include <map>
#include <vector>

#include "internal.h"

namespace zevuva::ofxhost {

// Turns an opaque effect handle back into the object only when its magic field matches the effect
// value; a null handle or a mismatch gives null, which each suite entry point below turns into
// kOfxStatErrBadHandle.
EffectObj* EffectObj::from(OfxImageEffectHandle h) {
  auto* e = reinterpret_cast<EffectObj*>(h);
  return e && e->magic == 0x0f74u ? e : nullptr;
}
// The clip counterpart of EffectObj::from, checked against its own magic value.
ClipObj* ClipObj::from(OfxImageClipHandle h) {
  auto* c = reinterpret_cast<ClipObj*>(h);
  return c && c->magic == 0x0f73u ? c : nullptr;
}

namespace {
// A handed-out image: its owner and, in a Metal render, the buffer that
// stands for its memory.
struct HandedImage {
  EffectObj* owner;
  // Empty outside a Metal render; keeping it in the registry holds the buffer alive until the
  // image is released or its owner's images are forgotten.
  std::shared_ptr<void> buffer;
};
// Guards both gImages and gHosts.
std::mutex gRegistryMutex;
// Each key is a heap PropSet made by clipGetImage and owned here until releaseImage or
// forgetImages deletes it.
std::map<PropSet*, HandedImage> gImages;
// Keyed by the address of a host's property set, so fetchSuite can find the core behind the handle
// a plug-in passes in.
std::map<const PropSet*, HostCore*> gHosts;

// The registry lock and the owner's stateMutex are taken one after the other and never nested, so
// this adds no lock order between them.
void registerImage(PropSet* image, EffectObj* owner, std::shared_ptr<void> buffer) {
  {
    std::lock_guard lock(gRegistryMutex);
    gImages[image] = {owner, std::move(buffer)};
  }
  std::lock_guard lock(owner->stateMutex);
  owner->liveImages.insert(image);
}
}  // namespace

// An unknown handle, including one already released, returns kOfxStatErrBadHandle before anything
// is deleted, so a second release of the same handle fails instead of freeing twice. Erasing the
// entry drops the Metal buffer along with it.
OfxStatus releaseImage(OfxPropertySetHandle h) {
  auto* image = reinterpret_cast<PropSet*>(h);
  EffectObj* owner = nullptr;
  {
    std::lock_guard lock(gRegistryMutex);
    auto it = gImages.find(image);
    if (it == gImages.end()) return kOfxStatErrBadHandle;
    owner = it->second.owner;
    gImages.erase(it);
  }
  {
    std::lock_guard lock(owner->stateMutex);
    owner->liveImages.erase(image);
  }
  delete image;
  return kOfxStatOK;
}

// Deletes every image still registered to this owner and drops their buffers; handles the plug-in
// kept are then unknown to releaseImage.
void forgetImages(EffectObj* owner) {
  std::lock_guard lock(gRegistryMutex);
  for (auto it = gImages.begin(); it != gImages.end();)
    if (it->second.owner == owner) {
      delete it->first;
      it = gImages.erase(it);
    } else {
      ++it;
    }
}

// The core's hostProps must stay at one address while it is registered, because that address is
// the key.
void registerHost(HostCore* core, bool add) {
  std::lock_guard lock(gRegistryMutex);
  if (add)
    gHosts[&core->hostProps] = core;
  else
    gHosts.erase(&core->hostProps);
}

namespace {

// ---- image effect suite ----------------------------------------------------

OfxStatus getPropertySet(OfxImageEffectHandle h, OfxPropertySetHandle* props) {
  // The handle is checked before the output pointer, so a bad handle wins over a null pointer.
  EffectObj* e = EffectObj::from(h);
  if (!e) return kOfxStatErrBadHandle;
  if (!props) return kOfxStatErrValue;
  *props = e->props.handle();
  return kOfxStatOK;
}

OfxStatus getParamSet(OfxImageEffectHandle h, OfxParamSetHandle* params) {
  EffectObj* e = EffectObj::from(h);
  if (!e) return kOfxStatErrBadHandle;
  if (!params) return kOfxStatErrValue;
  *params = e->params.handle();
  return kOfxStatOK;
}

// Only descriptors may define clips. Defining an existing name again returns the existing clip's
// properties without declaring them anew, and clipOrder keeps the order in which names were first
// defined.
OfxStatus clipDefine(OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* props) {
  EffectObj* e = EffectObj::from(h);
  if (!e) return kOfxStatErrBadHandle;
  if (!name) return kOfxStatErrValue;
  if (e->isInstance) return kOfxStatErrUnsupported;
  // Indexing creates an empty slot for a new name, filled just below.
  auto& clip = e->clips[name];
  if (!clip) {
    clip = std::make_unique<ClipObj>();
    clip->name = name;
    clip->owner = e;
    declareClipDescriptor(clip->props, name);
    e->clipOrder.push_back(name);
  }
  if (props) *props = clip->props.handle();
  return kOfxStatOK;
}

OfxStatus clipGetHandle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip, OfxPropertySetHandle* props) {
  EffectObj* e = EffectObj::from(h);
  if (!e) return kOfxStatErrBadHandle;
  // A null name is mapped to end so it reports kOfxStatErrUnknown rather than being looked up.
  auto it = name ? e->clips.find(name) : e->clips.end();
  if (it == e->clips.end()) return kOfxStatErrUnknown;
  if (clip) *clip = it->second->handle();
  if (props) *props = it->second->props.handle();
  return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle c, OfxPropertySetHandle* props) {
  ClipObj* clip = ClipObj::from(c);
  if (!clip) return kOfxStatErrBadHandle;
  if (!props) return kOfxStatErrValue;
  *props = clip->props.handle();
  return kOfxStatOK;
}

// The image's memory, from its lowest row, as a buffer of the queue's
// device. The image outlives the buffer's use: the host drains the queue
// before a render returns.
std::shared_ptr<void> metalBuffer(const Image& image, MetalQueue& queue, bool gpuOnly) {
  // Clamped so inverted bounds give zero rows and a zero length.
  const long rows = std::max(0, image.bounds().y2 - image.bounds().y1);
  const long rowBytes = image.rowBytes();
  auto* first = static_cast<unsigned char*>(const_cast<void*>(image.data()));
  // With negative rowBytes each row lies below the one before it, so the lowest address is the
  // last row: for 4 rows of -100 bytes it is first - 300.
  unsigned char* lowest = rowBytes < 0 && rows > 0 ? first + rowBytes * (rows - 1) : first;
  // For that example the length is 100 * 4 = 400 bytes, covering first - 300 up to first + 100.
  const auto length = static_cast<std::uint64_t>(std::labs(rowBytes) * rows);
  return queue.buffer(lowest, length, gpuOnly);
}

// The region argument is ignored: the whole image is described. Each successful call allocates a
// new property set that the plug-in has to hand back through releaseImage.
OfxStatus clipGetImage(OfxImageClipHandle c, OfxTime t, const OfxRectD*, OfxPropertySetHandle* out) {
  ClipObj* clip = ClipObj::from(c);
  if (!clip) return kOfxStatErrBadHandle;
  if (!out) return kOfxStatErrValue;
  // The output clip serves the image of the render in progress; any other clip serves its image at
  // time t.
  const bool isOutput = clip->name == kOfxImageEffectOutputClipName;
  const Image* image = isOutput ? currentOutput() : clip->imageAt(t).get();
  if (!image) return kOfxStatFailed;  // no image: not connected, or output outside a render
  auto props = std::make_unique<PropSet>();
  PropSet& p = *props;
  p.defString(kOfxPropType, {kOfxTypeImage});
  p.defString(kOfxImageEffectPropPixelDepth, {depthName(image->depth())});
  p.defString(kOfxImageEffectPropComponents, {componentsName(image->components())});
  // RGB images are reported opaque, every other component layout as premultiplied.
  p.defString(kOfxImageEffectPropPreMultiplication, {image->components() == Components::RGB ? kOfxImageOpaque : kOfxImagePreMultiplied});
  p.defDouble(kOfxImageEffectPropRenderScale, {image->renderScale.x, image->renderScale.y}, 2);
  p.defDouble(kOfxImagePropPixelAspectRatio, {image->pixelAspect});
  p.defPointer(kOfxImagePropData);
  std::shared_ptr<void> buffer;
  // The data property then holds the buffer rather than the pixel address.
  if (MetalQueue* queue = currentMetalQueue()) {
    // A Metal host hands out buffers: one over the image's memory, on the
    // device of the render's queue.
    buffer = metalBuffer(*image, *queue, clip->owner->host->options.metalPrivateBuffers);
    p.setPointer(kOfxImagePropData, buffer.get());  // null for an image without pixels
  } else {
    p.setPointer(kOfxImagePropData, const_cast<void*>(image->data()));
  }
  const OfxRectI b = image->bounds();
  // With no separate region of definition, the bounds stand in for it.
  const OfxRectI r = image->regionOfDefinition.value_or(b);
  p.defInt(kOfxImagePropBounds, {b.x1, b.y1, b.x2, b.y2}, 4);
  p.defInt(kOfxImagePropRegionOfDefinition, {r.x1, r.y1, r.x2, r.y2}, 4);
  p.defInt(kOfxImagePropRowBytes, {image->rowBytes()});
  p.defString(kOfxImagePropField, {kOfxImageFieldNone});
  // Built from the Image's address, so two fetches of the same image share an identifier.
  p.defString(kOfxImagePropUniqueIdentifier, {std::to_string(reinterpret_cast<std::uintptr_t>(image))});
  *out = p.handle();
  // Registered only after every property is set; release hands ownership of the PropSet to the
  // registry.
  registerImage(props.release(), clip->owner, std::move(buffer));
  return kOfxStatOK;
}

// For the output clip the source is the first non-output clip, in the map's iteration order, that
// has an image at t; any other clip uses only its own image. With no source the host's project
// extent is returned.
OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle c, OfxTime t, OfxRectD* bounds) {
  ClipObj* clip = ClipObj::from(c);
  if (!clip) return kOfxStatErrBadHandle;
  if (!bounds) return kOfxStatErrValue;
  const EffectObj& e = *clip->owner;
  std::shared_ptr<const Image> source;
  // The !source test keeps the first image found and skips the rest.
  for (const auto& [name, other] : e.clips)
    if (name != kOfxImageEffectOutputClipName && !source) source = other->imageAt(t);
  // This overrides the loop's choice even when the clip has no image at t, so an unconnected input
  // falls back to the project extent.
  if (clip->name != kOfxImageEffectOutputClipName) source = clip->imageAt(t);
  *bounds = source ? canonicalRod(*source) : e.host->options.projectExtent;
  return kOfxStatOK;
}

// Always 0, so a render is never told to stop.
int abortRender(OfxImageEffectHandle) { return 0; }

// Its bytes start zero-filled and are never resized, so the pointer returned by lock stays the
// same until free.
struct ImageMemory {
  std::vector<unsigned char> bytes;
};
// The effect handle is not used; allocation failure becomes kOfxStatErrMemory instead of an
// exception crossing the C boundary.
OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t n, OfxImageMemoryHandle* h) {
  if (!h) return kOfxStatErrValue;
  try {
    *h = reinterpret_cast<OfxImageMemoryHandle>(new ImageMemory{std::vector<unsigned char>(n)});
  } catch (const std::bad_alloc&) {
    return kOfxStatErrMemory;
  }
  return kOfxStatOK;
}
// A null handle is accepted and returns kOfxStatOK.
OfxStatus imageMemoryFree(OfxImageMemoryHandle h) {
  delete reinterpret_cast<ImageMemory*>(h);
  return kOfxStatOK;
}
// A null result pointer is reported as a bad handle, not as a bad value.
OfxStatus imageMemoryLock(OfxImageMemoryHandle h, void** p) {
  if (!h || !p) return kOfxStatErrBadHandle;
  *p = reinterpret_cast<ImageMemory*>(h)->bytes.data();
  return kOfxStatOK;
}
// Nothing is pinned, so unlock only checks the handle.
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle h) { return h ? kOfxStatOK : kOfxStatErrBadHandle; }

}  // namespace

namespace {
// Filled by position, so the order must match the members of OfxImageEffectSuiteV1.
const OfxImageEffectSuiteV1 kEffectSuite = {getPropertySet, getParamSet,  clipDefine, clipGetHandle, clipGetPropertySet,
                                            clipGetImage,   releaseImage, clipGetRegionOfDefinition, abortRender,
                                            imageMemoryAlloc, imageMemoryFree, imageMemoryLock, imageMemoryUnlock};

// ---- messages ----------------------------------------------------------------

void record(void* handle, const char* type, const char* id, const std::string& text, bool persistent, HostCore* fallback) {
  // A null type or id is stored as an empty string.
  Message m{type ? type : "", id ? id : "", text};
  // A valid effect handle stores the message on the effect: a persistent one replaces the single
  // persistent slot, others append. Any other handle sends it to the fallback host, or drops it
  // when there is none.
  if (EffectObj* e = EffectObj::from(handle)) {
    std::lock_guard lock(e->stateMutex);
    if (persistent)
      e->persistent = m;
    else
      e->messages.push_back(m);
    return;
  }
  if (fallback) {
    std::lock_guard lock(fallback->messageMutex);
    fallback->messages.push_back(m);
  }
}

// The first vsnprintf runs on a copy only to measure, because it consumes the va_list; the second
// writes into a string of that size plus room for the terminator. For "%d%%" with 42, n is 3 and
// the result is "42%". A format error or empty output gives "".
std::string format(const char* fmt, va_list ap) {
  if (!fmt) return "";
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return "";
  std::string s(static_cast<size_t>(n), '\0');
  std::vsnprintf(s.data(), s.size() + 1, fmt, ap);
  return s;
}

// Set through setMessageFallback.
HostCore* gLastHost = nullptr;  // receives messages sent with no usable handle

// A null fmt is allowed and records an empty text; a null type is refused before va_start.
OfxStatus message(void* handle, const char* type, const char* id, const char* fmt, ...) {
  if (!type) return kOfxStatErrValue;
  va_list ap;
  va_start(ap, fmt);
  const std::string text = format(fmt, ap);
  va_end(ap);
  record(handle, type, id, text, false, gLastHost);
  // A test host has no one to ask: questions get the default answer.
  return std::strcmp(type, kOfxMessageQuestion) == 0 ? kOfxStatReplyDefault : kOfxStatOK;
}

// Persistent messages need an effect handle, so no fallback host is passed to record.
OfxStatus setPersistentMessage(void* handle, const char* type, const char* id, const char* fmt, ...) {
  if (!EffectObj::from(handle)) return kOfxStatErrBadHandle;
  if (!type) return kOfxStatErrValue;
  va_list ap;
  va_start(ap, fmt);
  const std::string text = format(fmt, ap);
  va_end(ap);
  record(handle, type, id, text, true, nullptr);
  return kOfxStatOK;
}

OfxStatus clearPersistentMessage(void* handle) {
  EffectObj* e = EffectObj::from(handle);
  if (!e) return kOfxStatErrBadHandle;
  std::lock_guard lock(e->stateMutex);
  e->persistent.reset();
  return kOfxStatOK;
}

// Version 1 carries only message; version 2 adds the persistent pair.
const OfxMessageSuiteV1 kMessageV1 = {message};
const OfxMessageSuiteV2 kMessageV2 = {message, setPersistentMessage, clearPersistentMessage};

// ---- memory and threads ----------------------------------------------------------

const OfxMemorySuiteV1 kMemory = {
    [](void*, size_t n, void** p) -> OfxStatus {
      // The effect handle is ignored; a zero-byte request is raised to one so success always
      // yields a non-null pointer.
      if (!p) return kOfxStatErrValue;
      *p = std::malloc(n ? n : 1);
      return *p ? kOfxStatOK : kOfxStatErrMemory;
    },
    [](void* p) -> OfxStatus {
      std::free(p);
      return kOfxStatOK;
    }};

// Stays 0 on any thread the suite did not spawn, the caller included.
thread_local unsigned tThreadIndex = 0;
// Marks threads made by multiThread below; isSpawnedThread reports it as 1 or 0.
thread_local bool tSpawned = false;

// Recursive, so one thread can hold it several times, which mutexCreate's lockCount relies on.
struct Mutex {
  std::recursive_mutex m;
};

// Filled by position, in the member order of OfxMultiThreadSuiteV1.
const OfxMultiThreadSuiteV1 kThreads = {
    [](OfxThreadFunctionV1 func, unsigned n, void* arg) -> OfxStatus {
      if (!func) return kOfxStatErrValue;
      // A count of 0 or 1 runs func on the calling thread with index 0 and count 1, so a request
      // for 0 threads still runs once.
      if (n <= 1) {
        func(0, 1, arg);
        return kOfxStatOK;
      }
      std::vector<std::thread> threads;
      // One new thread per index; the call returns only after every thread has been joined.
      for (unsigned i = 0; i < n; ++i)
        threads.emplace_back([=] {
          tThreadIndex = i;
          tSpawned = true;
          func(i, n, arg);
        });
      for (auto& t : threads) t.join();
      return kOfxStatOK;
    },
    [](unsigned* n) -> OfxStatus {
      // hardware_concurrency may return 0, so the count is raised to at least 1.
      if (!n) return kOfxStatErrValue;
      *n = std::max(1u, std::thread::hardware_concurrency());
      return kOfxStatOK;
    },
    [](unsigned* i) -> OfxStatus {
      if (!i) return kOfxStatErrValue;
      *i = tThreadIndex;
      return kOfxStatOK;
    },
    []() -> int { return tSpawned ? 1 : 0; },
    [](OfxMutexHandle* h, int lockCount) -> OfxStatus {
      // The new mutex is locked lockCount times by the creating thread, which must unlock it as
      // many times; zero or a negative count leaves it unlocked.
      if (!h) return kOfxStatErrValue;
      auto* m = new Mutex;
      for (int i = 0; i < lockCount; ++i) m->m.lock();
      *h = reinterpret_cast<OfxMutexHandle>(m);
      return kOfxStatOK;
    },
    [](const OfxMutexHandle h) -> OfxStatus {
      // Deleting a null handle does nothing and still reports kOfxStatOK.
      delete reinterpret_cast<Mutex*>(h);
      return kOfxStatOK;
    },
    [](const OfxMutexHandle h) -> OfxStatus {
      if (!h) return kOfxStatErrBadHandle;
      reinterpret_cast<Mutex*>(h)->m.lock();
      return kOfxStatOK;
    },
    [](const OfxMutexHandle h) -> OfxStatus {
      if (!h) return kOfxStatErrBadHandle;
      reinterpret_cast<Mutex*>(h)->m.unlock();
      return kOfxStatOK;
    },
    [](const OfxMutexHandle h) -> OfxStatus {
      if (!h) return kOfxStatErrBadHandle;
      // A mutex held by another thread gives kOfxStatFailed; one held by this thread is taken
      // again because it is recursive.
      return reinterpret_cast<Mutex*>(h)->m.try_lock() ? kOfxStatOK : kOfxStatFailed;
    }};

}  // namespace

// Messages sent without an effect handle go to this core from then on.
void setMessageFallback(HostCore* core) { gLastHost = core; }

// Serves suites only to hosts registered through registerHost; an unknown property set, a null
// name, an unknown name or an unlisted version all give null.
const void* fetchSuite(OfxPropertySetHandle host, const char* name, int version) {
  PropSet* props = PropSet::from(host);
  if (!props || !name) return nullptr;
  HostCore* core = nullptr;
  {
    std::lock_guard lock(gRegistryMutex);
    auto it = gHosts.find(props);
    if (it == gHosts.end()) return nullptr;
    core = it->second;
  }
  const std::string n = name;
  if (n == kOfxPropertySuite && version == 1) return propertySuite();
  if (n == kOfxImageEffectSuite && version == 1) return &kEffectSuite;
  // The parameter suite depends on the host's options, unlike the fixed tables.
  if (n == kOfxParameterSuite && version == 1) return parameterSuite(core->options);
  if (n == kOfxMemorySuite && version == 1) return &kMemory;
  if (n == kOfxMultiThreadSuite && version == 1) return &kThreads;
  if (n == kOfxMessageSuite && version == 1) return &kMessageV1;
  // Version 2 of the message suite is offered only when the host's options allow persistent
  // messages.
  if (n == kOfxMessageSuite && version == 2 && core->options.persistentMessages) return &kMessageV2;
  return nullptr;
}

}  // namespace zevuva::ofxhost
