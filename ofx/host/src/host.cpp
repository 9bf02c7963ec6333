// Bundle loading, plug-in description, instances and their actions.
#include <dlfcn.h>

#include <algorithm>
#include <thread>

#include "internal.h"

namespace zevuva::ofxhost {

// Gives the status constant's own identifier as text, for error messages; a status not listed
// below gives "unknown status".
const char* statusName(OfxStatus s) {
  switch (s) {
// The macro stringizes its argument, so each case returns exactly the spelling of the constant it
// matches.
#define ZEVUVA_STATUS_CASE(code) \
  case code:                     \
    return #code;
    ZEVUVA_STATUS_CASE(kOfxStatOK)
    ZEVUVA_STATUS_CASE(kOfxStatFailed)
    ZEVUVA_STATUS_CASE(kOfxStatErrFatal)
    ZEVUVA_STATUS_CASE(kOfxStatErrUnknown)
    ZEVUVA_STATUS_CASE(kOfxStatErrMissingHostFeature)
    ZEVUVA_STATUS_CASE(kOfxStatErrUnsupported)
    ZEVUVA_STATUS_CASE(kOfxStatErrExists)
    ZEVUVA_STATUS_CASE(kOfxStatErrFormat)
    ZEVUVA_STATUS_CASE(kOfxStatErrMemory)
    ZEVUVA_STATUS_CASE(kOfxStatErrBadHandle)
    ZEVUVA_STATUS_CASE(kOfxStatErrBadIndex)
    ZEVUVA_STATUS_CASE(kOfxStatErrValue)
    ZEVUVA_STATUS_CASE(kOfxStatReplyYes)
    ZEVUVA_STATUS_CASE(kOfxStatReplyNo)
    ZEVUVA_STATUS_CASE(kOfxStatReplyDefault)
    ZEVUVA_STATUS_CASE(kOfxStatErrImageFormat)
#undef ZEVUVA_STATUS_CASE
    default:
      return "unknown status";
  }
}

// ---- actions -----------------------------------------------------------------

OfxStatus EffectObj::call(const char* action, PropSet* in, PropSet* out, std::initializer_list<OfxStatus> allowed) {
  // Starts as failure and is only replaced when the entry point returns normally.
  OfxStatus st = kOfxStatFailed;
  std::string crash;
  // An exception escaping the plug-in's C entry point is caught here, its text kept, and rethrown
  // below as an Error with kOfxStatFailed, outside the catch blocks.
  try {
    st = mainEntry(action, handle(), in ? in->handle() : nullptr, out ? out->handle() : nullptr);
  } catch (const std::exception& e) {
    crash = e.what();
  } catch (...) {
    crash = "unknown exception";
  }
  if (!crash.empty())
    throw Error(pluginId + ": " + action + " threw an exception through the C interface (" + crash + ")", kOfxStatFailed);
  // OK and "reply default" always pass; any other status passes only if the caller listed it. For
  // example, with allowed {kOfxStatReplyNo} a kOfxStatReplyNo is returned, while kOfxStatErrValue
  // throws. Callers that test for kOfxStatOK must also expect kOfxStatReplyDefault back.
  if (st == kOfxStatOK || st == kOfxStatReplyDefault || std::find(allowed.begin(), allowed.end(), st) != allowed.end())
    return st;
  // The Error carries the plug-in's own status, which deliverChange records in the change log.
  throw Error(pluginId + ": " + action + " failed with " + statusName(st), st);
}

namespace {
// UserEdit and PluginEdit get their own reason strings; every other reason is reported as a time
// change.
const char* reasonName(ChangeReason r) {
  return r == ChangeReason::UserEdit ? kOfxChangeUserEdited : r == ChangeReason::PluginEdit ? kOfxChangePluginEdited : kOfxChangeTime;
}

// Runs a main-thread action; plug-in edits queued meanwhile are delivered
// once the outermost action is over.
template <class F>
auto mainThreadAction(EffectObj& e, F&& f) {
  // Raises actionDepth for the duration of f and lowers it again even when f throws.
  struct Depth {
    EffectObj& e;
    explicit Depth(EffectObj& x) : e(x) { ++e.actionDepth; }
    ~Depth() { --e.actionDepth; }
  };
  {
    Depth d(e);
    f();
  }
  // Only the outermost action drains queued edits. If f threw, this line is skipped and the edits
  // stay queued for the next outermost action.
  if (e.actionDepth == 0) e.drainPendingEdits();
}
}  // namespace

// Sends begin, instance-changed and end for one parameter, with a fixed render scale of 1x1, and
// logs a Change with the resulting status. The begin and end actions get only the reason, the
// middle one the full argument set. If begin fails, neither later action is sent.
void EffectObj::deliverChange(const std::string& name, ChangeReason reason, double t, int depth) {
  PropSet reasonArgs;
  reasonArgs.defString(kOfxPropChangeReason, {reasonName(reason)});
  PropSet args;
  args.defString(kOfxPropType, {kOfxTypeParameter});
  args.defString(kOfxPropName, {name});
  args.defString(kOfxPropChangeReason, {reasonName(reason)});
  args.defDouble(kOfxPropTime, {t});
  args.defDouble(kOfxImageEffectPropRenderScale, {1, 1}, 2);
  OfxStatus st = kOfxStatOK;
  try {
    // Raised by hand rather than through Depth. Every exit below lowers it again, so a plug-in
    // edit made during these actions sees a nesting depth above zero.
    ++actionDepth;
    call(kOfxActionBeginInstanceChanged, &reasonArgs, nullptr);
    call(kOfxActionInstanceChanged, &args, nullptr);
    call(kOfxActionEndInstanceChanged, &reasonArgs, nullptr);
    --actionDepth;
  } catch (const Error& err) {
    --actionDepth;
    st = err.status();
    std::lock_guard lock(stateMutex);
    changes.push_back({name, reason, depth, st});
    // Depth 0 is a direct host-side change, so its failure reaches the caller after being logged.
    // Nested deliveries only log the failing status and return.
    if (depth == 0) throw;
    return;
  }
  std::lock_guard lock(stateMutex);
  changes.push_back({name, reason, depth, st});
}

// A user or time change is delivered at once at depth 0, and any edits the plug-in queued
// meanwhile are drained afterwards. A plug-in edit is either delivered nested inside the plug-in's
// current call or queued, depending on the host option.
void EffectObj::paramChanged(const std::string& name, ChangeReason reason, double t) {
  if (reason != ChangeReason::PluginEdit) {
    mainThreadAction(*this, [&] { deliverChange(name, reason, t, 0); });
    return;
  }
  // A plug-in edit: some hosts answer at once, nested in the plug-in's call.
  if (host->options.pluginEdits == PluginEditDelivery::Reentrant) {
    // Past 16 nested levels the edit is dropped: it is neither delivered nor logged.
    if (actionDepth > 16) return;  // a plug-in that keeps editing itself
    // The logged depth is the current nesting. For example, an edit made while the plug-in handles
    // a user edit finds actionDepth 2 (1 from mainThreadAction and 1 from deliverChange), so it is
    // logged with depth 2 and its failure is not rethrown.
    deliverChange(name, reason, t, actionDepth);
    return;
  }
  // Queued edits wait for the end of the outermost mainThreadAction. An edit made outside one,
  // such as during render, stays queued until the next such action ends.
  std::lock_guard lock(stateMutex);
  pendingEdits.emplace_back(name, t);
}

// Runs at most 16 rounds. Each round swaps the queue out under the lock and delivers without
// holding it, so edits queued during delivery land in a fresh queue for the next round. Anything
// still queued after round 16 stays queued.
void EffectObj::drainPendingEdits() {
  for (int round = 0; round < 16; ++round) {
    std::vector<std::pair<std::string, double>> edits;
    {
      std::lock_guard lock(stateMutex);
      edits.swap(pendingEdits);
    }
    if (edits.empty()) return;
    for (const auto& [name, t] : edits) {
      // Keeps actionDepth above zero while delivering, so a mainThreadAction started inside the
      // delivery does not drain recursively.
      ++actionDepth;
      try {
        // Delivered at depth 1, so an Error is only logged. Any other exception is dropped by the
        // catch below.
        deliverChange(name, ChangeReason::PluginEdit, t, 1);
      } catch (...) {
      }
      --actionDepth;
    }
  }
}

// ---- properties view ---------------------------------------------------------

namespace {
// Resolves the opaque pointer held by Properties on every access. A pointer that PropSet::from
// rejects raises std::invalid_argument, while unknown names or indices fail inside the PropSet
// getters.
const PropSet& view(const void* set) {
  const PropSet* p = PropSet::from(set);
  if (!p) throw std::invalid_argument("not a property set");
  return *p;
}
}  // namespace
bool Properties::has(const std::string& n) const { return view(set_).has(n); }
int Properties::dimension(const std::string& n) const { return view(set_).dimension(n); }
int Properties::getInt(const std::string& n, int i) const { return view(set_).getInt(n, i); }
double Properties::getDouble(const std::string& n, int i) const { return view(set_).getDouble(n, i); }
std::string Properties::getString(const std::string& n, int i) const { return view(set_).getString(n, i); }
std::vector<std::string> Properties::getStrings(const std::string& n) const { return view(set_).getStrings(n); }

// ---- bundle and plug-ins -----------------------------------------------------------

struct Plugin::State {
  // Not owned: it points at the HostCore held inside the Bundle's State.
  HostCore* core = nullptr;
  OfxPlugin* plugin = nullptr;
  std::string id;
  // Set once kOfxActionLoad has succeeded, so Load is sent at most once and the Bundle destructor
  // sends Unload only to plug-ins that were loaded.
  bool loaded = false;
  // Built lazily by descriptor(); it stays null until both Load and Describe have succeeded.
  std::unique_ptr<EffectObj> descriptor;
  // One descriptor per context, made by descriptor(Context). An entry can exist with a null
  // pointer after a failed attempt.
  std::map<Context, std::unique_ptr<EffectObj>> contexts;
};

struct Bundle::State {
  // Held by value inside a heap-allocated State, so its address stays fixed for the Plugin states
  // and the OfxHost handed to the library.
  HostCore core;
  void* library = nullptr;
  std::map<std::string, std::unique_ptr<Plugin>> plugins;
  // Plug-in identifiers in the order the library lists them, since the map sorts by identifier.
  std::vector<std::string> order;
};

// Maps a bundle directory to its binary. For example, /p/Blur.ofx.bundle becomes
// /p/Blur.ofx.bundle/Contents/Linux-x86-64/Blur.ofx on x86-64. A name that is only the suffix, or
// a path ending in a slash (whose filename is empty), is rejected.
std::filesystem::path Bundle::binaryPath(const std::filesystem::path& bundlePath) {
  const std::string name = bundlePath.filename().string();
  const std::string suffix = ".ofx.bundle";
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    throw Error("not an OFX bundle directory: " + bundlePath.string(), kOfxStatErrFormat);
  const std::string stem = name.substr(0, name.size() - suffix.size());
#if defined(__aarch64__)
  // The architecture folder is fixed at compile time by the target CPU.
  const char* arch = "Linux-arm-64";
#else
  const char* arch = "Linux-x86-64";
#endif
  return bundlePath / "Contents" / arch / (stem + ".ofx");
}

// Validates the path first, then prepares the host properties and the OfxHost before loading. Each
// later failure closes the library if it is open and unregisters the core before throwing.
Bundle::Bundle(const std::filesystem::path& bundlePath, HostOptions options) : state_(std::make_unique<State>()) {
  const std::filesystem::path binary = binaryPath(bundlePath);
  State& s = *state_;
  s.core.options = std::move(options);
  s.core.bundlePath = std::filesystem::absolute(bundlePath).string();
  declareHostProperties(s.core);
  registerHost(&s.core, true);
  setMessageFallback(&s.core);
  s.core.ofxHost.host = s.core.hostProps.handle();
  s.core.ofxHost.fetchSuite = &fetchSuite;

  // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than
  // during an action. RTLD_LOCAL keeps the bundle's symbols out of the global namespace.
  s.library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!s.library) {
    const char* why = dlerror();
    registerHost(&s.core, false);
    throw Error("cannot load " + binary.string() + ": " + (why ? why : "unknown"), kOfxStatErrFatal);
  }
  // Symbol name and pointer type both come from the declared entry point.
#define ZEVUVA_ENTRY_POINT(fn) reinterpret_cast<decltype(&fn)>(dlsym(s.library, #fn))
  auto setHost = ZEVUVA_ENTRY_POINT(OfxSetHost);
  auto count = ZEVUVA_ENTRY_POINT(OfxGetNumberOfPlugins);
  auto get = ZEVUVA_ENTRY_POINT(OfxGetPlugin);
#undef ZEVUVA_ENTRY_POINT
  // OfxSetHost is optional, but counting and fetching plug-ins are required.
  if (!count || !get) {
    dlclose(s.library);
    registerHost(&s.core, false);
    throw Error(binary.string() + " lacks OfxGetNumberOfPlugins or OfxGetPlugin", kOfxStatErrFormat);
  }
  if (setHost && setHost(&s.core.ofxHost) != kOfxStatOK) {
    dlclose(s.library);
    registerHost(&s.core, false);
    throw Error(binary.string() + ": OfxSetHost refused this host", kOfxStatErrFatal);
  }
  // Plug-ins with missing fields, another API or another API version are skipped without error. A
  // repeated identifier appears twice in order, while the map keeps the later plug-in.
  const int n = count();
  for (int i = 0; i < n; ++i) {
    OfxPlugin* p = get(i);
    if (!p || !p->pluginIdentifier || !p->pluginApi || !p->mainEntry) continue;
    if (std::string(p->pluginApi) != kOfxImageEffectPluginApi || p->apiVersion != kOfxImageEffectPluginApiVersion) continue;
    auto st = std::make_unique<Plugin::State>();
    st->core = &s.core;
    st->plugin = p;
    st->id = p->pluginIdentifier;
    s.order.push_back(st->id);
    s.plugins[st->id].reset(new Plugin(std::move(st)));
  }
}

// Instances call the library's entry point when destroyed, so they have to be gone before their
// Bundle. Unload is sent only to loaded plug-ins, and its status and exceptions are ignored.
// Plug-ins, which hold OfxPlugin pointers into the library, are destroyed before dlclose.
Bundle::~Bundle() {
  for (auto& [id, plugin] : state_->plugins) {
    auto& st = *plugin->state_;
    if (st.loaded) {
      try {
        st.plugin->mainEntry(kOfxActionUnload, nullptr, nullptr, nullptr);
      } catch (...) {
      }
    }
  }
  state_->plugins.clear();
  if (state_->library) dlclose(state_->library);
  registerHost(&state_->core, false);
  setMessageFallback(nullptr);
}

// Returns a copy, in the library's order.
std::vector<std::string> Bundle::pluginIds() const { return state_->order; }

Plugin& Bundle::plugin(const std::string& id) {
  auto it = state_->plugins.find(id);
  if (it == state_->plugins.end()) throw Error("no plug-in " + id + " in this bundle", kOfxStatErrUnknown);
  return *it->second;
}

// Copies the host-level messages under their mutex, so the caller gets a snapshot.
std::vector<Message> Bundle::hostMessages() const {
  std::lock_guard lock(state_->core.messageMutex);
  return state_->core.messages;
}

Plugin::Plugin(std::unique_ptr<State> state) : state_(std::move(state)) {}
Plugin::~Plugin() = default;
const std::string& Plugin::id() const { return state_->id; }
unsigned Plugin::versionMajor() const { return state_->plugin->pluginVersionMajor; }
unsigned Plugin::versionMinor() const { return state_->plugin->pluginVersionMinor; }

namespace {
const char* contextName(Context c) { return c == Context::Filter ? kOfxImageEffectContextFilter : kOfxImageEffectContextGeneral; }
}  // namespace

// Lazily sends setHost, Load (once) and Describe, then caches the descriptor. If Describe throws,
// the descriptor stays null and the next call retries; loaded stays true, so Load is not repeated.
Properties Plugin::descriptor() {
  State& s = *state_;
  if (!s.descriptor) {
    if (s.plugin->setHost) s.plugin->setHost(&s.core->ofxHost);
    auto d = std::make_unique<EffectObj>();
    d->host = s.core;
    d->mainEntry = s.plugin->mainEntry;
    d->pluginId = s.id;
    d->params.owner = d.get();
    // Declared with variable length and no entries, so the plug-in can append pages.
    d->params.props.defString(kOfxPluginPropParamPageOrder, {}, 0);
    declareEffectDescriptor(d->props, s.core->bundlePath, s.core->options.metal);
    if (!s.loaded) {
      d->call(kOfxActionLoad, nullptr, nullptr);
      s.loaded = true;
    }
    d->call(kOfxActionDescribe, nullptr, nullptr);
    s.descriptor = std::move(d);
  }
  return Properties(&s.descriptor->props);
}

// Requires the base descriptor and that its supported contexts list this context. The context
// descriptor starts from a copy of the base properties before
// kOfxImageEffectActionDescribeInContext runs. On any throw the slot stays null and a later call
// retries.
Properties Plugin::descriptor(Context context) {
  State& s = *state_;
  const Properties base = descriptor();
  auto& slot = s.contexts[context];
  if (!slot) {
    const auto contexts = base.getStrings(kOfxImageEffectPropSupportedContexts);
    if (std::find(contexts.begin(), contexts.end(), contextName(context)) == contexts.end())
      throw Error(s.id + " does not support the context " + contextName(context), kOfxStatErrUnsupported);
    auto d = std::make_unique<EffectObj>();
    d->host = s.core;
    d->mainEntry = s.plugin->mainEntry;
    d->pluginId = s.id;
    d->params.owner = d.get();
    d->params.props.defString(kOfxPluginPropParamPageOrder, {}, 0);
    // A copy, so changes made while describing in this context leave the base descriptor
    // untouched.
    d->props = s.descriptor->props;
    PropSet in;
    in.defString(kOfxImageEffectPropContext, {contextName(context)});
    d->call(kOfxImageEffectActionDescribeInContext, &in, nullptr);
    slot = std::move(d);
  }
  return Properties(&slot->props);
}

Properties Plugin::paramDescriptor(Context context, const std::string& name) {
  // Either throws or leaves a non-null context descriptor, so the lookup below finds a built
  // object.
  descriptor(context);
  ParamObj* p = state_->contexts[context]->params.find(name);
  if (!p) throw Error("no parameter " + name, kOfxStatErrUnknown);
  return Properties(&p->props);
}

Properties Plugin::clipDescriptor(Context context, const std::string& name) {
  descriptor(context);
  const auto& clips = state_->contexts[context]->clips;
  auto it = clips.find(name);
  if (it == clips.end()) throw Error("no clip " + name, kOfxStatErrUnknown);
  return Properties(&it->second->props);
}

// Copies the context descriptor's properties, parameters and clips into a new EffectObj and adds
// instance properties from the host options. It then applies saved values and only then sends
// CreateInstance. For example, an extent (0,0,1920,1080) gives size 1920x1080, offset 0,0 and
// extent 1920,1080.
std::unique_ptr<Instance> Plugin::createInstance(Context context, const std::map<std::string, Value>& saved) {
  descriptor(context);
  State& s = *state_;
  const EffectObj& desc = *s.contexts[context];
  const HostOptions& o = s.core->options;
  auto e = std::make_unique<EffectObj>();
  e->host = s.core;
  e->mainEntry = s.plugin->mainEntry;
  e->pluginId = s.id;
  e->isInstance = true;
  e->params.owner = e.get();
  // Starts from the descriptor's parameter-set properties, such as its page order.
  e->params.props = desc.params.props;
  e->props = desc.props;
  PropSet& p = e->props;
  p.setString(kOfxPropType, kOfxTypeImageEffectInstance);
  p.defString(kOfxImageEffectPropContext, {contextName(context)});
  p.defPointer(kOfxPropInstanceData);
  const OfxRectD& ext = o.projectExtent;
  p.defDouble(kOfxImageEffectPropProjectSize, {ext.x2 - ext.x1, ext.y2 - ext.y1}, 2);
  p.defDouble(kOfxImageEffectPropProjectOffset, {ext.x1, ext.y1}, 2);
  p.defDouble(kOfxImageEffectPropProjectExtent, {ext.x2, ext.y2}, 2);
  p.defDouble(kOfxImageEffectPropProjectPixelAspectRatio, {o.pixelAspect});
  p.defDouble(kOfxImageEffectInstancePropEffectDuration, {o.duration});
  p.defInt(kOfxImageEffectInstancePropSequentialRender, {0});
  p.defDouble(kOfxImageEffectPropFrameRate, {o.frameRate});
  p.defInt(kOfxPropIsInteractive, {0});
  for (const auto& dp : desc.params.params) {
    auto q = std::make_unique<ParamObj>();
    q->name = dp->name;
    q->type = dp->type;
    q->props = dp->props;
    q->props.setString(kOfxPropType, kOfxTypeParameterInstance);
    // Unless the options allow it, the plug-in may not change a choice's options or order on an
    // instance; the host can still write them. at() requires both properties to be declared on the
    // parameter.
    if (q->type == kOfxParamTypeChoice && !o.choiceOptionEdits) {
      q->props.props.at(kOfxParamPropChoiceOption).readOnly = true;
      q->props.props.at(kOfxParamPropChoiceOrder).readOnly = true;
    }
    q->owner = e.get();
    // Each instance parameter starts at its type's default, with no keys.
    q->value = defaultValue(*q);
    e->params.params.push_back(std::move(q));
  }
  // Saved values become static values. An unknown name, or a value whose variant alternative
  // differs from the default's, throws before CreateInstance is sent.
  for (const auto& [name, value] : saved) {
    ParamObj* q = e->params.find(name);
    if (!q || defaultValue(*q).index() != value.index()) throw Error("cannot restore parameter " + name, kOfxStatErrValue);
    q->value = value;
  }
  for (const auto& name : desc.clipOrder) {
    auto c = std::make_unique<ClipObj>();
    c->name = name;
    c->owner = e.get();
    c->props = desc.clips.at(name)->props;
    PropSet& cp = c->props;
    cp.defString(kOfxImageEffectPropPixelDepth, {kOfxBitDepthFloat});
    cp.defString(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA});
    cp.defString(kOfxImageClipPropUnmappedPixelDepth, {kOfxBitDepthFloat});
    cp.defString(kOfxImageClipPropUnmappedComponents, {kOfxImageComponentRGBA});
    cp.defString(kOfxImageEffectPropPreMultiplication, {kOfxImagePreMultiplied});
    cp.defDouble(kOfxImagePropPixelAspectRatio, {o.pixelAspect});
    cp.defDouble(kOfxImageEffectPropFrameRate, {o.frameRate});
    cp.defDouble(kOfxImageEffectPropFrameRange, {0, o.duration}, 2);
    cp.defString(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
    // Only the output clip starts out connected; inputs become connected through connect or
    // connectFrame.
    cp.defInt(kOfxImageClipPropConnected, {name == kOfxImageEffectOutputClipName ? 1 : 0});
    cp.defDouble(kOfxImageEffectPropUnmappedFrameRange, {0, o.duration}, 2);
    cp.defDouble(kOfxImageEffectPropUnmappedFrameRate, {o.frameRate});
    cp.defInt(kOfxImageClipPropContinuousSamples, {0});
    e->clips[name] = std::move(c);
    e->clipOrder.push_back(name);
  }
  // Run as a main-thread action, so edits the plug-in makes while being created are delivered
  // after it returns. If it throws, the object is discarded without DestroyInstance.
  mainThreadAction(*e, [&] { e->call(kOfxActionCreateInstance, nullptr, nullptr); });
  e->created = true;
  std::unique_ptr<Instance> instance(new Instance);
  instance->effect_ = std::move(e);
  return instance;
}

// ---- instances ---------------------------------------------------------------------

Instance::~Instance() {
  // An Instance without an effect has nothing to destroy.
  if (!effect_) return;
  try {
    // Failures of the destroy action are ignored so the destructor never throws; forgetImages
    // still runs afterwards.
    effect_->call(kOfxActionDestroyInstance, nullptr, nullptr);
  } catch (...) {
  }
  forgetImages(effect_.get());
}

namespace {
ParamObj& param(const EffectObj& e, const std::string& name) {
  ParamObj* p = e.params.find(name);
  if (!p) throw Error("no parameter " + name, kOfxStatErrUnknown);
  return *p;
}
// Reads under the shared parameter lock. Without a time it uses the instance's current time.
Value valueOf(const EffectObj& e, const std::string& name, std::optional<double> t) {
  ParamObj& p = param(e, name);
  std::shared_lock lock(e.paramMutex);
  return p.valueAt(t.value_or(e.time));
}
}  // namespace

Properties Instance::properties() const { return Properties(&effect_->props); }
std::vector<std::string> Instance::paramNames() const {
  std::vector<std::string> names;
  for (const auto& p : effect_->params.params) names.push_back(p->name);
  return names;
}
Properties Instance::paramProperties(const std::string& name) const { return Properties(&param(*effect_, name).props); }
std::vector<std::string> Instance::choiceOptions(const std::string& name) const {
  return param(*effect_, name).props.getStrings(kOfxParamPropChoiceOption);
}

double Instance::getDouble(const std::string& name, std::optional<double> t) const {
  const Value v = valueOf(*effect_, name, t);
  // The variant's alternative decides the type; choice parameters hold int, as the int getter's
  // message says.
  if (!std::holds_alternative<double>(v)) throw Error(name + " is not a double parameter", kOfxStatErrValue);
  return std::get<double>(v);
}
int Instance::getInt(const std::string& name, std::optional<double> t) const {
  const Value v = valueOf(*effect_, name, t);
  if (!std::holds_alternative<int>(v)) throw Error(name + " is not an integer or choice parameter", kOfxStatErrValue);
  return std::get<int>(v);
}
std::string Instance::getString(const std::string& name, std::optional<double> t) const {
  const Value v = valueOf(*effect_, name, t);
  if (!std::holds_alternative<std::string>(v)) throw Error(name + " is not a string parameter", kOfxStatErrValue);
  return std::get<std::string>(v);
}
unsigned Instance::keyCount(const std::string& name) const {
  ParamObj& p = param(*effect_, name);
  std::shared_lock lock(effect_->paramMutex);
  // Zero means the parameter holds a static value.
  return static_cast<unsigned>(p.keys.size());
}

namespace {
// Without a time, a keyed parameter gets a key at the current time, while an unkeyed one has its
// static value replaced. For example, keys at 0 and 10 plus setValue at time 5 add a third key at
// 5. IsAnimating follows whether any key exists.
void store(EffectObj& e, const std::string& name, std::optional<double> t, const Value& v) {
  ParamObj& p = param(e, name);
  if (p.type == kOfxParamTypePushButton || p.type == kOfxParamTypeGroup || p.type == kOfxParamTypePage)
    throw Error(name + " holds no value", kOfxStatErrValue);
  if (defaultValue(p).index() != v.index()) throw Error("wrong value type for " + name, kOfxStatErrValue);
  std::unique_lock lock(e.paramMutex);
  // Checked under the lock, after the type checks.
  if (t && !p.animates()) throw Error(name + " does not animate", kOfxStatErrUnsupported);
  if (t)
    p.keys[*t] = v;
  else if (!p.keys.empty())
    p.keys[e.time] = v;
  else
    p.value = v;
  p.props.setInt(kOfxParamPropIsAnimating, p.keys.empty() ? 0 : 1);
}
}  // namespace

void Instance::setValue(const std::string& name, const Value& v) {
  store(*effect_, name, std::nullopt, v);
  // Notified after storing, so the plug-in reads the new value. A failing instance-changed throws,
  // but the value stays stored.
  effect_->paramChanged(name, ChangeReason::UserEdit, effect_->time);
}
void Instance::setValueAtTime(const std::string& name, double t, const Value& v) {
  store(*effect_, name, t, v);
  effect_->paramChanged(name, ChangeReason::UserEdit, t);
}
// Buttons hold no value, so only the change is delivered.
void Instance::pressButton(const std::string& name) {
  if (param(*effect_, name).type != kOfxParamTypePushButton) throw Error(name + " is not a push button", kOfxStatErrValue);
  effect_->paramChanged(name, ChangeReason::UserEdit, effect_->time);
}
// The names are gathered under the shared lock and delivered after it is released, so no parameter
// lock is held while the plug-in runs. One time change goes out per keyed parameter; a failure
// stops the remaining notifications.
void Instance::setTime(double t) {
  {
    std::lock_guard lock(effect_->stateMutex);
    effect_->time = t;
  }
  std::vector<std::string> animated;
  {
    std::shared_lock lock(effect_->paramMutex);
    for (const auto& p : effect_->params.params)
      if (!p->keys.empty()) animated.push_back(p->name);
  }
  for (const auto& name : animated) effect_->paramChanged(name, ChangeReason::Time, t);
}
double Instance::time() const {
  std::lock_guard lock(effect_->stateMutex);
  return effect_->time;
}

namespace {
ClipObj& inputClip(EffectObj& e, const std::string& clip) {
  auto it = e.clips.find(clip);
  // Rejects the output clip by name, so only inputs can be fed.
  if (it == e.clips.end() || clip == kOfxImageEffectOutputClipName) throw Error("no input clip " + clip, kOfxStatErrUnknown);
  return *it->second;
}

// The clip's properties follow the image it shows.
void describeSource(ClipObj& c) {
  // A clip counts as connected with a default source or at least one per-frame image.
  bool connected;
  {
    std::lock_guard lock(c.framesMutex);
    connected = c.source || !c.frames.empty();
  }
  c.props.setInt(kOfxImageClipPropConnected, connected ? 1 : 0);
}
void describeSource(ClipObj& c, const Image& image) {
  // Mapped and unmapped formats are both set to the image's own, since the host does no
  // conversion.
  c.props.setString(kOfxImageEffectPropComponents, componentsName(image.components()));
  c.props.setString(kOfxImageClipPropUnmappedComponents, componentsName(image.components()));
  c.props.setString(kOfxImageEffectPropPixelDepth, depthName(image.depth()));
  c.props.setString(kOfxImageClipPropUnmappedPixelDepth, depthName(image.depth()));
  c.props.setDouble(kOfxImagePropPixelAspectRatio, image.pixelAspect);
  describeSource(c);
}
}  // namespace

// The exact time key wins; otherwise the default source is used, which may be null. For example,
// with a frame at 1.0, asking for 1.5 gets the source.
std::shared_ptr<const Image> ClipObj::imageAt(double t) const {
  std::lock_guard lock(framesMutex);
  auto it = frames.find(t);
  return it != frames.end() ? it->second : source;
}

void Instance::connect(const std::string& clip, std::shared_ptr<const Image> image) {
  ClipObj& c = inputClip(*effect_, clip);
  {
    std::lock_guard lock(c.framesMutex);
    c.source = std::move(image);
  }
  // A null image disconnects the clip unless per-frame images remain.
  if (c.source)
    describeSource(c, *c.source);
  else
    describeSource(c);
}

void Instance::connectFrame(const std::string& clip, double t, std::shared_ptr<const Image> image) {
  ClipObj& c = inputClip(*effect_, clip);
  {
    std::lock_guard lock(c.framesMutex);
    // A null image removes only that frame. The clip's format properties follow the last image
    // given.
    if (image)
      c.frames[t] = image;
    else
      c.frames.erase(t);
  }
  if (image)
    describeSource(c, *image);
  else
    describeSource(c);
}

// Splits the render window into horizontal bands and renders them through a shared counter on up
// to r.threads threads, the calling thread included. Each band is a separate render action.
void Instance::render(Image& output, const RenderRequest& r) {
  EffectObj& e = *effect_;
  if (r.bands < 1 || r.threads < 1) throw Error("bands and threads must be at least 1", kOfxStatErrValue);
  if (r.metal) {
    const bool supported = e.props.has(kOfxImageEffectPropMetalRenderSupported) &&
                           e.props.getString(kOfxImageEffectPropMetalRenderSupported) == "true";
    if (!e.host->options.metal || !supported)
      throw Error("a Metal render needs Metal support on both host and plug-in", kOfxStatErrUnsupported);
  }
  // The output clip advertises the caller's output format before any band runs.
  if (auto it = e.clips.find(kOfxImageEffectOutputClipName); it != e.clips.end()) {
    it->second->props.setString(kOfxImageEffectPropComponents, componentsName(output.components()));
    it->second->props.setString(kOfxImageEffectPropPixelDepth, depthName(output.depth()));
  }
  const int height = std::max(0, r.window.y2 - r.window.y1);
  // The band count is clamped to 1..height. For example, rows 0..10 in 3 bands give [0,3), [3,6)
  // and [6,10), from 10*b/3. An empty window still gets one band.
  const int bands = std::max(1, std::min(r.bands, std::max(1, height)));
  auto renderBand = [&](int b) {
    OfxRectI w = r.window;
    w.y1 = r.window.y1 + height * b / bands;
    w.y2 = r.window.y1 + height * (b + 1) / bands;
    PropSet in;
    in.defDouble(kOfxPropTime, {r.time});
    in.defString(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
    in.defInt(kOfxImageEffectPropRenderWindow, {w.x1, w.y1, w.x2, w.y2}, 4);
    in.defDouble(kOfxImageEffectPropRenderScale, {r.renderScale.x, r.renderScale.y}, 2);
    in.defInt(kOfxImageEffectPropSequentialRenderStatus, {0});
    in.defInt(kOfxImageEffectPropInteractiveRenderStatus, {0});
    in.defInt(kOfxImageEffectPropRenderQualityDraft, {0});
    if (e.host->options.metal) {
      in.defInt(kOfxImageEffectPropMetalEnabled, {r.metal ? 1 : 0});
      in.defPointer(kOfxImageEffectPropMetalCommandQueue);
      in.setPointer(kOfxImageEffectPropMetalCommandQueue, r.metal ? r.metal->handle() : nullptr);
    }
    // Thread-local, so parallel bands each see their own output and queue.
    currentOutput() = &output;
    currentMetalQueue() = r.metal.get();
    // Like a Metal host, wait for the work the plug-in committed before the
    // images are used or freed, also when the action failed.
    auto finish = [&] {
      // Completion handlers run the plug-in's code: done before it may unload.
      if (r.metal) r.metal->finish();
      currentOutput() = nullptr;
      currentMetalQueue() = nullptr;
    };
    try {
      e.call(kOfxImageEffectActionRender, &in, nullptr);
    } catch (...) {
      finish();
      throw;
    }
    finish();
  };
  std::vector<std::exception_ptr> errors(static_cast<size_t>(bands));
  std::atomic<int> next{0};
  auto worker = [&] {
    // Each worker takes band numbers until they run out, so a failing band does not stop the
    // others.
    for (int b; (b = next.fetch_add(1)) < bands;) {
      try {
        renderBand(b);
      } catch (...) {
        errors[static_cast<size_t>(b)] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  // Starts min(threads, bands) minus one extra threads, because the caller works too. For example,
  // 4 threads and 3 bands start 2.
  for (int t = 1; t < std::min(r.threads, bands); ++t) threads.emplace_back(worker);
  worker();
  for (auto& t : threads) t.join();
  // After all bands finish, the lowest-numbered band's error is rethrown; any others are dropped.
  for (auto& err : errors)
    if (err) std::rethrow_exception(err);
}

std::optional<Identity> Instance::isIdentity(double t, OfxRectI window, OfxPointD scale) {
  PropSet in, out;
  in.defDouble(kOfxPropTime, {t});
  in.defString(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
  in.defInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2}, 4);
  in.defDouble(kOfxImageEffectPropRenderScale, {scale.x, scale.y}, 2);
  // The outputs are preset to an empty clip name at the requested time; the plug-in overwrites
  // them when it answers.
  out.defString(kOfxPropName, {""});
  out.defDouble(kOfxPropTime, {t});
  // "Reply default" means the effect is not an identity, giving nullopt. Statuses other than OK or
  // "reply default" throw inside call.
  if (effect_->call(kOfxImageEffectActionIsIdentity, &in, &out) != kOfxStatOK) return std::nullopt;
  return Identity{out.getString(kOfxPropName), out.getDouble(kOfxPropTime)};
}

std::optional<OfxRectD> Instance::regionOfDefinition(double t, OfxPointD scale) {
  PropSet in, out;
  in.defDouble(kOfxPropTime, {t});
  in.defDouble(kOfxImageEffectPropRenderScale, {scale.x, scale.y}, 2);
  out.defDouble(kOfxImageEffectPropRegionOfDefinition, {0, 0, 0, 0}, 4);
  // "Reply default" gives nullopt, leaving the default region to the caller.
  if (effect_->call(kOfxImageEffectActionGetRegionOfDefinition, &in, &out) != kOfxStatOK) return std::nullopt;
  return OfxRectD{out.getDouble(kOfxImageEffectPropRegionOfDefinition, 0), out.getDouble(kOfxImageEffectPropRegionOfDefinition, 1),
                  out.getDouble(kOfxImageEffectPropRegionOfDefinition, 2), out.getDouble(kOfxImageEffectPropRegionOfDefinition, 3)};
}

// Each input clip's output entry is preset to the requested region under
// ZEVUVA_OFX_CLIP_ROI_PREFIX plus the clip name. A plug-in that leaves an entry untouched, or
// replies default, yields the requested region for that clip.
std::map<std::string, OfxRectD> Instance::regionsOfInterest(double t, OfxRectD roi, OfxPointD scale) {
  PropSet in, out;
  in.defDouble(kOfxPropTime, {t});
  in.defDouble(kOfxImageEffectPropRenderScale, {scale.x, scale.y}, 2);
  in.defDouble(kOfxImageEffectPropRegionOfInterest, {roi.x1, roi.y1, roi.x2, roi.y2}, 4);
  std::vector<std::string> inputs;
  for (const auto& name : effect_->clipOrder)
    if (name != kOfxImageEffectOutputClipName) {
      inputs.push_back(name);
      out.defDouble(ZEVUVA_OFX_CLIP_ROI_PREFIX + name, {roi.x1, roi.y1, roi.x2, roi.y2}, 4);
    }
  effect_->call(kOfxImageEffectActionGetRegionsOfInterest, &in, &out);
  std::map<std::string, OfxRectD> result;
  for (const auto& name : inputs) {
    const std::string key = ZEVUVA_OFX_CLIP_ROI_PREFIX + name;
    result[name] = {out.getDouble(key, 0), out.getDouble(key, 1), out.getDouble(key, 2), out.getDouble(key, 3)};
  }
  return result;
}

// Each record getter returns a copy taken under stateMutex.
std::vector<Message> Instance::messages() const {
  std::lock_guard lock(effect_->stateMutex);
  return effect_->messages;
}
std::optional<Message> Instance::persistentMessage() const {
  std::lock_guard lock(effect_->stateMutex);
  return effect_->persistent;
}
std::vector<std::string> Instance::editBlocks() const {
  std::lock_guard lock(effect_->stateMutex);
  return effect_->editBlocks;
}
std::vector<Change> Instance::changes() const {
  std::lock_guard lock(effect_->stateMutex);
  return effect_->changes;
}
// The persistent message is not cleared here, only the message, edit-block and change logs.
void Instance::clearRecords() {
  std::lock_guard lock(effect_->stateMutex);
  effect_->messages.clear();
  effect_->editBlocks.clear();
  effect_->changes.clear();
}

}  // namespace zevuva::ofxhost
