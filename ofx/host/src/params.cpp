// Parameters: values, keyframes with interpolation, and the parameter suite.
#include <cmath>
#include <cstdarg>
#include <iterator>

#include "internal.h"

namespace zevuva::ofxhost {

// Implements the parameter suite over ParamSetObj and ParamObj. Handles from a plug-in are turned
// back into objects by checking a tag field, and suite functions that use a handle validate it
// before touching state. A parameter holds either one static value or an ordered map of time keys,
// and reads resolve a time through valueAt or, for strings, storedValueAt. Reads of values and
// keys take the owning effect's paramMutex shared, and writes take it exclusively. The current
// time is read separately under stateMutex, and that lock is released before paramMutex is taken.
// parameterSuite hands out one of four function tables chosen by host options.
ParamObj* ParamObj::from(OfxParamHandle h) {
  auto* p = reinterpret_cast<ParamObj*>(h);
  // Null, or a handle whose tag doesn't equal this type's constant, yields null, which callers
  // report as a bad handle.
  return p && p->magic == 0x0f71u ? p : nullptr;
}

ParamSetObj* ParamSetObj::from(OfxParamSetHandle h) {
  auto* p = reinterpret_cast<ParamSetObj*>(h);
  return p && p->magic == 0x0f72u ? p : nullptr;
}

// Linear search that returns the first parameter with this exact name; paramDefine refuses a name
// already present in the set.
ParamObj* ParamSetObj::find(const std::string& name) const {
  for (const auto& p : params)
    if (p->name == name) return p.get();
  return nullptr;
}

// False when the property is absent; declareParamDescriptor doesn't declare it for group, page and
// push-button parameters.
bool ParamObj::animates() const { return props.has(kOfxParamPropAnimates) && props.getInt(kOfxParamPropAnimates) != 0; }

// Reads the default property matching the type; types without one get int 0 without touching the
// property set, so no lookup exception can arise for them.
Value defaultValue(const ParamObj& p) {
  if (p.type == kOfxParamTypeDouble) return p.props.getDouble(kOfxParamPropDefault);
  if (p.type == kOfxParamTypeInteger || p.type == kOfxParamTypeChoice) return p.props.getInt(kOfxParamPropDefault);
  if (p.type == kOfxParamTypeString) return p.props.getString(kOfxParamPropDefault);
  return 0;
}

// Doubles and integers interpolate linearly between keys (integers round),
// strings and choices hold the earlier key; outside the keys the end key holds.
Value ParamObj::valueAt(double t) const {
  // With no keys, the static value is returned whatever t is.
  if (keys.empty()) return value;
  // lower_bound finds the first key at or after t. With keys {10: 0.0, 20: 1.0}, t = 25 runs past
  // the end and takes 1.0, t = 5 lands on the first key and takes 0.0, and t = 20 matches exactly.
  auto after = keys.lower_bound(t);
  if (after == keys.end()) return std::prev(after)->second;
  if (after->first == t || after == keys.begin()) return after->second;
  auto before = std::prev(after);
  // Keys are unique map entries, so the span is never zero; with keys at 10 and 20 and t = 15, f =
  // 0.5, giving 0.5 for the doubles above.
  const double f = (t - before->first) / (after->first - before->first);
  if (type == kOfxParamTypeDouble) {
    // std::get throws if a key holds another alternative, so keys of a double parameter must store
    // doubles.
    const double a = std::get<double>(before->second), b = std::get<double>(after->second);
    return a + (b - a) * f;
  }
  if (type == kOfxParamTypeInteger) {
    const double a = std::get<int>(before->second), b = std::get<int>(after->second);
    // Integer keys 1 and 2 at f = 0.5 give 1.5, which lround turns into 2, because halves round
    // away from zero.
    return static_cast<int>(std::lround(a + (b - a) * f));
  }
  // Choice and string parameters hold the earlier key, so a choice never takes an in-between
  // index.
  return before->second;
}

namespace {

// Groups, pages and push buttons carry no value and are refused by the get and set paths.
bool isValueParam(const ParamObj& p) {
  return p.type == kOfxParamTypeDouble || p.type == kOfxParamTypeInteger || p.type == kOfxParamTypeChoice ||
         p.type == kOfxParamTypeString;
}

// Consumes exactly one out-pointer from ap, of the type the parameter's kind expects; a null
// pointer is rejected before anything is written.
OfxStatus writeOut(const ParamObj& p, const Value& v, va_list ap) {
  if (p.type == kOfxParamTypeDouble) {
    double* out = va_arg(ap, double*);
    if (!out) return kOfxStatErrValue;
    *out = std::get<double>(v);
  } else if (p.type == kOfxParamTypeInteger || p.type == kOfxParamTypeChoice) {
    int* out = va_arg(ap, int*);
    if (!out) return kOfxStatErrValue;
    *out = std::get<int>(v);
  } else if (p.type == kOfxParamTypeString) {
    // For strings the written pointer is c_str() of the passed value, not a copy, so getAt passes
    // the stored value rather than a temporary.
    const char** out = va_arg(ap, const char**);
    if (!out) return kOfxStatErrValue;
    *out = std::get<std::string>(v).c_str();
  } else {
    return kOfxStatErrUnsupported;
  }
  return kOfxStatOK;
}

// Reads one value argument of the parameter's type; a null string is rejected with nothing stored
// in v.
OfxStatus readIn(const ParamObj& p, va_list ap, Value& v) {
  if (p.type == kOfxParamTypeDouble) {
    v = va_arg(ap, double);
  } else if (p.type == kOfxParamTypeInteger || p.type == kOfxParamTypeChoice) {
    v = va_arg(ap, int);
  } else if (p.type == kOfxParamTypeString) {
    const char* s = va_arg(ap, const char*);
    if (!s) return kOfxStatErrValue;
    v = std::string(s);
  } else {
    return kOfxStatErrUnsupported;
  }
  return kOfxStatOK;
}

// A string getter returns a pointer into the value, so string values live
// in the parameter; valueAt() copies, hence the separate path.
const Value* storedValueAt(const ParamObj& p, double t) {
  if (p.keys.empty()) return &p.value;
  // upper_bound gives the first key after t, so its predecessor is the last key at or before t.
  // With keys {10: "a", 20: "b"}, t = 15 picks "a", t = 20 picks "b", and t = 5, before every key,
  // takes the first one, "a".
  auto it = p.keys.upper_bound(t);
  if (it == p.keys.begin()) return &it->second;
  return &std::prev(it)->second;
}

// Shared path for both getters: paramMutex is held shared, so concurrent readers proceed while
// writers wait.
OfxStatus getAt(OfxParamHandle h, double t, va_list ap) {
  ParamObj* p = ParamObj::from(h);
  if (!p) return kOfxStatErrBadHandle;
  std::shared_lock lock(p->owner->paramMutex);
  if (!isValueParam(*p)) return kOfxStatErrUnsupported;
  if (p->type == kOfxParamTypeString) return writeOut(*p, *storedValueAt(*p, t), ap);
  return writeOut(*p, p->valueAt(t), ap);
}

// Only descriptors accept definitions, and an instance refuses them. The new parameter starts with
// no keys and receives the descriptor properties for its type before it joins the set.
OfxStatus paramDefine(OfxParamSetHandle ps, const char* type, const char* name, OfxPropertySetHandle* props) {
  ParamSetObj* set = ParamSetObj::from(ps);
  if (!set) return kOfxStatErrBadHandle;
  if (!type || !name) return kOfxStatErrValue;
  if (set->owner && set->owner->isInstance) return kOfxStatErrUnsupported;
  const std::string t = type;
  if (t != kOfxParamTypeDouble && t != kOfxParamTypeInteger && t != kOfxParamTypeChoice && t != kOfxParamTypeString &&
      t != kOfxParamTypeGroup && t != kOfxParamTypePage && t != kOfxParamTypePushButton)
    return kOfxStatErrUnsupported;
  if (set->find(name)) return kOfxStatErrExists;
  auto p = std::make_unique<ParamObj>();
  p->name = name;
  p->type = t;
  p->owner = set->owner;
  declareParamDescriptor(p->props, t, name);
  // The property handle can be returned before the push because the object lives behind a
  // unique_ptr, so its address survives any regrowth of params.
  if (props) *props = p->props.handle();
  set->params.push_back(std::move(p));
  return kOfxStatOK;
}

// Either output may be null when only the other is wanted; a null or unknown name reports
// kOfxStatErrUnknown.
OfxStatus paramGetHandle(OfxParamSetHandle ps, const char* name, OfxParamHandle* param, OfxPropertySetHandle* props) {
  ParamSetObj* set = ParamSetObj::from(ps);
  if (!set) return kOfxStatErrBadHandle;
  ParamObj* p = name ? set->find(name) : nullptr;
  if (!p) return kOfxStatErrUnknown;
  if (param) *param = p->handle();
  if (props) *props = p->props.handle();
  return kOfxStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle ps, OfxPropertySetHandle* props) {
  ParamSetObj* set = ParamSetObj::from(ps);
  if (!set) return kOfxStatErrBadHandle;
  if (!props) return kOfxStatErrValue;
  *props = set->props.handle();
  return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle h, OfxPropertySetHandle* props) {
  ParamObj* p = ParamObj::from(h);
  if (!p) return kOfxStatErrBadHandle;
  if (!props) return kOfxStatErrValue;
  *props = p->props.handle();
  return kOfxStatOK;
}

// The time is copied under stateMutex and that lock is dropped before getAt takes paramMutex, so
// the two are never held together.
OfxStatus paramGetValue(OfxParamHandle h, ...) {
  ParamObj* p = ParamObj::from(h);
  if (!p) return kOfxStatErrBadHandle;
  double t;
  {
    std::lock_guard lock(p->owner->stateMutex);
    t = p->owner->time;
  }
  va_list ap;
  va_start(ap, h);
  const OfxStatus st = getAt(h, t, ap);
  va_end(ap);
  return st;
}

OfxStatus paramGetValueAtTime(OfxParamHandle h, OfxTime t, ...) {
  va_list ap;
  va_start(ap, t);
  const OfxStatus st = getAt(h, t, ap);
  va_end(ap);
  return st;
}

// Derivatives and integrals are always refused, whatever the parameter type.
OfxStatus paramGetDerivative(OfxParamHandle, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus paramGetIntegral(OfxParamHandle, OfxTime, OfxTime, ...) { return kOfxStatErrUnsupported; }

// Plug-in writes. Setting an animated parameter keys it at the current time.
OfxStatus setFromPlugin(OfxParamHandle h, std::optional<double> keyTime, va_list ap) {
  ParamObj* p = ParamObj::from(h);
  if (!p) return kOfxStatErrBadHandle;
  EffectObj& e = *p->owner;
  if (!isValueParam(*p)) return kOfxStatErrUnsupported;
  Value v;
  // The argument is consumed before any lock is taken; a null string fails here and leaves the
  // parameter untouched.
  if (OfxStatus st = readIn(*p, ap, v); st != kOfxStatOK) return st;
  double now;
  {
    std::lock_guard lock(e.stateMutex);
    now = e.time;
  }
  {
    std::unique_lock lock(e.paramMutex);
    // An explicit key time needs kOfxParamPropAnimates. Without one, an animated parameter gets a
    // key at the current time: keys {0: 1.0} plus a set of 2.0 at time 5 become {0: 1.0, 5: 2.0}.
    // Only an unkeyed parameter has its static value replaced.
    if (keyTime && !p->animates()) return kOfxStatErrUnsupported;
    if (keyTime)
      p->keys[*keyTime] = v;
    else if (!p->keys.empty())
      p->keys[now] = v;
    else
      p->value = v;
    p->props.setInt(kOfxParamPropIsAnimating, p->keys.empty() ? 0 : 1);
  }
  // Runs after the write lock is released, so paramChanged is not called while paramMutex is held.
  // It fires only for created instances, carrying the key time or, for a plain set, the current
  // time.
  if (e.isInstance && e.created) e.paramChanged(p->name, ChangeReason::PluginEdit, keyTime.value_or(now));
  return kOfxStatOK;
}

OfxStatus paramSetValue(OfxParamHandle h, ...) {
  va_list ap;
  va_start(ap, h);
  const OfxStatus st = setFromPlugin(h, std::nullopt, ap);
  va_end(ap);
  return st;
}

OfxStatus paramSetValueAtTime(OfxParamHandle h, OfxTime t, ...) {
  va_list ap;
  va_start(ap, t);
  const OfxStatus st = setFromPlugin(h, t, ap);
  va_end(ap);
  return st;
}

OfxStatus paramGetNumKeys(OfxParamHandle h, unsigned int* n) {
  ParamObj* p = ParamObj::from(h);
  if (!p) return kOfxStatErrBadHandle;
  if (!n) return kOfxStatErrValue;
  std::shared_lock lock(p->owner->paramMutex);
  *n = static_cast<unsigned int>(p->keys.size());
  return kOfxStatOK;
}

// Keys are ordered by time, so nth counts from the earliest; std::next walks nth map nodes.
OfxStatus paramGetKeyTime(OfxParamHandle h, unsigned int nth, OfxTime* t) {
  ParamObj* p = ParamObj::from(h);
  if (!p) return kOfxStatErrBadHandle;
  if (!t) return kOfxStatErrValue;
  std::shared_lock lock(p->owner->paramMutex);
  if (nth >= p->keys.size()) return kOfxStatErrBadIndex;
  *t = std::next(p->keys.begin(), nth)->first;
  return kOfxStatOK;
}

// Direction 0 wants an exact match, a negative direction the last key strictly before t, and a
// positive one the first key strictly after t. With keys at 0, 10 and 20 and t = 10, these give 1,
// 0 and 2.
OfxStatus paramGetKeyIndex(OfxParamHandle h, OfxTime t, int direction, int* index) {
  ParamObj* p = ParamObj::from(h);
  if (!p) return kOfxStatErrBadHandle;
  if (!index) return kOfxStatErrValue;
  std::shared_lock lock(p->owner->paramMutex);
  int i = 0;
  int found = -1;
  for (const auto& [kt, v] : p->keys) {
    // A negative search keeps overwriting found, so the last earlier key wins; a positive one
    // stops once found is set, so the first later key wins.
    if ((direction == 0 && kt == t) || (direction < 0 && kt < t) || (direction > 0 && kt > t && found < 0)) found = i;
    ++i;
  }
  if (found < 0) return kOfxStatFailed;
  *index = found;
  return kOfxStatOK;
}

OfxStatus paramDeleteKey(OfxParamHandle h, OfxTime t) {
  ParamObj* p = ParamObj::from(h);
  if (!p) return kOfxStatErrBadHandle;
  std::unique_lock lock(p->owner->paramMutex);
  auto it = p->keys.find(t);
  if (it == p->keys.end()) return kOfxStatErrBadIndex;
  // Removing the only key copies its value into the static value, so the parameter keeps reading
  // the same value after it stops animating.
  if (p->keys.size() == 1) p->value = it->second;
  p->keys.erase(it);
  p->props.setInt(kOfxParamPropIsAnimating, p->keys.empty() ? 0 : 1);
  return kOfxStatOK;
}

OfxStatus paramDeleteAllKeys(OfxParamHandle h) {
  ParamObj* p = ParamObj::from(h);
  if (!p) return kOfxStatErrBadHandle;
  std::unique_lock lock(p->owner->paramMutex);
  // Before the keys go, the value they give at the owner's current time becomes the static value.
  if (!p->keys.empty()) p->value = p->valueAt(p->owner->time);
  p->keys.clear();
  p->props.setInt(kOfxParamPropIsAnimating, 0);
  return kOfxStatOK;
}

OfxStatus paramCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) { return kOfxStatErrUnsupported; }

// Edit blocks nest like a stack: Begin("a"), Begin("b"), End, End records "b" then "a" in
// editBlocks. A null name is stored as an empty string.
OfxStatus paramEditBegin(OfxParamSetHandle ps, const char* name) {
  ParamSetObj* set = ParamSetObj::from(ps);
  if (!set || !set->owner) return kOfxStatErrBadHandle;
  std::lock_guard lock(set->owner->stateMutex);
  set->owner->openEditBlocks.push_back(name ? name : "");
  return kOfxStatOK;
}

OfxStatus paramEditEnd(OfxParamSetHandle ps) {
  ParamSetObj* set = ParamSetObj::from(ps);
  if (!set || !set->owner) return kOfxStatErrBadHandle;
  std::lock_guard lock(set->owner->stateMutex);
  auto& open = set->owner->openEditBlocks;
  // An End with no open block fails and records nothing.
  if (open.empty()) return kOfxStatFailed;
  set->owner->editBlocks.push_back(open.back());
  open.pop_back();
  return kOfxStatOK;
}


}  // namespace

// Tables are function-local statics built on first call, so the returned pointer stays valid for
// the rest of the program.
const OfxParameterSuiteV1* parameterSuite(const HostOptions& o) {
  // Positional initialisation: entries must follow the field order of OfxParameterSuiteV1.
  static const OfxParameterSuiteV1 full = {
      paramDefine,      paramGetHandle,      paramSetGetPropertySet, paramGetPropertySet, paramGetValue,
      paramGetValueAtTime, paramGetDerivative, paramGetIntegral,     paramSetValue,       paramSetValueAtTime,
      paramGetNumKeys,  paramGetKeyTime,     paramGetKeyIndex,       paramDeleteKey,      paramDeleteAllKeys,
      paramCopy,        paramEditBegin,      paramEditEnd};
  // Variants of hosts without some features: their functions say so.
  static const OfxParameterSuiteV1 noKeys = [] {
    // Only the three key queries change; deleting keys still works in this table.
    OfxParameterSuiteV1 s = full;
    s.paramGetNumKeys = [](OfxParamHandle, unsigned int*) -> OfxStatus { return kOfxStatErrMissingHostFeature; };
    s.paramGetKeyTime = [](OfxParamHandle, unsigned int, OfxTime*) -> OfxStatus { return kOfxStatErrMissingHostFeature; };
    s.paramGetKeyIndex = [](OfxParamHandle, OfxTime, int, int*) -> OfxStatus { return kOfxStatErrMissingHostFeature; };
    return s;
  }();
  static const OfxParameterSuiteV1 noEdit = [] {
    OfxParameterSuiteV1 s = full;
    s.paramEditBegin = [](OfxParamSetHandle, const char*) -> OfxStatus { return kOfxStatErrMissingHostFeature; };
    s.paramEditEnd = [](OfxParamSetHandle) -> OfxStatus { return kOfxStatErrMissingHostFeature; };
    return s;
  }();
  static const OfxParameterSuiteV1 neither = [] {
    // noEdit is declared earlier, so as a function-local static it is already initialised when
    // this runs.
    OfxParameterSuiteV1 s = noKeys;
    s.paramEditBegin = noEdit.paramEditBegin;
    s.paramEditEnd = noEdit.paramEditEnd;
    return s;
  }();
  if (!o.keyframeCounts && !o.editBlocks) return &neither;
  if (!o.keyframeCounts) return &noKeys;
  if (!o.editBlocks) return &noEdit;
  return &full;
}

}  // namespace zevuva::ofxhost
