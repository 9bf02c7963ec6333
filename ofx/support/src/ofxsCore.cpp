// Exceptions, property access and suite fetching of the support layer.
#include "ofxsCore.h"

#include <new>

namespace OFX {

namespace Exception {
// The what() text is built once here from the numeric status and, when given, the message: status
// 7 with "bad" gives "OFX suite status 7: bad", and an empty message drops the colon and
// everything after it.
Suite::Suite(OfxStatus s, const std::string& msg)
    : status_(s), what_("OFX suite status " + std::to_string(s) + (msg.empty() ? "" : ": " + msg)) {}
}  // namespace Exception

// Turns a host status into C++ control flow. The four OK or reply codes return normally, so
// callers need not test them. A memory error becomes std::bad_alloc. Every other code becomes
// Exception::Suite carrying the code, so the entry point can hand the same code back to the host.
void throwSuiteStatusException(OfxStatus stat) {
  switch (stat) {
    case kOfxStatOK:
    case kOfxStatReplyYes:
    case kOfxStatReplyNo:
    case kOfxStatReplyDefault:
      return;
    case kOfxStatErrMemory:
      throw std::bad_alloc();
    default:
      throw Exception::Suite(stat);
  }
}

// Always throws; the main entry point maps HostInadequate to kOfxStatErrMissingHostFeature.
void throwHostMissingSuiteException(const std::string& name) {
  throw Exception::HostInadequate("host lacks " + name);
}

namespace Private {
// Set by OfxSetHost or by the setHost callback in each plug-in record; while it is null,
// fetchSuite returns null for every suite.
OfxHost* gHost = nullptr;
// These suite pointers are shared by every wrapper and stay null until loadSuites runs during the
// load action.
const OfxPropertySuiteV1* gPropSuite = nullptr;
const OfxImageEffectSuiteV1* gEffectSuite = nullptr;
const OfxParameterSuiteV1* gParamSuite = nullptr;
const OfxMemorySuiteV1* gMemorySuite = nullptr;
const OfxMultiThreadSuiteV1* gThreadSuite = nullptr;
const OfxMessageSuiteV1* gMessageSuite = nullptr;
const OfxMessageSuiteV2* gMessageSuiteV2 = nullptr;

// The first three suites are required, so a missing one makes fetchSuite throw and the load action
// fail. The last four pass optional=true and stay null when absent, so code that uses them must
// test for null first, as sendMessage does.
void loadSuites() {
  gPropSuite = static_cast<const OfxPropertySuiteV1*>(fetchSuite(kOfxPropertySuite, 1));
  gEffectSuite = static_cast<const OfxImageEffectSuiteV1*>(fetchSuite(kOfxImageEffectSuite, 1));
  gParamSuite = static_cast<const OfxParameterSuiteV1*>(fetchSuite(kOfxParameterSuite, 1));
  gMemorySuite = static_cast<const OfxMemorySuiteV1*>(fetchSuite(kOfxMemorySuite, 1, true));
  gThreadSuite = static_cast<const OfxMultiThreadSuiteV1*>(fetchSuite(kOfxMultiThreadSuite, 1, true));
  gMessageSuite = static_cast<const OfxMessageSuiteV1*>(fetchSuite(kOfxMessageSuite, 1, true));
  // Both message suite versions are fetched under the same name; sendMessage prefers V2 and falls
  // back to V1.
  gMessageSuiteV2 = static_cast<const OfxMessageSuiteV2*>(fetchSuite(kOfxMessageSuite, 2, true));
}
}  // namespace Private

// Returns null when no host is set, when the host has no fetchSuite callback, or when it does not
// offer that name and version. Only a non-optional miss throws, with text such as "<name> V1".
const void* fetchSuite(const char* suiteName, int suiteVersion, bool optional) {
  const void* suite = nullptr;
  if (Private::gHost && Private::gHost->fetchSuite)
    suite = Private::gHost->fetchSuite(Private::gHost->host, suiteName, suiteVersion);
  if (!suite && !optional)
    throwHostMissingSuiteException(std::string(suiteName) + " V" + std::to_string(suiteVersion));
  return suite;
}

namespace {
// Every PropertySet call goes through here, so calling one before loadSuites throws HostInadequate
// instead of dereferencing a null pointer.
const OfxPropertySuiteV1& props() {
  if (!Private::gPropSuite) throwHostMissingSuiteException(kOfxPropertySuite);
  return *Private::gPropSuite;
}

// Setter policy: a property the host does not know is skipped, a value the host rejects throws
// PropertyValueIllegalToHost naming the property, and any other status goes through the shared
// mapping.
void checkSet(OfxStatus stat, const char* name) {
  if (stat == kOfxStatErrUnknown) return;  // optional property the host does not know
  if (stat == kOfxStatErrValue) throw Exception::PropertyValueIllegalToHost(name);
  throwSuiteStatusException(stat);
}

// Getters are stricter than setters: an unknown property throws PropertyUnknownToHost, so callers
// that treat a property as optional must catch it.
void checkGet(OfxStatus stat, const char* name) {
  if (stat == kOfxStatErrUnknown) throw Exception::PropertyUnknownToHost(name);
  throwSuiteStatusException(stat);
}
}  // namespace

// Every setter writes element idx of the named property on handle_ and lets checkSet decide
// whether the status is an error.
void PropertySet::propSetPointer(const char* name, void* value, int idx) const {
  checkSet(props().propSetPointer(handle_, name, idx, value), name);
}
void PropertySet::propSetString(const char* name, const std::string& value, int idx) const {
  checkSet(props().propSetString(handle_, name, idx, value.c_str()), name);
}
void PropertySet::propSetDouble(const char* name, double value, int idx) const {
  checkSet(props().propSetDouble(handle_, name, idx, value), name);
}
void PropertySet::propSetInt(const char* name, int value, int idx) const {
  checkSet(props().propSetInt(handle_, name, idx, value), name);
}
// Appends by writing at the index equal to the current dimension, so a property holding 2 values
// gets the new string at index 2. If the host does not know the property, the append is silently
// skipped.
void PropertySet::propAppendString(const char* name, const std::string& value) const {
  int n = 0;
  const OfxStatus stat = props().propGetDimension(handle_, name, &n);
  if (stat == kOfxStatErrUnknown) return;
  throwSuiteStatusException(stat);
  propSetString(name, value, n);
}
int PropertySet::propGetDimension(const char* name) const {
  int n = 0;
  checkGet(props().propGetDimension(handle_, name, &n), name);
  return n;
}
// Uses setter rules, so resetting a property the host does not know is a no-op rather than an
// error.
void PropertySet::propReset(const char* name) const { checkSet(props().propReset(handle_, name), name); }
void* PropertySet::propGetPointer(const char* name, int idx) const {
  void* v = nullptr;
  checkGet(props().propGetPointer(handle_, name, idx, &v), name);
  return v;
}
// The host owns the returned buffer, so it is copied into a std::string at once; a null pointer
// yields an empty string.
std::string PropertySet::propGetString(const char* name, int idx) const {
  char* v = nullptr;
  checkGet(props().propGetString(handle_, name, idx, &v), name);
  return v ? std::string(v) : std::string();
}
double PropertySet::propGetDouble(const char* name, int idx) const {
  double v = 0;
  checkGet(props().propGetDouble(handle_, name, idx, &v), name);
  return v;
}
int PropertySet::propGetInt(const char* name, int idx) const {
  int v = 0;
  checkGet(props().propGetInt(handle_, name, idx, &v), name);
  return v;
}

}  // namespace OFX
